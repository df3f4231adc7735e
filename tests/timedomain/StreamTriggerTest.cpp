#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/SynthSignals.h"
#include "timedomain/SampleHistory.h"
#include "timedomain/StreamTrigger.h"

using namespace timedomain;

namespace {

constexpr double kRate = 44100;

// A stream fed block by block, as the engine moves it, with a trigger
// updated after each block as the display would.
struct TriggerStream : ::testing::Test {
    SampleHistory history{1 << 16};
    StreamTrigger trigger;
    uint64_t fed = 0;
    synth::Fn signal = [](int c, uint64_t i) { return c ? 0.0 : synth::Sine(0.5, 1000, kRate, i); };

    TriggerSettings Settings(TriggerMode mode, double level, TriggerEdge edge = TriggerEdge::Rising) {
        TriggerSettings s;
        s.mode = mode;
        s.level = level;
        s.edge = edge;
        s.traceFrames = 1000;
        s.preTrigger = 0.25;
        s.autoTimeoutFrames = 2205;
        return s;
    }
    TriggerResult Feed(size_t frames = 2205) {
        const auto block = synth::Pcm(signal, fed, frames, 2, 16);
        history.Push(block.data(), block.size(), uint32_t(kRate), 2, 16);
        fed += frames;
        return trigger.Update(history);
    }
    // The source signal just before and at the trigger point of `r`.
    std::pair<double, double> AroundTrigger(const TriggerResult& r) {
        const double t = double(r.start) + r.triggerOffset;
        return {history.At(0, uint64_t(std::floor(t))), history.At(0, uint64_t(std::floor(t)) + 1)};
    }
};

TEST_F(TriggerStream, AutoShowsATraceEvenWithTheLevelAboveTheSignal) {
    trigger.SetSettings(Settings(TriggerMode::Auto, 0.8));
    TriggerResult r;
    for (int i = 0; i < 4; ++i) r = Feed();
    EXPECT_EQ(r.state, RunState::Auto);
    ASSERT_TRUE(r.hasTrace);
    EXPECT_TRUE(r.newTrace);
    EXPECT_EQ(r.start, fed - 1000) << "free-running: the newest frames";

    // Level brought into the signal: triggered traces from then on.
    auto s = Settings(TriggerMode::Auto, 0.1);
    trigger.SetSettings(s);
    r = Feed();
    EXPECT_EQ(r.state, RunState::Running);
    const auto [before, at] = AroundTrigger(r);
    EXPECT_LT(before, 0.1);
    EXPECT_GE(at, 0.1);
}

TEST_F(TriggerStream, NormalWaitsAndKeepsTheLastTrace) {
    trigger.SetSettings(Settings(TriggerMode::Normal, 0.8));
    for (int i = 0; i < 4; ++i) {
        const TriggerResult r = Feed();
        EXPECT_EQ(r.state, RunState::Waiting);
        EXPECT_FALSE(r.hasTrace) << "normal mode shows nothing before a trigger";
    }
    trigger.SetSettings(Settings(TriggerMode::Normal, 0.2));
    TriggerResult r = Feed();
    ASSERT_EQ(r.state, RunState::Running);
    ASSERT_TRUE(r.hasTrace);
    // The newest trigger whose trace is complete: within the last period
    // (44.1 frames) before the post-trigger part.
    const double t = double(r.start) + r.triggerOffset;
    EXPECT_GT(t, double(fed) - 750 - 45);
    EXPECT_NEAR(r.triggerOffset, 250.0, 1.0) << "a quarter of the trace before the trigger";

    // The signal stops: once the last crossings (whose post-trigger part
    // was still arriving) are shown, the trace stays and the state says it
    // waits.
    signal = [](int, uint64_t) { return 0.0; };
    r = Feed();
    const uint64_t kept = r.start;
    for (int i = 0; i < 3; ++i) {
        r = Feed();
        EXPECT_EQ(r.state, RunState::Waiting);
        EXPECT_TRUE(r.hasTrace);
        EXPECT_FALSE(r.newTrace);
        EXPECT_EQ(r.start, kept);
    }
}

TEST_F(TriggerStream, SingleFreezesOnTheFirstTriggerUntilArmedAgain) {
    // A burst that starts after the arm: the first rising crossing of 0.2
    // is the burst's first.
    signal = [](int, uint64_t i) { return i < 3000 ? 0.0 : synth::Sine(0.5, 1000, kRate, i - 3000); };
    trigger.SetSettings(Settings(TriggerMode::Single, 0.2));
    TriggerResult r = Feed(1500);
    EXPECT_EQ(r.state, RunState::Waiting);
    r = Feed(1500);
    EXPECT_EQ(r.state, RunState::Waiting);
    r = Feed(2000);
    ASSERT_EQ(r.state, RunState::Stopped);
    ASSERT_TRUE(r.newTrace);
    // sin reaches 0.2/0.5 at asin(0.4) / (2 pi) of the first period.
    const double expected = 3000 + std::asin(0.4) / (2 * std::numbers::pi) * kRate / 1000;
    EXPECT_NEAR(double(r.start) + r.triggerOffset, expected, 0.05);
    const uint64_t frozen = r.start;
    for (int i = 0; i < 3; ++i) {
        r = Feed();
        EXPECT_EQ(r.state, RunState::Stopped);
        EXPECT_FALSE(r.newTrace);
        EXPECT_EQ(r.start, frozen);
    }
    trigger.Arm();
    r = Feed();
    EXPECT_EQ(r.state, RunState::Stopped);
    EXPECT_GT(r.start, frozen) << "armed again: a later trigger";
}

TEST_F(TriggerStream, EdgeDecidesTheDirectionOfTheCrossing) {
    for (TriggerEdge edge : {TriggerEdge::Rising, TriggerEdge::Falling}) {
        for (double level : {-0.3, 0.0, 0.4}) {
            SCOPED_TRACE(testing::Message() << (edge == TriggerEdge::Rising ? "rising" : "falling") << " at " << level);
            trigger = StreamTrigger();
            trigger.SetSettings(Settings(TriggerMode::Normal, level, edge));
            Feed();
            const TriggerResult r = Feed();
            ASSERT_EQ(r.state, RunState::Running);
            const auto [before, at] = AroundTrigger(r);
            if (edge == TriggerEdge::Rising) {
                EXPECT_LT(before, level);
                EXPECT_GE(at, level);
            } else {
                EXPECT_GT(before, level);
                EXPECT_LE(at, level);
            }
        }
    }
}

TEST_F(TriggerStream, SourceChannelAndPreTriggerPosition) {
    // The right channel carries the signal; the left is silent.
    signal = [](int c, uint64_t i) { return c ? synth::Sine(0.5, 500, kRate, i) : 0.0; };
    for (double pre : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(testing::Message() << "pre-trigger " << pre);
        trigger = StreamTrigger();
        auto s = Settings(TriggerMode::Normal, 0.0);
        s.source = 1;
        s.preTrigger = pre;
        trigger.SetSettings(s);
        Feed();
        const TriggerResult r = Feed();
        ASSERT_EQ(r.state, RunState::Running);
        EXPECT_NEAR(r.triggerOffset, pre * 1000, 1.0);
        EXPECT_LE(r.start + 1000, history.Total()) << "the whole trace is held";
        const double t = double(r.start) + r.triggerOffset;
        EXPECT_LT(history.At(1, uint64_t(t)), 0.0 + 1e-4);
        EXPECT_GE(history.At(1, uint64_t(t) + 1), 0.0);
    }
}

}  // namespace
