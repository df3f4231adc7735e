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

// Normal mode on a steady signal: however the stream is split into blocks
// and however often the display asks between them, the state stays Running
// once triggered (the triggers keep coming within a sweep), and goes to
// Waiting only after the signal stops for longer than that.
TEST_F(TriggerStream, NormalStaysRunningWhileTriggersKeepComing) {
    signal = [](int c, uint64_t i) { return c ? 0.0 : synth::Sine(0.18, 1000, kRate, i); };
    struct Case {
        size_t blockFrames;
        int updatesPerBlock;  // the display's updates between two blocks
        uint64_t traceFrames;
    };
    for (const Case c : {Case{5512, 3, 441}, Case{5512, 8, 4}, Case{2205, 2, 4410}, Case{64, 1, 441},
                         Case{1024, 1, 44100}}) {
        SCOPED_TRACE(testing::Message() << c.blockFrames << "-frame blocks, " << c.updatesPerBlock
                                        << " updates each, trace of " << c.traceFrames);
        history.Reset(uint32_t(kRate), 2, 16);
        fed = 0;
        trigger = StreamTrigger();
        auto s = Settings(TriggerMode::Normal, 0.0);
        s.traceFrames = c.traceFrames;
        s.autoTimeoutFrames = 4410;
        trigger.SetSettings(s);
        bool triggered = false;
        int running = 0;
        while (fed < uint64_t(kRate) * 3 / 2) {
            TriggerResult r = Feed(c.blockFrames);
            for (int u = 0;; r = trigger.Update(history)) {
                triggered = triggered || r.state == RunState::Running;
                if (triggered) {
                    ASSERT_EQ(r.state, RunState::Running) << "at frame " << fed << ", update " << u;
                    ASSERT_TRUE(r.hasTrace);
                    ++running;
                }
                if (++u == c.updatesPerBlock) break;
            }
        }
        EXPECT_GT(running, 0);
        // The signal stops: Waiting once the stream went a sweep (here the
        // longer of it and the timeout) without a trigger, the trace kept.
        signal = [](int, uint64_t) { return 0.0; };
        const uint64_t stopped = fed;
        TriggerResult r;
        while (fed < stopped + std::max<uint64_t>(c.traceFrames, 4410) * 2 + c.blockFrames * 2 + 2) r = Feed(c.blockFrames);
        EXPECT_EQ(r.state, RunState::Waiting);
        EXPECT_TRUE(r.hasTrace);
        signal = [](int c, uint64_t i) { return c ? 0.0 : synth::Sine(0.18, 1000, kRate, i); };
    }
}

// Auto mode with a signal whose period is a little under the auto timeout:
// every update shows a triggered trace (the last one until the next comes),
// never a free-running one, whatever the block size and pre-trigger part.
TEST_F(TriggerStream, AutoWithAPeriodJustUnderTheTimeoutIsAlwaysTriggered) {
    constexpr uint64_t kTimeout = 2205;
    struct Case {
        double periodFrames;
        size_t blockFrames;
        double preTrigger;
    };
    for (const Case c : {Case{kTimeout - 5, 441, 0.0}, Case{kTimeout - 0.5, 441, 0.0}, Case{kTimeout - 5, 64, 0.5},
                         Case{kTimeout - 20, 5512, 1.0}, Case{kTimeout - 1.5, 1000, 0.25},
                         Case{kTimeout - 5, 3000, 0.0}}) {
        SCOPED_TRACE(testing::Message() << "period " << c.periodFrames << ", " << c.blockFrames
                                        << "-frame blocks, pre-trigger " << c.preTrigger);
        // A narrow positive pulse once a period.
        signal = [p = c.periodFrames](int, uint64_t i) {
            const double phase = std::fmod(double(i), p);
            return phase < 30 ? 0.5 : -0.1;
        };
        history.Reset(uint32_t(kRate), 2, 16);
        fed = 0;
        trigger = StreamTrigger();
        auto s = Settings(TriggerMode::Auto, 0.2);
        s.preTrigger = c.preTrigger;
        s.autoTimeoutFrames = kTimeout;
        trigger.SetSettings(s);
        bool triggered = false;
        int updates = 0;
        while (fed < 40 * kTimeout) {
            const TriggerResult r = Feed(c.blockFrames);
            if (r.state == RunState::Running) triggered = true;
            if (!triggered) continue;
            ++updates;
            ASSERT_EQ(r.state, RunState::Running) << "free-running at frame " << fed;
            ASSERT_TRUE(r.hasTrace);
            const auto [before, at] = AroundTrigger(r);
            ASSERT_LT(before, 0.2);
            ASSERT_GE(at, 0.2);
        }
        EXPECT_GE(updates, 10);
    }
}

// Noise smaller than the hysteresis around the level, on a slow ramp
// through it: one trigger per edge in the chosen direction, not one per
// wiggle, on the falling edge as on the rising one.
TEST_F(TriggerStream, HysteresisGivesOneTriggerPerEdgeInEitherDirection) {
    // A slow triangle between -0.3 and 0.3 (4000 frames per ramp) with a
    // fast wiggle of 0.004, well inside the hysteresis of 0.01.
    signal = [](int, uint64_t i) {
        const double t = double(i % 8000);
        const double ramp = t < 4000 ? -0.3 + 0.6 * t / 4000 : 0.3 - 0.6 * (t - 4000) / 4000;
        return ramp + 0.004 * (i % 2 ? 1.0 : -1.0) * (1 + (i % 3)) / 3;
    };
    struct Case {
        TriggerEdge edge;
        double level;
    };
    for (const Case c : {Case{TriggerEdge::Rising, 0.0}, Case{TriggerEdge::Falling, 0.0},
                         Case{TriggerEdge::Rising, 0.1}, Case{TriggerEdge::Falling, -0.15}}) {
        SCOPED_TRACE(testing::Message() << (c.edge == TriggerEdge::Rising ? "rising" : "falling") << " at "
                                        << c.level);
        history.Reset(uint32_t(kRate), 2, 16);
        fed = 0;
        trigger = StreamTrigger();
        auto s = Settings(TriggerMode::Normal, c.level, c.edge);
        s.traceFrames = 20;
        s.preTrigger = 0.5;
        trigger.SetSettings(s);
        // One frame per update, so each trigger shows as a new trace.
        std::vector<double> triggers;
        while (fed < 4 * 8000) {
            const TriggerResult r = Feed(1);
            if (r.newTrace) triggers.push_back(double(r.start) + r.triggerOffset);
        }
        // Four edges each way in four periods, the first ramp's crossing
        // being rising.
        ASSERT_EQ(triggers.size(), 4u);
        for (size_t k = 0; k < triggers.size(); ++k) {
            const double ramp = (c.level + 0.3) / 0.6 * 4000;
            const double expected =
                double(k) * 8000 + (c.edge == TriggerEdge::Rising ? ramp : 4000 + (4000 - ramp));
            EXPECT_NEAR(triggers[k], expected, 30) << "edge " << k;
        }
    }
}

}  // namespace
