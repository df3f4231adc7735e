#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "frequency/Spectrum.h"

namespace {

constexpr int kN = frequency::kSpectrumSize;
constexpr int kSamples = 3600;  // a display block

// A spectrum that holds garbage, so a test also shows that every element is
// written.
struct SpectrumFixture : ::testing::Test {
    double spectrum[kN];
    double samples[kSamples] = {};
    void SetUp() override {
        for (double& v : spectrum) v = 12345.0;
    }
    void Compute() { frequency::ComputeSpectrum(std::span(samples).first<kN>(), spectrum); }
};

TEST_F(SpectrumFixture, AllZeroSamplesGiveAllZeroSpectrum) {
    Compute();
    for (int k = 0; k < kN; ++k) ASSERT_EQ(spectrum[k], 0.0) << "element " << k;
}

TEST_F(SpectrumFixture, ConstantFiftyGivesHundredInBinZeroAndExactZerosElsewhere) {
    for (double& v : samples) v = 50.0;
    Compute();
    EXPECT_EQ(spectrum[0], 100.0);
    for (int k = 1; k < kN; ++k) ASSERT_EQ(spectrum[k], 0.0) << "element " << k;
}

TEST_F(SpectrumFixture, BinCentredCosineReadsItsAmplitudeInBin32AndItsMirror) {
    for (int n = 0; n < kN; ++n) samples[n] = 100.0 * std::cos(2.0 * M_PI * 32.0 * n / 512.0);
    Compute();
    EXPECT_NEAR(spectrum[32], 100.0, 0.00001);
    EXPECT_NEAR(spectrum[480], 100.0, 0.00001);
    for (int k = 0; k < kN; ++k) {
        if (k != 32 && k != 480) ASSERT_LT(spectrum[k], 0.00001) << "element " << k;
    }
    // The twiddle angles take pi as 3.1415928, which lifts the bin a little
    // and lowers its mirror by as much; a transform with an exact pi reads
    // 100 in both to within rounding.
    EXPECT_NEAR(spectrum[32], 100.0000022, 0.0000002);
    EXPECT_NEAR(spectrum[480], 99.9999978, 0.0000002);
}

// Reference: the direct sum X[k] = sum x[n] e^(-2 pi i k n / 512), as |X| / 256.
TEST_F(SpectrumFixture, MatchesDirectFourierSumForArbitrarySamples) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> dist(-128, 127);
    for (int n = 0; n < kN; ++n) samples[n] = dist(rng);
    Compute();
    for (int k = 0; k < kN; ++k) {
        double re = 0, im = 0;
        for (int n = 0; n < kN; ++n) {
            const double a = 2.0 * M_PI * ((static_cast<long>(k) * n) % kN) / kN;
            re += samples[n] * std::cos(a);
            im -= samples[n] * std::sin(a);
        }
        ASSERT_NEAR(spectrum[k], std::hypot(re, im) / 256.0, 0.001) << "element " << k;
    }
}

TEST_F(SpectrumFixture, DependsOnFirst512SamplesOnlyAndLeavesThemUntouched) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> dist(-30000.0, 30000.0);
    for (int n = 0; n < kN; ++n) samples[n] = dist(rng);
    double copy[kSamples];
    std::memcpy(copy, samples, sizeof samples);

    Compute();
    double first[kN];
    std::memcpy(first, spectrum, sizeof first);
    EXPECT_EQ(std::memcmp(copy, samples, sizeof samples), 0) << "input changed";

    // Same samples again: bit for bit the same result.
    Compute();
    EXPECT_EQ(std::memcmp(first, spectrum, sizeof first), 0);

    // Samples 512..3599 play no part.
    for (int n = kN; n < kSamples; ++n) samples[n] = dist(rng);
    Compute();
    EXPECT_EQ(std::memcmp(first, spectrum, sizeof first), 0);
}

TEST(AnalysisWindow, ScalesFirst512SamplesByRaisedCosineAndLeavesTheRest) {
    double a[kSamples];
    for (double& v : a) v = 1.0;
    frequency::ApplyAnalysisWindow(std::span(a).first<512>());
    EXPECT_DOUBLE_EQ(a[0], 0.08);
    EXPECT_NEAR(a[511], 0.08, 1e-9);  // 511 * step = 6.28318, just short of 2 pi
    EXPECT_DOUBLE_EQ(a[100], 0.54 - 0.46 * std::cos(100 * 0.012295851272015655));
    EXPECT_NEAR(a[255], 1.0, 0.0001);
    for (int n = 512; n < kSamples; ++n) ASSERT_EQ(a[n], 1.0) << n;

    double zeros[kSamples] = {};
    frequency::ApplyAnalysisWindow(std::span(zeros).first<512>());
    for (double v : zeros) ASSERT_EQ(v, 0.0);
}

}  // namespace
