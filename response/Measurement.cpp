#include "response/Measurement.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>

#include "generator/Generator.h"
#include "response/Dut.h"
#include "response/SweepRun.h"

namespace resp {

const char* const kCancelled = "the run was cancelled";

namespace {

constexpr double kFoundDb = 25;  // a found sweep's response peak above the response's RMS
constexpr int kMinLength = 1 << 16, kMaxLength = 1 << 20;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.14159265358979323846;

// dBFS as the generator counts levels: a full-scale sine is 0.
double RmsDbfs(const double* x, size_t n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += x[i] * x[i];
    return 20 * std::log10(std::sqrt(sum / double(n)) * std::sqrt(2.0));
}

double EndFrequency(const RunSettings& s) { return s.f2 > 0 ? s.f2 : std::min(20000.0, 0.45 * s.rate); }

std::string Format(const char* format, double a, double b = 0) {
    std::string text(size_t(std::snprintf(nullptr, 0, format, a, b)), '\0');
    std::snprintf(text.data(), text.size() + 1, format, a, b);
    return text;
}

// The steps an input of the run's samples records: integers of `bits` with
// full scale 2^(bits - 1), or floats.
class InputSteps {
public:
    explicit InputSteps(const RunSettings& s)
        : m_float(s.floatSamples), m_scale(std::ldexp(1.0, s.bits - 1)) {}
    // `v` as the input stores it (integers: rounded to the nearest step).
    double Round(double v) const { return m_float ? double(float(v)) : std::round(v * m_scale) / m_scale; }
    // Rounds and clips `v` as the input records it; true when it clips: an
    // integer at either end of its scale, a float beyond 1.0.
    bool Record(double& v) const {
        if (m_float) {
            v = double(float(v));
            return std::abs(v) > 1.0;
        }
        double q = std::round(v * m_scale);
        const bool clipped = q >= m_scale - 1 || q <= -m_scale;
        v = std::clamp(q, -m_scale, m_scale - 1) / m_scale;
        return clipped;
    }
    // One step of an integer input; a float's 24-bit mantissa.
    double Lsb() const { return m_float ? std::ldexp(1.0, -23) : 1 / m_scale; }
    // "16-bit integer", "32-bit float".
    std::string Name(int bits) const { return std::to_string(bits) + (m_float ? "-bit float" : "-bit integer"); }

private:
    bool m_float;
    double m_scale;
};

}  // namespace

std::string CheckRunSettings(const RunSettings& s, bool simulated) {
    if (!(s.rate >= 8000 && s.rate <= 384000)) return "the rate must lie from 8000 to 384000 Hz";
    const bool integer = s.bits == 8 || s.bits == 16 || s.bits == 24 || s.bits == 32;
    if (s.floatSamples ? s.bits != 32 : !integer) return "the input records integers of 8, 16, 24 or 32 bits, or 32-bit float";
    const double f2 = EndFrequency(s);
    if (!(s.f1 >= 1 && f2 > s.f1)) return "the frequencies run upwards from at least 1 Hz: F1 below F2";
    if (f2 >= 0.5 * s.rate) return Format("F2 must lie below half the rate (%.0f Hz)", s.rate / 2);
    if (s.length < kMinLength || s.length > kMaxLength) return "the length is a number of samples from 65536 to 1048576";
    if (!(s.levelDb <= 0 && s.levelDb >= -60)) return "the level lies from -60 to 0 dBFS";
    if (s.averages < 1 || s.averages > 64) return "the sweeps averaged number from 1 to 64";
    if (s.reference < -1 || s.reference > 1) return "the reference is the left input, the right one or none";
    std::string why;
    if (simulated && !ParseDut(s.chain, s.rate, &why)) return "the device: " + why;
    return {};
}

RunVerdict RunMeasurement(const RunSettings& rs, Measurement& out, const RunProgress& progress, const CardRun& card) {
    using Kind = RunVerdict::Kind;
    auto verdict = [](Kind kind, std::string why) { return RunVerdict{kind, std::move(why)}; };
    const bool live = bool(card);
    if (std::string why = CheckRunSettings(rs, !live); !why.empty()) return verdict(Kind::Failed, why);
    const double rate = rs.rate;
    std::string reason;
    const std::optional<Dut> dut = live ? std::nullopt : ParseDut(rs.chain, rate, &reason);
    gen::Settings s;
    s.kind = gen::Kind::LogSweep;
    s.frequency = rs.f1;
    s.frequency2 = EndFrequency(rs);
    s.levelDb = rs.levelDb;
    s.sweepSeconds = double(rs.length) / rate;
    gen::Generator g;
    if (std::string refused = g.Configure(s, rate); !refused.empty()) return verdict(Kind::Failed, refused);
    const gen::LogSweepPlan plan = gen::PlanLogSweep(s.frequency, s.frequency2, s.sweepSeconds, rate);
    AnalysisOptions analysis;
    analysis.fadeOctaves = kSweepFadeOctaves;
    // Refused before anything is played.
    if (std::string overlap = CheckHarmonicGap(plan, analysis.harmonics, analysis.harmonicWindow); !overlap.empty())
        return verdict(Kind::Refused, "the run was refused: " + overlap);

    // The stream as played: lead-in, marker, gap, the sweep (faded), tail,
    // marker, end. The output plays in the run's bits: the stream and the
    // stimulus the analysis divides by are rounded to them alike, so a clean
    // loopback gives back the very stimulus analysed and no rounding noise.
    std::vector<double> stimulus(plan.frames);
    g.Start();
    g.RenderMono(stimulus.data(), stimulus.size());
    FadeSweep(stimulus, plan, analysis.fadeOctaves);
    const RunLayout layout = live ? RunLayout::ForCard(stimulus.size(), rate) : RunLayout(stimulus.size(), rate);
    const double amplitude = std::pow(10.0, s.levelDb / 20);
    const InputSteps steps(rs);
    for (double& v : stimulus) v = steps.Round(v);
    std::vector<double> played = BuildRunStream(stimulus, layout, amplitude);
    for (double& v : played) v = steps.Round(v);

    // The share of the progress each part stands for: the stream's samples
    // for each run, and the analysis as much as one run's sweep.
    const double runFrames = double(layout.Frames());
    const double total = runFrames * rs.averages + double(plan.frames);
    auto tell = [&](RunStage stage, double done) { return !progress || progress(stage, std::min(1.0, done / total)); };
    auto stageAt = [&](size_t frame) {
        return frame < layout.Marker1() ? RunStage::LeadIn : frame < layout.Marker2() ? RunStage::Sweep : RunStage::Tail;
    };

    // The inputs: the one measured (the device's channel, or the whole chain
    // on one input without channel=; the left through a card) and, with a
    // reference, the reference wired straight from the output. Each capture
    // is put on the output's time scale from its markers; with several runs
    // (each with noise of its own) the spans are summed sample by sample: the
    // sweep adds up in step, the noise only in power. A run that clips, whose
    // markers fail or that loses samples spoils them all.
    std::vector<int> inputs{rs.reference >= 0 ? 1 - rs.reference : live ? 0 : dut->Channel()};
    if (rs.reference >= 0) inputs.push_back(rs.reference);
    std::vector<std::vector<double>> sums(inputs.size(), std::vector<double>(layout.sweepFrames + layout.tail, 0.0));
    std::vector<std::vector<double>> leadIns(inputs.size());
    std::vector<size_t> skips(inputs.size(), 0);
    std::string server;
    std::vector<ServerLatency> latencies;
    double noiseFloor = 0;
    ClockReading clock;
    std::vector<double> stream;
    for (int run = 0; run < rs.averages; ++run) {
        const double base = runFrames * run;
        if (!tell(RunStage::LeadIn, base)) return verdict(Kind::Cancelled, kCancelled);
        std::vector<std::vector<double>> captured(inputs.size());
        if (live) {
            bool stopped = false;
            CardRecording rec = card(played, [&](size_t frames) {
                if (!tell(stageAt(frames), base + double(std::min(frames, layout.Frames())))) stopped = true;
                return !stopped;
            });
            if (stopped) return verdict(Kind::Cancelled, kCancelled);
            if (!rec.why.empty()) return verdict(rec.spoiled ? Kind::Spoiled : Kind::Failed, rec.why);
            if (rec.clipped) return verdict(Kind::Spoiled, "the input clips (a sample at full scale): lower the sweep's level");
            for (size_t c = 0; c < inputs.size(); ++c) {
                if (size_t(inputs[c]) >= rec.channels.size() || rec.channels[size_t(inputs[c])].size() < played.size())
                    return verdict(Kind::Failed, "the input did not record both channels");
                captured[c] = std::move(rec.channels[size_t(inputs[c])]);
            }
            server = rec.server;
            latencies.push_back(rec.latency);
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
                if (c == 0 && !tell(RunStage::Sweep, base + double(layout.Marker1()))) return verdict(Kind::Cancelled, kCancelled);
                if (faults > 0)
                    return verdict(Kind::Spoiled, std::to_string(faults) +
                                                      " gap(s) or lost block(s) in the stream during the run; measure "
                                                      "again on a quieter system");
                bool clipped = false;
                for (double& v : stream) clipped = steps.Record(v) || clipped;
                if (clipped) return verdict(Kind::Spoiled, "the input clips (a sample at full scale): lower the sweep's level");
                if (c == 0 && !tell(RunStage::Tail, base + double(layout.Marker2()))) return verdict(Kind::Cancelled, kCancelled);
            }
            if (run == 0) {
                leadIns[c].assign(stream.begin(), stream.begin() + long(layout.leadIn));
                if (c == 0) noiseFloor = RmsDbfs(stream.data(), layout.leadIn);  // the input's own, one run's
            }
            ClockReading reading;
            const std::vector<double> span = SweepSpan(stream, layout, amplitude, reading);
            if (span.empty()) {
                // A marker lost to the input falling silent: that is the reason.
                if (const std::optional<Dropout> d = reading.firstFound ? FindDropout(stream, steps.Lsb()) : std::nullopt)
                    return verdict(Kind::Spoiled,
                                   Format("the input fell silent for at least %.1f ms %.2f s into the run, and a "
                                          "timing marker with it: the sound server or the device dropped sound (a "
                                          "busy machine can hold the server up); measure again on a quieter system",
                                          1000.0 * double(d->frames) / rate, double(d->at) / rate));
                return verdict(Kind::Spoiled, reading.why);
            }
            if (const std::optional<Dropout> d = FindDropout(span, steps.Lsb())) {
                // The sweep arrives in the span as late as the first marker
                // did, less the samples skipped.
                const double arrival = std::max(0.0, reading.marker1 - double(layout.Marker1()) - double(reading.skipped));
                return verdict(Kind::Spoiled,
                               Format("the input fell silent for at least %.1f ms %.2f s into the sweep: the sound server "
                                      "or the device dropped sound (a busy machine can hold the server up); measure "
                                      "again on a quieter system",
                                      1000.0 * double(d->frames) / rate,
                                      std::max(0.0, (double(d->at) - arrival) / rate)));
            }
            if (c == 0) clock = reading;
            // The span starts the same whole samples late in every run, so
            // the runs add up in step.
            if (run == 0) skips[c] = reading.skipped;
            if (reading.skipped != skips[c])
                return verdict(Kind::Spoiled, Format("the delay moved by %.0f samples between the sweeps averaged",
                                                     double(reading.skipped) - double(skips[c])));
            for (size_t i = 0; i < span.size(); ++i) sums[c][i] += span[i];
        }
    }
    for (auto& sum : sums)
        for (double& x : sum) x /= rs.averages;
    if (!tell(RunStage::Analysis, runFrames * rs.averages)) return verdict(Kind::Cancelled, kCancelled);

    SweepAnalyzer analyzer;
    std::vector<SweepResult> results(inputs.size());
    std::string why = analyzer.Prepare(stimulus, plan, s.frequency, sums[0].size(), analysis);
    for (size_t c = 0; c < inputs.size() && why.empty(); ++c) {
        why = analyzer.Analyze(sums[c], results[c]);
        // A sweep found stands as one pulse far above the rest of the response.
        if (why.empty()) {
            double peak = 0, power = 0;
            for (double v : results[c].impulse) {
                peak = std::max(peak, std::abs(v));
                power += v * v;
            }
            const double rms = std::sqrt(power / double(std::max<size_t>(results[c].impulse.size(), 1)));
            if (!(peak > 0) || !(20 * std::log10(peak / rms) >= kFoundDb))
                why = "no sweep found in the capture: check the cable and the chosen devices";
        }
    }
    if (!why.empty()) return verdict(Kind::Spoiled, why);
    for (size_t c = 0; c < inputs.size(); ++c) {
        results[c].delaySamples += double(skips[c]);
        results[c].delayMs = results[c].delaySamples / rate * 1000;
        results[c].impulseStart += long(skips[c]);
    }
    if (results[0].delaySamples > double(layout.maxDelay))
        return verdict(Kind::Spoiled, Format("the delay (%.1f samples) is longer than the capture allows (%.0f samples)",
                                             results[0].delaySamples, double(layout.maxDelay)));
    if (!tell(RunStage::Analysis, total)) return verdict(Kind::Cancelled, kCancelled);

    Measurement m;
    if (live) {
        m.server = server;
        m.format = steps.Name(rs.bits) + ", stereo, sound card";
    } else {
        m.device = "simulated: " + rs.chain;
        m.server = "none (simulated)";
        m.format = steps.Name(rs.bits) + ", simulated input";
    }
    m.rate = rate;
    m.bits = rs.bits;
    m.f1 = s.frequency;
    m.f2 = plan.endFrequency;
    m.f2Asked = s.frequency2;
    m.lengthSamples = int64_t(plan.frames);
    m.levelDb = s.levelDb;
    m.averages = rs.averages;
    m.leadIn = int(layout.leadIn);
    m.tail = int(layout.tail);
    m.fadeOctaves = analysis.fadeOctaves;
    m.markerSpacing = int64_t(layout.Marker2() - layout.Marker1());
    m.channel = inputs[0];
    m.reference = rs.reference;
    m.clockOffsetPpm = clock.Ppm();
    m.spanSkip = int64_t(skips[0]);
    m.latencies = std::move(latencies);
    m.noiseFloorDbfs = noiseFloor;
    auto joined = [](std::vector<double> head, const std::vector<double>& span) {
        head.insert(head.end(), span.begin(), span.end());
        return head;
    };
    m.capture = joined(std::move(leadIns[0]), sums[0]);
    if (inputs.size() > 1) {
        m.referenceDelaySamples = results[1].delaySamples;
        m.referenceCapture = joined(std::move(leadIns[1]), sums[1]);
        m.result = RelativeTo(results[0], results[1]);
    } else {
        m.result = std::move(results[0]);
    }
    out = std::move(m);
    return {};
}

std::string RunSimulated(const RunSettings& rs, Measurement& out, const RunProgress& progress) {
    return RunMeasurement(rs, out, progress).why;
}

std::vector<double> Measurement::NoiseSpectrumDb(std::vector<double>* hz) const {
    hz->clear();
    std::vector<double> db;
    const int n = std::min<int>(leadIn, int(capture.size()));
    if (n < 256 || !(rate > 0)) return db;
    std::vector<double> in(static_cast<size_t>(n));
    double w2 = 0;
    for (int i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * kPi * (i + 0.5) / n);
        in[size_t(i)] = capture[size_t(i)] * w;
        w2 += w * w;
    }
    std::vector<fftw_complex> bins(size_t(n / 2 + 1));
    fftw_plan p = fftw_plan_dft_r2c_1d(n, in.data(), bins.data(), FFTW_ESTIMATE);
    fftw_execute(p);
    fftw_destroy_plan(p);
    // Band power: each bin's |X|^2 2 / (n sum w^2) is its share of the mean
    // square; a sine of mean square 1/2 is 0 dBFS.
    const double top = std::min(f2 > 0 ? f2 : 0.45 * rate, 0.95 * rate / 2);
    for (int i = int(std::ceil(24 * std::log2(std::max(f1, 1.0) / 1000)));; ++i) {
        const double f = 1000 * std::pow(2.0, i / 24.0);
        if (f > top) break;
        const double lo = f * std::pow(2.0, -1.0 / 48), hi = f * std::pow(2.0, 1.0 / 48);
        const int k0 = std::max(1, int(std::ceil(lo / rate * n))), k1 = std::min(n / 2, int(std::floor(hi / rate * n)));
        double power = 0;
        for (int k = k0; k <= std::max(k0, k1); ++k)
            power += (bins[size_t(k)][0] * bins[size_t(k)][0] + bins[size_t(k)][1] * bins[size_t(k)][1]) * 2 / (double(n) * w2);
        hz->push_back(f);
        db.push_back(power > 0 ? 10 * std::log10(power * 2) : -INFINITY);
    }
    return db;
}

std::vector<double> Measurement::MarginDb(const std::vector<double>& hz, const std::vector<double>& noiseDb) const {
    std::vector<double> out(hz.size(), kNaN);
    for (size_t i = 0; i < hz.size() && i < noiseDb.size(); ++i) {
        const double mag = 20 * std::log10(std::abs(result.Response(hz[i])));
        out[i] = levelDb + mag - noiseDb[i];
    }
    return out;
}

KeyFigures ComputeKeyFigures(const Measurement& m) {
    const SweepResult& r = m.result;
    KeyFigures k;
    k.delaySamples = r.delaySamples;
    k.delayMs = r.delayMs;
    k.polarity = r.polarity;
    k.noiseFloorDbfs = m.noiseFloorDbfs;
    k.thd100 = r.ThdDb(100);
    k.thd1k = r.ThdDb(1000);
    k.thd10k = r.ThdDb(10000);
    const auto& t = r.table;
    if (t.empty()) {
        k.within05Low = k.within05High = k.within3Low = k.within3High = kNaN;
        k.referenceDb = kNaN;
        return k;
    }
    size_t ref = 0;
    const double refHz = (r.bandLow <= 1000 && r.bandHigh >= 1000) ? 1000 : std::sqrt(r.bandLow * r.bandHigh);
    for (size_t i = 0; i < t.size(); ++i)
        if (std::abs(std::log(t[i].frequencyHz / refHz)) < std::abs(std::log(t[ref].frequencyHz / refHz))) ref = i;
    k.referenceDb = t[ref].magnitudeDb;
    auto limits = [&](double tolerance, double* low, double* high) {
        size_t lo = ref, hi = ref;
        while (lo > 0 && std::abs(t[lo - 1].magnitudeDb - k.referenceDb) <= tolerance) --lo;
        while (hi + 1 < t.size() && std::abs(t[hi + 1].magnitudeDb - k.referenceDb) <= tolerance) ++hi;
        *low = t[lo].frequencyHz;
        *high = t[hi].frequencyHz;
    };
    limits(0.5, &k.within05Low, &k.within05High);
    limits(3, &k.within3Low, &k.within3High);
    return k;
}

}  // namespace resp
