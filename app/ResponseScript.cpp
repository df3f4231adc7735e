#include "app/ResponseScript.h"

#include <QByteArray>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "generator/Generator.h"
#include "app/ResponseLive.h"
#include "platform/OutputFile.h"
#include "response/Dut.h"
#include "response/SweepAnalysis.h"
#include "response/SweepRun.h"

namespace {

constexpr double kFoundDb = 25;      // the response's peak above its own RMS
constexpr int kMinLength = 1 << 16, kMaxLength = 1 << 20;

bool Number(const QString& text, double* out) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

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

// dBFS as the generator counts levels: a full-scale sine is 0.
double RmsDbfs(const double* x, size_t n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += x[i] * x[i];
    return 20 * std::log10(std::sqrt(sum / double(n)) * std::sqrt(2.0));
}

QByteArray FloatWav(const std::vector<double>& samples, int rate) {
    auto u32 = [](QByteArray& b, uint32_t v) {
        for (int i = 0; i < 4; ++i) b += char((v >> (8 * i)) & 0xff);
    };
    auto u16 = [](QByteArray& b, uint16_t v) {
        b += char(v & 0xff);
        b += char(v >> 8);
    };
    const uint32_t data = uint32_t(samples.size() * 4);
    QByteArray b = "RIFF";
    u32(b, 4 + 26 + 12 + 8 + data);
    b += "WAVEfmt ";
    u32(b, 18);
    u16(b, 3);  // IEEE float
    u16(b, 1);
    u32(b, uint32_t(rate));
    u32(b, uint32_t(rate) * 4);
    u16(b, 4);
    u16(b, 32);
    u16(b, 0);
    b += "fact";
    u32(b, 4);
    u32(b, uint32_t(samples.size()));
    b += "data";
    u32(b, data);
    for (double s : samples) {
        const float f = float(s);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        u32(b, bits);
    }
    return b;
}

}  // namespace

bool IsResponseOption(const QString& name) {
    static const char* const names[] = {"--measure-response", "--simulate-dut", "--sweep", "--sweep-level", "--averages", "--ir", "--frd", "--reference"};
    for (const char* n : names)
        if (name == QLatin1String(n)) return true;
    return false;
}

bool ParseResponseOption(const QString& name, const QString& value, ResponseOptions& options, QString* why) {
    if (name == QLatin1String("--measure-response")) {
        options.wanted = true;
        options.jsonFile = value;
    } else if (name == QLatin1String("--ir")) {
        options.irFile = value;
    } else if (name == QLatin1String("--frd")) {
        options.frdFile = value;
    } else if (name == QLatin1String("--simulate-dut")) {
        std::string reason;
        if (!resp::ParseDut(value.toStdString(), 44100, &reason)) {
            *why = QString::fromStdString(reason) +
                   QStringLiteral(" (stages: delay=, peak=, lowshelf=, highshelf=, highpass=, lowpass=, gain=, a2=, "
                                  "a3=, noise=, ppm=, drop=, gap=, invert, channel=)");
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
        if (!(f1 >= 1 && f2 > f1 && f2 <= 96000)) {
            *why = QStringLiteral("the frequencies run upwards from at least 1 Hz: F1 below F2");
            return false;
        }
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
        options.reference = v == QLatin1String("left") ? 0 : v == QLatin1String("right") ? 1 : -1;
        options.referenceGiven = true;
    } else if (name == QLatin1String("--sweep-level")) {
        double level = 0;
        if (!Number(value, &level) || level > 0 || level < -60) {
            *why = QStringLiteral("expected a level in dBFS from -60 to 0");
            return false;
        }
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
        "                               does not exist). Played on the sound card's\n"
        "                               output and recorded from its input (both\n"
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
        "                               channel=left|right (the stages before it\n"
        "                               act on both inputs, those after on that\n"
        "                               one only).\n"
        "                               The input records in --format's rate and bits\n"
        "                               (default 44100 Hz, 16 bits)\n"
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
        "                               magnitude dB, phase degrees, one row a line\n");
}

int RunResponseMeasurement(const ResponseOptions& o, int rate, int bits, void (*print)(const QString&)) {
    const double f2 = o.f2 > 0 ? o.f2 : std::min(20000.0, 0.45 * rate);
    if (f2 >= 0.5 * rate) {
        print(QStringLiteral("--sweep: F2 must lie below half the rate (%1 Hz)").arg(rate / 2));
        return 2;
    }
    std::string reason;
    // Without --simulate-dut the run goes through the sound card.
    const bool live = !o.dutGiven;
    const auto dut = live ? std::optional<resp::Dut>(resp::Dut({}, rate)) : resp::ParseDut(o.dutSpec.toStdString(), rate, &reason);
    if (!dut) {
        print(QStringLiteral("--simulate-dut: ") + QString::fromStdString(reason));
        return 2;
    }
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
    const gen::LogSweepPlan plan = gen::PlanLogSweep(s.frequency, s.frequency2, s.sweepSeconds, rate);
    resp::AnalysisOptions analysis;
    analysis.fadeOctaves = resp::kSweepFadeOctaves;
    // Refused before anything is played.
    if (std::string overlap = resp::CheckHarmonicGap(plan, analysis.harmonics, analysis.harmonicWindow); !overlap.empty()) {
        print(QStringLiteral("the run was refused: ") + QString::fromStdString(overlap));
        return 1;
    }

    // The stream as played: lead-in, marker, gap, sweep, tail, marker, end;
    // then through the device and into the input, quantised to its bits.
    // Each capture is put on the output's time scale from its markers; with
    // --averages the runs (each with noise of its own) are summed sample by
    // sample: the sweep adds up in step, the noise only in power. A run
    // that clips or whose markers fail spoils them all.
    std::vector<double> stimulus(plan.frames);
    g.Start();
    g.RenderMono(stimulus.data(), stimulus.size());
    resp::FadeSweep(stimulus, plan, analysis.fadeOctaves);
    const resp::RunLayout layout = live ? resp::RunLayout::ForCard(stimulus.size(), rate) : resp::RunLayout(stimulus.size(), rate);
    const double amplitude = std::pow(10.0, s.levelDb / 20);
    // The output plays in the run's bits: the stream and the stimulus the
    // analysis divides by are rounded to them alike, so a clean loopback
    // gives back the very stimulus analysed and no rounding noise.
    const double scale = bits == 8 ? 128 : 32768;
    for (double& v : stimulus) v = std::round(v * scale) / scale;
    std::vector<double> played = resp::BuildRunStream(stimulus, layout, amplitude);
    for (double& v : played) v = std::round(v * scale) / scale;
    // The inputs recorded: the measured one (the device's channel, or the
    // whole chain on one input without channel=) and, with --reference, the
    // reference wired straight from the output.
    std::vector<int> inputs{o.reference >= 0 ? 1 - o.reference : live ? 0 : dut->Channel()};
    if (o.reference >= 0) inputs.push_back(o.reference);
    std::vector<std::vector<double>> sums(inputs.size(), std::vector<double>(layout.sweepFrames + layout.tail, 0.0));
    std::vector<double> stream;
    std::vector<size_t> skips(inputs.size(), 0);
    QString server;
    std::vector<StreamLatencies> latencies;  // each run's, through the sound card
    double noiseFloor = 0;
    resp::ClockReading clock;
    for (int run = 0; run < o.averages; ++run) {
        std::vector<std::vector<double>> captured(inputs.size());
        if (live) {
            LiveRecording rec = PlayAndRecord(played, PcmFormat::Make(uint32_t(rate), 2, bits), o.inputDevice,
                                              o.outputDevice, 0);
            if (!rec.why.isEmpty()) {
                print(rec.spoiled ? QStringLiteral("the run was spoiled: ") + rec.why : rec.why);
                return 1;
            }
            if (rec.clipped) {
                print(QStringLiteral("the run was spoiled: the input clips (a sample at full scale); lower --sweep-level"));
                return 1;
            }
            server = rec.server;
            latencies.push_back(rec.latencies);
            for (size_t c = 0; c < inputs.size(); ++c) captured[c] = std::move(rec.channels[size_t(inputs[c])]);
        }
        for (size_t c = 0; c < inputs.size(); ++c) {
            if (live) {
                stream = std::move(captured[c]);
            } else {
                stream = played;
                // The simulated engine's counters: blocks lost on the input,
                // gaps on the output.
                const int faults = inputs[c] < 0 ? dut->Apply(stream, uint64_t(run) + 1)
                                                 : dut->ApplyChannel(stream, inputs[c], uint64_t(run) + 1);
                if (faults > 0) {
                    print(QStringLiteral("the run was spoiled: %1 gap(s) or lost block(s) in the stream during the run; "
                                         "measure again on a quieter system")
                              .arg(faults));
                    return 1;
                }
                bool clipped = false;
                for (double& v : stream) {
                    double q = std::round(v * scale);
                    if (q >= scale - 1 || q <= -scale) clipped = true;
                    q = std::clamp(q, -scale, scale - 1);
                    v = q / scale;
                }
                if (clipped) {
                    print(QStringLiteral("the run was spoiled: the input clips (a sample at full scale); lower --sweep-level"));
                    return 1;
                }
            }
            if (run == 0 && c == 0) noiseFloor = RmsDbfs(stream.data(), layout.leadIn);  // the input's own, one run's
            resp::ClockReading reading;
            const std::vector<double> span = resp::SweepSpan(stream, layout, amplitude, reading);
            if (span.empty()) {
                print(QStringLiteral("the run was spoiled: ") + QString::fromStdString(reading.why));
                return 1;
            }
            if (c == 0) clock = reading;
            // The span starts the same whole samples late in every run, so
            // the runs add up in step.
            if (run == 0) skips[c] = reading.skipped;
            if (reading.skipped != skips[c]) {
                print(QStringLiteral("the run was spoiled: the delay moved by %1 samples between the sweeps averaged")
                          .arg(double(reading.skipped) - double(skips[c])));
                return 1;
            }
            for (size_t i = 0; i < span.size(); ++i) sums[c][i] += span[i];
        }
    }
    for (auto& sum : sums)
        for (double& x : sum) x /= o.averages;

    resp::SweepAnalyzer analyzer;
    std::vector<resp::SweepResult> results(inputs.size());
    std::string why = analyzer.Prepare(stimulus, plan, s.frequency, sums[0].size(), analysis);
    for (size_t c = 0; c < inputs.size() && why.empty(); ++c) {
        why = analyzer.Analyze(sums[c], results[c]);
        // A sweep found stands as one pulse far above the rest of the response.
        if (why.empty()) {
            double peak = 0, sum = 0;
            for (double v : results[c].impulse) {
                peak = std::max(peak, std::abs(v));
                sum += v * v;
            }
            const double rms = std::sqrt(sum / double(std::max<size_t>(results[c].impulse.size(), 1)));
            if (!(peak > 0) || !(20 * std::log10(peak / rms) >= kFoundDb))
                why = "no sweep found in the capture: check the cable and the chosen devices";
        }
    }
    if (!why.empty()) {
        print(QStringLiteral("the run was spoiled: ") + QString::fromStdString(why));
        return 1;
    }
    for (size_t c = 0; c < inputs.size(); ++c) {
        results[c].delaySamples += double(skips[c]);
        results[c].delayMs = results[c].delaySamples / rate * 1000;
        results[c].impulseStart += long(skips[c]);
    }
    resp::SweepResult& r = results[0];
    if (r.delaySamples > double(layout.maxDelay)) {
        print(QStringLiteral("the run was spoiled: the delay (%1 samples) is longer than the capture allows (%2 samples)")
                  .arg(r.delaySamples, 0, 'f', 1)
                  .arg(layout.maxDelay));
        return 1;
    }

    const double referenceDelay = inputs.size() > 1 ? results[1].delaySamples : std::nan("");
    if (inputs.size() > 1) r = resp::RelativeTo(results[0], results[1]);

    // The figures.
    QByteArray json = "{\n";
    json += "  \"rate\": " + QByteArray::number(rate) + ",\n";
    if (live) {
        auto named = [](const QString& d) { return d.isEmpty() ? QStringLiteral("the server's default") : d; };
        json += "  \"format\": " + JsonString(QStringLiteral("%1-bit integer, stereo, sound card").arg(bits)) + ",\n";
        json += "  \"device\": " + JsonString(QStringLiteral("input %1, output %2").arg(named(o.inputDevice), named(o.outputDevice))) +
                ",\n";
        json += "  \"server\": " + JsonString(server) + ",\n";
        // The server's own figures for the two streams, each run's, taken
        // half way through it.
        json += "  \"server_latency_ms\": [";
        for (size_t i = 0; i < latencies.size(); ++i)
            json += QByteArray(i ? ", " : "") + "{\"output\": " +
                    (latencies[i].outputKnown ? Num(latencies[i].outputMs, 6) : QByteArray("null")) + ", \"input\": " +
                    (latencies[i].inputKnown ? Num(latencies[i].inputMs, 6) : QByteArray("null")) + "}";
        json += "],\n";
    } else {
        json += "  \"format\": " + JsonString(QStringLiteral("%1-bit integer, simulated input").arg(bits)) + ",\n";
        json += "  \"device\": " + JsonString(QStringLiteral("simulated: ") + o.dutSpec) + ",\n";
    }
    json += "  \"sweep\": {\"f1_hz\": " + Num(s.frequency) + ", \"f2_hz\": " + Num(plan.endFrequency) +
            ", \"f2_asked_hz\": " + Num(f2) + ", \"length_samples\": " + QByteArray::number(qulonglong(plan.frames)) +
            ", \"level_dbfs\": " + Num(s.levelDb) + ", \"fade_octaves\": " + Num(analysis.fadeOctaves) +
            ", \"lead_in_samples\": " + QByteArray::number(qulonglong(layout.leadIn)) +
            ", \"tail_samples\": " + QByteArray::number(qulonglong(layout.tail)) +
            ", \"marker_spacing_samples\": " + QByteArray::number(qulonglong(layout.Marker2() - layout.Marker1())) +
            ", \"averages\": " + QByteArray::number(o.averages) + "},\n";
    static const char* const channelNames[] = {"left", "right"};
    json += "  \"channel\": " + (inputs[0] < 0 ? QByteArray("null") : JsonString(QLatin1String(channelNames[inputs[0]]))) +
            ",\n";
    json += "  \"reference\": " + JsonString(QLatin1String(o.reference < 0 ? "none" : channelNames[o.reference])) + ",\n";
    json += "  \"reference_delay_samples\": " + Num(referenceDelay) + ",\n";
    json += "  \"delay_samples\": " + Num(r.delaySamples) + ",\n";
    json += "  \"delay_ms\": " + Num(r.delayMs) + ",\n";
    json += "  \"reference_delay_ms\": " + Num(referenceDelay / rate * 1000) + ",\n";
    json += "  \"polarity\": " + QByteArray::number(r.polarity) + ",\n";
    json += "  \"clock_offset_ppm\": " + Num(clock.Ppm(), 6) + ",\n";
    json += "  \"noise_floor_dbfs\": " + Num(noiseFloor, 6) + ",\n";
    json += "  \"band_hz\": [" + Num(r.bandLow) + ", " + Num(r.bandHigh) + "],\n";
    json += "  \"response\": [";
    QByteArray frd = "* Frequency response measured by vantor with a synchronized sweep\n"
                     "* device: " + o.dutSpec.toUtf8().replace('\n', ' ') + "\n"
                     "* delay removed: " + Num(r.delaySamples) + " samples\n"
                     "* frequency_hz magnitude_db phase_deg\n";
    double lastFrequency = 0;
    bool first = true;
    for (const resp::ResponseRow& row : r.table) {
        json += first ? "\n" : ",\n";
        first = false;
        json += "    {\"frequency_hz\": " + Num(row.frequencyHz) + ", \"magnitude_db\": " + Num(row.magnitudeDb) +
                ", \"phase_deg\": " + Num(row.phaseDeg) + ", \"thd_db\": " + Num(row.thdDb);
        for (int m = 2; m <= resp::kMaxHarmonic; ++m)
            json += ", \"h" + QByteArray::number(m) + "_db\": " + Num(row.harmonicDb[size_t(m - 2)]);
        json += "}";
        if (std::isfinite(row.frequencyHz) && std::isfinite(row.magnitudeDb) && std::isfinite(row.phaseDeg) &&
            row.frequencyHz > lastFrequency) {
            frd += Num(row.frequencyHz) + ' ' + Num(row.magnitudeDb) + ' ' + Num(row.phaseDeg) + '\n';
            lastFrequency = row.frequencyHz;
        }
    }
    json += "\n  ]\n}\n";

    // Written all together, or none.
    struct Out {
        const QString* path;
        QByteArray bytes;
    };
    std::vector<Out> outs{{&o.jsonFile, json}};
    if (!o.irFile.isEmpty()) outs.push_back({&o.irFile, FloatWav(r.impulse, rate)});
    if (!o.frdFile.isEmpty()) outs.push_back({&o.frdFile, frd});
    std::vector<std::unique_ptr<OutputFile>> files;
    std::vector<OutputFile*> pointers;
    QString error;
    for (const Out& out : outs) {
        files.push_back(std::make_unique<OutputFile>(*out.path));
        OutputFile& f = *files.back();
        if (!f.Open(&error)) {
            print(error);
            return 1;
        }
        if (f.Device()->write(out.bytes) != out.bytes.size()) {
            print(QStringLiteral("cannot write %1: %2").arg(*out.path, f.Device()->errorString()));
            return 1;
        }
        pointers.push_back(&f);
    }
    if (!CommitOutputs(pointers, &error)) {
        print(error);
        return 1;
    }
    return 0;
}
