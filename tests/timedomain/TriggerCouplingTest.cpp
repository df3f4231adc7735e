#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>

#include "support/TestScope.h"
#include "timedomain/SignalAnalysis.h"

namespace {

// ---- Trigger search ---------------------------------------------------------

struct TriggerCase {
    const char* name;
    int level;
    std::function<void(double*)> fill;  // writes 3600 values
    int found;
    int index;  // expected m_triggerIndex afterwards (preset to 1234)
};

void Flat(double* a, double v) { std::fill(a, a + ScopeState::kSampleCount, v); }

class TriggerSearch : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(TriggerSearch, FindsTheFirstStrictRisingCrossing) {
    const TriggerCase& c = GetParam();
    double a[ScopeState::kSampleCount];
    c.fill(a);
    const std::optional<int> crossing = timedomain::FindTrigger(a, c.level);
    EXPECT_EQ(crossing.has_value(), c.found);
    EXPECT_EQ(crossing.value_or(1234), c.index);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TriggerSearch,
    ::testing::Values(
        TriggerCase{"RisingThroughLevel", 20,
                    [](double* a) { Flat(a, 0); a[700] = 19; a[701] = 21; }, 1, 700},
        TriggerCase{"SampleExactlyAtLevelIsNoCrossing", 20,
                    [](double* a) {
                        Flat(a, 0);
                        a[100] = 19; a[101] = 20; a[102] = 21; a[103] = 0;
                    },
                    0, 1234},
        TriggerCase{"FallingCrossingIgnored", 0,
                    [](double* a) { std::fill(a, a + 500, 5.0); std::fill(a + 500, a + 3600, -5.0); },
                    0, 1234},
        TriggerCase{"CrossingAt2999Found", -60,
                    [](double* a) { Flat(a, -61); std::fill(a + 3000, a + 3600, -59.0); }, 1, 2999},
        TriggerCase{"CrossingAt3000NotFound", -60,
                    [](double* a) { Flat(a, -61); std::fill(a + 3001, a + 3600, -59.0); }, 0, 1234},
        TriggerCase{"FirstOfSeveralCrossings", 0,
                    [](double* a) {
                        for (int i = 0; i < 3600; ++i) a[i] = (i / 50) % 2 ? 10 : -10;
                    },
                    1, 49},
        TriggerCase{"LevelComparedAsDouble", 0,
                    [](double* a) { Flat(a, 0); a[5] = -0.5; a[6] = 0.5; }, 1, 5},
        TriggerCase{"NothingFoundInSilence", 0, [](double* a) { Flat(a, 0); }, 0, 1234}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TriggerSearchArray, SearchesOnlyTheArrayItIsGivenWhicheverChannelIsShown) {
    auto s = std::make_unique<TestScope>();
    s->m_channel = 1;
    s->m_right[10] = -1;
    s->m_right[11] = 1;  // a crossing only in the shown right channel
    EXPECT_EQ(timedomain::FindTrigger(s->m_left, 0).has_value(), false);
    EXPECT_EQ(timedomain::FindTrigger(s->m_right, 0).value_or(0), 10);
}

// The search reads a[0] .. a[3000] and no further, also in a shorter span.
TEST(TriggerSearchArray, StaysInsideTheSpanItIsGiven) {
    double a[5] = {-1, -1, -1, -1, 1};
    EXPECT_EQ(timedomain::FindTrigger(std::span(a, 4), 0), std::nullopt);
    EXPECT_EQ(timedomain::FindTrigger(a, 0), 3);
    EXPECT_EQ(timedomain::FindTrigger(std::span<const double>(), 0), std::nullopt);
}

// ---- Coupling ---------------------------------------------------------------

TEST(CoupleAc, CentresTheLeadingValuesOfACopyAndLeavesTheInputAlone) {
    const double in[6] = {1, 2, 3, 6, 100, -100};
    double out[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(timedomain::CoupleAc(in, out, 4), 3.0);
    EXPECT_EQ(std::vector<double>(out, out + 6), (std::vector<double>{-2, -1, 0, 3, 100, -100}));
    EXPECT_EQ(std::vector<double>(in, in + 6), (std::vector<double>{1, 2, 3, 6, 100, -100}));
}

TEST(CoupleAc, SumsInExtendedPrecision) {
    // A double running sum drops the 1 added to 1e17 and ends at 1 (mean
    // 0.25); the extended sum keeps both ones.
    const double in[4] = {1e17, 1, -1e17, 1};
    double out[4];
    EXPECT_EQ(timedomain::CoupleAc(in, out, 4), 0.5);
}

TEST(CoupleAc, CountFollowsTheSampleWidth) {
    EXPECT_EQ(timedomain::CoupledCount(false, 3600), 3600);
    EXPECT_EQ(timedomain::CoupledCount(true, 3600), 1800);
    EXPECT_EQ(timedomain::CoupledCount(false, 100), 100);  // never past the array
}

class Coupling : public ::testing::Test {
protected:
    std::unique_ptr<TestScope> s = std::make_unique<TestScope>();
    double original[ScopeState::kSampleCount];

    // A signal with a clear DC offset; the second half has a different level
    // so the 16-bit case (first 1800 only) has a different mean.
    void FillLeft(double offset) {
        for (int i = 0; i < ScopeState::kSampleCount; ++i)
            s->m_left[i] = offset + (i % 7) - 3 + (i >= 1800 ? 40 : 0);
        std::copy(s->m_left, s->m_left + ScopeState::kSampleCount, original);
    }
    static double Mean(const double* a, int n) { return std::accumulate(a, a + n, 0.0) / n; }
    void ExpectLeftIsOriginal(double tolerance = 1e-9) {
        for (int i = 0; i < ScopeState::kSampleCount; ++i)
            ASSERT_NEAR(s->ShownSamples()[i], original[i], tolerance) << "index " << i;
    }
};

TEST_F(Coupling, AcOn8BitSamplesCentresAllValuesAndKeepsTheMean) {
    FillLeft(30);
    const double mean = Mean(original, 3600);
    s->m_acCoupling = 1;
    s->ApplyCoupling();
    EXPECT_DOUBLE_EQ(s->m_dcMean, mean);
    EXPECT_NEAR(Mean(s->ShownSamples(), 3600), 0.0, 1e-12);
    for (int i = 0; i < 3600; ++i) ASSERT_DOUBLE_EQ(s->ShownSamples()[i], original[i] - mean);
}

TEST_F(Coupling, AcOn16BitSamplesCentresOnlyTheFirst1800) {
    FillLeft(-12000);
    s->m_sixteenBit = 1;
    const double mean = Mean(original, 1800);
    s->m_acCoupling = 1;
    s->ApplyCoupling();
    EXPECT_DOUBLE_EQ(s->m_dcMean, mean);
    for (int i = 0; i < 1800; ++i) ASSERT_DOUBLE_EQ(s->ShownSamples()[i], original[i] - mean);
    for (int i = 1800; i < 3600; ++i) ASSERT_EQ(s->ShownSamples()[i], original[i]) << "index " << i;
}

TEST_F(Coupling, AcOnAFreshBlockTakesThatBlocksMean) {
    // The tick converts a new block and couples it: the mean stored is the new
    // block's, not added to the previous one.
    s->m_acCoupling = 1;
    FillLeft(30);
    s->ApplyCoupling();
    FillLeft(-20);
    s->ApplyCoupling();
    EXPECT_DOUBLE_EQ(s->m_dcMean, Mean(original, 3600));
}

TEST_F(Coupling, DcLeavesAnArrayThatNeverLostItsMeanAlone) {
    FillLeft(30);
    s->m_dcMean = 17.5;  // left over from some earlier AC pass on other data
    s->ApplyCoupling();
    ExpectLeftIsOriginal(0.0);
}

// A frozen display (no new blocks): the time pane is redrawn many times from
// the same stored array, as cursor moves and coupling switches do.
TEST_F(Coupling, FrozenDisplayGetsItsMeanBackExactlyOnceWhenSwitchedToDc) {
    FillLeft(30);
    s->m_acCoupling = 1;
    s->ApplyCoupling();  // the last tick before the display stopped
    const double mean = s->m_dcMean;
    for (int i = 0; i < 3; ++i) s->RedrawTimePane();  // e.g. cursor moves in AC
    EXPECT_NEAR(s->m_dcMean, mean, 1e-9);
    EXPECT_NEAR(Mean(s->ShownSamples(), 3600), 0.0, 1e-9);

    s->OnDcCoupling();
    ExpectLeftIsOriginal();
    for (int i = 0; i < 3; ++i) s->RedrawTimePane();  // further DC redraws
    ExpectLeftIsOriginal();

    s->OnAcCoupling();  // AC removes it anew ...
    EXPECT_NEAR(Mean(s->ShownSamples(), 3600), 0.0, 1e-9);
    s->OnDcCoupling();  // ... and DC gives it back once more
    s->RedrawTimePane();
    ExpectLeftIsOriginal();
}

TEST_F(Coupling, FrozenDcTraceDoesNotCreep) {
    FillLeft(30);
    s->m_timeYRangeValue = 400;  // the trace and a few means' worth of creep fit in the pane
    s->m_acCoupling = 1;
    s->ApplyCoupling();
    s->OnDcCoupling();
    s->RedrawTimePane();
    const auto first = s->Drawing(ctl::TimePane)->LinesWithPen({PenStyle::Solid, 1, {255, 0, 0}});
    for (int i = 0; i < 5; ++i) s->RedrawTimePane();
    const auto later = s->Drawing(ctl::TimePane)->LinesWithPen({PenStyle::Solid, 1, {255, 0, 0}});
    ASSERT_EQ(first.size(), later.size());
    for (size_t k = 0; k < first.size(); ++k) {
        ASSERT_EQ(first[k].y1, later[k].y1) << "segment " << k;
        ASSERT_EQ(first[k].y2, later[k].y2) << "segment " << k;
    }
}

TEST_F(Coupling, ChannelSwitchesOnAFrozenAcDisplayKeepBothMeans) {
    FillLeft(30);
    double right[3600];
    for (int i = 0; i < 3600; ++i) s->m_right[i] = right[i] = -50 + (i % 3);
    s->m_acCoupling = 1;
    s->ApplyCoupling();
    s->OnRch();
    s->OnLch();
    s->OnRch();
    s->OnDcCoupling();  // right shown: gets its own mean back
    for (int i = 0; i < 3600; ++i) ASSERT_NEAR(s->ShownSamples()[i], right[i], 1e-9) << "index " << i;
    s->OnLch();  // DC: left was given its mean back when right took over
    ExpectLeftIsOriginal();
}

TEST_F(Coupling, DcRestoresOverTheValuesThatWereCentredEvenAfterAWidthChange) {
    FillLeft(-12000);
    s->m_sixteenBit = 1;
    s->m_acCoupling = 1;
    s->ApplyCoupling();  // first 1800 centred
    s->m_sixteenBit = 0;          // format changed while frozen
    s->OnDcCoupling();
    ExpectLeftIsOriginal();
}

}  // namespace
