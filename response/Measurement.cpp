#include "response/Measurement.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <span>

#include "generator/Generator.h"
#include "response/Dut.h"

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
    char text[200];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

}  // namespace

std::string CheckRunSettings(const RunSettings& s) {
    if (!(s.rate >= 8000 && s.rate <= 384000)) return "the rate must lie from 8000 to 384000 Hz";
    if (s.bits != 8 && s.bits != 16) return "the input records 8 or 16 bits";
    const double f2 = EndFrequency(s);
    if (!(s.f1 >= 1 && f2 > s.f1)) return "the frequencies run upwards from at least 1 Hz: F1 below F2";
    if (f2 >= 0.5 * s.rate) return Format("F2 must lie below half the rate (%.0f Hz)", s.rate / 2);
    if (s.length < kMinLength || s.length > kMaxLength) return "the length is a number of samples from 65536 to 1048576";
    if (!(s.levelDb <= 0 && s.levelDb >= -60)) return "the level lies from -60 to 0 dBFS";
    if (s.averages < 1 || s.averages > 64) return "the sweeps averaged number from 1 to 64";
    std::string why;
    if (!ParseDut(s.chain, s.rate, &why)) return "the device: " + why;
    return {};
}

std::string RunSimulated(const RunSettings& rs, Measurement& out, const RunProgress& progress) {
    if (std::string why = CheckRunSettings(rs); !why.empty()) return why;
    const double rate = rs.rate;
    std::string reason;
    const auto dut = ParseDut(rs.chain, rate, &reason);
    gen::Settings s;
    s.kind = gen::Kind::LogSweep;
    s.frequency = rs.f1;
    s.frequency2 = EndFrequency(rs);
    s.levelDb = rs.levelDb;
    s.sweepSeconds = double(rs.length) / rate;
    gen::Generator g;
    if (std::string refused = g.Configure(s, rate); !refused.empty()) return refused;
    const gen::LogSweepPlan plan = gen::PlanLogSweep(s.frequency, s.frequency2, s.sweepSeconds, rate);
    const AnalysisOptions analysis;
    // Refused before anything is played.
    if (std::string overlap = CheckHarmonicGap(plan, analysis.harmonics, analysis.harmonicWindow); !overlap.empty())
        return "the run was refused: " + overlap;

    // The share of the progress each part stands for: the stream's samples
    // for each run, and the analysis as much as one run's sweep.
    const double runFrames = double(kLeadIn) + double(plan.frames) + kTail;
    const double total = runFrames * rs.averages + double(plan.frames);
    auto tell = [&](RunStage stage, double done) { return !progress || progress(stage, std::min(1.0, done / total)); };

    // The stream as played: lead-in, sweep, tail; then through the device and
    // into the input, rounded to its bits. With several runs (each with noise
    // of its own) the recorded streams are summed sample by sample: the sweep
    // adds up in step, the noise only in power. A run that clips spoils them all.
    std::vector<double> stimulus(plan.frames);
    g.Start();
    g.RenderMono(stimulus.data(), stimulus.size());
    const size_t streamFrames = kLeadIn + stimulus.size() + kTail;
    std::vector<double> stream(streamFrames, 0.0), sum(streamFrames, 0.0);
    const double scale = rs.bits == 8 ? 128 : 32768;
    double noiseFloor = 0;
    for (int run = 0; run < rs.averages; ++run) {
        const double base = runFrames * run;
        if (!tell(RunStage::LeadIn, base)) return kCancelled;
        std::fill(stream.begin(), stream.end(), 0.0);
        std::copy(stimulus.begin(), stimulus.end(), stream.begin() + kLeadIn);
        dut->Apply(stream, uint64_t(run) + 1);
        if (!tell(RunStage::Sweep, base + kLeadIn)) return kCancelled;
        bool clipped = false;
        for (size_t i = 0; i < streamFrames; ++i) {
            double q = std::round(stream[i] * scale);
            if (q >= scale - 1 || q <= -scale) clipped = true;
            q = std::clamp(q, -scale, scale - 1);
            stream[i] = q / scale;
            sum[i] += stream[i];
        }
        if (clipped) return "the input clips (a sample at full scale): lower the sweep's level";
        if (!tell(RunStage::Tail, base + kLeadIn + double(plan.frames))) return kCancelled;
        if (run == 0) noiseFloor = RmsDbfs(stream.data(), kLeadIn);  // the input's own, one run's
    }
    for (double& x : sum) x /= rs.averages;
    if (!tell(RunStage::Analysis, runFrames * rs.averages)) return kCancelled;

    const std::span<const double> capture(sum.data() + kLeadIn, stimulus.size() + kTail);
    SweepAnalyzer analyzer;
    SweepResult r;
    std::string why = analyzer.Prepare(stimulus, plan, s.frequency, capture.size(), analysis);
    if (why.empty()) why = analyzer.Analyze(capture, r);
    // A sweep found stands as one pulse far above the rest of the response.
    if (why.empty()) {
        double peak = 0, power = 0;
        for (double v : r.impulse) {
            peak = std::max(peak, std::abs(v));
            power += v * v;
        }
        const double rms = std::sqrt(power / double(std::max<size_t>(r.impulse.size(), 1)));
        if (!(peak > 0) || !(20 * std::log10(peak / rms) >= kFoundDb))
            why = "no sweep found in the capture: check the cable and the chosen devices";
    }
    if (!why.empty()) return why;
    if (r.delaySamples > kTail - kDecayRoom)
        return Format("the delay (%.1f samples) is longer than the capture allows (%.0f samples)", r.delaySamples,
                      kTail - kDecayRoom);
    if (!tell(RunStage::Analysis, total)) return kCancelled;

    Measurement m;
    m.device = "simulated: " + rs.chain;
    m.server = "none (simulated)";
    m.format = std::to_string(rs.bits) + "-bit integer, simulated input";
    m.rate = rate;
    m.bits = rs.bits;
    m.f1 = s.frequency;
    m.f2 = plan.endFrequency;
    m.f2Asked = s.frequency2;
    m.lengthSamples = int64_t(plan.frames);
    m.levelDb = s.levelDb;
    m.averages = rs.averages;
    m.leadIn = kLeadIn;
    m.tail = kTail;
    m.noiseFloorDbfs = noiseFloor;
    m.capture = std::move(sum);
    m.result = std::move(r);
    out = std::move(m);
    return {};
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
    std::vector<fftw_complex> spec(size_t(n / 2 + 1));
    fftw_plan p = fftw_plan_dft_r2c_1d(n, in.data(), spec.data(), FFTW_ESTIMATE);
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
            power += (spec[size_t(k)][0] * spec[size_t(k)][0] + spec[size_t(k)][1] * spec[size_t(k)][1]) * 2 / (double(n) * w2);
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
