// How far behind its own pace a capture stream's newest sound arrived: zero
// in a steady run whatever its fragments and jitter, the backlog the server
// hands over after the reader was held up, and no creep from a sound clock
// that runs a little apart from the system's.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/ArrivalLag.h"

namespace {

constexpr uint32_t kRate = 44100 * 4;            // 44100 Hz 16-bit stereo
constexpr uint64_t kFragment = 882 * 4;          // 20 ms
constexpr int64_t kFragmentUs = 20000;

// Fragments of 20 ms of sound, the k-th arriving at `start + k * period`
// plus `jitter(k)`, for `count` fragments.
template <class Jitter>
void Feed(ArrivalLag& lag, int64_t start, int count, double period, Jitter jitter) {
    for (int k = 0; k < count; ++k)
        lag.Arrived(start + static_cast<int64_t>(std::llround(k * period)) + jitter(k), kFragment);
}

TEST(ArrivalLag, ASteadyStreamHasNoBacklogWhateverItsJitter) {
    struct Case {
        const char* name;
        int64_t jitterUs;  // each arrival up to this much late, in a fixed pattern
    } cases[] = {{"on time", 0}, {"late by up to 3 ms", 3000}, {"late by up to 15 ms", 15000}};
    for (const Case& c : cases) {
        ArrivalLag lag(kRate);
        int64_t worst = 0;
        for (int k = 0; k < 500; ++k) {
            lag.Arrived(1000000 + k * kFragmentUs + (k * 7919) % (c.jitterUs + 1), kFragment);
            if (k >= 50) worst = std::max(worst, lag.BacklogUs());  // once a second of history is in
        }
        EXPECT_LE(worst, c.jitterUs) << c.name;
        EXPECT_GE(worst, c.jitterUs / 2) << c.name << ": the jitter itself is seen";
    }
}

TEST(ArrivalLag, AfterTheReaderWasHeldUpTheBacklogIsWhatTheServerStillHolds) {
    ArrivalLag lag(kRate);
    Feed(lag, 0, 100, kFragmentUs, [](int) { return 0; });  // 2 s steady, the last at 1.98 s
    EXPECT_EQ(lag.BacklogUs(), 0);
    // Held up for 400 ms: the 20 fragments the server kept then come one
    // right after another from 2.4 s on, while the sound goes on.
    const int64_t resume = 2400000;
    for (int k = 0; k < 20; ++k) {
        lag.Arrived(resume + k * 1000, kFragment);
        const int64_t soundEnd = 1980000 + (k + 1) * kFragmentUs;  // the end of the sound just delivered
        const int64_t now = resume + k * 1000;
        EXPECT_NEAR(lag.BacklogUs(), now - soundEnd, 1) << "fragment " << k;
    }
    // The rest, up to now, comes at 2.42 s, and the newest then arrive as
    // they are made: no backlog once it is through.
    lag.Arrived(2420000, 2 * kFragment);
    EXPECT_EQ(lag.BacklogUs(), 0);
    Feed(lag, 2420000 + kFragmentUs, 10, kFragmentUs, [](int) { return 0; });
    EXPECT_EQ(lag.BacklogUs(), 0);
}

TEST(ArrivalLag, ASoundClockApartFromTheSystemClockDoesNotAddUp) {
    // The sound runs 0.1 % slow (the system sees each fragment 20.02 ms
    // apart): over 60 s that is 60 ms of lag, which must not read as backlog.
    ArrivalLag lag(kRate);
    int64_t worst = 0;
    for (int k = 0; k < 3000; ++k) {
        lag.Arrived(static_cast<int64_t>(std::llround(k * kFragmentUs * 1.001)), kFragment);
        worst = std::max(worst, lag.BacklogUs());
    }
    EXPECT_LE(worst, 5000);
    // ... and 0.1 % fast: the least lag falls steadily, the last is the least.
    ArrivalLag fast(kRate);
    for (int k = 0; k < 3000; ++k) fast.Arrived(static_cast<int64_t>(std::llround(k * kFragmentUs * 0.999)), kFragment);
    EXPECT_EQ(fast.BacklogUs(), 0);
}

TEST(ArrivalLag, AStartOverForgetsThePastAndNothingIsMeasuredWithoutARate) {
    ArrivalLag lag(kRate);
    Feed(lag, 0, 50, kFragmentUs, [](int) { return 0; });
    lag.Arrived(5000000, kFragment);  // 4 s late: a backlog
    EXPECT_GT(lag.BacklogUs(), 3000000);
    lag.Reset();
    EXPECT_EQ(lag.BacklogUs(), 0);
    lag.Arrived(9000000, kFragment * 5);  // a first arrival holds sound from before it
    EXPECT_EQ(lag.BacklogUs(), 0);
    Feed(lag, 9000000 + kFragmentUs, 20, kFragmentUs, [](int) { return 0; });
    EXPECT_EQ(lag.BacklogUs(), 0);

    ArrivalLag none(0);
    none.Arrived(0, kFragment);
    none.Arrived(10000000, kFragment);
    EXPECT_EQ(none.BacklogUs(), 0);
}

}  // namespace
