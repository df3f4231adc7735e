/*
 * Runs the response measurement from the command line. IsResponseOption recognises the option
 * names, and ParseResponseOption checks each value and fills ResponseOptions, marking what was
 * given; ResponseUsage is the matching help text. RunResponseMeasurement can first read the
 * device's own format. It then builds the run settings, checks them at the run's rate, measures
 * through the sound card or a simulated chain, and writes the JSON and any IR, FRD and PDF files
 * together through OutputFile and CommitOutputs. Its exit codes are 0 for success, 1 for a failed
 * run or failed write, and 2 for a usage error found before anything plays.
 */
#include "app/ResponseScript.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "generator/Generator.h"
#include "audio/PulseSound.h"
#include "platform/OutputFile.h"
#include "response/Dut.h"
#include "response/Curves.h"
#include "response/Exports.h"
#include "response/Measurement.h"
#include "response/SweepAnalysis.h"
#include "app/DeviceFormat.h"
#include "app/ResponseLive.h"
#include "app/ResponseReport.h"

namespace {

// Sweep length limits: 2^16 and 2^20 samples, the 65536 and 1048576 named in the usage text.
constexpr int kMinLength = 1 << 16, kMaxLength = 1 << 20;

// Trims the text and rejects anything that is not a number, and also rejects infinities and NaN.
// On failure, *out is left unchanged.
bool Number(const QString& text, double* out) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// JSON has no NaN or infinity, so those are written as null. Other values get 10 significant
// digits, so 123.456789012 becomes 123.456789.
QByteArray Num(double v, int precision = 10) {
    if (!std::isfinite(v)) return "null";
    return QByteArray::number(v, 'g', precision);
}

QByteArray JsonString(const QString& s) {
    QByteArray out = "\"";
    for (const QChar c : s) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
            out += '\\';
            out += char(c.unicode());
        } else if (c.unicode() < 0x20) {
            out += QByteArray("\\u") + QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
        } else {
            out += QString(c).toUtf8();
        }
    }
    return out + '"';
}

}  // namespace

// Matches exactly one of the nine names that ParseResponseOption handles, so the caller can route
// those options there.
bool IsResponseOption(const QString& name) {
    static const char* const names[] = {"--measure-response", "--simulate-dut", "--sweep", "--sweep-level", "--averages",
                                        "--reference", "--ir", "--frd", "--report"};
    for (const char* n : names)
        if (name == QLatin1String(n)) return true;
    return false;
}

// Returns false with *why set for a bad value. For a name it does not handle, it returns false and
// leaves *why untouched. Each *Given flag records that the option was set on the command line.
bool ParseResponseOption(const QString& name, const QString& value, ResponseOptions& options, QString* why) {
    if (name == QLatin1String("--measure-response")) {
        options.wanted = true;
        options.jsonFile = value;
    } else if (name == QLatin1String("--ir")) {
        options.irFile = value;
    } else if (name == QLatin1String("--frd")) {
        options.frdFile = value;
    } else if (name == QLatin1String("--report")) {
        options.reportFile = value;
    } else if (name == QLatin1String("--simulate-dut")) {
        std::string reason;
        // The chain is parsed at 44100 here only to check its syntax. CheckAtTheRate parses it
        // again at the run's real rate.
        if (!resp::ParseDut(value.toStdString(), 44100, &reason)) {
            *why = QString::fromStdString(reason) +
                   QStringLiteral(" (stages: delay=, peak=, lowshelf=, highshelf=, highpass=, lowpass=, gain=, a2=, "
                                  "a3=, noise=, ppm=, drop=, gap=, mute=, invert, channel=)");
            return false;
        }
        options.dutSpec = value;
        options.dutGiven = true;
    } else if (name == QLatin1String("--sweep")) {
        const QStringList parts = value.split(QLatin1Char(','));
        double f1 = 0, f2 = 0, length = 0;
        if (parts.size() != 3 || !Number(parts[0], &f1) || !Number(parts[1], &f2) || !Number(parts[2], &length)) {
            *why = QStringLiteral("expected F1,F2,LENGTH such as 20,20000,262144");
            return false;
        }
        // The frequency bounds are checked here only in general terms; F2 against half the run's
        // rate is checked later, in CheckAtTheRate. For example, 20,20000,262144 passes.
        if (!(f1 >= 1 && f2 > f1 && f2 <= 96000)) {
            *why = QStringLiteral("the frequencies run upwards from at least 1 Hz: F1 below F2");
            return false;
        }
        // The length must also be a whole number, so 100000.5 is refused.
        if (!(length >= kMinLength && length <= kMaxLength) || length != std::floor(length)) {
            *why = QStringLiteral("LENGTH is a number of samples from 65536 to 1048576");
            return false;
        }
        options.f1 = f1;
        options.f2 = f2;
        options.length = int(length);
        options.sweepGiven = true;
    } else if (name == QLatin1String("--averages")) {
        bool ok = false;
        const int n = value.trimmed().toInt(&ok);
        if (!ok || n < 1 || n > 64) {
            *why = QStringLiteral("expected a number of sweeps from 1 to 64");
            return false;
        }
        options.averages = n;
        options.averagesGiven = true;
    } else if (name == QLatin1String("--reference")) {
        const QString v = value.trimmed();
        if (v != QLatin1String("left") && v != QLatin1String("right") && v != QLatin1String("none")) {
            *why = QStringLiteral("expected left, right or none");
            return false;
        }
        // left is 0, right is 1 and none is -1, the same indices ResponseJson uses in
        // channelNames.
        options.reference = v == QLatin1String("left") ? 0 : v == QLatin1String("right") ? 1 : -1;
        options.referenceGiven = true;
    } else if (name == QLatin1String("--sweep-level")) {
        double level = 0;
        if (!Number(value, &level) || level > 0 || level < -60) {
            *why = QStringLiteral("expected a level in dBFS from -60 to 0");
            return false;
        }
        // The level is kept to hundredths of a dB: -6.004 becomes -6.
        options.levelDb = std::round(level * 100) / 100;
        options.levelGiven = true;
    } else {
        return false;
    }
    return true;
}

QString ResponseUsage() {
    return QStringLiteral(
        "  --measure-response FILE.json measure a device with one synchronized sweep\n"
        "                               (a lead-in of silence, a timing marker, the\n"
        "                               sweep, a tail, a second marker) and\n"
        "                               write its figures: delay_samples, delay_ms,\n"
        "                               polarity, clock_offset_ppm (from two timing\n"
        "                               markers), noise_floor_dbfs, the settings and\n"
        "                               response (rows at 1/24 octave: frequency_hz,\n"
        "                               magnitude_db, phase_deg (delay removed),\n"
        "                               thd_db, h2_db ... h9_db; null where a value\n"
        "                               does not exist, or where a harmonic lands in\n"
        "                               the sweep's fade-out below a tenth of its\n"
        "                               level: not measured). Played on the sound\n"
        "                               card's output and recorded from its input (both\n"
        "                               channels; --input-device, --output-device),\n"
        "                               with the server's latency figures\n"
        "                               (server_latency_ms), or with --simulate-dut\n"
        "                               through a simulated device. A\n"
        "                               spoiled run (no sweep found, an input that\n"
        "                               clips, harmonics that would overlap, a delay\n"
        "                               longer than the capture, clocks more than\n"
        "                               50 ppm apart, a gap or lost block) writes\n"
        "                               nothing\n"
        "  --simulate-dut CHAIN          the device: a simulated chain, stages applied\n"
        "                               in order, e.g. delay=123.37,highpass=40,\n"
        "                               peak=1000:2:6,a2=0.01,a3=0.003,noise=-100:\n"
        "                               delay=SAMPLES, peak|lowshelf|highshelf=F:Q:DB,\n"
        "                               highpass|lowpass=F[:Q], gain=DB, a2=, a3=\n"
        "                               (y = x + a2 x^2 + a3 x^3), noise=DBFS, invert,\n"
        "                               ppm=P (the input's clock P ppm fast),\n"
        "                               drop=FRAME[:FRAMES] (the input loses a block),\n"
        "                               gap=FRAME[:FRAMES] (the output runs dry),\n"
        "                               mute=FRAME[:FRAMES] (the server skips cycles),\n"
        "                               channel=left|right (the stages before it\n"
        "                               act on both inputs, those after on that\n"
        "                               one only).\n"
        "                               The run plays and records in --format's rate\n"
        "                               and samples, e.g. 48000,f32,2 or 96000,s24,2\n"
        "                               (default 44100 Hz, 16 bits; native: the input\n"
        "                               device's own, not with --simulate-dut)\n"
        "  --sweep F1,F2,LENGTH         the sweep from F1 to F2 Hz over about LENGTH\n"
        "                               samples (65536 to 1048576; default 20,20000\n"
        "                               or 0.45 of the rate,262144)\n"
        "  --sweep-level DBFS           the sweep's level, -60 to 0 (default -12)\n"
        "  --averages N                 play the sweep N times (1 to 64, default 1)\n"
        "                               and average the captures in step: the noise\n"
        "                               in the response falls 3 dB each doubling\n"
        "  --reference left|right|none  the input channel wired straight from the\n"
        "                               output (default none): the other channel's\n"
        "                               response, delay and polarity are taken\n"
        "                               relative to it, which takes out the sound\n"
        "                               card's own; reference_delay_samples gives\n"
        "                               the reference's own delay\n"
        "  --ir FILE.wav                with --measure-response: the impulse response\n"
        "                               as 32-bit float WAV\n"
        "  --frd FILE.frd               with --measure-response: frequency Hz,\n"
        "                               magnitude dB, phase degrees, one row a line\n"
        "  --report FILE.pdf            with --measure-response: a report of one or\n"
        "                               two pages (the default printer's paper): the\n"
        "                               settings, the verdict, the plots and a table\n"
        "                               of the key figures\n");
}

namespace {

using Print = void (*)(const QString&);

// The run's settings: the options', in `format`'s rate and samples.
resp::RunSettings ResponseRunSettings(const ResponseOptions& o, const PcmFormat& format) {
    // Float samples are recorded as 32 bits with floatSamples set; integer formats take their
    // valid bits from SampleValidBits.
    resp::RunSettings rs;
    rs.rate = format.rate;
    rs.bits = format.sample == SampleType::F32 ? 32 : SampleValidBits(format.sample);
    rs.floatSamples = format.sample == SampleType::F32;
    rs.f1 = o.f1;
    rs.f2 = o.f2;
    rs.length = o.length;
    rs.levelDb = o.levelDb;
    rs.averages = o.averages;
    rs.reference = o.reference;
    rs.chain = o.dutSpec.toStdString();
    return rs;
}

// The options checked at the run's rate: 0, or 2 (a usage error, told).
int CheckAtTheRate(const ResponseOptions& o, const resp::RunSettings& rs, bool live, Print print) {
    const double rate = rs.rate;
    // When no F2 was given, it is the lower of 20 kHz and 0.45 of the rate: 19845 Hz at 44100,
    // 20000 Hz at 48000. An F2 that was given must be below Nyquist, so 22050 Hz at 44100 is
    // refused.
    const double f2 = o.f2 > 0 ? o.f2 : std::min(20000.0, 0.45 * rate);
    if (f2 >= 0.5 * rate) {
        print(QStringLiteral("--sweep: F2 must lie below half the rate (%1 Hz)").arg(rate / 2));
        return 2;
    }
    std::string reason;
    // Only a simulated chain is parsed here, at the run's rate, because a live run has no chain.
    if (!live && !resp::ParseDut(rs.chain, rate, &reason)) {
        print(QStringLiteral("--simulate-dut: ") + QString::fromStdString(reason));
        return 2;
    }
    // A throwaway generator is configured like the run's sweep, so that its reason for refusing
    // comes out as a usage error before anything plays.
    gen::Settings s;
    s.kind = gen::Kind::LogSweep;
    s.frequency = o.f1;
    s.frequency2 = f2;
    s.levelDb = o.levelDb;
    s.sweepSeconds = double(o.length) / rate;
    gen::Generator g;
    if (std::string refused = g.Configure(s, rate); !refused.empty()) {
        print(QStringLiteral("--sweep: ") + QString::fromStdString(refused));
        return 2;
    }
    return 0;
}

// Runs the measurement through the sound card (`live`) or the simulated
// device into `m`, with its name, date and devices: 0, or 1 (told).
int Measure(const ResponseOptions& o, const resp::RunSettings& rs, const PcmFormat& format, bool live, Print print,
            resp::Measurement& m) {
    // Left empty for a simulated run. A live run plays in the asked rate and sample type, always
    // on two channels and with no extra frames.
    resp::CardRun card;
    if (live)
        card = [&](const std::vector<double>& played, const std::function<bool(size_t)>& moved) {
            return PlayAndRecord(played, PcmFormat::Make(format.rate, 2, format.sample), o.inputDevice, o.outputDevice,
                                 0, moved);
        };
    const resp::RunVerdict v = resp::RunMeasurement(rs, m, {}, card);
    // Every verdict other than Good ends with 1. Spoiled and cancelled runs are prefixed so the
    // message says the run itself went wrong.
    switch (v.kind) {
    case resp::RunVerdict::Kind::Good: break;
    case resp::RunVerdict::Kind::Refused:
    case resp::RunVerdict::Kind::Failed:
        print(QString::fromStdString(v.why));
        return 1;
    case resp::RunVerdict::Kind::Spoiled:
    case resp::RunVerdict::Kind::Cancelled:
        print(QStringLiteral("the run was spoiled: ") + QString::fromStdString(v.why));
        return 1;
    }
    if (live) {
        // An empty device name stands for the server's default.
        auto named = [](const QString& d) { return d.isEmpty() ? QStringLiteral("the server's default") : d; };
        m.device = QStringLiteral("input %1, output %2").arg(named(o.inputDevice), named(o.outputDevice)).toStdString();
    }
    // The name is the JSON file's base name up to its last dot, so run.v2.json gives run.v2. The
    // date is UTC in ISO form.
    m.name = QFileInfo(o.jsonFile).completeBaseName().toStdString();
    m.date = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    m.programVersion = VantorVersion().toStdString();
    return 0;
}

// The figures as the JSON file holds them.
QByteArray ResponseJson(const resp::Measurement& m, bool live) {
    // The JSON is built by hand with its keys in a fixed order. server_latency_ms appears only for
    // live runs, with one output/input pair per entry in m.latencies.
    const resp::SweepResult& r = m.result;
    static const char* const channelNames[] = {"left", "right"};
    QByteArray json = "{\n";
    json += "  \"rate\": " + QByteArray::number(qlonglong(std::llround(m.rate))) + ",\n";
    json += "  \"format\": " + JsonString(QString::fromStdString(m.format)) + ",\n";
    json += "  \"device\": " + JsonString(QString::fromStdString(m.device)) + ",\n";
    json += "  \"server\": " + JsonString(QString::fromStdString(m.server)) + ",\n";
    if (live) {
        // The server's own figures for the two streams, each run's, taken
        // half way through it.
        json += "  \"server_latency_ms\": [";
        for (size_t i = 0; i < m.latencies.size(); ++i)
            json += QByteArray(i ? ", " : "") + "{\"output\": " + Num(m.latencies[i].outputMs, 6) +
                    ", \"input\": " + Num(m.latencies[i].inputMs, 6) + "}";
        json += "],\n";
    }
    json += "  \"sweep\": {\"f1_hz\": " + Num(m.f1) + ", \"f2_hz\": " + Num(m.f2) +
            ", \"f2_asked_hz\": " + Num(m.f2Asked) + ", \"length_samples\": " + QByteArray::number(qlonglong(m.lengthSamples)) +
            ", \"level_dbfs\": " + Num(m.levelDb) + ", \"fade_octaves\": " + Num(m.fadeOctaves) +
            ", \"lead_in_samples\": " + QByteArray::number(m.leadIn) +
            ", \"tail_samples\": " + QByteArray::number(m.tail) +
            ", \"marker_spacing_samples\": " + QByteArray::number(qlonglong(m.markerSpacing)) +
            ", \"averages\": " + QByteArray::number(m.averages) + "},\n";
    // A negative channel is written as null; 0 and 1 index channelNames.
    json += "  \"channel\": " + (m.channel < 0 ? QByteArray("null") : JsonString(QLatin1String(channelNames[m.channel]))) + ",\n";
    json += "  \"reference\": " + JsonString(QLatin1String(m.reference < 0 ? "none" : channelNames[m.reference])) + ",\n";
    json += "  \"reference_delay_samples\": " + Num(m.referenceDelaySamples) + ",\n";
    json += "  \"delay_samples\": " + Num(r.delaySamples) + ",\n";
    json += "  \"delay_ms\": " + Num(r.delayMs) + ",\n";
    // The reference delay is converted to ms: 441 samples at 44100 Hz gives 10 ms.
    json += "  \"reference_delay_ms\": " + Num(m.referenceDelaySamples / m.rate * 1000) + ",\n";
    json += "  \"polarity\": " + QByteArray::number(r.polarity) + ",\n";
    json += "  \"clock_offset_ppm\": " + Num(m.clockOffsetPpm, 6) + ",\n";
    json += "  \"noise_floor_dbfs\": " + Num(m.noiseFloorDbfs, 6) + ",\n";
    json += "  \"band_hz\": [" + Num(r.bandLow) + ", " + Num(r.bandHigh) + "],\n";
    json += "  \"response\": [";
    bool first = true;
    // Each row is preceded by a newline, with commas between rows. An empty table gives an empty
    // array.
    for (const resp::ResponseRow& row : r.table) {
        json += first ? "\n" : ",\n";
        first = false;
        json += "    {\"frequency_hz\": " + Num(row.frequencyHz) + ", \"magnitude_db\": " + Num(row.magnitudeDb) +
                ", \"phase_deg\": " + Num(row.phaseDeg) + ", \"thd_db\": " + Num(row.thdDb);
        // Harmonic h is stored at index h - 2, so h2 is the first element.
        for (int h = 2; h <= resp::kMaxHarmonic; ++h)
            json += ", \"h" + QByteArray::number(h) + "_db\": " + Num(row.harmonicDb[size_t(h - 2)]);
        json += "}";
    }
    json += "\n  ]\n}\n";
    return json;
}

// The JSON file and those asked beside it, written all together or none:
// 0, or 1 (told).
int WriteResponseFiles(const ResponseOptions& o, const resp::Measurement& m, const QByteArray& json, Print print) {
    const resp::SweepResult& r = m.result;
    // The FRD file takes unsmoothed curves at the table's frequencies.
    const resp::Curves table = resp::MakeCurves(r, resp::Smoothing::None(), resp::TableFrequencies(r));
    std::vector<std::unique_ptr<OutputFile>> files;
    std::vector<OutputFile*> pointers;
    QString error;
    // Every file object is kept in files even when Open fails, but only opened files go into
    // pointers, the list that CommitOutputs receives. Open sets error when it fails.
    auto open = [&](const QString& path) -> OutputFile* {
        files.push_back(std::make_unique<OutputFile>(path));
        if (!files.back()->Open(&error)) return nullptr;
        pointers.push_back(files.back().get());
        return files.back().get();
    };
    auto put = [&](const QString& path, const QByteArray& bytes) {
        OutputFile* f = open(path);
        if (!f) return false;
        // A short write counts as a failure, just like an error.
        if (f->Device()->write(bytes) != bytes.size()) {
            error = QStringLiteral("cannot write %1: %2").arg(path, f->Device()->errorString());
            return false;
        }
        return true;
    };
    // The std::string is copied with its explicit length, so zero bytes in the WAV data survive.
    auto bytes = [](const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); };
    bool ok = put(o.jsonFile, json);
    // The files are tried in a fixed order, JSON first, and each later file is tried only while
    // every earlier one succeeded.
    if (ok && !o.irFile.isEmpty()) ok = put(o.irFile, bytes(resp::FloatWav(r.impulse, int(std::lround(m.rate)))));
    if (ok && !o.frdFile.isEmpty()) ok = put(o.frdFile, bytes(resp::FrdText(m, table)));
    if (ok && !o.reportFile.isEmpty()) {
        OutputFile* f = open(o.reportFile);
        QString why;
        // The report is always unsmoothed and printed on the default printer's paper. When f is
        // null, error already holds the reason from Open.
        ok = f && WriteResponseReport(m, resp::Smoothing::None(), DefaultReportPage(), *f->Device(), &why);
        if (f && !ok) error = QStringLiteral("cannot write %1: %2").arg(o.reportFile, why);
    }
    // CommitOutputs runs only when every file was opened and written, so nothing is committed
    // after a partial failure.
    if (!ok || !CommitOutputs(pointers, &error)) {
        print(error);
        return 1;
    }
    return 0;
}

}  // namespace

int RunResponseMeasurement(const ResponseOptions& o, const PcmFormat& asked, void (*print)(const QString&),
                           const std::function<std::shared_ptr<SoundLayer>()>& makeCard) {
    PcmFormat format = asked;
    // The native format is read from the devices the options name, before the run sets up its
    // sweep at that rate.
    if (o.nativeFormat) {
        // The device's own rate and samples, read before the run sets up
        // its sweep at that rate (an 8-bit device is measured in 16 bits).
        std::shared_ptr<SoundLayer> card = makeCard ? makeCard() : nullptr;
        if (!card) card = std::make_shared<PulseSound>();
        card->SetDevices(o.inputDevice, o.outputDevice);
        QString why;
        const std::optional<PcmFormat> own = DeviceOwnFormat(card, &why);
        if (!own) {
            print(QStringLiteral("--format native: %1").arg(why));
            return 1;
        }
        format = *own;
    }
    const resp::RunSettings rs = ResponseRunSettings(o, format);
    // Without --simulate-dut the run goes through the sound card.
    const bool live = !o.dutGiven;
    // Usage errors return 2 here, before anything is played or recorded.
    if (const int code = CheckAtTheRate(o, rs, live, print); code != 0) return code;
    resp::Measurement m;
    if (const int code = Measure(o, rs, format, live, print, m); code != 0) return code;
    // The exit code is that of writing the files, 0 only when all of them were committed.
    return WriteResponseFiles(o, m, ResponseJson(m, live), print);
}
