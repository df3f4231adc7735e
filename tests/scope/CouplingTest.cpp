// The scope's AC/DC coupling of the shown array, and the trigger search on
// the scope's arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>

#include "support/TestScope.h"
#include "timedomain/SignalAnalysis.h"

namespace {

TEST(TriggerSearchArray, SearchesOnlyTheArrayItIsGivenWhicheverChannelIsShown) {
    auto s = std::make_unique<TestScope>();
    s->m_model.m_signal.m_channel = 1;
    s->m_model.m_right[10] = -1;
    s->m_model.m_right[11] = 1;  // a crossing only in the shown right channel
    EXPECT_EQ(timedomain::FindTrigger(s->m_model.m_left, 0).has_value(), false);
    EXPECT_EQ(timedomain::FindTrigger(s->m_model.m_right, 0).value_or(0), 10);
}

class Coupling : public ::testing::Test {
protected:
    std::unique_ptr<TestScope> s = std::make_unique<TestScope>();
    double original[ScopeState::kSampleCount];

    // A signal with a clear DC offset; the second half has a different level
    // so the 16-bit case (first 1800 only) has a different mean.
    void FillLeft(double offset) {
        for (int i = 0; i < ScopeState::kSampleCount; ++i)
            s->m_model.m_left[i] = offset + (i % 7) - 3 + (i >= 1800 ? 40 : 0);
        std::copy(s->m_model.m_left, s->m_model.m_left + ScopeState::kSampleCount, original);
    }
    static double Mean(const double* a, int n) { return std::accumulate(a, a + n, 0.0) / n; }
    void ExpectLeftIsOriginal(double tolerance = 1e-9) {
        for (int i = 0; i < ScopeState::kSampleCount; ++i)
            ASSERT_NEAR(s->m_model.ShownSamples()[i], original[i], tolerance) << "index " << i;
    }
};

TEST_F(Coupling, AcOn8BitSamplesCentresAllValuesAndKeepsTheMean) {
    FillLeft(30);
    const double mean = Mean(original, 3600);
    s->m_model.m_acCoupling = 1;
    s->m_model.ApplyCoupling();
    EXPECT_DOUBLE_EQ(s->m_model.m_dcMean, mean);
    EXPECT_NEAR(Mean(s->m_model.ShownSamples(), 3600), 0.0, 1e-12);
    for (int i = 0; i < 3600; ++i) ASSERT_DOUBLE_EQ(s->m_model.ShownSamples()[i], original[i] - mean);
}

TEST_F(Coupling, AcOn16BitSamplesCentresOnlyTheFirst1800) {
    FillLeft(-12000);
    s->m_model.m_signal.m_sixteenBit = 1;
    const double mean = Mean(original, 1800);
    s->m_model.m_acCoupling = 1;
    s->m_model.ApplyCoupling();
    EXPECT_DOUBLE_EQ(s->m_model.m_dcMean, mean);
    for (int i = 0; i < 1800; ++i) ASSERT_DOUBLE_EQ(s->m_model.ShownSamples()[i], original[i] - mean);
    for (int i = 1800; i < 3600; ++i) ASSERT_EQ(s->m_model.ShownSamples()[i], original[i]) << "index " << i;
}

TEST_F(Coupling, AcOnAFreshBlockTakesThatBlocksMean) {
    // The tick converts a new block and couples it: the mean stored is the new
    // block's, not added to the previous one.
    s->m_model.m_acCoupling = 1;
    FillLeft(30);
    s->m_model.ApplyCoupling();
    FillLeft(-20);
    s->m_model.ApplyCoupling();
    EXPECT_DOUBLE_EQ(s->m_model.m_dcMean, Mean(original, 3600));
}

TEST_F(Coupling, DcLeavesAnArrayThatNeverLostItsMeanAlone) {
    FillLeft(30);
    s->m_model.m_dcMean = 17.5;  // left over from some earlier AC pass on other data
    s->m_model.ApplyCoupling();
    ExpectLeftIsOriginal(0.0);
}

// A frozen display (no new blocks): the time pane is redrawn many times from
// the same stored array, as cursor moves and coupling switches do.
TEST_F(Coupling, FrozenDisplayGetsItsMeanBackExactlyOnceWhenSwitchedToDc) {
    FillLeft(30);
    s->m_model.m_acCoupling = 1;
    s->m_model.ApplyCoupling();  // the last tick before the display stopped
    const double mean = s->m_model.m_dcMean;
    for (int i = 0; i < 3; ++i) s->RedrawTimePane();  // e.g. cursor moves in AC
    EXPECT_NEAR(s->m_model.m_dcMean, mean, 1e-9);
    EXPECT_NEAR(Mean(s->m_model.ShownSamples(), 3600), 0.0, 1e-9);

    s->OnDcCoupling();
    ExpectLeftIsOriginal();
    for (int i = 0; i < 3; ++i) s->RedrawTimePane();  // further DC redraws
    ExpectLeftIsOriginal();

    s->OnAcCoupling();  // AC removes it anew ...
    EXPECT_NEAR(Mean(s->m_model.ShownSamples(), 3600), 0.0, 1e-9);
    s->OnDcCoupling();  // ... and DC gives it back once more
    s->RedrawTimePane();
    ExpectLeftIsOriginal();
}

TEST_F(Coupling, FrozenDcTraceDoesNotCreep) {
    FillLeft(30);
    s->m_model.m_time.m_timeYRangeValue = 400;  // the trace and a few means' worth of creep fit in the pane
    s->m_model.m_acCoupling = 1;
    s->m_model.ApplyCoupling();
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
    for (int i = 0; i < 3600; ++i) s->m_model.m_right[i] = right[i] = -50 + (i % 3);
    s->m_model.m_acCoupling = 1;
    s->m_model.ApplyCoupling();
    s->OnRch();
    s->OnLch();
    s->OnRch();
    s->OnDcCoupling();  // right shown: gets its own mean back
    for (int i = 0; i < 3600; ++i) ASSERT_NEAR(s->m_model.ShownSamples()[i], right[i], 1e-9) << "index " << i;
    s->OnLch();  // DC: left was given its mean back when right took over
    ExpectLeftIsOriginal();
}

TEST_F(Coupling, DcRestoresOverTheValuesThatWereCentredEvenAfterAWidthChange) {
    FillLeft(-12000);
    s->m_model.m_signal.m_sixteenBit = 1;
    s->m_model.m_acCoupling = 1;
    s->m_model.ApplyCoupling();  // first 1800 centred
    s->m_model.m_signal.m_sixteenBit = 0;          // format changed while frozen
    s->OnDcCoupling();
    ExpectLeftIsOriginal();
}

}  // namespace
