#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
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

// Each window's coherent gain (its mean) and equivalent noise bandwidth in
// bins against the published values: the classic tables for the first four,
// and for the five-term flat-top (a0 = 0.21557895) the figures its defining
// paper gives, 3.770 bins. At every size, as the windows are periodic.
TEST(SpectrumAnalyzer, WindowGainsMatchThePublishedValues) {
    struct Case {
        WindowKind window;
        double coherentGain, noiseBandwidth;
        double scallopingDb;  // loss for a tone half a bin off
    };
    const Case cases[] = {
        {WindowKind::Rectangular, 1.0, 1.000, 3.92},   {WindowKind::Hann, 0.5, 1.500, 1.42},
        {WindowKind::Hamming, 0.54, 1.363, 1.75},      {WindowKind::BlackmanHarris, 0.35875, 2.004, 0.83},
        {WindowKind::FlatTop, 0.21557895, 3.770, 0.0},
    };
    for (const Case& c : cases) {
        for (int size : {512, 8192, 65536}) {
            SCOPED_TRACE(testing::Message() << WindowName(c.window) << " at " << size);
            const WindowTable w = WindowTable::Make(c.window, size);
            EXPECT_NEAR(w.coherentGain, c.coherentGain, 1e-6);
            EXPECT_NEAR(w.noiseBandwidth, c.noiseBandwidth, 5e-4);
            // The response is 1 at the centre and a tone half a bin off
            // loses the window's published scalloping loss.
            EXPECT_DOUBLE_EQ(w.Response(0), 1.0);
            EXPECT_NEAR(-20 * std::log10(w.Response(0.5)), c.scallopingDb, 0.01);
        }
    }
}

// SINAD = 10 log10((S + N + D) / (N + D)): with noise and distortion
// together 6 dB below the sine it reads 10 log10(1 + 10^0.6) = 6.97 dB,
// however the 6 dB are split between them. The rate is 40 kHz, so the band
// (20 Hz ... 20 kHz) holds all of the white noise.
TEST(SpectrumAnalyzer, SinadOfASineWithNoiseAndDistortionSixDbBelowIt) {
    constexpr double kRate40k = 40000;
    const double a1 = 0.5, signal = a1 * a1 / 2;
    const double rest = signal * std::pow(10.0, -0.6);
    const double expected = 10 * std::log10((signal + rest) / rest);
    ASSERT_NEAR(expected, 6.97, 0.005);
    for (double noiseShare : {1.0, 0.5, 0.0}) {
        SCOPED_TRACE(testing::Message() << "noise " << noiseShare * 100 << " % of N+D");
        // The distortion: 2nd and 3rd harmonics sharing its part equally.
        const double harmonicAmplitude = std::sqrt(2 * rest * (1 - noiseShare) / 2);
        std::mt19937 rng(21);
        std::normal_distribution<double> gauss(0.0, std::sqrt(rest * noiseShare));
        const auto x = Samples(16 * 16384, [&](uint64_t i) {
            return synth::Sine(a1, 1000, kRate40k, i) + synth::Sine(harmonicAmplitude, 2000, kRate40k, i, 0.4) +
                   synth::Sine(harmonicAmplitude, 3000, kRate40k, i, 1.1) + gauss(rng);
        });
        SpectrumAnalyzer a;
        a.Configure({.size = 16384, .window = WindowKind::BlackmanHarris, .averaging = Averaging::Count,
                     .averageCount = 16});
        for (int k = 0; k < 16; ++k)
            a.Process(std::span<const double>(x).subspan(size_t(k) * 16384, 16384), 0.1);
        const DistortionFigures f = AnalyseDistortion(a.Power(), a.Window(), kRate40k);
        ASSERT_TRUE(f.sinadDb && f.thdnDb && f.fundamental);
        EXPECT_NEAR(*f.sinadDb, expected, 0.1);
        EXPECT_NEAR(*f.thdnDb, -6.0206, 0.1) << "THD+N: N+D against the sine";
        if (noiseShare < 1) {
            ASSERT_TRUE(f.thdDb);
            EXPECT_NEAR(*f.thdDb, 10 * std::log10(rest * (1 - noiseShare) / signal), 0.1);
        }
    }
}

// The density scale: white noise reads its own density in dBFS/Hz, the
// same whatever the transform size and window (the sine-calibrated bins of
// the same noise differ by the bin width and the noise bandwidth), and a
// full-scale sine of the sine scale is 0 dB.
TEST(SpectrumAnalyzer, DensityScaleReadsNoiseTheSameWithEverySizeAndWindow) {
    constexpr double kSigma = 0.01;
    std::mt19937 rng(9);
    std::normal_distribution<double> gauss(0.0, kSigma);
    const auto noise = Samples(65536 * 4, [&](uint64_t) { return gauss(rng); });
    // Mean square s2 spread over rate / 2, against a full-scale sine's 1/2.
    const double expected = 10 * std::log10(kSigma * kSigma / (kRate / 2) / 0.5);
    std::vector<double> sineScale;
    for (int size : {512, 4096, 65536}) {
        for (WindowKind w : kAllWindows) {
            SCOPED_TRACE(testing::Message() << WindowName(w) << " at " << size);
            SpectrumAnalyzer a;
            a.Configure({.size = size, .window = w, .averaging = Averaging::Count, .averageCount = 100000});
            for (size_t at = 0; at + size_t(size) <= noise.size(); at += size_t(size))
                a.Process(std::span<const double>(noise).subspan(at, size_t(size)), 0.1);
            // The mean power over the bins away from DC and Nyquist.
            const auto p = a.Power();
            const double mean =
                std::accumulate(p.begin() + 8, p.end() - 8, 0.0) / double(p.size() - 16);
            EXPECT_NEAR(PowerDb(mean, DensityOffsetDb(a.Window(), kRate)), expected, 0.15);
            sineScale.push_back(PowerDb(mean));
        }
    }
    EXPECT_GT(*std::max_element(sineScale.begin(), sineScale.end()) -
                  *std::min_element(sineScale.begin(), sineScale.end()), 20.0)
        << "on the sine scale the same floor moves with size and window";
}

// A marked peak is one the plot shows: searched between two frequencies, the
// highest peak there, not a higher one outside.
TEST(SpectrumAnalyzer, HighestPeakWithinARange) {
    const auto x = Samples(65536, [](uint64_t i) {
        return synth::Sine(0.5, 4.04, kRate, i) + synth::Sine(0.1, 1000, kRate, i) + synth::Sine(0.3, 21000, kRate, i);
    });
    const SpectrumAnalyzer a = Analyse(x, WindowKind::Hann, 65536);
    const auto all = HighestPeak(a.Power(), a.Window(), kRate);
    ASSERT_TRUE(all);
    EXPECT_NEAR(all->frequencyHz, 4.04, 0.5) << "below a 10 Hz axis start";
    const auto shown = HighestPeak(a.Power(), a.Window(), kRate, 10, 20000);
    ASSERT_TRUE(shown);
    EXPECT_NEAR(shown->frequencyHz, 1000.0, 0.05);
    EXPECT_NEAR(shown->Dbfs(), -20.0, 0.1);
    EXPECT_NEAR(HighestPeak(a.Power(), a.Window(), kRate, 10, kRate / 2)->frequencyHz, 21000.0, 0.05);
    EXPECT_FALSE(HighestPeak(a.Power(), a.Window(), kRate, 30000, 40000)) << "no bins there";
}

}  // namespace
