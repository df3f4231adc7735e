#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "frequency/LevelMeters.h"
#include "frequency/Loudness.h"
#include "support/AllocCounter.h"

using namespace frequency;

namespace {

constexpr double kRate = 48000;

double Amp(double dbfs) { return std::pow(10.0, dbfs / 20); }

std::vector<float> Tone(double amplitude, double hz, double rate, size_t frames, double phase = 0) {
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; ++i)
        x[i] = float(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate + phase));
    return x;
}

// Interleaved stereo of a 1 kHz sine, both channels alike.
std::vector<float> StereoTone(double dbfs, double seconds, double rate) {
    const auto mono = Tone(Amp(dbfs), 1000, rate, size_t(seconds * rate));
    std::vector<float> out(mono.size() * 2);
    for (size_t i = 0; i < mono.size(); ++i) out[2 * i] = out[2 * i + 1] = mono[i];
    return out;
}

double PowerOf(double lufs) { return std::pow(10.0, lufs / 10); }
double LufsOf(double power) { return 10 * std::log10(power); }

}  // namespace

TEST(TruePeak, InterSamplePeaksOfSinesReadTheirAmplitude) {
    // Rate / 4 at 45 degrees: every sample sits at 0.707 of the amplitude
    // (-3 dB), the true peak between them at the amplitude.
    struct Case { double hzOfRate, phase, tolDb; } cases[] = {
        {0.25, std::numbers::pi / 4, 0.2}, {0.25, 0.0, 0.2}, {0.1, 0.3, 0.1}, {1000 / kRate, 0.7, 0.05},
        {0.2, std::numbers::pi / 5, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hzOfRate << " of the rate, phase " << c.phase);
        const double a = Amp(-6);
        const auto x = Tone(a, c.hzOfRate * kRate, kRate, 4800, c.phase);
        ChannelMeter m;
        m.Configure({}, kRate);
        m.Process(x, 0.1);
        EXPECT_NEAR(AmplitudeDb(m.TruePeak()), -6.0, c.tolDb);
        EXPECT_LE(m.SamplePeak(), m.TruePeak());
        if (c.hzOfRate == 0.25 && c.phase > 0) {
            EXPECT_NEAR(AmplitudeDb(m.SamplePeak()), -6.0 - 3.0103, 0.01);
        }
    }
}

TEST(TruePeak, InterpolatorPassesSamplesAndDc) {
    TruePeakInterpolator tp;
    for (int p = 0; p < TruePeakInterpolator::kPhases; ++p) {
        double sum = 0;
        for (double t : tp.Taps(p)) sum += t;
        EXPECT_NEAR(sum, 1.0, 1e-12);
    }
    // Phase 0 is the sample itself, kTaps / 2 back.
    for (int j = 0; j < TruePeakInterpolator::kTaps; ++j)
        EXPECT_NEAR(tp.Taps(0)[size_t(j)], j == TruePeakInterpolator::kTaps / 2 ? 1.0 : 0.0, 1e-15);
    double last = 0;
    for (int i = 0; i < 40; ++i) last = tp.Push(-0.5);
    EXPECT_NEAR(last, 0.5, 1e-12);
}

TEST(LevelMeters, RmsBallisticsPeakHoldAndClipLatch) {
    struct Case { double tau; } cases[] = {{kFastS}, {kSlowS}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tau);
        ChannelMeter m;
        m.Configure({.rmsTimeConstantS = c.tau, .peakHoldS = 1.0}, kRate);
        // A steady sine settles at amplitude / sqrt(2).
        const auto loud = Tone(Amp(-10), 997, kRate, size_t(10 * c.tau * kRate));
        m.Process(loud, 10 * c.tau);
        EXPECT_NEAR(AmplitudeDb(m.Rms()), -10 - 3.0103, 0.05);
        // Silence for one time constant: the mean square falls by e.
        const std::vector<float> quiet(size_t(c.tau * kRate), 0.0f);
        m.Process(quiet, 11 * c.tau);
        EXPECT_NEAR(10 * std::log10(m.Rms() * m.Rms() / (Amp(-10) * Amp(-10) / 2)), -10 * std::log10(std::exp(1.0)),
                    0.1);
        EXPECT_FALSE(m.Clipped());
    }
    ChannelMeter m;
    m.Configure({.peakHoldS = 1.0, .clipLevel = 1.0}, kRate);
    const std::vector<float> hot(480, 1.0f), low(480, 0.1f), quiet(480, 0.01f);
    m.Process(hot, 0.01);
    m.Process(low, 0.5);
    EXPECT_TRUE(m.Clipped());
    EXPECT_DOUBLE_EQ(m.PeakHoldValue(), 1.0);
    EXPECT_DOUBLE_EQ(m.TakeInterval().samplePeak, 1.0);
    m.Process(quiet, 1.2);  // the hold ran out
    EXPECT_NEAR(m.PeakHoldValue(), 0.01, 1e-7);
    EXPECT_NEAR(m.TakeInterval().samplePeak, 0.01, 1e-7);
    EXPECT_TRUE(m.Clipped());  // latched until reset
    m.ResetClip();
    EXPECT_FALSE(m.Clipped());
    EXPECT_DOUBLE_EQ(m.SamplePeak(), 1.0);
    alloccount::Begin();
    m.Process(low, 1.3);
    const int64_t allocations = alloccount::End();
    if (alloccount::Counting()) {
        EXPECT_EQ(allocations, 0);
    }
}

TEST(Loudness, StereoSineAtMinus23DbfsReadsMinus23Lufs) {
    for (auto accuracy : {Loudness::Accuracy::Exact, Loudness::Accuracy::Bounded}) {
        Loudness l;
        ASSERT_TRUE(l.Configure(2, kRate, true, accuracy));
        l.Add(StereoTone(-23, 20, kRate));
        EXPECT_NEAR(l.Integrated(), -23.0, 0.1);
        EXPECT_NEAR(l.Momentary(), -23.0, 0.1);
        EXPECT_NEAR(l.ShortTerm(), -23.0, 0.1);
        EXPECT_NEAR(l.Range(), 0.0, 0.1);
        // Each channel alone carries half the power: 3 dB less.
        EXPECT_NEAR(l.Momentary(0), -26.01, 0.1);
        EXPECT_TRUE(std::isinf(l.Integrated(0)));
        EXPECT_NEAR(l.ShortTerm(1), -26.01, 0.1);
        l.Reset();
        EXPECT_TRUE(std::isinf(l.Integrated()));
    }
}

TEST(Loudness, GatedIntegratedAndRangeOfTwoLevelsFollowTheGatingArithmetic) {
    // 20 s at -20 dBFS then 20 s at -30 dBFS. Gating blocks are 400 ms every
    // 100 ms; a block's power is the time-weighted mix of the two parts'
    // (each part alone reads its dBFS value in LUFS, as the test above
    // shows). Blocks above -70 LUFS set the relative gate 10 LU under their
    // mean; the integrated value is the mean power of the blocks above both.
    const double p1 = PowerOf(-20), p2 = PowerOf(-30);
    auto blocks = [&](double length, double step) {
        std::vector<double> out;
        for (double start = 0; start + length <= 40 + 1e-9; start += step) {
            const double first = std::clamp(20 - start, 0.0, length) / length;
            out.push_back(first * p1 + (1 - first) * p2);
        }
        return out;
    };
    auto gated = [](const std::vector<double>& b, double relativeLu) {
        std::vector<double> pass;
        for (double p : b)
            if (LufsOf(p) > -70) pass.push_back(p);
        double mean = 0;
        for (double p : pass) mean += p / double(pass.size());
        std::vector<double> out;
        for (double p : pass)
            if (LufsOf(p) > LufsOf(mean) + relativeLu) out.push_back(p);
        return out;
    };
    const auto momentary = gated(blocks(0.4, 0.1), -10);
    double mean = 0;
    for (double p : momentary) mean += p / double(momentary.size());
    const double integrated = LufsOf(mean);
    // Range: short-term values (3 s every 100 ms... gated at -20 LU), from
    // the 10th to the 95th percentile.
    auto shortTerm = gated(blocks(3.0, 0.1), -20);
    std::vector<double> lu;
    for (double p : shortTerm) lu.push_back(LufsOf(p));
    std::sort(lu.begin(), lu.end());
    auto percentile = [&](double q) { return lu[size_t(std::lround((double(lu.size()) - 1) * q))]; };
    const double range = percentile(0.95) - percentile(0.10);
    EXPECT_NEAR(integrated, -22.6, 0.05);  // 10 log10((0.01 + 0.001) / 2), about
    EXPECT_NEAR(range, 10.0, 0.05);

    Loudness l;
    ASSERT_TRUE(l.Configure(2, kRate, false));
    l.Add(StereoTone(-20, 20, kRate));
    l.Add(StereoTone(-30, 20, kRate));
    EXPECT_NEAR(l.Integrated(), integrated, 0.1);
    EXPECT_NEAR(l.Range(), range, 0.1);
}

// Each value is the plain convolution of its phase's taps with the newest
// samples, summed newest first, to the last bit: the meters' true peaks
// depend on that order, however the sums are arranged for speed.
TEST(TruePeak, InterpolatorSumsEachPhaseNewestSampleFirst) {
    TruePeakInterpolator tp;
    constexpr int kTaps = TruePeakInterpolator::kTaps;
    std::vector<double> x(kTaps - 1, 0.0);  // the silence the interpolator starts from
    uint32_t noise = 7;
    for (int i = 0; i < 5000; ++i) {
        noise = noise * 1664525u + 1013904223u;
        // Noise of every size, with an exact full-scale step now and then.
        const double v = i % 97 == 0 ? (i % 2 ? 1.0 : -1.0) : (double(noise >> 8) / double(1u << 23) - 1.0) * std::pow(10.0, -(i % 7));
        x.push_back(v);
        double want = 0;
        for (int p = 0; p < TruePeakInterpolator::kPhases; ++p) {
            double y = 0;
            for (int j = 0; j < kTaps; ++j) y += tp.Taps(p)[size_t(j)] * x[x.size() - 1 - size_t(j)];
            want = std::max(want, std::abs(y));
        }
        const double got = tp.Push(v);
        ASSERT_EQ(got, want) << "sample " << i;
    }
}
