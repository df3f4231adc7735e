// The generator, judged by the samples it makes: frequency and level,
// distortion and noise at 16 bits, noise spectra, wave shapes, aliasing, the
// synchronized sweep's closed form, and the ramps at start, stop and
// parameter changes.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numeric>
#include <vector>

#include "generator/Generator.h"
#include "generator/GeneratorText.h"

namespace {

using gen::Generator;
using gen::Kind;
using gen::SampleFormat;
using gen::Settings;

constexpr double kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

Generator Started(const Settings& s, double rate = kRate) {
    Generator g;
    const std::string why = g.Configure(s, rate);
    EXPECT_EQ(why, "");
    g.Start();
    return g;
}

std::vector<double> Mono(Generator& g, size_t frames) {
    std::vector<double> x(frames);
    g.RenderMono(x.data(), frames);
    return x;
}

// 16-bit mono samples as fractions of full scale.
std::vector<double> Written16(Generator& g, size_t frames) {
    std::vector<uint8_t> bytes(frames * 2);
    g.Write(bytes.data(), frames, 1, SampleFormat::S16);
    std::vector<double> x(frames);
    for (size_t i = 0; i < frames; ++i) x[i] = int16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8)) / 32767.0;
    return x;
}

double Rms(const double* x, size_t n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += x[i] * x[i];
    return std::sqrt(sum / double(n));
}

double Db(double ratio) { return 20 * std::log10(ratio); }

// An averaged power spectrum: P[k] is the mean square a tone on bin k
// carries (a sine of amplitude A gives A^2 / 2 at its bin); noise per bin
// is P[k] / Enbw() of its mean square.
class PowerSpectrum {
public:
    enum class Window { BlackmanHarris, Hann };
    PowerSpectrum(int n, Window window) : m_n(n), m_w(size_t(n)), m_p(size_t(n / 2 + 1), 0.0) {
        for (int i = 0; i < n; ++i) {
            const double t = 2 * kPi * i / n;
            m_w[size_t(i)] = window == Window::Hann
                                 ? 0.5 - 0.5 * std::cos(t)
                                 : 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        }
        m_in = fftw_alloc_real(size_t(n));
        m_out = fftw_alloc_complex(size_t(n / 2 + 1));
        m_plan = fftw_plan_dft_r2c_1d(n, m_in, m_out, FFTW_ESTIMATE);
    }
    ~PowerSpectrum() {
        fftw_destroy_plan(m_plan);
        fftw_free(m_in);
        fftw_free(m_out);
    }
    // Averages every segment of `x` (hop n / 2 when `overlap`, else n).
    void Add(const std::vector<double>& x, size_t from, bool overlap) {
        const size_t hop = overlap ? size_t(m_n / 2) : size_t(m_n);
        for (size_t at = from; at + size_t(m_n) <= x.size(); at += hop) {
            for (int i = 0; i < m_n; ++i) m_in[i] = x[at + size_t(i)] * m_w[size_t(i)];
            fftw_execute(m_plan);
            for (size_t k = 0; k < m_p.size(); ++k) {
                const std::complex<double> c(m_out[k][0], m_out[k][1]);
                m_sum[k] += std::norm(c);
            }
            ++m_count;
        }
        const double s1 = std::accumulate(m_w.begin(), m_w.end(), 0.0);
        for (size_t k = 0; k < m_p.size(); ++k) m_p[k] = 2 * m_sum[k] / (s1 * s1) / double(m_count);
    }
    double Enbw() const {
        double s1 = 0, s2 = 0;
        for (double w : m_w) s1 += w, s2 += w * w;
        return m_n * s2 / (s1 * s1);
    }
    double Bin(double hz, double rate) const { return hz * m_n / rate; }
    // Noise power between two frequencies (fractional bins at the edges).
    double Band(double lo, double hi, double rate) const {
        const double a = Bin(lo, rate), b = Bin(hi, rate);
        double sum = 0;
        for (size_t k = size_t(std::floor(a)); k <= size_t(std::ceil(b)) && k < m_p.size(); ++k) {
            const double overlap = std::min(b, double(k) + 0.5) - std::max(a, double(k) - 0.5);
            if (overlap > 0) sum += m_p[k] * std::min(1.0, overlap);
        }
        return sum / Enbw();
    }
    // A tone's amplitude in dBFS: the highest bin within `reach` of `hz`.
    double ToneDbfs(double hz, double rate, int reach) const {
        const long c = std::lround(Bin(hz, rate));
        double best = 0;
        for (long k = std::max(0L, c - reach); k <= c + reach && k < long(m_p.size()); ++k) best = std::max(best, m_p[size_t(k)]);
        return 10 * std::log10(2 * best + 1e-300);
    }
    const std::vector<double>& P() const { return m_p; }
    int Size() const { return m_n; }

private:
    int m_n;
    std::vector<double> m_w, m_p;
    std::vector<double> m_sum = std::vector<double>(size_t(m_n / 2 + 1), 0.0);
    int m_count = 0;
    double* m_in = nullptr;
    fftw_complex* m_out = nullptr;
    fftw_plan m_plan = nullptr;
};

// THD+N of a tone as a notch analyser measures it: the tone (its
// amplitude and phase at the known frequency, and any DC) fitted by least
// squares and taken away; what is left, band-limited to 20 Hz - 20 kHz
// in an averaged spectrum, over the tone's power, in dB.
double ThdPlusNoiseDb(const std::vector<double>& x, size_t from, double hz, double rate, int n) {
    double cc = 0, ss = 0, cs = 0, xc = 0, xs = 0;
    std::vector<double> c(x.size()), s(x.size());
    for (size_t i = from; i < x.size(); ++i) {
        const double th = 2 * kPi * std::fmod(hz * double(i) / rate, 1.0);
        c[i] = std::cos(th);
        s[i] = std::sin(th);
        cc += c[i] * c[i], ss += s[i] * s[i], cs += c[i] * s[i], xc += x[i] * c[i], xs += x[i] * s[i];
    }
    const double det = cc * ss - cs * cs;
    const double a = (xc * ss - xs * cs) / det, b = (xs * cc - xc * cs) / det;
    std::vector<double> residual(x.size(), 0.0);
    for (size_t i = from; i < x.size(); ++i) residual[i] = x[i] - a * c[i] - b * s[i];
    PowerSpectrum spectrum(n, PowerSpectrum::Window::BlackmanHarris);
    spectrum.Add(residual, from, false);
    return 10 * std::log10(spectrum.Band(20, 20000, rate) / ((a * a + b * b) / 2));
}

Settings Tone(Kind kind, double hz, double level) {
    Settings s;
    s.kind = kind;
    s.frequency = hz;
    s.levelDb = level;
    s.scaleToLevel = true;
    return s;
}

// ---- Frequency and level -------------------------------------------------------------

TEST(GeneratorSine, FrequencyStaysWithinAPartPerMillionOverSixtySeconds) {
    for (double hz : {997.0, 1000.0, 19999.9}) {
        SCOPED_TRACE(hz);
        Generator g = Started(Tone(Kind::Sine, hz, -3));
        const std::vector<double> x = Mono(g, size_t(60 * kRate) + 4096);
        // The phase against the nominal frequency, early and after 60 s: a
        // frequency off by 1 ppm turns it by 2 pi * 60 s * f * 1e-6.
        auto phaseAt = [&](size_t from) {
            std::complex<double> sum;
            for (size_t n = from; n < from + 4096; ++n)
                sum += x[n] * std::polar(1.0, -2 * kPi * std::fmod(hz * double(n) / kRate, 1.0));
            return std::arg(sum);
        };
        const size_t start = 1024, end = size_t(60 * kRate);
        double turned = phaseAt(end) - phaseAt(start);
        turned = std::remainder(turned, 2 * kPi);
        const double error = turned / (2 * kPi * double(end - start) / kRate);  // Hz
        EXPECT_LT(std::abs(error), 1e-6 * hz);  // a millionth of the frequency: stricter than of the rate
    }
}

TEST(GeneratorSine, LevelWithinAHundredthOfADecibelAt16Bits) {
    for (double level : {-0.01, -1.0, -20.0, -37.25}) {
        SCOPED_TRACE(level);
        Generator g = Started(Tone(Kind::Sine, 1000, level));
        const std::vector<double> x = Written16(g, 2 * size_t(kRate));
        // One second of whole cycles (1000 of them) after the start ramp.
        const double rms = Rms(x.data() + size_t(kRate), size_t(kRate));
        EXPECT_NEAR(Db(rms * std::sqrt(2.0)), level, 0.01);
    }
}

// Every signal at -20 dBFS carries the power of a -20 dBFS sine (bursts
// excepted: theirs is the level of the tone while on).
TEST(GeneratorLevel, EveryKindCarriesTheSinesPowerAtTheSameLevel) {
    struct Case {
        Kind kind;
        bool bandLimited;
        double seconds, tolerance;
    } cases[] = {
        {Kind::Sine, false, 1, 0.01},      {Kind::Square, false, 1, 0.01}, {Kind::Square, true, 1, 0.01},
        {Kind::Triangle, false, 1, 0.01},  {Kind::Sawtooth, false, 1, 0.01}, {Kind::White, false, 20, 0.01},
        {Kind::Pink, false, 60, 0.05},     {Kind::Smpte, false, 1, 0.01},  {Kind::Ccif, false, 1, 0.01},
        {Kind::Multitone, false, 1, 0.01}, {Kind::LogSweep, false, 4, 0.02}, {Kind::LinearSweep, false, 4, 0.02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(gen::KindName(c.kind));
        Settings s = Tone(c.kind, 1000, -20);
        s.bandLimited = c.bandLimited;
        s.tones = {{100, -20}, {1000, -20}, {10000, -26}};
        s.sweepSeconds = c.seconds + 1;
        Generator g = Started(s);
        const std::vector<double> x = Mono(g, size_t((c.seconds + 0.5) * kRate));
        const double rms = Rms(x.data() + size_t(0.5 * kRate), size_t(c.seconds * kRate));
        EXPECT_NEAR(Db(rms * std::sqrt(2.0)), -20, c.tolerance);
    }
}

// ---- 16 bits: distortion, noise, dither -----------------------------------------------

TEST(Generator16Bit, DitheredToneSitsOnTheDitherLimitWithNoHarmonics) {
    Settings s = Tone(Kind::Sine, 997, -1);
    s.dither = true;
    Generator g = Started(s);
    const int n = 65536;
    const std::vector<double> x = Written16(g, size_t(8 * n + 4096));
    PowerSpectrum spectrum(n, PowerSpectrum::Window::BlackmanHarris);
    spectrum.Add(x, 4096, false);
    EXPECT_NEAR(ThdPlusNoiseDb(x, 4096, 997, kRate, n), -92.7, 1.0);
    for (int h = 2; h * 997 < kRate / 2; ++h) {
        SCOPED_TRACE(h);
        EXPECT_LT(spectrum.ToneDbfs(h * 997, kRate, 3), -110);
    }
}

TEST(Generator16Bit, UnditheredToneSitsOnTheQuantisationLimit) {
    Generator g = Started(Tone(Kind::Sine, 997, -1));
    const int n = 65536;
    const std::vector<double> x = Written16(g, size_t(8 * n + 4096));
    EXPECT_NEAR(ThdPlusNoiseDb(x, 4096, 997, kRate, n), -97.5, 1.0);
}

// ---- Noise spectra -----------------------------------------------------------------------

// Powers of the 1/3-octave bands from `first` to `last` (centres
// 1000 * 2^(k/3)), in dB against their mean after `weight`.
std::vector<double> ThirdOctaves(const PowerSpectrum& s, int first, int last, bool perHertz) {
    std::vector<double> db;
    for (int k = first; k <= last; ++k) {
        const double centre = 1000 * std::pow(2.0, k / 3.0);
        const double lo = centre * std::pow(2.0, -1 / 6.0), hi = centre * std::pow(2.0, 1 / 6.0);
        const double p = s.Band(lo, hi, kRate);
        db.push_back(10 * std::log10(perHertz ? p / (hi - lo) : p));
    }
    const double mean = std::accumulate(db.begin(), db.end(), 0.0) / double(db.size());
    for (double& d : db) d -= mean;
    return db;
}

TEST(GeneratorNoise, PinkFallsThreeDecibelsAnOctaveInEveryThirdOctaveBand) {
    Settings s = Tone(Kind::Pink, 1000, -20);
    Generator g = Started(s);
    const std::vector<double> x = Mono(g, size_t(60 * kRate));
    PowerSpectrum spectrum(65536, PowerSpectrum::Window::Hann);
    spectrum.Add(x, 0, true);
    // Equal power in bands of equal relative width is the -3 dB/octave line.
    const std::vector<double> bands = ThirdOctaves(spectrum, -16, 12, false);  // 25 Hz to 16 kHz
    for (size_t i = 0; i < bands.size(); ++i) {
        SCOPED_TRACE(1000 * std::pow(2.0, (int(i) - 16) / 3.0));
        EXPECT_NEAR(bands[i], 0, 0.5);
    }
}

TEST(GeneratorNoise, WhiteIsFlatInEveryThirdOctaveBandAbove100Hz) {
    Generator g = Started(Tone(Kind::White, 1000, -20));
    const std::vector<double> x = Mono(g, size_t(60 * kRate));
    PowerSpectrum spectrum(65536, PowerSpectrum::Window::Hann);
    spectrum.Add(x, 0, true);
    const std::vector<double> bands = ThirdOctaves(spectrum, -10, 12, true);  // 100 Hz to 16 kHz, per hertz
    for (size_t i = 0; i < bands.size(); ++i) {
        SCOPED_TRACE(1000 * std::pow(2.0, (int(i) - 10) / 3.0));
        EXPECT_NEAR(bands[i], 0, 0.5);
    }
    // Gaussian: about 68 % within one RMS, nothing beyond the held peak.
    const double rms = Rms(x.data(), x.size());
    const double within = double(std::count_if(x.begin(), x.end(), [rms](double v) { return std::abs(v) <= rms; }));
    EXPECT_NEAR(within / double(x.size()), 0.6827, 0.002);
    EXPECT_LE(*std::max_element(x.begin(), x.end()), gen::kNoisePeak * rms * 1.001);
}

// ---- Shapes ----------------------------------------------------------------------------------

TEST(GeneratorShapes, RmsAndCrestFactorAsDefined) {
    struct Case {
        Kind kind;
        double crest;
    } cases[] = {{Kind::Square, 1}, {Kind::Triangle, std::sqrt(3.0)}, {Kind::Sawtooth, std::sqrt(3.0)},
                 {Kind::Sine, std::sqrt(2.0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(gen::KindName(c.kind));
        Generator g = Started(Tone(c.kind, 997, -10));
        const std::vector<double> x = Mono(g, size_t(10 * kRate));
        const double rms = Rms(x.data() + 4410, x.size() - 4410);
        double peak = 0;
        for (double v : x) peak = std::max(peak, std::abs(v));
        EXPECT_NEAR(rms, std::pow(10.0, -10 / 20.0) / std::sqrt(2.0), 1e-4);
        EXPECT_NEAR(peak / rms, c.crest, 2e-3);
    }
}

TEST(GeneratorShapes, BandLimitedSquareFoldsNothingBack) {
    const int n = 65536;
    const double hz = 4457 * kRate / n;  // on a bin; the 8th harmonic is the first above Nyquist
    // The aliased frequencies of harmonics 8 to 60, away from real harmonics.
    std::vector<long> aliases;
    for (long h = 8; h <= 60; ++h) {
        long bin = (h * 4457) % n;
        if (bin > n / 2) bin = n - bin;
        bool nearHarmonic = bin < 20;
        for (long m = 1; m < 8; ++m) nearHarmonic = nearHarmonic || std::abs(bin - m * 4457) < 20;
        if (!nearHarmonic) aliases.push_back(bin);
    }
    ASSERT_GT(aliases.size(), 40u);
    auto worstAlias = [&](bool bandLimited) {
        Settings s = Tone(Kind::Square, hz, 0);
        s.bandLimited = bandLimited;
        s.dutyPercent = 30;
        Generator g = Started(s);
        const std::vector<double> x = Mono(g, size_t(2 * n));
        PowerSpectrum spectrum(n, PowerSpectrum::Window::BlackmanHarris);
        spectrum.Add(x, size_t(n), false);
        double worst = -400;
        for (long bin : aliases) worst = std::max(worst, spectrum.ToneDbfs(double(bin) * kRate / n, kRate, 2));
        return worst;
    };
    EXPECT_LT(worstAlias(true), -100);
    EXPECT_GT(worstAlias(false), -60);  // the naive one does fold back: the check sees it
}

TEST(GeneratorShapes, BurstIsOnForItsCyclesAndSilentBetween) {
    for (bool hann : {false, true}) {
        SCOPED_TRACE(hann);
        Settings s = Tone(Kind::Burst, 441, -6);  // 100 samples a cycle
        s.burstOn = 3;
        s.burstOff = 2;
        s.burstHann = hann;
        Generator g = Started(s);
        const std::vector<double> x = Mono(g, 5000);
        const double a = std::pow(10.0, -6 / 20.0);
        for (int period = 1; period < 10; ++period) {  // after the start ramp
            const size_t at = size_t(period) * 500;
            double on = 0, off = 0;
            for (size_t i = at; i < at + 300; ++i) on = std::max(on, std::abs(x[i]));
            for (size_t i = at + 300; i < at + 500; ++i) off = std::max(off, std::abs(x[i]));
            EXPECT_NEAR(on, hann ? a * 0.935 : a, hann ? 0.01 * a : 1e-3 * a);
            EXPECT_LT(off, 1e-12);
            EXPECT_NEAR(x[at], 0, 1e-12);
            if (hann) {
                EXPECT_LT(std::abs(x[at + 10]), 0.01 * a);  // shaped: rises slowly
            }
        }
    }
}

// ---- Sweeps -----------------------------------------------------------------------------------

TEST(GeneratorSweep, SynchronizedSweepIsItsClosedFormFromZeroPhaseToZeroPhase) {
    struct Case {
        double f1, f2, seconds;
    } cases[] = {{20, 20000, 5}, {30, 17000, 2.5}, {100, 10000, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f1);
        const gen::LogSweepPlan plan = gen::PlanLogSweep(c.f1, c.f2, c.seconds, kRate);
        // f1 L whole; the duration rounded to it; the phase at the end whole cycles.
        const double k = c.f1 * plan.L;
        EXPECT_NEAR(k, std::round(k), 1e-9);
        EXPECT_NEAR(k, c.f1 * c.seconds / std::log(c.f2 / c.f1), 0.5 + 1e-9);
        const double endCycles = k * (std::exp(plan.duration / plan.L) - 1);
        EXPECT_NEAR(endCycles, std::round(endCycles), 1e-6);
        EXPECT_NEAR(plan.endFrequency, c.f2, c.f1 / (2 * k) * 1.0001);
        EXPECT_EQ(plan.frames, uint64_t(std::ceil(plan.duration * kRate)));

        Settings s = Tone(Kind::LogSweep, c.f1, 0);
        s.frequency2 = c.f2;
        s.sweepSeconds = c.seconds;
        Generator g = Started(s);
        const std::vector<double> x = Mono(g, size_t(plan.frames) + 100);
        double worst = 0;
        for (size_t n = 0; n < plan.frames; ++n) {
            const double t = double(n) / kRate;
            const double closed = std::sin(2 * kPi * c.f1 * plan.L * (std::exp(t / plan.L) - 1));
            worst = std::max(worst, std::abs(x[n] - closed));
        }
        EXPECT_LT(worst, 1e-9);
        EXPECT_EQ(x[0], 0.0);
        // The last sample lies within one sample's turn before those whole cycles.
        const double last = k * (std::exp(double(plan.frames - 1) / kRate / plan.L) - 1);
        EXPECT_GT(std::round(endCycles) - last, 0);
        EXPECT_LE(std::round(endCycles) - last, plan.endFrequency / kRate);
        for (size_t n = plan.frames; n < x.size(); ++n) ASSERT_EQ(x[n], 0.0);
        EXPECT_FALSE(g.Active());
        EXPECT_TRUE(g.Finished());
    }
}

// ---- No clicks ---------------------------------------------------------------------------

double LargestStep(const std::vector<double>& x, size_t from, size_t to) {
    double step = 0;
    for (size_t i = std::max<size_t>(from, 1); i < to && i < x.size(); ++i) step = std::max(step, std::abs(x[i] - x[i - 1]));
    return step;
}

// A smooth ramp over a signal whose slope is at its largest nearly
// everywhere (triangle, sawtooth) adds the ramp's own slope where it is
// about to end: at 1 kHz over 5 ms about 0.6 % (it grows as 1 / (f T)^2,
// so a low triangle is ramped steeper than it steps). Steps may exceed the
// signal's own by that much, no more.
constexpr double kRampExcess = 1.01;

TEST(GeneratorRamps, NoStepLargerThanTheSignalsOwnAtStartStopAndChanges) {
    const Kind kinds[] = {Kind::Sine,  Kind::Square,    Kind::Triangle, Kind::Sawtooth, Kind::White,
                          Kind::Pink,  Kind::Multitone, Kind::Smpte,    Kind::Ccif,     Kind::Burst,
                          Kind::LogSweep, Kind::LinearSweep, Kind::Silence};
    const size_t second = size_t(kRate);
    for (Kind kind : kinds) {
        SCOPED_TRACE(gen::KindName(kind));
        Settings s = Tone(kind, 1000, -26);
        s.tones = {{200, -30}, {3000, -32}};
        s.frequency2 = 5000;
        s.sweepSeconds = 3;
        s.burstHann = false;
        // The signal's own largest step, steady, at the lower and the higher level.
        Generator steady = Started(s);
        std::vector<double> x = Mono(steady, 2 * second);
        // Noise: its largest possible step, from peak to peak.
        const bool noise = kind == Kind::White || kind == Kind::Pink;
        const double gain = std::pow(10.0, -26 / 20.0) / std::sqrt(2.0) / steady.ShapeRms();
        const double own = std::max(LargestStep(x, 300, 2 * second), noise ? 2 * steady.ShapePeak() * gain : 0.0);
        const double ownLouder = own * std::pow(10.0, 6 / 20.0);
        const bool tone = kind == Kind::Sine || kind == Kind::Square || kind == Kind::Triangle ||
                          kind == Kind::Sawtooth || kind == Kind::Burst;
        double ownFaster = 0;
        if (tone) {
            Generator faster = Started(Tone(kind, 1500, -20));
            ownFaster = LargestStep(Mono(faster, second), second / 2, second);
        }

        Generator g = Started(s);
        x = Mono(g, second / 2);  // the start and half a second
        EXPECT_LE(LargestStep(x, 0, 2000), own * kRampExcess + 1e-15) << "start";
        if (kind != Kind::Silence) {
            EXPECT_GT(LargestStep(x, 0, x.size()), 0);
        }
        ASSERT_EQ(g.SetLevel(-20), "");  // up 6 dB, ramped
        std::vector<double> y = Mono(g, second / 2);
        y.insert(y.begin(), x.back());
        EXPECT_LE(LargestStep(y, 0, y.size()), ownLouder * kRampExcess + 1e-15) << "level change";
        if (tone) {
            ASSERT_EQ(g.SetFrequency(1500), "");
            y = Mono(g, second / 4);
            EXPECT_LE(LargestStep(y, 0, y.size()), std::max(ownLouder, ownFaster) * kRampExcess) << "frequency change";
        }
        const double before = y.back();
        g.Stop();
        y = Mono(g, 2000);
        y.insert(y.begin(), before);
        EXPECT_LE(LargestStep(y, 0, y.size()), std::max(ownLouder, ownFaster) * kRampExcess + 1e-15) << "stop";
        EXPECT_FALSE(g.Active());
        EXPECT_EQ(y.back(), 0.0);
    }
}

// Below about 70 Hz a tone steps less per sample than a 5 ms ramp does, so
// no ramp can stay within the tone's own step. There a click is any step
// beyond what the raised-cosine ramp itself makes: for y = g x,
// |y[i] - y[i-1]| <= g |x[i] - x[i-1]| + |x[i-1]| |g[i] - g[i-1]|, and a
// raised cosine from g0 to g1 over N samples moves at most |g1 - g0| pi / 2N
// a sample. x is the steady tone at the same sample (every run starts at
// phase zero), taken a whole period later, past the steady run's own start
// ramp. A jump in the envelope, a steeper ramp, a missing sample or a phase
// reset breaks the bound.
TEST(GeneratorRamps, LowTonesStepNoMoreThanTheRampAllows) {
    const size_t startFrames = size_t(std::lround(0.005 * kRate)), levelFrames = size_t(std::lround(0.010 * kRate));
    const double louder = std::pow(10.0, 6 / 20.0);
    for (Kind kind : {Kind::Sine, Kind::Triangle, Kind::Sawtooth}) {
        for (double hz : {20.0, 50.0}) {
            SCOPED_TRACE(std::string(gen::KindName(kind)) + " at " + std::to_string(hz) + " Hz");
            Generator steady = Started(Tone(kind, hz, -20));
            const size_t period = size_t(kRate / hz);  // whole: 2205 and 882 samples
            std::vector<double> x = Mono(steady, size_t(kRate));
            x.erase(x.begin(), x.begin() + long(period));
            Generator g = Started(Tone(kind, hz, -20));
            size_t at = 0;  // samples of g rendered so far
            double last = 0;
            // Renders `frames` more of g; each step within the bound for a
            // gain up to `gain` moving at most `gainStep` a sample.
            auto within = [&](size_t frames, double gain, double gainStep) -> testing::AssertionResult {
                const std::vector<double> y = Mono(g, frames);
                for (size_t k = 0; k < y.size(); ++k, ++at) {
                    const double previous = k == 0 ? last : y[k - 1];
                    const double steadyStep = at == 0 ? std::abs(x[0]) : std::abs(x[at] - x[at - 1]);
                    const double bound = gain * steadyStep + (at == 0 ? 0 : std::abs(x[at - 1])) * gainStep;
                    if (std::abs(y[k] - previous) > bound * (1 + 1e-9) + 1e-15)
                        return testing::AssertionFailure() << "sample " << at << " steps " << std::abs(y[k] - previous)
                                                           << ", the ramp allows " << bound;
                }
                last = y.back();
                return testing::AssertionSuccess();
            };
            ASSERT_TRUE(within(startFrames + 100, 1, M_PI / (2 * double(startFrames)))) << "start";
            ASSERT_TRUE(within(size_t(kRate / 4), 1, 0)) << "steady";
            ASSERT_EQ(g.SetLevel(-14), "");
            ASSERT_TRUE(within(levelFrames + 100, louder, (louder - 1) * M_PI / (2 * double(levelFrames)))) << "level change";
            g.Stop();
            ASSERT_TRUE(within(startFrames + 100, louder, louder * M_PI / (2 * double(startFrames)))) << "stop";
            EXPECT_EQ(last, 0.0);
        }
    }
}

TEST(GeneratorRamps, FrequencyChangeKeepsThePhase) {
    Generator g = Started(Tone(Kind::Sine, 1000, 0));
    std::vector<double> x = Mono(g, 1000);
    ASSERT_EQ(g.SetFrequency(3000), "");
    const std::vector<double> y = Mono(g, 1000);
    // The phase runs on: sample n after the change is sin(th0 + 2 pi 3000 n / rate).
    const double th0 = 2 * kPi * 1000 * 1000 / kRate;
    for (size_t n = 0; n < y.size(); ++n) ASSERT_NEAR(y[n], std::sin(th0 + 2 * kPi * 3000 * double(n) / kRate), 1e-9);
}

// ---- Levels refused -------------------------------------------------------------------------

TEST(GeneratorLevel, LevelsThatWouldClipAreRefusedNamingTheHighest) {
    struct Case {
        Kind kind;
        bool bandLimited;
        double tooHigh;
        const char* highest;
    } cases[] = {
        {Kind::Sine, false, 0.01, "0.00"},    {Kind::Square, false, 3.02, "3.01"},
        {Kind::Triangle, false, -1.76, "-1.77"}, {Kind::White, false, -10, "-10.06"},
        {Kind::Smpte, false, -1.6, "-1.68"},  {Kind::Ccif, false, -3, "-3.02"},
        {Kind::Square, true, 3.0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(gen::KindName(c.kind));
        Settings s = Tone(c.kind, 1000, c.tooHigh);
        s.bandLimited = c.bandLimited;
        Generator g;
        const std::string why = g.Configure(s, kRate);
        ASSERT_NE(why, "");
        EXPECT_NE(why.find("highest level possible is " + std::string(c.highest)), std::string::npos) << why;
        // The level named is taken, and its peaks stay within full scale.
        s.levelDb = std::stod(why.substr(why.find("possible is ") + 12));
        ASSERT_EQ(g.Configure(s, kRate), "");
        g.Start();
        const std::vector<double> x = Mono(g, size_t(kRate));
        double peak = 0;
        for (double v : x) peak = std::max(peak, std::abs(v));
        EXPECT_LE(peak, 1.0);
        EXPECT_NE(g.SetLevel(s.levelDb + 0.01), "");
    }
}

// ---- Output formats and channels -------------------------------------------------------------

TEST(GeneratorOutput, EveryFormatCarriesTheSameSamplesOnTheChosenChannels) {
    struct Case {
        SampleFormat format;
        int bytes;
        double lsb;
    } formats[] = {{SampleFormat::U8, 1, 1 / 127.0},
                   {SampleFormat::S16, 2, 1 / 32767.0},
                   {SampleFormat::S24, 3, 1 / 8388607.0},
                   {SampleFormat::S24In32, 4, 1 / 8388607.0},
                   {SampleFormat::S32, 4, 1 / 2147483647.0},
                   {SampleFormat::F32, 4, 1e-7}};
    const gen::Channels routes[] = {gen::Channels::Left, gen::Channels::Right, gen::Channels::Both,
                                    gen::Channels::Inverted};
    const size_t frames = 3000;
    for (const Case& f : formats) {
        for (gen::Channels route : routes) {
            SCOPED_TRACE(int(f.format) * 10 + int(route));
            Settings s = Tone(Kind::Triangle, 1000, -2);
            s.channels = route;
            Generator reference = Started(s), g = Started(s);
            const std::vector<double> x = Mono(reference, frames);
            ASSERT_EQ(gen::SampleBytes(f.format), f.bytes);
            // One byte beyond the frames, which must stay as it is.
            std::vector<uint8_t> out(frames * 2 * size_t(f.bytes) + 1, 0xa5);
            g.Write(out.data(), frames, 2, f.format);
            EXPECT_EQ(out.back(), 0xa5);
            auto sample = [&](size_t i) {
                const uint8_t* p = out.data() + i * size_t(f.bytes);
                switch (f.format) {
                case SampleFormat::U8: return (int(p[0]) - 128) / 127.0;
                case SampleFormat::S16: return int16_t(p[0] | p[1] << 8) / 32767.0;
                case SampleFormat::S24: return double(int32_t(uint32_t(p[0] | p[1] << 8 | p[2] << 16) << 8) >> 8) / 8388607.0;
                case SampleFormat::S24In32: {
                    // The top byte is the sign of the 24 bits below it.
                    const int32_t v = int32_t(uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24));
                    EXPECT_EQ(v, int32_t(uint32_t(v) << 8) >> 8) << "top byte " << int(p[3]);
                    return v / 8388607.0;
                }
                case SampleFormat::S32: return int32_t(uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24)) / 2147483647.0;
                case SampleFormat::F32: {
                    float v;
                    std::memcpy(&v, p, 4);
                    return double(v);
                }
                }
                return 0.0;
            };
            const double left = route == gen::Channels::Right ? 0 : 1;
            const double right = route == gen::Channels::Left ? 0 : route == gen::Channels::Inverted ? -1 : 1;
            for (size_t i = 0; i < frames; ++i) {
                ASSERT_NEAR(sample(2 * i), left * x[i], f.lsb * 0.5 + 1e-12) << i;
                ASSERT_NEAR(sample(2 * i + 1), right * x[i], f.lsb * 0.5 + 1e-12) << i;
            }
        }
    }
}

TEST(GeneratorOutput, DitherIsTriangularWithinOneLsb) {
    Settings s;
    s.kind = Kind::Silence;
    s.dither = true;
    Generator g = Started(s);
    const std::vector<double> x = Written16(g, 200000);
    std::vector<int> count(3, 0);
    for (double v : x) {
        const long code = std::lround(v * 32767);
        ASSERT_LE(std::abs(code), 1);
        ++count[size_t(code + 1)];
    }
    // TPDF of +-1 LSB rounded: 1/8, 3/4, 1/8.
    EXPECT_NEAR(count[0] / 200000.0, 0.125, 0.005);
    EXPECT_NEAR(count[1] / 200000.0, 0.75, 0.005);
    EXPECT_NEAR(count[2] / 200000.0, 0.125, 0.005);
}

// ---- Multitone ----------------------------------------------------------------------------------

TEST(GeneratorMultitone, TonesSnapToBinsAndKeepTheirLevels) {
    Settings s;
    s.kind = Kind::Multitone;
    s.tones = {{100, -20}, {1000, -20}, {10000, -26}};
    s.snapBins = 65536;
    Generator g = Started(s);
    for (const gen::Tone& t : g.Config().tones) {
        const double bin = t.frequency * 65536 / kRate;
        EXPECT_NEAR(bin, std::round(bin), 1e-9);
    }
    const std::vector<double> x = Mono(g, 65536 * 2);
    PowerSpectrum spectrum(65536, PowerSpectrum::Window::BlackmanHarris);
    spectrum.Add(x, 65536, false);
    for (const gen::Tone& t : g.Config().tones) EXPECT_NEAR(spectrum.ToneDbfs(t.frequency, kRate, 0), t.levelDb, 0.01);

    // Tones whose peaks together pass full scale are refused as well.
    s.tones = {{1000, -3}, {2000, -3}};
    Generator loud;
    const std::string why = loud.Configure(s, kRate);
    EXPECT_NE(why.find("highest level possible is -3.02 dBFS"), std::string::npos) << why;
}

// ---- The text form ---------------------------------------------------------------------------------

TEST(GeneratorText, ParsesKindsAndKeysAndRefusesTheRestNamingTheChoices) {
    Settings s;
    std::string why;
    ASSERT_TRUE(gen::ParseGeneratorText("sine:f=997,level=-20", s, &why)) << why;
    EXPECT_EQ(s.kind, Kind::Sine);
    EXPECT_EQ(s.frequency, 997);
    EXPECT_EQ(s.levelDb, -20);
    ASSERT_TRUE(gen::ParseGeneratorText("sweep:f=20,f2=20000,seconds=5", s, &why)) << why;
    EXPECT_EQ(s.kind, Kind::LogSweep);
    EXPECT_EQ(s.frequency2, 20000);
    EXPECT_EQ(s.sweepSeconds, 5);
    ASSERT_TRUE(gen::ParseGeneratorText("multitone:tones=100@-20;1000@-20;10000@-26", s, &why)) << why;
    ASSERT_EQ(s.tones.size(), 3u);
    EXPECT_EQ(s.tones[2].frequency, 10000);
    EXPECT_EQ(s.tones[2].levelDb, -26);
    EXPECT_FALSE(s.scaleToLevel);
    ASSERT_TRUE(gen::ParseGeneratorText("square:duty=25,shape=bandlimited,dither=on", s, &why)) << why;
    EXPECT_TRUE(s.bandLimited && s.dither);
    EXPECT_EQ(s.dutyPercent, 25);
    ASSERT_TRUE(gen::ParseGeneratorText("burst:on=4,off=8,window=hann", s, &why)) << why;
    EXPECT_EQ(s.burstOn, 4);
    EXPECT_TRUE(s.burstHann);

    const std::pair<const char*, const char*> bad[] = {
        {"noise", "expected one of sine, square"},
        {"sine:duty=50", "its keys are f, level, dither"},
        {"sine:f=abc", "expected a frequency in Hz"},
        {"sine:f=-5", "expected a frequency in Hz"},
        {"sine:f", "needs a value"},
        {"sine:f=1,f=2", "given twice"},
        {"sine:level=loud", "expected a level in dBFS"},
        {"square:duty=100", "from 1 to 99"},
        {"square:shape=round", "naive or bandlimited"},
        {"burst:on=0", "whole number of cycles from 1"},
        {"burst:window=blackman", "none or hann"},
        {"sweep:seconds=0", "seconds above 0"},
        {"multitone:tones=100@x", "FREQUENCY@LEVEL"},
        {"multitone", "needs tones="},
        {"white:dither=yes", "on or off"},
        {"silence:level=-20", "its keys are dither"},
    };
    for (const auto& [text, message] : bad) {
        SCOPED_TRACE(text);
        why.clear();
        EXPECT_FALSE(gen::ParseGeneratorText(text, s, &why));
        EXPECT_NE(why.find(message), std::string::npos) << why;
        EXPECT_EQ(why.find('\n'), std::string::npos);
    }
    gen::Channels c;
    EXPECT_TRUE(gen::ParseChannels("inverted", c, &why));
    EXPECT_EQ(c, gen::Channels::Inverted);
    EXPECT_FALSE(gen::ParseChannels("centre", c, &why));
    EXPECT_NE(why.find("left, right, both or inverted"), std::string::npos);
}

}  // namespace
