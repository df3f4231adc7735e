// The monitor's lead as a jitter buffer keeps it: grown to cover a measured
// hold-up of the sending, held for a while, shrunk back slowly, and never
// outside the base and the bound.
#include <gtest/gtest.h>

#include <random>

#include "audio/AdaptiveLead.h"

namespace {

AdaptiveLead::Params Params(double baseMs = 120, double maxMs = 180) {
    AdaptiveLead::Params p;
    p.baseMs = baseMs;
    p.maxMs = maxMs;
    p.guardMs = 10;
    p.holdSeconds = 10;
    p.shrinkMsPerSecond = 2;
    return p;
}

TEST(AdaptiveLead, GrowsToCoverAHoldUpWithinTheBound) {
    struct Case {
        double heldUpMs;
        double leadMs;  // right after it
    } cases[] = {
        {0, 120},      // nothing held up: the base
        {-50, 120},    // (a clock that went back) likewise
        {60, 120},     // the base covers it
        {110, 120},    // with the guard, exactly the base
        {150, 160},    // the hold-up and the guard
        {170, 180},    // up to the bound
        {400, 180},    // a longer one: the bound, not more
        {1e12, 180},
    };
    for (const Case& c : cases) {
        AdaptiveLead lead(Params());
        lead.HeldUp(c.heldUpMs, 5.0);
        EXPECT_DOUBLE_EQ(lead.LeadMs(5.0), c.leadMs) << "held up " << c.heldUpMs << " ms";
    }
}

TEST(AdaptiveLead, HoldsAWhileThenShrinksSlowlyToTheBase) {
    AdaptiveLead lead(Params());
    lead.HeldUp(400, 100.0);  // to the bound, 180 ms
    EXPECT_DOUBLE_EQ(lead.LeadMs(100.0), 180);
    EXPECT_DOUBLE_EQ(lead.LeadMs(109.9), 180);  // held for 10 s
    EXPECT_DOUBLE_EQ(lead.LeadMs(115.0), 170);  // then 2 ms less each second
    EXPECT_DOUBLE_EQ(lead.LeadMs(130.0), 140);
    EXPECT_DOUBLE_EQ(lead.LeadMs(140.0), 120);  // the base after 30 s of shrinking
    EXPECT_DOUBLE_EQ(lead.LeadMs(1e6), 120);    // and no lower
    double last = 1e9;
    for (double t = 100; t < 200; t += 0.125) {  // never grows on its own
        EXPECT_LE(lead.LeadMs(t), last);
        last = lead.LeadMs(t);
    }
}

TEST(AdaptiveLead, AHoldUpAgainKeepsTheLeadASmallOneDoesNot) {
    AdaptiveLead lead(Params());
    lead.HeldUp(150, 0.0);  // 160 ms
    EXPECT_DOUBLE_EQ(lead.LeadMs(15.0), 150);
    lead.HeldUp(135, 15.0);  // about the same again: kept where it is, held anew
    EXPECT_DOUBLE_EQ(lead.LeadMs(24.0), 150);
    EXPECT_DOUBLE_EQ(lead.LeadMs(30.0), 140);
    lead.HeldUp(20, 30.0);  // a short one, well within the lead: shrinking goes on
    EXPECT_DOUBLE_EQ(lead.LeadMs(35.0), 130);
    lead.HeldUp(165, 35.0);  // a longer one: grown again
    EXPECT_DOUBLE_EQ(lead.LeadMs(35.0), 175);
    lead.Reset();  // a new run forgets them all
    EXPECT_DOUBLE_EQ(lead.LeadMs(35.0), 120);
}

TEST(AdaptiveLead, NeverLeavesTheBaseAndTheBound) {
    struct Case {
        double baseMs, maxMs, lowest, highest;
    } cases[] = {
        {120, 180, 120, 180},
        {120, 120, 120, 120},  // a bound at the base: a fixed lead
        {120, 50, 120, 120},   // a bound below it counts as the base
        {0, 200, 0, 200},
    };
    for (const Case& c : cases) {
        AdaptiveLead lead(Params(c.baseMs, c.maxMs));
        std::mt19937 random(7);
        std::uniform_real_distribution<double> heldUp(-100, 1000), step(0, 3);
        double t = 0;
        for (int i = 0; i < 5000; ++i) {
            t += step(random);
            if (i % 3 == 0) lead.HeldUp(heldUp(random), t);
            const double ms = lead.LeadMs(t);
            ASSERT_GE(ms, c.lowest) << "base " << c.baseMs << " bound " << c.maxMs << " at " << t;
            ASSERT_LE(ms, c.highest) << "base " << c.baseMs << " bound " << c.maxMs << " at " << t;
        }
    }
}

}  // namespace
