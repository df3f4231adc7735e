/*
 * Turns typed text into a FormatRequest: either "native" in any case, or RATE,BITS,CHANNELS
 * checked field by field and then as a whole. On failure it answers false with a readable reason,
 * and the caller's request stays as it was.
 */
#include "audio/FormatRequest.h"

#include <QRegularExpression>
#include <QStringList>

QString EngineRateList() {
    QStringList rates;
    for (uint32_t r : EngineRates()) rates << QString::number(r);
    const QString last = rates.takeLast();
    // Three rates A, B, C give "A, B or C".
    return rates.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

bool ParseFormatChoice(const QString& text, FormatRequest& choice, QString* why) {
    auto fail = [why](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    if (text.compare(QLatin1String("native"), Qt::CaseInsensitive) == 0) {
        choice = FormatRequest{};
        choice.native = true;
        return true;
    }
    // There are no spaces around the commas, so "48000,f32,2" matches and "48000, f32, 2" falls to
    // the pattern message.
    static const QRegularExpression re(QStringLiteral("^(\\d+),([A-Za-z0-9-]+),(\\d+)$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return fail(QStringLiteral("expected RATE,BITS,CHANNELS such as 44100,16,2 (or 48000,f32,2, or native)"));
    bool rateOk = false;
    // A rate too large for 32 bits sets rateOk to false and gets the same message as a rate the
    // engine lacks.
    const uint32_t rate = m.captured(1).toUInt(&rateOk);
    if (!rateOk || !IsEngineRate(rate)) return fail(QStringLiteral("the rate must be %1").arg(EngineRateList()));
    const std::optional<SampleType> sample = ParseSampleName(m.captured(2));
    if (!sample) return fail(QStringLiteral("the bits must be 8 or 16, or the sample s16, s24, s24-32, s32 or f32"));
    const int channels = m.captured(3).toInt();
    if (channels != 1 && channels != 2) return fail(QStringLiteral("the channels must be 1 or 2"));
    const PcmFormat format = PcmFormat::Make(rate, channels, *sample);
    // Each field can pass its own check while the pair is still refused.
    if (!format.IsEngineFormat())
        return fail(QStringLiteral("8-bit samples run only at 11025, 22050 or 44100 Hz; at %1 Hz the sample "
                                   "must be s16, s24, s24-32, s32 or f32")
                        .arg(rate));
    // Resetting first leaves native false and every other field at its default.
    choice = FormatRequest{};
    choice.format = format;
    return true;
}
