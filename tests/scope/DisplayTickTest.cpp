#include <gtest/gtest.h>

#include "support/TestScope.h"

namespace {
// A running display on a 8-bit mono block that carries a ramp.
struct RunningScope : TestScope {
    RunningScope() {
        m_model.m_firstTickDone = 1;
        m_model.m_running = 1;
        m_model.m_drawEnabled = 1;
        for (int i = 0; i < 4096; ++i) Engine().Sink().m_rawBlock[i] = static_cast<uint8_t>((i % 100) * 2 + 29);  // -99, -97, ... 99
    }
};
}  // namespace

TEST(DisplayTick, FirstTickAfterAPaintRedrawsBothPanesAndRestoresTheSweep) {
    TestScope s;  // idle: not running
    s.m_model.m_left[0] = 42;
    s.OnDisplayTick();
    EXPECT_EQ(s.paneOpens, (std::vector<int>{ctl::TimePane, ctl::FreqPane}));
    EXPECT_EQ(s.timerArms, std::vector<int>{200});
    EXPECT_EQ(s.m_model.m_firstTickDone, 1);
    EXPECT_EQ(s.m_model.m_left[0], 42);  // no conversion while not running
    s.OnDisplayTick();           // later idle ticks do nothing
    EXPECT_EQ(s.paneOpens.size(), 2u);
}

TEST(DisplayTick, PausedDisplayIsRedrawnFromStoredDataAfterAPaint) {
    RunningScope s;
    s.m_model.m_running = 0;
    s.m_model.m_firstTickDone = 0;  // what a paint does
    s.OnDisplayTick();
    ASSERT_NE(s.Drawing(ctl::TimePane), nullptr);
    EXPECT_FALSE(s.Drawing(ctl::TimePane)->lines.empty());
    EXPECT_EQ(s.m_model.m_left[1], 0.0);  // stored arrays untouched
}

TEST(DisplayTick, RunningTickConvertsDrawsAndComputesTheSpectrum) {
    RunningScope s;
    s.OnDisplayTick();
    EXPECT_EQ(s.m_model.m_left[1], 31 - 128);
    EXPECT_EQ(s.paneOpens, (std::vector<int>{ctl::TimePane, ctl::FreqPane}));
    EXPECT_NE(s.m_model.m_spectrum[0], 0.0);  // the ramp has a mean
    EXPECT_FALSE(s.Drawing(ctl::FreqPane)->lines.empty());
}

TEST(DisplayTick, NoTriggerFoundClearsBothArraysAndWaits) {
    RunningScope s;
    std::fill(s.Engine().Sink().m_rawBlock, s.Engine().Sink().m_rawBlock + 4096, 100);  // flat below level 0
    s.m_model.m_time.m_triggerEnabled = 1;
    s.m_model.m_triggerLevel = 0;
    s.OnDisplayTick();
    EXPECT_EQ(s.m_model.m_time.m_triggerFound, 0);
    for (int i = 0; i < ScopeState::kSampleCount; ++i) {
        ASSERT_EQ(s.m_model.m_left[i], 0.0);
        ASSERT_EQ(s.m_model.m_right[i], 0.0);
    }
    const auto* waiting = s.Drawing(ctl::TimePane)->FindText(QStringLiteral("Waiting for trigger..."));
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->color, (Rgb{255, 0, 0}));
    EXPECT_EQ(s.m_model.m_running, 1);  // no single sweep: keeps running
}

TEST(DisplayTick, FinishedSingleSweepStopsTheDisplay) {
    RunningScope s;
    s.m_model.m_time.m_triggerEnabled = 1;
    s.m_model.m_singleSweep = 1;
    s.m_model.m_triggerLevel = 0;  // the ramp crosses 0 upward between -1 and 1
    s.OnDisplayTick();
    EXPECT_EQ(s.m_model.m_time.m_triggerFound, 1);
    EXPECT_EQ(s.m_model.m_running, 0);
}

TEST(DisplayTick, RchOf8BitMonoShowsTheConstant128) {
    RunningScope s;
    s.m_model.m_signal.m_channel = 1;
    s.OnDisplayTick();
    EXPECT_EQ(s.m_model.m_right[0], 128.0);
    EXPECT_NEAR(s.m_model.m_spectrum[0], 256.0, 1e-9);  // DC bin of a constant 128: 2 x 128
}

// The trigger is searched in the block as converted, before AC coupling takes
// its mean away: a block swinging between 40 and 60 never crosses level 0,
// although its centred copy (-10, +10, ...) would at every other sample.
TEST(DisplayTick, TriggerIsSearchedBeforeAcCoupling) {
    RunningScope s;
    for (int i = 0; i < 4096; ++i) s.Engine().Sink().m_rawBlock[i] = static_cast<uint8_t>(128 + (i % 2 ? 60 : 40));
    s.m_model.m_acCoupling = 1;
    s.m_model.m_triggerLevel = 0;
    s.m_model.m_time.m_triggerEnabled = 1;
    s.OnDisplayTick();
    EXPECT_EQ(s.m_model.m_time.m_triggerFound, 0);
    EXPECT_NE(s.Drawing(ctl::TimePane)->FindText(QStringLiteral("Waiting for trigger...")), nullptr);
    EXPECT_EQ(s.m_model.m_dcMean, 0.0);  // the cleared arrays are what gets coupled
    EXPECT_EQ(s.m_model.m_left[1], 0.0);

    // The same block with the trigger off: coupled after conversion, so the
    // mean taken is the block's own.
    s.m_model.m_time.m_triggerEnabled = 0;
    s.m_model.m_time.m_triggerFound = 1;
    s.OnDisplayTick();
    EXPECT_EQ(s.m_model.m_dcMean, 50.0);
    EXPECT_EQ(s.m_model.ShownSamples()[0], -10.0);
    EXPECT_EQ(s.m_model.ShownSamples()[1], 10.0);
}

// Single sweep freezes the display only after a tick that found a crossing.
TEST(DisplayTick, SingleSweepStopsOnlyOnATriggeredTick) {
    struct Case {
        bool triggerEnabled;
        bool crossing;  // the block crosses the level upward
        int runningAfter;
    };
    const Case cases[] = {
        {true, true, 0},
        {true, false, 1},   // waiting: keeps running until a crossing comes
        {false, true, 1},   // trigger off: single sweep has nothing to stop on
        {false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "trigger " << c.triggerEnabled << ", crossing " << c.crossing);
        RunningScope s;
        if (!c.crossing) std::fill(s.Engine().Sink().m_rawBlock, s.Engine().Sink().m_rawBlock + 4096, 100);  // flat below level 0
        s.m_model.m_singleSweep = 1;
        s.m_model.m_time.m_triggerEnabled = c.triggerEnabled;
        s.m_model.m_triggerLevel = 0;
        s.OnDisplayTick();
        EXPECT_EQ(s.m_model.m_running, c.runningAfter);
    }
}
