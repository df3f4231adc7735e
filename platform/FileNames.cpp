/*
 * Maps file-name bytes to a QString and back without losing any byte, and renders such strings for
 * one-line messages. DecodeFileName scans with Utf8Length and passes each run of valid UTF-8 to
 * QString::fromUtf8 in one call. Each byte of an invalid sequence becomes kByteBase plus the byte.
 * EncodeFileName finds those code points with IsKeptByte and writes the bytes back between UTF-8
 * runs. PrintableText uses the same test to show kept bytes as \xHH.
 */
#include "platform/FileNames.h"

namespace {

constexpr char16_t kByteBase = 0xDC00;  // a kept byte b is the code point kByteBase + b (b >= 0x80)

bool IsKeptByte(const QChar* at, const QChar* begin) {
    const char16_t c = at->unicode();
    // Only bytes 0x80 and above are ever kept, since lower bytes always decode as UTF-8, hence the
    // range 0xDC80 to 0xDCFF.
    if (c < 0xDC80 || c > 0xDCFF) return false;
    // The low half of a surrogate pair is a character's, not a kept byte.
    return at == begin || !QChar::isHighSurrogate((at - 1)->unicode());
}

// The length of the valid UTF-8 sequence at `p` (at most `left` bytes), or
// 0 when it is not one (overlong forms, surrogates and values above
// U+10FFFF are not).
int Utf8Length(const unsigned char* p, qsizetype left) {
    const unsigned char b = p[0];
    int n;
    char32_t min;
    if (b < 0x80) return 1;
    // 0xC0 and 0xC1 could only start overlong two-byte forms, and leads from 0xF5 up would exceed
    // U+10FFFF, so both are refused.
    if (b >= 0xC2 && b <= 0xDF) n = 2, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF) n = 3, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4) n = 4, min = 0x10000;
    else return 0;
    if (left < n) return 0;
    // The mask keeps the lead byte's payload bits. For E2 82 AC, cp goes 0x02, 0x82, 0x20AC, which
    // is at least 0x800, so the length is 3.
    char32_t cp = b & (0xFF >> (n + 1));
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

QString DecodeFileName(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype runStart = 0, i = 0;
    auto flush = [&] {
        if (i > runStart) out += QString::fromUtf8(bytes.constData() + runStart, i - runStart);
    };
    while (i < size) {
        const int n = Utf8Length(p + i, size - i);
        if (n > 0) {
            i += n;
            continue;
        }
        // The pending valid run is flushed before the kept byte so the output keeps the input
        // order. "o\xff" gives 'o' followed by U+DCFF.
        flush();
        out += QChar(char16_t(kByteBase + p[i]));
        runStart = ++i;
    }
    flush();
    return out;
}

QByteArray EncodeFileName(const QString& name) {
    QByteArray out;
    out.reserve(name.size());
    const QChar* begin = name.constData();
    const QChar* end = begin + name.size();
    const QChar* runStart = begin;
    for (const QChar* at = begin; at != end; ++at) {
        if (!IsKeptByte(at, begin)) continue;
        out += QStringView(runStart, at).toUtf8();
        out += char(at->unicode() - kByteBase);
        runStart = at + 1;
    }
    out += QStringView(runStart, end).toUtf8();
    return out;
}

QString PrintableText(const QString& text) {
    QString out;
    out.reserve(text.size());
    const QChar* begin = text.constData();
    for (const QChar* at = begin; at != begin + text.size(); ++at) {
        const char16_t c = at->unicode();
        // Besides C0 controls and DEL, C1 controls (0x80 to 0x9F) are escaped too, since they
        // would act on a terminal.
        if (c == u'\n') out += QStringLiteral("\\n");
        else if (c == u'\t') out += QStringLiteral("\\t");
        else if (c == u'\r') out += QStringLiteral("\\r");
        else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0))
            out += QStringLiteral("\\x%1").arg(unsigned(c), 2, 16, QLatin1Char('0'));
        else if (IsKeptByte(at, begin))
            out += QStringLiteral("\\x%1").arg(unsigned(c - kByteBase), 2, 16, QLatin1Char('0'));
        else out += *at;
    }
    return out;
}
