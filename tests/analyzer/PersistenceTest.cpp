// The scope's persistence: how a sweep fades over the following ones,
// what clears it, the line a sweep leaves, and that sweeps allocate nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "analyzer/Persistence.h"
#include "support/AllocCounter.h"

using namespace analyzer;

namespace {

// A 1000 x 500 plot at 1 ms/div, 44.1 kHz, the left channel only, at
// 0.25 FS/div.
struct Fixture {
    std::vector<float> trace = std::vector<float>(442, 0.0f);
    ScopePlot p;
    PlotRect r;
    Fixture() {
        p.width = 1000;
        p.height = 500;
        p.secondsPerDiv = 1e-3;
        p.rate = 44100;
        p.triggerOffsetFrames = 221;
        p.hasTrace = true;
        p.ch[0].unitsPerDiv = 0.25;
        p.ch[1].shown = false;
        p.ch[0].trace = trace;
        r = ScopeRect(p.width, p.height, p.scale);
    }
    // A flat trace at `level`, and the rectangle's row it lies on.
    int Flat(float level) {
        std::fill(trace.begin(), trace.end(), level);
        return int(std::lround(ScopeLevelToY(p, 0, level))) - r.top;
    }
};

}  // namespace

TEST(Persistence, ASweepFadesByAFactorEOverTheChosenNumberOfSweepsAndGoesBelowTheFloor) {
    Fixture f;
    Persistence pers;
    constexpr int kSweeps = 10;
    uint64_t serial = 0;
    ASSERT_TRUE(pers.Follow(f.p, Persistence::kFading, kSweeps, serial));
    const int first = f.Flat(0.5f);
    pers.Add(f.p);
    const int x = 300;
    EXPECT_DOUBLE_EQ(pers.Brightness(0, x, first), 1.0);
    const int other = f.Flat(-0.5f);
    for (int k = 1; k <= 5 * kSweeps; ++k) {
        pers.Add(f.p);
        const double want = std::exp(-double(k) / kSweeps);
        SCOPED_TRACE(k);
        if (want >= Persistence::kFadeFloor) {
            ASSERT_NEAR(pers.Brightness(0, x, first), want, 1e-12);
            // The image shows it: alpha within rounding of the brightness.
            ASSERT_NEAR(qAlpha(pers.Image().pixel(x, first)), 255 * want, 0.51);
        } else {
            ASSERT_EQ(pers.Brightness(0, x, first), 0.0);
            ASSERT_EQ(pers.Image().pixel(x, first), 0u) << "gone below the floor";
        }
        ASSERT_DOUBLE_EQ(pers.Brightness(0, x, other), 1.0) << "lit again: afresh";
    }
    EXPECT_EQ(pers.Brightness(0, x, first + 3), 0.0) << "never lit";

    // Infinite: every sweep stays whole until cleared.
    ASSERT_TRUE(pers.Follow(f.p, Persistence::kInfinite, kSweeps, serial));
    EXPECT_EQ(pers.Brightness(0, x, other), 0.0) << "a new mode starts afresh";
    f.Flat(0.5f);
    pers.Add(f.p);
    f.Flat(-0.5f);
    for (int k = 0; k < 300; ++k) pers.Add(f.p);
    EXPECT_EQ(pers.Brightness(0, x, first), 1.0);
    EXPECT_EQ(qAlpha(pers.Image().pixel(x, first)), 255);
    pers.Clear();
    EXPECT_EQ(pers.Brightness(0, x, first), 0.0);
    EXPECT_EQ(pers.Image().pixel(x, first), 0u);
}

TEST(Persistence, FollowsNewTracesOnlyAndClearsWhenTheTracesMoveOnThePlot) {
    Fixture f;
    Persistence pers;
    const int row = f.Flat(0.5f);
    ASSERT_TRUE(pers.Follow(f.p, Persistence::kFading, 4, 1));
    EXPECT_EQ(pers.Sweeps(), 1u);
    pers.Follow(f.p, Persistence::kFading, 4, 1);
    EXPECT_EQ(pers.Sweeps(), 1u) << "the same trace is no new sweep";
    pers.Follow(f.p, Persistence::kFading, 4, 2);
    EXPECT_EQ(pers.Sweeps(), 2u);
    f.p.secondsPerDiv = 2e-3;  // another time base: what was drawn no longer fits
    pers.Follow(f.p, Persistence::kFading, 4, 2);
    EXPECT_EQ(pers.Sweeps(), 0u);
    EXPECT_EQ(pers.Brightness(0, 300, row), 0.0);
    f.p.xy = true;
    EXPECT_FALSE(pers.Follow(f.p, Persistence::kFading, 4, 3));
    EXPECT_FALSE(pers.On());
    f.p.xy = false;
    EXPECT_FALSE(pers.Follow(f.p, Persistence::kOff, 4, 3));
}

TEST(Persistence, ASweepLeavesAnUnbrokenLineThroughItsSamples) {
    for (double hz : {100.0, 3000.0, 15000.0}) {  // many samples a pixel, few, a few pixels a sample
        SCOPED_TRACE(hz);
        Fixture f;
        for (size_t i = 0; i < f.trace.size(); ++i) f.trace[i] = float(0.8 * std::sin(2 * std::numbers::pi * hz * double(i) / 44100));
        Persistence pers;
        pers.Follow(f.p, Persistence::kInfinite, 1, 1);
        int prevLo = -1, prevHi = -1;
        for (int x = 0; x <= f.r.Width(); ++x) {
            int lo = -1, hi = -1;
            for (int y = 0; y <= f.r.Height(); ++y)
                if (pers.Brightness(0, x, y) > 0) {
                    if (lo < 0) lo = y;
                    hi = y;
                }
            ASSERT_GE(lo, 0) << "column " << x << " unlit";
            for (int y = lo; y <= hi; ++y) ASSERT_GT(pers.Brightness(0, x, y), 0) << "a gap in column " << x;
            if (prevLo >= 0) ASSERT_TRUE(lo <= prevHi + 1 && hi >= prevLo - 1) << "columns " << x - 1 << " and " << x << " apart";
            prevLo = lo;
            prevHi = hi;
        }
        // Each sample's own pixel is lit.
        for (size_t i = 0; i < f.trace.size(); ++i) {
            const double x = ScopeTimeToX(f.p, (double(i) - f.p.triggerOffsetFrames) / f.p.rate) - f.r.left;
            if (x > f.r.Width()) break;
            const double y = ScopeLevelToY(f.p, 0, f.trace[i]) - f.r.top;
            ASSERT_GT(pers.Brightness(0, int(std::lround(x)), int(std::lround(y))), 0) << "sample " << i;
        }
    }
}

TEST(Persistence, SweepsAllocateNothing) {
    if (!alloccount::Counting()) GTEST_SKIP() << "allocations are not counted in this build";
    Fixture f;
    Persistence pers;
    pers.Follow(f.p, Persistence::kFading, 10, 0);
    int64_t allocations = 0;
    {
        alloccount::Window counting(allocations);
        for (uint64_t serial = 1; serial <= 50; ++serial) {
            f.Flat(float(serial % 7) / 10);
            pers.Follow(f.p, Persistence::kFading, 10, serial);
        }
    }
    EXPECT_EQ(pers.Sweeps(), 51u) << "the trace at the start and fifty new ones";
    EXPECT_EQ(allocations, 0);
}

// The image drawn sweep by sweep, from only the pixels lit within the fade,
// shows at every pixel what the sweep numbers say: the brighter channel's
// fade, and nothing where both faded below the floor or were never lit
// (no pixel left behind by a trace that moved on).
TEST(Persistence, TheImageShowsEveryPixelsBrightnessAfterEachSweep) {
    Fixture f;
    std::vector<float> right(f.trace.size());
    f.p.ch[1].shown = true;
    f.p.ch[1].unitsPerDiv = 0.25;
    f.p.ch[1].trace = right;
    for (const int mode : {int(Persistence::kFading), int(Persistence::kInfinite)}) {
        SCOPED_TRACE(mode);
        Persistence pers;
        uint64_t serial = 0, frame = 0;
        for (int sweep = 0; sweep < 30; ++sweep) {
            // Sines that drift across the plot, the right one slower and
            // smaller, at times off the plot, at times flat.
            for (size_t i = 0; i < f.trace.size(); ++i, ++frame) {
                f.trace[i] = float(0.8 * std::sin(2 * std::numbers::pi * 1010.0 * double(frame) / 44100));
                right[i] = sweep % 9 == 4 ? 2.0f : float(0.3 * std::sin(2 * std::numbers::pi * 173.0 * double(frame) / 44100));
            }
            pers.Follow(f.p, mode, 3, ++serial);
            const QImage& image = pers.Image();
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const long want = std::max(std::lround(255 * pers.Brightness(0, x, y)),
                                               std::lround(255 * pers.Brightness(1, x, y)));
                    const QRgb got = image.pixel(x, y);
                    ASSERT_EQ(qAlpha(got), want) << "sweep " << sweep << " at " << x << "," << y;
                    if (want == 0) {
                        ASSERT_EQ(got, 0u);
                    }
                }
        }
    }
}
