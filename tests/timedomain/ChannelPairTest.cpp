// Two channels set against each other: correlation, phase difference and
// the math traces.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "timedomain/ChannelPair.h"

using namespace timedomain;

namespace {

constexpr double kRate = 48000;

// Frame i of a sine at hz, sampled at kRate, with the phase given in degrees plus a DC offset;
// 1000 Hz over 4800 samples is exactly 100 periods.
std::vector<float> Sine(double hz, double amplitude, double phaseDeg, size_t n, double offset = 0) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = float(offset + amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / kRate + phaseDeg * std::numbers::pi / 180));
    return v;
}

}  // namespace

TEST(ChannelPair, PhaseOfTwoSinesThirtyDegreesApart) {
    // Not whole periods, other amplitudes and a DC offset on one: still 30.
    struct Case {
        double hz, lead, ampB, offsetB;
        size_t n;
    };
    // In each case b leads a by `lead` degrees; -30 is a lag. The 997.3 Hz case over 2000 samples
    // does not hold whole periods, and 179 lies next to the ±180 wrap.
    const Case cases[] = {{1000, 30, 1.0, 0, 4800},  {997.3, 30, 0.3, 0.2, 2000}, {60, 30, 0.5, 0, 4000},
                          {1000, -30, 1.0, 0, 4800}, {5000, 30, 0.1, -0.1, 1024}, {440, 179, 1.0, 0, 4410}};
    for (const Case& c : cases) {
        // Both signals start at 10°, so neither has zero phase at frame 0.
        const auto a = Sine(c.hz, 0.8, 10, c.n);
        const auto b = Sine(c.hz, c.ampB, 10 + c.lead, c.n, c.offsetB);
        const auto phase = PhaseDifferenceDeg(a, b, kRate, c.hz);
        ASSERT_TRUE(phase) << c.hz;
        EXPECT_NEAR(*phase, c.lead, 0.5) << c.hz << " Hz over " << c.n;
    }
    // Nothing to compare: a silent channel, a frequency at or above Nyquist.
    const std::vector<float> silent(4800, 0.0f);
    // A silent channel has no phase, so the call returns an empty optional.
    EXPECT_FALSE(PhaseDifferenceDeg(Sine(1000, 1, 0, 4800), silent, kRate, 1000));
    // At 48 kHz, 24000 Hz is exactly Nyquist.
    EXPECT_FALSE(PhaseDifferenceDeg(Sine(1000, 1, 0, 4800), Sine(1000, 1, 0, 4800), kRate, 24000));
}

TEST(ChannelPair, CorrelationOfAlikeOppositeAndUnrelatedSignals) {
    const size_t n = 4800;  // 100 periods of 1 kHz
    const auto a = Sine(1000, 0.5, 0, n);
    EXPECT_NEAR(*Correlation(a, a), 1.0, 1e-9);
    // An inverted copy with another gain and a 0.3 offset still gives -1, so neither gain nor DC
    // affects the correlation.
    EXPECT_NEAR(*Correlation(a, Sine(1000, 0.2, 180, n, 0.3)), -1.0, 1e-6) << "inverse, other gain and offset";
    EXPECT_NEAR(*Correlation(a, Sine(1000, 0.5, 90, n)), 0.0, 1e-3);
    // Two sines 30° apart correlate as cos 30° ≈ 0.866.
    EXPECT_NEAR(*Correlation(a, Sine(1000, 0.5, 30, n)), std::cos(std::numbers::pi / 6), 1e-3);
    // Fixed seeds keep the noise reproducible; two independent noise runs correlate near 0.
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0, 0.3f);
    std::vector<float> x(n), y(n);
    for (size_t i = 0; i < n; ++i) {
        x[i] = noise(rng);
        y[i] = noise(rng);
    }
    EXPECT_NEAR(*Correlation(x, y), 0.0, 0.05);
    // A constant channel has no variance, so no correlation is returned.
    EXPECT_FALSE(Correlation(a, std::vector<float>(n, 0.25f))) << "a constant channel";
    EXPECT_FALSE(Correlation({}, {}));
}

TEST(ChannelPair, MathTracesAreTheSampleWiseArithmetic) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1, 1);
    // b is shorter than a, so every result must have b's 900 samples.
    std::vector<float> a(1000), b(900);
    for (float& v : a) v = u(rng);
    for (float& v : b) v = u(rng);
    struct Case {
        MathOp op;
        float (*f)(float, float);
        const char* name;
    };
    const Case cases[] = {{MathOp::Sum, [](float x, float y) { return x + y; }, "A+B"},
                          {MathOp::Difference, [](float x, float y) { return x - y; }, "A\u2212B"},
                          {MathOp::NegateA, [](float x, float) { return -x; }, "\u2212A"},
                          {MathOp::NegateB, [](float, float y) { return -y; }, "\u2212B"},
                          {MathOp::Product, [](float x, float y) { return x * y; }, "A\u00d7B"}};
    // Prefilled with 9 so that any element left unwritten, or a wrong length, would show.
    std::vector<float> out(5000, 9.0f);  // longer than needed: cut to the common length
    for (const Case& c : cases) {
        ApplyMath(c.op, a, b, out);
        ASSERT_EQ(out.size(), b.size()) << c.name;
        // Compared exactly: each element must equal the same float operation on the two inputs.
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], c.f(a[i], b[i])) << c.name << " at " << i;
        EXPECT_STREQ(MathOpName(c.op), c.name);
    }
}
