/*
 * Turns the analyzer controller's state into a capture payload and back, inside the envelope of
 * analyzer/FileEnvelope.h. CaptureBytes writes, in one fixed order, the kept settings as
 * key/kind/value entries, the serialized references, the history's format and samples, then three
 * spectra. Parse reads the same order into a Capture record and refuses the whole payload at the
 * first field that does not read or fit. OpenCaptureBytes changes the controller only after Parse
 * has succeeded, so a bad file leaves the held state as it was. EncodingOf picks the narrowest
 * encoding that returns each sample bit for bit, and EncodeSamples and DecodeSamples apply it.
 */
#include "analyzer/CaptureFile.h"

#include <QDataStream>
#include <QIODevice>
#include <cmath>
#include <cstring>
#include <vector>

#include "analyzer/AnalyzerController.h"
#include "analyzer/AnalyzerExport.h"
#include "analyzer/FileEnvelope.h"
#include "frequency/SpectrumAnalyzer.h"

namespace analyzer {

namespace {

// The payload is a QDataStream (Qt 6.0 form, big-endian, doubles as IEEE
// 754 binary64) of the settings, the references (a whole reference file),
// the history and the spectra; docs/capture-files.md lists the fields.
constexpr FileKind kFile{"VANTOR-CAPTURE\n", 1, "capture file", qint64(1) << 31};

// How the history's samples are kept: integer codes of the stream's width
// (a sample is code / 2^(width - 1)), or the floats themselves.
enum Encoding : qint32 { kInt8 = 1, kInt16 = 2, kInt24 = 3, kFloat32 = 4 };
constexpr int kSpectra = 3;  // left, right, the math trace

// The measuring format is the engine's, not the capture's to change.
bool Kept(const SettingRow& row) { return std::strncmp(row.key, "format", 6) != 0 && row.field.stored != Stored::No; }

// Bytes per sample in the file: 1, 2 or 3 for the integer codes, and 4 for kFloat32 or any other
// value, which Parse has already refused by the time DecodeSamples runs.
int EncodingBytes(qint32 e) { return e == kInt8 ? 1 : e == kInt16 ? 2 : e == kInt24 ? 3 : 4; }

// The encoding of the history's format; float when a sample does not come
// back exactly from a code (so the file always gives back the same bits).
qint32 EncodingOf(const timedomain::SampleHistory& h, uint64_t first, uint64_t end) {
    const int bits = h.Bits();
    if (bits != 8 && bits != 16 && bits != 24) return kFloat32;
    // The code scale of the stream's width. For 16 bits top is 32768, so the sample 0.5 must be
    // the whole code 16384 and -1.0 the code -32768. A sample of 1.0 would be code 32768, which is
    // out of range, so such a history is kept as floats.
    const double top = double(1 << (bits - 1));
    for (int c = 0; c < h.Channels(); ++c)
        for (uint64_t f = first; f < end; ++f) {
            const float v = h.At(c, f);
            const double code = double(v) * top;
            // Every held sample must be a whole code in [-top, top) that maps back to the
            // identical float. One miss sends the whole history to float32.
            if (code != std::floor(code) || code < -top || code >= top || float(code / top) != v) return kFloat32;
        }
    return bits == 8 ? kInt8 : bits == 16 ? kInt16 : kInt24;
}

QByteArray EncodeSamples(const timedomain::SampleHistory& h, uint64_t first, uint64_t end, qint32 e) {
    const int bytes = EncodingBytes(e), channels = h.Channels();
    // Frame-major layout: each frame's channels follow one another, each sample takes
    // EncodingBytes bytes, so the length is frames × channels × bytes.
    QByteArray out(qsizetype((end - first) * uint64_t(channels) * uint64_t(bytes)), Qt::Uninitialized);
    auto* p = reinterpret_cast<uint8_t*>(out.data());
    const double top = e == kInt8 ? 128 : e == kInt16 ? 32768 : 8388608;
    for (uint64_t f = first; f < end; ++f)
        for (int c = 0; c < channels; ++c) {
            const float v = h.At(c, f);
            uint32_t word;
            if (e == kFloat32) std::memcpy(&word, &v, 4);
            else word = uint32_t(int32_t(std::lround(double(v) * top)));
            for (int b = bytes - 1; b >= 0; --b) *p++ = uint8_t(word >> (8 * b));  // big-endian
        }
    return out;
}

bool DecodeSamples(const QByteArray& in, qint32 e, std::vector<float>& out) {
    const int bytes = EncodingBytes(e);
    if (in.size() % bytes) return false;
    out.resize(size_t(in.size() / bytes));
    const auto* p = reinterpret_cast<const uint8_t*>(in.constData());
    const double top = e == kInt8 ? 128 : e == kInt16 ? 32768 : 8388608;
    for (float& v : out) {
        uint32_t word = 0;
        // Reassembles the big-endian bytes in the order EncodeSamples wrote them.
        for (int b = 0; b < bytes; ++b) word = word << 8 | *p++;
        if (e == kFloat32) {
            std::memcpy(&v, &word, 4);
        } else {
            // For 24 bits the shift is 8. The word 0x00FFFFFF becomes 0xFFFFFF00, which reads as
            // int32 -256, and the arithmetic shift back gives -1, so the sample is -1/8388608.
            const int shift = 32 - 8 * bytes;  // sign-extends the code
            v = float(double(int32_t(word << shift) >> shift) / top);
        }
    }
    return true;
}

struct SavedSpectrum {
    qint32 count = 0;
    std::vector<double> average, latest, peak;
};

void WriteDoubles(QDataStream& out, std::span<const double> v) {
    out << qint32(v.size());
    for (double x : v) out << x;
}

bool ReadDoubles(QDataStream& in, std::vector<double>& v) {
    qint32 n = 0;
    in >> n;
    // A negative count, or one above the bins of the largest transform (kMaxFftSize/2 + 1), is
    // refused before any vector is sized from it.
    if (in.status() != QDataStream::Ok || n < 0 || n > frequency::kMaxFftSize / 2 + 1) return false;
    v.resize(size_t(n));
    for (double& x : v) in >> x;
    return in.status() == QDataStream::Ok;
}

// Everything a capture holds, read and checked before any of it is used.
struct Capture {
    WindowSettings settings;
    ReferenceTraces references;
    quint32 rate = 0;
    qint32 channels = 0, bits = 0;
    quint64 first = 0, frames = 0;
    std::vector<float> samples;
    SavedSpectrum spectra[kSpectra];
};

// Reads the payload in the order CaptureBytes writes it. cap fills as reading goes, but the caller
// uses it only on true, and error gets the first reason.
bool Parse(const QByteArray& payload, const WindowSettings& current, Capture& cap, QString* error) {
    auto refuse = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_6_0);
    in.setFloatingPointPrecision(QDataStream::DoublePrecision);
    // Settings: a key this program does not know, or a value out of its
    // range, leaves the current one.
    cap.settings = current;
    // Settings start as the current ones, so each entry skipped or rejected below leaves the
    // controller's value. At most 10000 entries are accepted.
    qint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || count < 0 || count > 10000) return refuse(QStringLiteral("the capture file's settings do not read"));
    for (qint32 i = 0; i < count; ++i) {
        QString key, text;
        qint32 kind = 0;
        double value = 0;
        in >> key >> kind;
        // The value is read before the key is looked up, so an entry skipped below has still been
        // consumed and the stream stays aligned for the next one.
        if (kind == qint32(Stored::Text)) in >> text;
        else in >> value;
        if (in.status() != QDataStream::Ok) return refuse(QStringLiteral("the capture file's settings do not read"));
        const QByteArray k = key.toLatin1();
        const SettingRow* row = FindSettingRow(k.constData());
        // Unknown keys, rows that are not kept (the format rows) and entries whose stored kind
        // differs from the row's are ignored, not refused.
        if (!row || !Kept(*row) || qint32(row->field.stored) != kind) continue;
        if (kind == qint32(Stored::Text)) {
            row->field.setText(cap.settings, text);
            continue;
        }
        // A row with lo == hi has no range; otherwise the value must lie in [lo, hi]. NaN and
        // infinity never fit. A row with choices also needs an exact match with one of them,
        // computed from the settings read so far.
        bool fits = std::isfinite(value) && (row->lo == row->hi || (value >= row->lo && value <= row->hi));
        if (fits && row->choices) {
            const ChoiceList list = row->choices(cap.settings);
            fits = std::any_of(list.begin(), list.end(), [&](const Choice& c) { return c.value == value; });
        }
        if (fits) row->field.set(cap.settings, value);
    }
    QByteArray refs;
    in >> refs;
    QString why;
    if (in.status() != QDataStream::Ok || !cap.references.Deserialize(refs, &why))
        return refuse(QStringLiteral("the capture file's references do not read: %1").arg(why));
    qint32 encoding = 0;
    QByteArray samples;
    in >> cap.rate >> cap.channels >> cap.bits >> cap.first >> cap.frames >> encoding >> samples;
    if (in.status() != QDataStream::Ok) return refuse(QStringLiteral("the capture file's history does not read"));
    // The history's limits are a rate of 1000 to 768000 Hz, one or two channels, a width of 0, 8,
    // 16, 24 or 32 bits, a known encoding, at most 2^24 frames and a first frame index of at most
    // 2^62.
    const bool format = cap.rate >= 1000 && cap.rate <= 768000 && (cap.channels == 1 || cap.channels == 2) &&
                        (cap.bits == 0 || cap.bits == 8 || cap.bits == 16 || cap.bits == 24 || cap.bits == 32) &&
                        encoding >= kInt8 && encoding <= kFloat32 && cap.frames <= (quint64(1) << 24) &&
                        cap.first <= (quint64(1) << 62);
    // The decoded count must equal frames × channels exactly; 48000 stereo frames need 96000
    // samples.
    if (!format || !DecodeSamples(samples, encoding, cap.samples) ||
        cap.samples.size() != cap.frames * quint64(cap.channels))
        return refuse(QStringLiteral("the capture file holds a history that cannot be shown"));
    qint32 spectra = 0;
    in >> spectra;
    if (in.status() != QDataStream::Ok || spectra != kSpectra)
        return refuse(QStringLiteral("the capture file's spectra do not read"));
    // Spectra are checked against the transform size the settings now hold: the capture's if it
    // was accepted, else the current one. An fftSize of 4096 means 2049 bins in each of average,
    // latest and peak.
    const size_t bins = size_t(cap.settings.fftSize / 2 + 1);
    for (SavedSpectrum& s : cap.spectra) {
        in >> s.count;
        if (!ReadDoubles(in, s.average) || !ReadDoubles(in, s.latest) || !ReadDoubles(in, s.peak) || s.count < 0)
            return refuse(QStringLiteral("the capture file's spectra do not read"));
        if (s.average.size() != bins || s.latest.size() != bins || s.peak.size() != bins)
            return refuse(QStringLiteral("the capture file's spectra do not fit its transform size"));
    }
    // Bytes left after the last spectrum mean the payload does not have this layout, so it is
    // refused as well.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return refuse(QStringLiteral("the capture file's contents do not read as a capture"));
    return true;
}

}  // namespace

QByteArray CaptureBytes(AnalyzerController& c) {
    const AnalyzerModel& model = c.Model();
    const timedomain::SampleHistory& h = model.History();
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out.setFloatingPointPrecision(QDataStream::DoublePrecision);
    qint32 count = 0;
    // The count goes first so the reader knows how many entries follow. Both passes use Kept, so
    // the count matches the entries written.
    for (const SettingRow& row : SettingRows()) count += Kept(row);
    out << count;
    for (const SettingRow& row : SettingRows()) {
        if (!Kept(row)) continue;
        out << QString::fromLatin1(row.key) << qint32(row.field.stored);
        if (row.field.stored == Stored::Text) out << row.field.text(c.Settings());
        else out << row.field.get(c.Settings());
    }
    out << c.References().Serialize();
    // The span runs from the oldest frame still held to the total frames seen. Its first index is
    // stored, and opening passes it back to Hold.
    const uint64_t first = h.Oldest(), end = h.Total();
    // One encoding serves the whole span, so a single sample that is not an exact code makes the
    // whole history float32.
    const qint32 e = EncodingOf(h, first, end);
    out << quint32(h.Rate()) << qint32(h.Channels()) << qint32(h.Bits()) << quint64(first) << quint64(end - first)
        << e << EncodeSamples(h, first, end, e);
    out << qint32(kSpectra);
    for (int s = 0; s < kSpectra; ++s) {
        // The spectra go in a fixed order: the left and right channel analyzers at 0 and 1 and the
        // math trace's at 2. RestoreSpectrum on opening uses the same indices.
        const frequency::SpectrumAnalyzer& a = s < 2 ? model.Analyzer(s) : model.MathAnalyzer();
        out << qint32(a.Count());
        WriteDoubles(out, a.Power());
        WriteDoubles(out, a.Latest());
        WriteDoubles(out, a.PeakHold());
    }
    return WrapPayload(kFile, payload);
}

bool SaveCapture(AnalyzerController& c, const QString& path, QString* error) {
    // An empty history is refused, so no capture without samples is ever written.
    if (c.Model().History().Held() == 0) {
        if (error) *error = QStringLiteral("there is no acquisition to save yet");
        return false;
    }
    return WriteWholeFile(path, CaptureBytes(c), error);
}

bool OpenCaptureBytes(AnalyzerController& c, const QByteArray& bytes, QString* error) {
    QByteArray payload;
    if (!UnwrapPayload(kFile, bytes, &payload, error)) return false;
    Capture cap;
    if (!Parse(payload, c.Settings(), cap, error)) return false;
    // Nothing has changed up to here. The settings are applied before the spectra are restored,
    // because the spectra were checked against the transform size in those settings.
    c.SetPaused(true);
    c.Apply(cap.settings);
    c.References() = std::move(cap.references);
    AnalyzerModel& model = c.Model();
    model.Hold(cap.samples.data(), size_t(cap.frames), cap.rate, cap.channels, cap.bits, cap.first);
    for (int s = 0; s < kSpectra; ++s)
        model.RestoreSpectrum(s, cap.spectra[s].count, cap.spectra[s].average, cap.spectra[s].latest,
                              cap.spectra[s].peak);
    c.ShowHeld();
    return true;
}

bool OpenCapture(AnalyzerController& c, const QString& path, QString* error) {
    QByteArray bytes;
    if (!ReadOwnFile(kFile, path, &bytes, error)) return false;
    QString why;
    if (!OpenCaptureBytes(c, bytes, &why)) {
        // The path is put before the reason from OpenCaptureBytes; reasons from ReadOwnFile
        // already name the file.
        if (error) *error = QStringLiteral("%1: %2").arg(path, why);
        return false;
    }
    return true;
}

}  // namespace analyzer
