/*
 * Holds up to kCount reference captures in fixed slots, copies them from the live analyzer model,
 * writes and reads them as a binary file, and feeds the shown ones to the spectrum and scope
 * plots. TakeSpectrum and TakeTrace build a Reference from the model, and Store puts it in the
 * first empty slot. Serialize and Deserialize pass the slot array through a QDataStream payload
 * wrapped by WrapPayload and unwrapped by UnwrapPayload. Deserialize fills a separate array and
 * swaps it in only at the end, so a refused file leaves the stored references as they were.
 * FillSpectrum and FillScope visit every slot on each call, switching off those that are empty,
 * hidden or of the other kind.
 */
#include "analyzer/ReferenceTraces.h"

#include <QDataStream>
#include <QIODevice>
#include <cmath>

#include "analyzer/AnalyzerExport.h"
#include "analyzer/AnalyzerModel.h"
#include "analyzer/FileEnvelope.h"
#include "frequency/SpectrumAnalyzer.h"

namespace analyzer {

namespace {

// The file: the payload in the envelope of analyzer/FileEnvelope.h. The
// payload is a QDataStream (Qt 6.0 form, big-endian,
// doubles as IEEE 754 binary64, floats as binary32) of the slot count and,
// per slot, whether it holds a reference and its fields.
constexpr FileKind kFile{"VANTOR-REFERENCES\n", 1, "reference file", qint64(1) << 30};
// Upper bound on a stored bin or sample count, checked before any resize so that a damaged count
// cannot ask for a huge allocation.
constexpr int kMaxValues = 1 << 26;

constexpr Rgb kColors[ReferenceTraces::kCount] = {{150, 150, 150}, {110, 160, 110}, {170, 120, 90}, {130, 120, 180}};

}  // namespace

// The index wraps modulo kCount, so index 5 gets the colour of slot 1.
Rgb ReferenceColor(int i) { return kColors[size_t(i) % ReferenceTraces::kCount]; }

std::optional<int> ReferenceTraces::Store(Reference r) {
    // A reference with neither bins nor samples is refused, so every filled slot has something to
    // draw.
    if (r.power.empty() && r.samples.empty()) return std::nullopt;
    // Slots are scanned from 0: with all four full and slot 1 removed, the next Store lands in
    // slot 1.
    for (int i = 0; i < kCount; ++i)
        if (!m_refs[size_t(i)]) {
            m_refs[size_t(i)] = std::move(r);
            return i;
        }
    return std::nullopt;
}

void ReferenceTraces::SetShown(int i, bool shown) {
    // i must lie in [0, kCount); an empty slot ignores the call.
    if (m_refs[size_t(i)]) m_refs[size_t(i)]->shown = shown;
}

int ReferenceTraces::Count() const {
    int n = 0;
    for (const auto& r : m_refs) n += r.has_value();
    return n;
}

std::optional<Reference> ReferenceTraces::TakeSpectrum(const AnalyzerModel& model, int channel, double dbOffset,
                                                       const QString& unit, const QString& name) {
    const frequency::SpectrumAnalyzer& a = model.Analyzer(channel);
    // No reference when the channel is past the model's channel count or its analyzer's Count() is
    // zero.
    if (channel >= model.Channels() || a.Count() == 0) return std::nullopt;
    Reference r;
    r.name = name;
    r.kind = Reference::Kind::Spectrum;
    r.channel = channel;
    r.rate = model.Rate();
    r.size = a.Settings().size;
    r.window = int(a.Settings().window);
    r.dbOffset = dbOffset;
    r.unit = unit;
    // The bins are copied into the reference's own vector, so later live updates do not change it.
    r.power.assign(a.Power().begin(), a.Power().end());
    return r;
}

std::optional<Reference> ReferenceTraces::TakeTrace(const AnalyzerModel& model, int channel, const QString& name) {
    if (channel >= model.Channels() || !model.HasTrace() || model.Trace(channel).empty()) return std::nullopt;
    Reference r;
    r.name = name;
    r.kind = Reference::Kind::Trace;
    r.channel = channel;
    r.rate = model.Rate();
    // The trigger offset is kept in frames so that FillScope can place the stored trace against
    // its own trigger point.
    r.triggerOffsetFrames = model.TraceState().triggerOffset;
    // The scale and unit are taken from the channel's calibration at this moment and stored with
    // the samples.
    r.unitScale = model.Calibration(channel).Scale();
    r.unit = QString::fromLatin1(model.Calibration(channel).Unit());
    r.samples = model.Trace(channel);
    return r;
}

QByteArray ReferenceTraces::Serialize() const {
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        // The version and precision fix the byte layout, and Deserialize sets the same two before
        // reading.
        out.setVersion(QDataStream::Qt_6_0);
        out.setFloatingPointPrecision(QDataStream::DoublePrecision);
        out << qint32(kCount);
        for (const auto& slot : m_refs) {
            // Each slot starts with a presence flag, and an empty slot writes only that flag, so
            // slot positions survive a save and load.
            out << bool(slot);
            if (!slot) continue;
            const Reference& r = *slot;
            // QDataStream carries no field names, so this order must match the read in Deserialize
            // exactly.
            out << r.name << qint32(r.kind) << qint32(r.channel) << r.rate << qint32(r.size) << qint32(r.window)
                << r.dbOffset << r.triggerOffsetFrames << r.unitScale << r.unit << r.shown;
            out << qint32(r.power.size());
            for (double v : r.power) out << v;
            out << qint32(r.samples.size());
            // Samples go out as 4-byte floats, and the precision is set back to double before the
            // next slot's doubles; 1000 samples take 4000 bytes plus the 4-byte count.
            out.setFloatingPointPrecision(QDataStream::SinglePrecision);
            for (float v : r.samples) out << v;
            out.setFloatingPointPrecision(QDataStream::DoublePrecision);
        }
    }
    // The stream's scope has ended here, so nothing writes to payload after it is wrapped.
    return WrapPayload(kFile, payload);
}

bool ReferenceTraces::Deserialize(const QByteArray& bytes, QString* error) {
    // Stores the reason when a pointer is given and returns false; each refusal below goes through
    // it.
    auto refuse = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    QByteArray payload;
    if (!UnwrapPayload(kFile, bytes, &payload, error)) return false;
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_6_0);
    in.setFloatingPointPrecision(QDataStream::DoublePrecision);
    qint32 count = 0;
    in >> count;
    // A slot count other than kCount is refused rather than padded or cut.
    if (count != kCount) return refuse(QStringLiteral("the reference file holds %1 slots, not %2").arg(count).arg(kCount));
    // Reading goes into this local array; m_refs is replaced only once the whole payload has read
    // cleanly.
    std::array<std::optional<Reference>, kCount> refs;
    for (auto& slot : refs) {
        bool has = false;
        in >> has;
        if (!has) continue;
        Reference r;
        qint32 kind = 0, channel = 0, size = 0, window = 0, n = 0;
        in >> r.name >> kind >> channel >> r.rate >> size >> window >> r.dbOffset >> r.triggerOffsetFrames >> r.unitScale >>
            r.unit >> r.shown;
        r.kind = Reference::Kind(kind);
        r.channel = channel;
        r.size = size;
        r.window = window;
        in >> n;
        // The count is checked before the resize: a stream error or a count outside 0..kMaxValues
        // stops the loop before anything is allocated.
        if (in.status() != QDataStream::Ok || n < 0 || n > kMaxValues) break;
        r.power.resize(size_t(n));
        for (double& v : r.power) in >> v;
        in >> n;
        if (in.status() != QDataStream::Ok || n < 0 || n > kMaxValues) break;
        // Single precision matches the way Serialize wrote the samples.
        in.setFloatingPointPrecision(QDataStream::SinglePrecision);
        r.samples.resize(size_t(n));
        for (float& v : r.samples) in >> v;
        in.setFloatingPointPrecision(QDataStream::DoublePrecision);
        // What the drawing relies on.
        const bool spectrum = kind == int(Reference::Kind::Spectrum);
        // Checks that the plots can draw what was read: a known kind, channel 0 or 1, a finite
        // positive rate and unit scale, and finite offsets. A spectrum needs exactly size / 2 + 1
        // bins and no samples (size 1024 needs 513 bins). A trace needs samples and no bins.
        const bool fits = (spectrum || kind == int(Reference::Kind::Trace)) && (channel == 0 || channel == 1) &&
                          std::isfinite(r.rate) && r.rate > 0 && std::isfinite(r.dbOffset) &&
                          std::isfinite(r.triggerOffsetFrames) && std::isfinite(r.unitScale) && r.unitScale > 0 &&
                          (spectrum ? size >= 2 && r.power.size() == size_t(size / 2 + 1) && r.samples.empty()
                                    : !r.samples.empty() && r.power.empty());
        // A read failure is tested before the fit, so a cut file is reported as unreadable rather
        // than as an unshowable reference.
        if (in.status() != QDataStream::Ok) break;
        if (!fits) return refuse(QStringLiteral("the reference file holds a reference that cannot be shown"));
        slot = std::move(r);
    }
    // Bytes left over after the last slot also refuse the file.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return refuse(QStringLiteral("the reference file's contents do not read as references"));
    m_refs = std::move(refs);
    return true;
}

bool ReferenceTraces::Save(const QString& path, QString* error) const { return WriteWholeFile(path, Serialize(), error); }

bool ReferenceTraces::Load(const QString& path, QString* error) {
    QByteArray bytes;
    // Only a Deserialize refusal is prefixed with the path here; ReadOwnFile's error is passed on
    // as ReadOwnFile set it.
    if (!ReadOwnFile(kFile, path, &bytes, error)) return false;
    QString why;
    if (!Deserialize(bytes, &why)) {
        if (error) *error = QStringLiteral("%1: %2").arg(path, why);
        return false;
    }
    return true;
}

void ReferenceTraces::FillSpectrum(SpectrumPlot& p) const {
    for (int i = 0; i < kCount; ++i) {
        SpectrumPlot::Reference& out = p.references[size_t(i)];
        const auto& r = m_refs[size_t(i)];
        // A slot is drawn here only when it is filled, shown and a spectrum; traces go to
        // FillScope instead.
        out.on = r && r->shown && r->kind == Reference::Kind::Spectrum;
        if (!out.on) {
            // Clearing the bins of an off slot drops values left from an earlier fill of the same
            // plot.
            out.power = {};
            continue;
        }
        out.channel = r->channel;
        out.power = r->power;
        out.rate = r->rate;
        out.size = r->size;
        out.dbOffset = r->dbOffset;
        // Labels count from 1: slot 0 named "hum" reads "R1 hum".
        out.name = QStringLiteral("R%1 %2").arg(i + 1).arg(r->name);
        out.colour = ReferenceColor(i);
    }
}

void ReferenceTraces::FillScope(ScopePlot& p) const {
    for (int i = 0; i < kCount; ++i) {
        ScopePlot::Reference& out = p.references[size_t(i)];
        const auto& r = m_refs[size_t(i)];
        out.on = r && r->shown && r->kind == Reference::Kind::Trace;
        if (!out.on) {
            // Clearing the trace of an off slot drops samples left from an earlier fill.
            out.trace = {};
            continue;
        }
        out.channel = r->channel;
        out.trace = r->samples;
        out.rate = r->rate;
        out.triggerOffsetFrames = r->triggerOffsetFrames;
        out.unitScale = r->unitScale;
        out.colour = ReferenceColor(i);
    }
}

}  // namespace analyzer
