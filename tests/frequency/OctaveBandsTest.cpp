/*
 * Checks the frequency analysis parts against closed forms and a standard's table: base-10
 * fractional-octave band geometry from BandAt and BandsBetween, BandAnalyzer summing a
 * SpectrumAnalyzer power spectrum into band levels, A and C weighting, and the ExpAverager and
 * PeakHold time weighting. Band tests build a Hann WindowTable and configure BandAnalyzer with it,
 * the transform size and the rate. They feed it SpectrumAnalyzer's latest or averaged spectrum and
 * read one power per band through Db. Sines of amplitude 0.1 are expected to read −20 dB in their
 * band.
 */
#include <gtest/gtest.h>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "frequency/OctaveBands.h"
#include "frequency/Weighting.h"
#include "support/AllocCounter.h"

using namespace frequency;

namespace {

constexpr double kRate = 48000;
// 48000 / 65536 ≈ 0.73 Hz per bin, fine enough to resolve every 1/3-octave band from 20 Hz.
constexpr int kFft = 65536;

// Samples of amplitude × sin(2π × hz × i / rate + phase) for i from 0 to n − 1.
std::vector<double> SineFrame(double amplitude, double hz, double rate, int n, double phase = 0.3) {
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) x[size_t(i)] = amplitude * std::sin(2 * std::numbers::pi * hz * i / rate + phase);
    return x;
}

double Db(double power) { return PowerDb(power); }

}  // namespace

// For 1/3 and x = −17: 1000 × 10^(3 × −17 / 30) = 1000 × 10^−1.7 = 19.95 Hz. For 1/6 and x = 0:
// 1000 × 10^(3 / 120) = 1059.25 Hz, so even fractions have no band centred on 1 kHz.
TEST(OctaveBands, MidbandsAndEdgesFollowTheBase10Formulas) {
    // Closed forms: odd b: 1000 * 10^(3x / (10 b)); even b: 1000 * 10^(3 (2x + 1) / (20 b)).
    struct Case { int b, x; double midHz; } cases[] = {
        {1, 0, 1000.0}, {1, -1, 501.18723}, {1, -5, 31.622777}, {1, 4, 15848.932},
        {3, 0, 1000.0}, {3, -17, 19.952623}, {3, 13, 19952.623}, {3, -8, 158.48932},
        {6, 0, 1059.2537}, {6, -1, 944.06088},
        {12, 0, 1029.2005}, {12, -1, 971.62795},
        {24, 0, 1014.4952}, {24, -1, 985.71190},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "1/" << c.b << " x=" << c.x);
        const Band band = BandAt(c.b, c.x);
        EXPECT_NEAR(band.midHz, c.midHz, c.midHz * 1e-7);
        // Edges: a geometric mean of the midband, 1/b octave (base 10) apart.
        EXPECT_NEAR(band.lowHz * band.highHz, band.midHz * band.midHz, band.midHz * band.midHz * 1e-12);
        // For 1/3 the edge ratio is 10^0.1 ≈ 1.2589.
        EXPECT_NEAR(band.highHz / band.lowHz, std::pow(10.0, 0.3 / c.b), 1e-12);
        // Adjacent bands share their edges.
        EXPECT_NEAR(BandAt(c.b, c.x + 1).lowHz, band.highHz, band.highHz * 1e-12);
    }
}

TEST(OctaveBands, ThirdOctaveBandsFromTwentyHertzToTwentyKilohertzMatchTheNominalSeries) {
    const double nominal[] = {20,   25,   31.5, 40,   50,   63,    80,    100,   125,   160,   200,
                              250,  315,  400,  500,  630,  800,   1000,  1250,  1600,  2000,  2500,
                              3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};
    // A low limit of 19.9 rather than 20 keeps the 19.95 Hz band, the nominal 20.
    const auto bands = BandsBetween(3, 19.9, 20000);
    ASSERT_EQ(bands.size(), std::size(nominal));
    for (size_t i = 0; i < bands.size(); ++i) EXPECT_NEAR(bands[i].midHz / nominal[i], 1.0, 0.02) << nominal[i];
    const double octaves[] = {31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    // The range 30 to 17000 Hz takes the ten octave bands from 31.6 Hz to 15.8 kHz.
    const auto oct = BandsBetween(1, 30, 17000);
    ASSERT_EQ(oct.size(), std::size(octaves));
    for (size_t i = 0; i < oct.size(); ++i) EXPECT_NEAR(oct[i].midHz / octaves[i], 1.0, 0.02) << octaves[i];
}

TEST(OctaveBands, SineAtEachThirdOctaveMidbandReadsItsLevelAndNeighboursAreDown) {
    // Class 1 filters must attenuate by at least 18 dB one octave from the
    // midband; at a neighbour's midband (a third of an octave away) the limit
    // is lower, so 18 dB is a safe floor. The bands two and more away are
    // held to the same floor.
    const WindowTable w = WindowTable::Make(WindowKind::Hann, kFft);
    BandAnalyzer bands;
    bands.Configure({.fraction = 3, .loHz = 19.9, .hiHz = 20000, .timeConstantS = 0}, kFft, w, kRate);
    ASSERT_EQ(bands.Bands().size(), 31u);
    // At this transform size no band in the range is too narrow to resolve.
    EXPECT_EQ(bands.Unresolved(), 0);
    SpectrumAnalyzer spectrum;
    spectrum.Configure({.size = kFft, .window = WindowKind::Hann});
    std::vector<double> levels(bands.Bands().size());
    const double amplitude = std::pow(10.0, -20.0 / 20);
    for (size_t i = 0; i < bands.Bands().size(); ++i) {
        const double hz = bands.Bands()[i].midHz;
        SCOPED_TRACE(testing::Message() << hz << " Hz");
        spectrum.ResetAverage();
        spectrum.Process(SineFrame(amplitude, hz, kRate, kFft), 0.1);
        bands.Compute(spectrum.Latest(), levels);
        // The tone's own band gets the whole −20 dB, and every other band, neighbours included,
        // must be more than 18 dB lower.
        EXPECT_NEAR(Db(levels[i]), -20.0, 0.1);
        for (size_t j = 0; j < levels.size(); ++j)
            if (j != i) {
                EXPECT_LT(Db(levels[j]), -20.0 - 18.0) << "band " << bands.Bands()[j].midHz;
            }
    }
}

TEST(OctaveBands, SineAtAMidbandReadsItsLevelForEveryFraction) {
    const WindowTable w = WindowTable::Make(WindowKind::Hann, kFft);
    SpectrumAnalyzer spectrum;
    spectrum.Configure({.size = kFft, .window = WindowKind::Hann});
    const double amplitude = std::pow(10.0, -20.0 / 20);
    for (int b : {1, 3, 6, 12, 24}) {
        BandAnalyzer bands;
        bands.Configure({.fraction = b, .loHz = 100, .hiHz = 16000, .timeConstantS = 0}, kFft, w, kRate);
        ASSERT_FALSE(bands.Bands().empty());
        std::vector<double> levels(bands.Bands().size());
        // The first, middle and last bands, for every fraction from octaves to 1/24.
        for (size_t i : {size_t(0), bands.Bands().size() / 2, bands.Bands().size() - 1}) {
            SCOPED_TRACE(testing::Message() << "1/" << b << " at " << bands.Bands()[i].midHz);
            spectrum.ResetAverage();
            spectrum.Process(SineFrame(amplitude, bands.Bands()[i].midHz, kRate, kFft), 0.1);
            bands.Compute(spectrum.Latest(), levels);
            EXPECT_NEAR(Db(levels[i]), -20.0, 0.1);
        }
    }
}

TEST(OctaveBands, BandsTooNarrowForTheTransformAreLeftOut) {
    // A tone needs its main lobe (2 Hann bins) and half a bin of room on each
    // side of a midband: 1/24 octave at 200 Hz reaches 2.9 Hz either side, so
    // a 65536-point transform at 48 kHz (0.73 Hz bins) resolves it; an
    // 8192-point one (5.9 Hz bins) needs about 1 kHz.
    for (int n : {8192, 65536}) {
        const WindowTable w = WindowTable::Make(WindowKind::Hann, n);
        BandAnalyzer bands;
        bands.Configure({.fraction = 24, .loHz = 20, .hiHz = 20000}, n, w, kRate);
        const auto all = BandsBetween(24, 20, 20000);
        // Left-out bands are counted: kept plus unresolved equals all bands in the range. The band
        // just below the first kept one is all[Unresolved − 1], so the left-out bands are the
        // lowest ones.
        EXPECT_EQ(bands.Bands().size() + size_t(bands.Unresolved()), all.size());
        // The half-width a band needs below its midband: main lobe plus kMinBinsPerBand bins,
        // times the bin width.
        const double room = (w.lobeBins + kMinBinsPerBand) * kRate / n;
        ASSERT_FALSE(bands.Bands().empty());
        EXPECT_GE(bands.Bands().front().midHz - bands.Bands().front().lowHz, room);
        if (bands.Unresolved() > 0) {
            const Band below = all[size_t(bands.Unresolved()) - 1];
            EXPECT_LT(below.midHz - below.lowHz, room);
        }
        // With 8192 points (5.86 Hz bins) the first kept band is above 500 Hz; with 65536 points
        // it is below 200 Hz.
        if (n == 8192) {
            EXPECT_GT(bands.Bands().front().midHz, 500);
        } else {
            EXPECT_LT(bands.Bands().front().midHz, 200);
        }
    }
}

TEST(OctaveBands, PinkNoiseIsFlatInThirdOctaveBandsOverSixtySeconds) {
    // Pink noise made in the frequency domain: every bin of a long transform
    // gets a random phase and the magnitude 1 / sqrt(f), so the power per
    // band is proportional to the log of the band's width ratio, the same for
    // every band.
    const int len = 1 << 22;  // 87 s at 48 kHz; the first 60 s are analysed
    std::vector<double> x(static_cast<size_t>(len));
    // Only bins 0 to len / 2 are given, the half spectrum a real inverse transform takes. DC is
    // zeroed so the noise has no offset.
    fftw_complex* freq = fftw_alloc_complex(size_t(len / 2 + 1));
    std::mt19937 rng(26);
    std::uniform_real_distribution<double> phase(0, 2 * std::numbers::pi);
    freq[0][0] = freq[0][1] = 0;
    for (int k = 1; k <= len / 2; ++k) {
        const double m = 1.0 / std::sqrt(double(k)), p = phase(rng);
        freq[k][0] = m * std::cos(p);
        freq[k][1] = m * std::sin(p);
    }
    // FFTW's inverse transform is unnormalised; the scale drops out because the samples are then
    // normalised to their peak.
    fftw_plan plan = fftw_plan_dft_c2r_1d(len, freq, x.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    fftw_free(freq);
    double peak = 0;
    for (double v : x) peak = std::max(peak, std::abs(v));
    for (double& v : x) v *= 0.25 / peak;

    SpectrumAnalyzer spectrum;
    spectrum.Configure({.size = kFft, .window = WindowKind::Hann, .averaging = Averaging::Count,
                        .averageCount = kMaxAverageCount, .overlap = 0.75});
    const size_t end = size_t(60 * kRate);
    // Hops of kFft / 4 = 16384 samples match the 0.75 overlap. The first 60 s (2,880,000 samples)
    // give 172 frames, averaged by count up to kMaxAverageCount.
    for (size_t first = 0; first + kFft <= end; first += kFft / 4)
        spectrum.Process(std::span<const double>(x).subspan(first, kFft), 0.1);
    BandAnalyzer bands;
    // The analyzer takes the spectrum's own window table, so its window figures match the averaged
    // Power() it reads.
    bands.Configure({.fraction = 3, .loHz = 19.9, .hiHz = 20000, .timeConstantS = 0}, kFft, spectrum.Window(),
                    kRate);
    ASSERT_EQ(bands.Bands().size(), 31u);
    std::vector<double> levels(bands.Bands().size());
    bands.Compute(spectrum.Power(), levels);
    double mean = 0;
    // The mean in dB over the 31 bands; each band must be within 0.5 dB of it, which means the
    // noise is flat in 1/3 octaves.
    for (double l : levels) mean += Db(l) / double(levels.size());
    for (size_t i = 0; i < levels.size(); ++i)
        EXPECT_NEAR(Db(levels[i]), mean, 0.5) << bands.Bands()[i].midHz << " Hz";
}

TEST(Weighting, AAndCMatchTheStandardTableWithinClassOneTolerances) {
    // At the exact base-10 frequencies 1000 * 10^(n/10): the standard's
    // A and C values (rounded to 0.1 dB) and its class 1 tolerances (+, -;
    // 99 for none).
    struct Row { int n; double a, c, plus, minus; } rows[] = {
        {-20, -70.4, -14.3, 3.5, 99}, {-19, -63.4, -11.2, 3.0, 99}, {-18, -56.7, -8.5, 2.5, 4.5},
        {-17, -50.5, -6.2, 2.5, 2.5}, {-16, -44.7, -4.4, 2.0, 2.0}, {-15, -39.4, -3.0, 1.5, 1.5},
        {-14, -34.6, -2.0, 1.0, 1.0}, {-13, -30.2, -1.3, 1.0, 1.0}, {-12, -26.2, -0.8, 1.0, 1.0},
        {-11, -22.5, -0.5, 1.0, 1.0}, {-10, -19.1, -0.3, 1.0, 1.0}, {-9, -16.1, -0.2, 1.0, 1.0},
        {-8, -13.4, -0.1, 1.0, 1.0},  {-7, -10.9, 0.0, 1.0, 1.0},   {-6, -8.6, 0.0, 1.0, 1.0},
        {-5, -6.6, 0.0, 1.0, 1.0},    {-4, -4.8, 0.0, 1.0, 1.0},    {-3, -3.2, 0.0, 1.0, 1.0},
        {-2, -1.9, 0.0, 1.0, 1.0},    {-1, -0.8, 0.0, 1.0, 1.0},    {0, 0.0, 0.0, 0.7, 0.7},
        {1, 0.6, 0.0, 1.0, 1.0},      {2, 1.0, -0.1, 1.0, 1.0},     {3, 1.2, -0.2, 1.0, 1.0},
        {4, 1.3, -0.3, 1.0, 1.0},     {5, 1.2, -0.5, 1.0, 1.0},     {6, 1.0, -0.8, 1.0, 1.0},
        {7, 0.5, -1.3, 1.5, 1.5},     {8, -0.1, -2.0, 1.5, 2.0},    {9, -1.1, -3.0, 1.5, 2.5},
        {10, -2.5, -4.4, 2.0, 3.0},   {11, -4.3, -6.2, 2.0, 5.0},   {12, -6.6, -8.5, 2.5, 16.0},
        {13, -9.3, -11.2, 3.0, 99},
    };
    // n runs from −20 to 13, from 10 Hz to about 19.95 kHz in tenth-decade steps. A tolerance of
    // 99 dB lets that side of the check pass.
    for (const Row& r : rows) {
        const double hz = 1000.0 * std::pow(10.0, r.n / 10.0);
        SCOPED_TRACE(testing::Message() << hz << " Hz");
        for (auto [w, want] : {std::pair{FreqWeighting::A, r.a}, std::pair{FreqWeighting::C, r.c}}) {
            const double got = WeightingDb(w, hz);
            EXPECT_NEAR(got, want, 0.05 + 1e-9) << WeightingName(w);  // the table's rounding
            EXPECT_LE(got - want, r.plus);
            EXPECT_GE(got - want, -r.minus);
        }
        // Z weighting is exactly 0 dB at every frequency.
        EXPECT_EQ(WeightingDb(FreqWeighting::Z, hz), 0.0);
    }
    // A is exactly 0 dB at 1 kHz, and C passes no power at 0 Hz. Name lookup accepts lower case
    // and has no B.
    EXPECT_EQ(WeightingDb(FreqWeighting::A, 1000.0), 0.0);
    EXPECT_EQ(WeightingPowerGain(FreqWeighting::C, 0.0), 0.0);
    EXPECT_EQ(WeightingFromName("a"), FreqWeighting::A);
    EXPECT_FALSE(WeightingFromName("B"));
}

TEST(Weighting, AWeightedBandsOfASineReadTheWeightedLevel) {
    const WindowTable w = WindowTable::Make(WindowKind::Hann, kFft);
    BandAnalyzer bands;
    bands.Configure({.fraction = 3, .weighting = FreqWeighting::A, .loHz = 19.9, .hiHz = 20000, .timeConstantS = 0},
                    kFft, w, kRate);
    SpectrumAnalyzer spectrum;
    spectrum.Configure({.size = kFft, .window = WindowKind::Hann});
    std::vector<double> levels(bands.Bands().size());
    // Bands 2, 10 and 30 are 31.6, 199.5 and 19953 Hz. There A weighting is about −39.4, −10.9 and
    // −9.3 dB (rows −15, −7 and 13), so a weighting left out or applied twice shows clearly.
    for (size_t i : {size_t(2), size_t(10), size_t(30)}) {
        const double hz = bands.Bands()[i].midHz;
        spectrum.Process(SineFrame(0.1, hz, kRate, kFft), 0.1);
        bands.Compute(spectrum.Latest(), levels);
        EXPECT_NEAR(Db(levels[i]), -20.0 + WeightingDb(FreqWeighting::A, hz), 0.1) << hz;
    }
}

TEST(TimeWeighting, StepResponseAndDecayRateFollowTheTimeConstant) {
    // Each decay rate is 10 × log10(e) ≈ 4.343 dB divided by the time constant in seconds; 34.74
    // corresponds to 0.125 s.
    struct Case { double tau, decayDbPerS; } cases[] = {{kFastS, 34.74}, {kSlowS, 4.343}};
    const double dt = 1.0 / kRate;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tau);
        ExpAverager avg(c.tau);
        avg.Add(0.0, dt);
        const int steps = int(std::lround(c.tau / dt));
        for (int i = 0; i < steps; ++i) avg.Add(1.0, dt);
        // After one time constant of steps, a first-order average reaches 1 − 1/e ≈ 0.632.
        EXPECT_NEAR(avg.Value(), 1.0 - std::exp(-1.0), 1e-4);
        for (int i = 0; i < 20 * steps; ++i) avg.Add(1.0, dt);
        const double settled = avg.Value();
        const int second = int(kRate);
        // One second of silence after settling; the ratio in dB is the decay per second.
        for (int i = 0; i < second; ++i) avg.Add(0.0, dt);
        EXPECT_NEAR(10 * std::log10(settled / avg.Value()), c.decayDbPerS, 0.01);
    }
    // The step does not depend on how the time is divided.
    ExpAverager coarse(kFastS), fine(kFastS);
    coarse.Add(0, 0.01);
    fine.Add(0, 0.01);
    coarse.Add(1, 0.1);
    for (int i = 0; i < 100; ++i) fine.Add(1, 0.001);
    EXPECT_NEAR(coarse.Value(), fine.Value(), 1e-12);
}

TEST(TimeWeighting, PeakHoldHoldsForItsTimeThenFollowsAndHoldsForeverWithoutOne) {
    // The 1.0 peak from 0.1 s is still held at 1.05 s, 0.95 s later. At 1.1 s, a full second
    // later, it gives way to the current 0.3. The next value, 0.1, stays under the newly held 0.3.
    // With a hold time of 0 the 1.0 is never released.
    struct Step { double x, t, held, forever; } steps[] = {
        {0.5, 0.0, 0.5, 0.5}, {1.0, 0.1, 1.0, 1.0}, {0.2, 0.5, 1.0, 1.0},
        {0.3, 1.05, 1.0, 1.0}, {0.3, 1.1, 0.3, 1.0}, {0.1, 1.2, 0.3, 1.0}, {0.4, 1.3, 0.4, 1.0},
    };
    PeakHold held(1.0), forever(0);
    for (const Step& s : steps) {
        EXPECT_DOUBLE_EQ(held.Add(s.x, s.t), s.held) << s.t;
        EXPECT_DOUBLE_EQ(forever.Add(s.x, s.t), s.forever) << s.t;
    }
    // After Reset the holder is empty, and the next value is taken as is, however small.
    held.Reset();
    EXPECT_TRUE(held.Empty());
    EXPECT_DOUBLE_EQ(held.Add(0.05, 2.0), 0.05);
}

TEST(OctaveBands, ProcessAllocatesNothingAndAppliesTimeWeighting) {
    const WindowTable w = WindowTable::Make(WindowKind::Hann, 8192);
    BandAnalyzer bands;
    bands.Configure({.fraction = 1, .loHz = 30, .hiHz = 17000, .timeConstantS = kSlowS}, 8192, w, kRate);
    std::vector<double> power(8192 / 2 + 1, 0.0);
    const double hz = bands.Bands()[5].midHz;
    // A single bin near 1 kHz (171 of 8192 at 5.86 Hz) carries the window's noise bandwidth, so
    // the octave band at index 5 settles at a power of 1. The bands are 31.6, 63, 126, 251, 501
    // and 1000 Hz.
    power[size_t(std::lround(hz / (kRate / 8192)))] = 1.0 * w.noiseBandwidth;
    // A zero spectrum goes first, so the step below starts the time weighting from 0 and the
    // counted call is not the first.
    bands.Process(std::vector<double>(power.size(), 0.0), 0.1, 0.0);
    alloccount::Begin();
    bands.Process(power, 1.0, 1.0);
    const int64_t allocations = alloccount::End();
    if (alloccount::Counting()) {
        EXPECT_EQ(allocations, 0);
    }
    // One second at the slow time constant gives 1 − 1/e, and the band's peak shows the same
    // value.
    EXPECT_NEAR(bands.Levels()[5], 1.0 - std::exp(-1.0), 1e-12);
    EXPECT_NEAR(bands.Peaks()[5], 1.0 - std::exp(-1.0), 1e-12);
}
