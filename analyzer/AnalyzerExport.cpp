/*
 * Formats the model's measurements as JSON and CSV and its spectrum as CSV, and writes bytes to a
 * file. kRows lists each quantity once with a getter over ChannelFigures, so both measurement
 * forms give the same quantities in the same order. JSON adds clipping and unit after crest, and
 * loudness and meter levels at the end. Every number goes through Number. WriteWholeFile writes
 * through QSaveFile, so the target is replaced only when commit succeeds.
 */
#include "analyzer/AnalyzerExport.h"

#include <QFileInfo>
#include <QSaveFile>
#include <cmath>
#include <cstdio>
#include <optional>

#include "analyzer/AnalyzerModel.h"
#include "audio/WavFileWriter.h"

namespace {

// Twelve significant digits, so 0.1 prints as "0.1" and 1e-15 as "1e-15". 40 bytes hold any double
// in this form.
QByteArray Number(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.12g", v);
    return QByteArray(buf);
}

// JSON has no infinity nor NaN: a value that is not finite is no value.
QByteArray JsonValue(const std::optional<double>& v) {
    return v && std::isfinite(*v) ? Number(*v) : QByteArray("null");
}

struct ChannelFigures {
    timedomain::Measurements m;
    frequency::DistortionFigures d;
    const char* unit;
};

ChannelFigures FiguresOf(const AnalyzerModel& model, int channel) {
    return {model.Measure(channel), model.Distortion(channel), model.Calibration(channel).Unit()};
}

std::optional<double> FundamentalHz(const frequency::DistortionFigures& d) {
    return d.fundamental ? std::optional<double>(d.fundamental->frequencyHz) : std::nullopt;
}
std::optional<double> FundamentalDbfs(const frequency::DistortionFigures& d) {
    return d.fundamental ? std::optional<double>(d.fundamental->Dbfs()) : std::nullopt;
}

// The rows shared by the JSON and the CSV forms: name, value, unit kind.
struct Row {
    const char* name;
    std::optional<double> (*get)(const ChannelFigures&);
    // Level rows take the channel's unit. The others take fixedUnit, which is empty for crest
    // because crest is a ratio.
    bool level;  // in the channel's unit
    const char* fixedUnit;
};

const Row kRows[] = {
    {"frequency_hz", [](const ChannelFigures& f) { return f.m.frequencyHz; }, false, "Hz"},
    {"period_s", [](const ChannelFigures& f) { return f.m.periodS; }, false, "s"},
    {"vpp", [](const ChannelFigures& f) { return f.m.vpp; }, true, nullptr},
    {"vrms", [](const ChannelFigures& f) { return f.m.vrms; }, true, nullptr},
    {"vrms_ac", [](const ChannelFigures& f) { return f.m.vrmsAc; }, true, nullptr},
    {"mean", [](const ChannelFigures& f) { return f.m.mean; }, true, nullptr},
    {"min", [](const ChannelFigures& f) { return f.m.min; }, true, nullptr},
    {"max", [](const ChannelFigures& f) { return f.m.max; }, true, nullptr},
    {"crest", [](const ChannelFigures& f) { return f.m.crest; }, false, ""},
    {"fundamental_hz", [](const ChannelFigures& f) { return FundamentalHz(f.d); }, false, "Hz"},
    {"fundamental_dbfs", [](const ChannelFigures& f) { return FundamentalDbfs(f.d); }, false, "dBFS"},
    {"thd_db", [](const ChannelFigures& f) { return f.d.thdDb; }, false, "dB"},
    {"thdn_db", [](const ChannelFigures& f) { return f.d.thdnDb; }, false, "dB"},
    {"snr_db", [](const ChannelFigures& f) { return f.d.snrDb; }, false, "dB"},
    {"sinad_db", [](const ChannelFigures& f) { return f.d.sinadDb; }, false, "dB"},
};

}  // namespace

// A channel beyond the model's count is null. Each present channel gives an object with kRows'
// fields in order, with clipping and the quoted unit right after crest.
QByteArray MeasurementsJson(const AnalyzerModel& model) {
    QByteArray out = "{";
    const char* names[] = {"left", "right"};
    for (int c = 0; c < 2; ++c) {
        out += c ? ",\n \"" : "\n \"";
        out += names[c];
        out += "\": ";
        if (c >= model.Channels()) {
            out += "null";
            continue;
        }
        const ChannelFigures f = FiguresOf(model, c);
        out += "{";
        bool first = true;
        auto field = [&](const char* name, const QByteArray& value) {
            out += first ? "\"" : ", \"";
            first = false;
            out += name;
            out += "\": ";
            out += value;
        };
        for (const Row& r : kRows) {
            field(r.name, JsonValue(r.get(f)));
            if (std::string_view(r.name) == "crest") {
                field("clipping", f.m.clipping ? "true" : "false");
                field("unit", QByteArray("\"") + f.unit + "\"");
            }
        }
        out += "}";
    }
    // Levels and loudness since the stream began.
    const LiveLevels& levels = model.Levels();
    // As in JsonValue, a level that is not finite becomes null.
    auto db = [](double v) { return std::isfinite(v) ? Number(v) : QByteArray("null"); };
    out += ",\n \"loudness\": {\"integrated_lufs\": " + db(levels.Loudness().Integrated()) +
           ", \"range_lu\": " + db(levels.Loudness().Range()) +
           ", \"momentary_lufs\": " + db(levels.Loudness().Momentary()) +
           ", \"short_term_lufs\": " + db(levels.Loudness().ShortTerm()) +
           ", \"true_peak_dbtp\": " + db(frequency::AmplitudeDb(levels.TruePeak())) + ", \"channels\": [";
    // Meters are listed for the channels the level meters hold, which is counted separately from
    // the analyzer's columns.
    for (int c = 0; c < levels.Channels(); ++c) {
        const auto& m = levels.Meter(c);
        out += QByteArray(c ? ", " : "") + "{\"sample_peak_dbfs\": " + db(frequency::AmplitudeDb(m.SamplePeak())) +
               ", \"true_peak_dbtp\": " + db(frequency::AmplitudeDb(m.TruePeak())) +
               ", \"clipped\": " + (m.Clipped() ? "true" : "false") + "}";
    }
    out += "]}";
    out += "\n}\n";
    return out;
}

// An absent value leaves its field empty. Figures are taken for both channels, even beyond
// Channels(). The clipping row leaves a missing channel's field empty and ends with an empty unit
// field.
QByteArray MeasurementsCsv(const AnalyzerModel& model) {
    QByteArray out = "quantity,left,right,unit\n";
    ChannelFigures f[2];
    for (int c = 0; c < 2; ++c) f[c] = FiguresOf(model, c);
    for (const Row& r : kRows) {
        out += r.name;
        for (int c = 0; c < 2; ++c) {
            out += ',';
            if (const auto v = r.get(f[c])) out += Number(*v);
        }
        out += ',';
        // Both channels share a unit only when calibrated alike; otherwise
        // name both.
        if (r.level) {
            const QByteArray l = f[0].unit, rr = f[1].unit;
            // Units "a" and "b" give "a/b".
            out += l == rr ? l : l + "/" + rr;
        } else {
            out += r.fixedUnit;
        }
        out += '\n';
    }
    out += "clipping";
    for (int c = 0; c < 2; ++c) out += c < model.Channels() ? (f[c].m.clipping ? ",yes" : ",no") : ",";
    out += ",\n";
    return out;
}

// Rows follow the left analyzer's bin count and size, and the right channel is read at the same
// bin index. A cell stays empty for a channel not carried, before any spectrum, or where power is
// zero. The density offset turns dBFS into dBFS/Hz.
QByteArray SpectrumCsv(const AnalyzerModel& model, bool density) {
    QByteArray out = density ? "frequency_hz,left_dbfs_per_hz,right_dbfs_per_hz\n" : "frequency_hz,left_dbfs,right_dbfs\n";
    const auto& left = model.Analyzer(0);
    const int size = left.Settings().size;
    const double rate = model.Rate();
    const size_t bins = left.Power().size();
    // About 36 bytes per row plus the header.
    out.reserve(qsizetype(bins * 36 + 64));
    for (size_t k = 0; k < bins; ++k) {
        out += Number(frequency::BinHz(double(k), size, rate));
        for (int c = 0; c < 2; ++c) {
            out += ',';
            const auto& a = model.Analyzer(c);
            if (c < model.Channels() && a.Count() > 0 && a.Power()[k] > 0)
                out += Number(frequency::PowerDb(a.Power()[k], density ? frequency::DensityOffsetDb(a.Window(), rate) : 0.0));
        }
        out += '\n';
    }
    return out;
}

// A path that exists but is not a regular file, such as a directory, is refused before anything is
// opened. `error` may be null.
bool WriteWholeFile(const QString& path, const QByteArray& bytes, QString* error) {
    if (!CheckOutputPath(path, error)) return false;
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        if (error) *error = QStringLiteral("cannot write %1: it is not a regular file").arg(path);
        return false;
    }
    QSaveFile file(path);
    // A short write counts as failure, and without a commit the target keeps its old content.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
