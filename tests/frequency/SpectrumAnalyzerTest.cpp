#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "frequency/SpectrumAnalyzer.h"
#include "support/AllocCounter.h"
#include "support/SynthSignals.h"

using namespace frequency;

namespace {

constexpr double kRate = 44100;
constexpr WindowKind kAllWindows[] = {WindowKind::Rectangular, WindowKind::Hann, WindowKind::Hamming,
                                      WindowKind::BlackmanHarris, WindowKind::FlatTop};

std::vector<double> Samples(size_t n, const std::function<double(uint64_t)>& f) {
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = f(i);
    return x;
}

SpectrumAnalyzer Analyse(const std::vector<double>& x, WindowKind w, int size) {
    SpectrumAnalyzer a;
    a.Configure({.size = size, .window = w});
    a.Process(x, 0.1);
    return a;
}

TEST(SpectrumAnalyzer, SineLevelReadsRightWithEveryWindow) {
    // 997 Hz falls between bins at every size: the level must not depend on
    // where, nor on the window.
    const double amplitude = std::pow(10.0, -6.0 / 20);
    const auto x = Samples(65536, [&](uint64_t i) { return synth::Sine(amplitude, 997, kRate, i, 0.3); });
    for (int size : {4096, 65536}) {
        for (WindowKind w : kAllWindows) {
            SCOPED_TRACE(testing::Message() << WindowName(w) << " at " << size);
            const SpectrumAnalyzer a = Analyse(x, w, size);
            const auto peak = HighestPeak(a.Power(), a.Window(), kRate);
            ASSERT_TRUE(peak);
            EXPECT_NEAR(peak->Dbfs(), -6.0, w == WindowKind::FlatTop ? 0.02 : 0.1);
            EXPECT_NEAR(peak->frequencyHz, 997.0, kRate / size * 0.1);
        }
    }
    const SpectrumAnalyzer bh = Analyse(x, WindowKind::BlackmanHarris, 65536);
    EXPECT_NEAR(HighestPeak(bh.Power(), bh.Window(), kRate)->frequencyHz, 997.0, 0.05);
}

TEST(SpectrumAnalyzer, BinLevelsAreDbfsAndNoiseSumsToItsMeanSquare) {
    // A full-scale sine centred on a bin reads 0 dBFS in that bin; a DC
    // value v reads v^2 in bin 0.
    const int n = 8192;
    const double binHz = kRate / n;
    const auto sine = Samples(n, [&](uint64_t i) { return synth::Sine(1.0, 100 * binHz, kRate, i); });
    std::mt19937 rng(3);
    std::normal_distribution<double> gauss(0.0, 0.01);
    const auto noise = Samples(n, [&](uint64_t) { return gauss(rng); });
    const double noiseMs = std::inner_product(noise.begin(), noise.end(), noise.begin(), 0.0) / n;
    for (WindowKind w : kAllWindows) {
        SCOPED_TRACE(WindowName(w));
        SpectrumAnalyzer a = Analyse(sine, w, n);
        EXPECT_NEAR(PowerDb(a.Power()[100]), 0.0, 1e-6);
        a = Analyse(Samples(n, [](uint64_t) { return 0.25; }), w, n);
        EXPECT_NEAR(a.Power()[0], 0.0625, 1e-9);
        a = Analyse(noise, w, n);
        const double sum = std::accumulate(a.Power().begin(), a.Power().end(), 0.0);
        EXPECT_NEAR(10 * std::log10(sum / (2 * a.Window().noiseBandwidth) / noiseMs), 0.0, 0.2);
    }
    EXPECT_NEAR(PowerDb(1.0, DbvOffset(2.0)), 20 * std::log10(std::sqrt(2.0)), 1e-9)
        << "a full-scale sine at 2 V full scale is 1.414 V RMS";
    EXPECT_EQ(PowerDb(0.0), -300.0);
}

TEST(SpectrumAnalyzer, HarmonicDistortion) {
    // 2nd harmonic at -40 dB, 3rd at -50 dB: THD = 10 log10(1e-4 + 1e-5).
    const double a1 = 0.5, a2 = a1 * 1e-2, a3 = a1 * std::pow(10.0, -2.5);
    const auto x = Samples(65536, [&](uint64_t i) {
        return synth::Sine(a1, 1000, kRate, i) + synth::Sine(a2, 2000, kRate, i, 1.0) +
               synth::Sine(a3, 3000, kRate, i, 2.0);
    });
    const double thd = 10 * std::log10(1e-4 + 1e-5);
    for (WindowKind w : {WindowKind::Hann, WindowKind::BlackmanHarris, WindowKind::FlatTop}) {
        for (int size : {8192, 65536}) {
            SCOPED_TRACE(testing::Message() << WindowName(w) << " at " << size);
            const SpectrumAnalyzer a = Analyse(x, w, size);
            const DistortionFigures f = AnalyseDistortion(a.Power(), a.Window(), kRate);
            ASSERT_TRUE(f.fundamental && f.thdDb && f.thdnDb && f.snrDb && f.sinadDb);
            EXPECT_NEAR(f.fundamental->frequencyHz, 1000.0, 0.1);
            EXPECT_NEAR(f.fundamental->Dbfs(), -6.02, 0.1);
            EXPECT_NEAR(*f.thdDb, thd, 0.2);
            // Without noise the distortion is everything else.
            EXPECT_NEAR(*f.thdnDb, thd, 0.3);
            EXPECT_NEAR(*f.sinadDb, -thd, 0.3);
        }
    }
}

TEST(SpectrumAnalyzer, SignalToNoiseRatioOfASineInWhiteNoise) {
    // Noise of RMS 0.001 spread evenly to Nyquist; the band 20 Hz ... 20 kHz
    // holds its share of it.
    std::mt19937 rng(11);
    std::normal_distribution<double> gauss(0.0, 1e-3);
    const auto x = Samples(65536, [&](uint64_t i) { return synth::Sine(0.5, 1000, kRate, i) + gauss(rng); });
    const double inBand = 1e-6 * (20000.0 - 20.0) / (kRate / 2);
    const double snr = 10 * std::log10(0.125 / inBand);
    for (WindowKind w : {WindowKind::Hann, WindowKind::BlackmanHarris, WindowKind::FlatTop}) {
        for (int size : {4096, 65536}) {
            SCOPED_TRACE(testing::Message() << WindowName(w) << " at " << size);
            const SpectrumAnalyzer a = Analyse(x, w, size);
            const DistortionFigures f = AnalyseDistortion(a.Power(), a.Window(), kRate);
            ASSERT_TRUE(f.snrDb);
            EXPECT_NEAR(*f.snrDb, snr, 0.5);
            EXPECT_NEAR(*f.thdnDb, -snr, 0.5) << "no harmonics: the noise is all there is";
        }
    }
}

TEST(SpectrumAnalyzer, SilenceAndNoiseHaveNoFundamental) {
    std::mt19937 rng(5);
    std::normal_distribution<double> gauss(0.0, 0.1);
    const std::vector<double> silence(8192, 0.0);
    const auto noise = Samples(8192, [&](uint64_t) { return gauss(rng); });
    for (const auto* x : {&silence, &noise}) {
        const SpectrumAnalyzer a = Analyse(*x, WindowKind::Hann, 8192);
        const DistortionFigures f = AnalyseDistortion(a.Power(), a.Window(), kRate);
        EXPECT_FALSE(f.fundamental);
        EXPECT_FALSE(f.thdDb);
        EXPECT_FALSE(f.thdnDb);
        EXPECT_FALSE(f.snrDb);
        EXPECT_FALSE(f.sinadDb);
    }
    const SpectrumAnalyzer a = Analyse(silence, WindowKind::Hann, 8192);
    EXPECT_FALSE(HighestPeak(a.Power(), a.Window(), kRate));
}

TEST(SpectrumAnalyzer, AveragingNSpectraOfNoiseNarrowsTheSpreadBySqrtN) {
    // The power of one bin of noise scatters with a relative deviation of 1;
    // the mean of N independent spectra with 1 / sqrt(N).
    std::mt19937 rng(9);
    std::normal_distribution<double> gauss(0.0, 0.1);
    const int n = 4096;
    auto spread = [&](int count) {
        SpectrumAnalyzer a;
        a.Configure({.size = n, .window = WindowKind::Hann, .averaging = Averaging::Count, .averageCount = count});
        std::vector<double> x(n);
        for (int s = 0; s < count; ++s) {
            for (double& v : x) v = gauss(rng);
            a.Process(x, 0.1);
        }
        EXPECT_EQ(a.Count(), count);
        const auto p = a.Power().subspan(10, n / 2 - 20);
        const double mean = std::accumulate(p.begin(), p.end(), 0.0) / double(p.size());
        double var = 0;
        for (double v : p) var += (v - mean) * (v - mean);
        return std::sqrt(var / double(p.size())) / mean;
    };
    EXPECT_NEAR(spread(1), 1.0, 0.1);
    EXPECT_NEAR(spread(16), 0.25, 0.03);
    EXPECT_NEAR(spread(64), 0.125, 0.015);
}

TEST(SpectrumAnalyzer, ExponentialAveragingFollowsItsTimeConstantAndPeakHoldKeepsTheMaximum) {
    const int n = 1024;
    SpectrumAnalyzer a;
    a.Configure({.size = n, .window = WindowKind::Hann, .averaging = Averaging::Exponential, .timeConstantS = 1.0});
    const auto loud = Samples(n, [&](uint64_t i) { return synth::Sine(1.0, 64 * kRate / n, kRate, i); });
    const std::vector<double> quiet(n, 0.0);
    a.Process(loud, 0.1);
    EXPECT_NEAR(a.Power()[64], 1.0, 1e-9) << "the first spectrum is taken whole";
    for (int i = 0; i < 10; ++i) a.Process(quiet, 0.1);
    EXPECT_NEAR(a.Power()[64], std::exp(-1.0), 1e-9) << "one time constant later";
    EXPECT_NEAR(a.PeakHold()[64], 1.0, 1e-9);
    a.ResetPeakHold();
    a.Process(quiet, 0.1);
    EXPECT_NEAR(a.PeakHold()[64], a.Power()[64], 1e-12);

    // Configuring the same settings again keeps the average; another window
    // restarts it.
    const double before = a.Power()[64];
    a.Configure(a.Settings());
    EXPECT_EQ(a.Power()[64], before);
    auto s = a.Settings();
    s.window = WindowKind::FlatTop;
    a.Configure(s);
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.Power()[64], 0.0);
}

TEST(SpectrumAnalyzer, ProcessAllocatesNothing) {
    if (!alloccount::Counting()) GTEST_SKIP() << "allocations are not counted under a sanitizer";
    SpectrumAnalyzer a;
    a.Configure({.size = 65536, .window = WindowKind::BlackmanHarris, .averaging = Averaging::Count});
    const std::vector<double> x(65536, 0.1);
    a.Process(x, 0.1);
    alloccount::Begin();
    for (int i = 0; i < 3; ++i) a.Process(x, 0.1);
    EXPECT_EQ(alloccount::End(), 0);
}

TEST(SpectrumAnalyzer, SizesAndWindowNames) {
    for (long n : {512L, 1024L, 8192L, 65536L}) EXPECT_TRUE(IsValidFftSize(n)) << n;
    for (long n : {0L, 256L, 1000L, 131072L, -512L}) EXPECT_FALSE(IsValidFftSize(n)) << n;
    for (WindowKind w : kAllWindows) EXPECT_EQ(WindowFromName(WindowName(w)), w);
    EXPECT_FALSE(WindowFromName("kaiser"));
    EXPECT_EQ(WindowNames("|"), "rectangular|hann|hamming|blackman-harris|flat-top");
}

TEST(SpectrumAnalyzer, LogarithmicAxisPlacesDecadesEvenly) {
    const double w = 900;
    const double x100 = FrequencyToX(100, 10, 20000, w, true);
    const double x1k = FrequencyToX(1000, 10, 20000, w, true);
    const double x10k = FrequencyToX(10000, 10, 20000, w, true);
    EXPECT_NEAR(x1k - x100, x10k - x1k, 1e-9);
    EXPECT_NEAR(x1k - x100, w / std::log10(2000.0), 1e-9);
    EXPECT_NEAR(FrequencyToX(20000, 10, 20000, w, true), w, 1e-9);
    EXPECT_NEAR(XToFrequency(x1k, 10, 20000, w, true), 1000.0, 1e-9);
    EXPECT_NEAR(FrequencyToX(5000, 0, 20000, w, false), 225.0, 1e-9);
    EXPECT_NEAR(XToFrequency(225.0, 0, 20000, w, false), 5000.0, 1e-9);
}

}  // namespace
