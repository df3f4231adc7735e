#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>

#include "support/TestScope.h"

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
    auto s = std::make_unique<TestScope>();
    s->m_triggerIndex = 1234;
    c.fill(s->m_left);
    EXPECT_EQ(s->FindTrigger(s->m_left, c.level), c.found);
    EXPECT_EQ(s->m_triggerIndex, c.index);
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
    EXPECT_EQ(s->FindTrigger(s->m_left, 0), 0);
    EXPECT_EQ(s->m_triggerIndex, 0);
    EXPECT_EQ(s->FindTrigger(s->m_right, 0), 1);
    EXPECT_EQ(s->m_triggerIndex, 10);
}

// ---- Coupling ---------------------------------------------------------------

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
            ASSERT_NEAR(s->m_left[i], original[i], tolerance) << "index " << i;
    }
};

TEST_F(Coupling, AcOn8BitSamplesCentresAllValuesAndKeepsTheMean) {
    FillLeft(30);
    const double mean = Mean(original, 3600);
    s->m_acCoupling = 1;
    s->ApplyCoupling(s->m_left);
    EXPECT_DOUBLE_EQ(s->m_dcMean, mean);
    EXPECT_NEAR(Mean(s->m_left, 3600), 0.0, 1e-12);
    for (int i = 0; i < 3600; ++i) ASSERT_DOUBLE_EQ(s->m_left[i], original[i] - mean);
}

TEST_F(Coupling, AcOn16BitSamplesCentresOnlyTheFirst1800) {
    FillLeft(-12000);
    s->m_sixteenBit = 1;
    const double mean = Mean(original, 1800);
    s->m_acCoupling = 1;
    s->ApplyCoupling(s->m_left);
    EXPECT_DOUBLE_EQ(s->m_dcMean, mean);
    for (int i = 0; i < 1800; ++i) ASSERT_DOUBLE_EQ(s->m_left[i], original[i] - mean);
    for (int i = 1800; i < 3600; ++i) ASSERT_EQ(s->m_left[i], original[i]) << "index " << i;
}

TEST_F(Coupling, AcOnAFreshBlockTakesThatBlocksMean) {
    // The tick converts a new block and couples it: the mean stored is the new
    // block's, not added to the previous one.
    s->m_acCoupling = 1;
    FillLeft(30);
    s->ApplyCoupling(s->m_left);
    FillLeft(-20);
    s->ApplyCoupling(s->m_left);
    EXPECT_DOUBLE_EQ(s->m_dcMean, Mean(original, 3600));
}

TEST_F(Coupling, DcLeavesAnArrayThatNeverLostItsMeanAlone) {
    FillLeft(30);
    s->m_dcMean = 17.5;  // left over from some earlier AC pass on other data
    s->ApplyCoupling(s->m_left);
    ExpectLeftIsOriginal(0.0);
}

// A frozen display (no new blocks): the time pane is redrawn many times from
// the same stored array, as cursor moves and coupling switches do.
TEST_F(Coupling, FrozenDisplayGetsItsMeanBackExactlyOnceWhenSwitchedToDc) {
    FillLeft(30);
    s->m_acCoupling = 1;
    s->ApplyCoupling(s->m_left);  // the last tick before the display stopped
    const double mean = s->m_dcMean;
    for (int i = 0; i < 3; ++i) s->RedrawTimePane();  // e.g. cursor moves in AC
    EXPECT_NEAR(s->m_dcMean, mean, 1e-9);
    EXPECT_NEAR(Mean(s->m_left, 3600), 0.0, 1e-9);

    s->OnDcCoupling();
    ExpectLeftIsOriginal();
    for (int i = 0; i < 3; ++i) s->RedrawTimePane();  // further DC redraws
    ExpectLeftIsOriginal();

    s->OnAcCoupling();  // AC removes it anew ...
    EXPECT_NEAR(Mean(s->m_left, 3600), 0.0, 1e-9);
    s->OnDcCoupling();  // ... and DC gives it back once more
    s->RedrawTimePane();
    ExpectLeftIsOriginal();
}

TEST_F(Coupling, FrozenDcTraceDoesNotCreep) {
    FillLeft(30);
    s->m_timeYRangeValue = 400;  // the trace and a few means' worth of creep fit in the pane
    s->m_acCoupling = 1;
    s->ApplyCoupling(s->m_left);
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
    s->ApplyCoupling(s->m_left);
    s->OnRch();
    s->OnLch();
    s->OnRch();
    s->OnDcCoupling();  // right shown: gets its own mean back
    for (int i = 0; i < 3600; ++i) ASSERT_NEAR(s->m_right[i], right[i], 1e-9) << "index " << i;
    s->OnLch();  // DC: left was given its mean back when right took over
    ExpectLeftIsOriginal();
}

TEST_F(Coupling, DcRestoresOverTheValuesThatWereCentredEvenAfterAWidthChange) {
    FillLeft(-12000);
    s->m_sixteenBit = 1;
    s->m_acCoupling = 1;
    s->ApplyCoupling(s->m_left);  // first 1800 centred
    s->m_sixteenBit = 0;          // format changed while frozen
    s->OnDcCoupling();
    ExpectLeftIsOriginal();
}

}  // namespace
