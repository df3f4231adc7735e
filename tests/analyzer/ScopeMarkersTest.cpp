// The scope markers on a trace of known form: the level they read between
// samples, the crests and troughs they snap to, and the readout of the
// pair, which on two consecutive crests of a sine is its period.
#include <gtest/gtest.h>

#include <Qt>
#include <cmath>
#include <numbers>
#include <vector>

#include "analyzer/ScopeMarkers.h"

using namespace analyzer;

namespace {

constexpr double kRate = 44100;
constexpr double kHz = 1000;  // 44.1 samples a period: crests fall between samples

// A 1000 x 500 plot at 1 ms/div of a 0.8 FS sine on the right channel
// (calibrated: 2 V at full scale) with its trigger point 100 frames in,
// and a constant on the left one.
struct Fixture {
    std::vector<float> left, right;
    ScopePlot p;
    WindowSettings s;
    Fixture(double phase = 0.3) {
        for (int i = 0; i < 480; ++i) {
            left.push_back(0.25f);
            right.push_back(float(0.8 * std::sin(2 * std::numbers::pi * kHz * (i - 100) / kRate + phase)));
        }
        p.width = 1000;
        p.height = 500;
        p.secondsPerDiv = 1e-3;
        p.rate = kRate;
        p.triggerOffsetFrames = 100;
        p.hasTrace = true;
        p.ch[0].trace = left;
        p.ch[1].trace = right;
        p.ch[1].unitScale = 2;
        p.ch[1].unitsPerDiv = 0.5;
        p.ch[1].unit = QStringLiteral("V");
        p.markers = s.scopeMarkers = true;
        p.markerChannel = s.markerChannel = 1;
    }
    // The time of the k-th crest after the trigger point.
    static double Crest(int k, double phase = 0.3) { return (0.25 + k - phase / (2 * std::numbers::pi)) / kHz; }
};

}  // namespace

TEST(ScopeMarkers, ReadTheTraceBetweenSamplesInTheChannelsUnitAndNothingOffIt) {
    Fixture f;
    for (double t : {0.0, 0.1234e-3, 1.7e-3, -2.2e-3}) {
        SCOPED_TRACE(t);
        const auto v = ScopeTraceLevel(f.p, 1, t);
        ASSERT_TRUE(v);
        // A parabola through three samples: within A w^3 / (9 sqrt 3) of
        // the sine, w its angle a sample (float samples: 1e-6 more).
        const double exact = 2 * 0.8 * std::sin(2 * std::numbers::pi * kHz * t + 0.3);
        EXPECT_NEAR(*v, exact, 2 * 0.8 * std::pow(2 * std::numbers::pi * kHz / kRate, 3) / (9 * std::sqrt(3.0)) + 1e-6);
    }
    EXPECT_DOUBLE_EQ(*ScopeTraceLevel(f.p, 0, 1e-3), 0.25);
    // An edge: between a low and two high samples the level stays below the high.
    f.left[150] = f.left[151] = 0.75f;
    EXPECT_LE(*ScopeTraceLevel(f.p, 0, (149.6 - 100) / kRate), 0.75);
    EXPECT_FALSE(ScopeTraceLevel(f.p, 1, -101 / kRate)) << "before the trace";
    EXPECT_FALSE(ScopeTraceLevel(f.p, 1, 380 / kRate)) << "after the trace";
    f.p.hasTrace = false;
    EXPECT_FALSE(ScopeTraceLevel(f.p, 1, 0));
}

TEST(ScopeMarkers, SnapToTheNearestCrestOrTroughAndOnlyToATurningPoint) {
    Fixture f;
    const double crest = Fixture::Crest(1), trough = crest + 0.5e-3;
    // A parabola through the three samples about a crest places it within
    // a thousandth of a sample on a sine of 44 samples a period.
    EXPECT_NEAR(*ScopeNearestExtremum(f.p, 1, crest + 0.1e-3, 0.2e-3), crest, 1e-3 / kRate);
    EXPECT_NEAR(*ScopeNearestExtremum(f.p, 1, trough - 0.15e-3, 0.2e-3), trough, 1e-3 / kRate);
    // Between the two (the middle of a slope) nothing turns within reach.
    EXPECT_FALSE(ScopeNearestExtremum(f.p, 1, crest + 0.25e-3, 0.1e-3));
    // A span holding both: the nearer one.
    EXPECT_NEAR(*ScopeNearestExtremum(f.p, 1, crest + 0.1e-3, 0.6e-3), crest, 1e-3 / kRate);
    EXPECT_NEAR(*ScopeNearestExtremum(f.p, 1, trough - 0.1e-3, 0.6e-3), trough, 1e-3 / kRate);
}

TEST(ScopeMarkers, TwoMarkersDraggedNearConsecutiveCrestsReadThePeriodAndNoLevelDifference) {
    Fixture f;
    const ScopeMarker m0(0), m1(1);
    const double y = ScopeLevelToY(f.p, 1, 0);
    // Dragged a few pixels off each crest (100 px a millisecond here).
    m0.DragTo(f.p, f.s, QPointF(ScopeTimeToX(f.p, Fixture::Crest(0)) + 6, y));
    m1.DragTo(f.p, f.s, QPointF(ScopeTimeToX(f.p, Fixture::Crest(1)) - 7, y));
    f.p.markerT[0] = f.s.markerT[0];
    f.p.markerT[1] = f.s.markerT[1];
    EXPECT_NEAR(f.s.markerT[1] - f.s.markerT[0], 1 / kHz, 2e-3 / kRate) << "the period within 0.002 samples";
    const QStringList lines = ScopeMarkerReadout(f.p);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("M1 R "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("1.600 V"))) << "the crest of 0.8 FS at 2 V: " << lines[0].toStdString();
    EXPECT_NEAR(*ScopeTraceLevel(f.p, 1, f.p.markerT[0]), 1.6, 2e-5);
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("\u0394t 1.000 ms  1/\u0394t 1.000 kHz  \u0394V "))) << lines[2].toStdString();
    EXPECT_NEAR(*ScopeTraceLevel(f.p, 1, f.p.markerT[1]) - *ScopeTraceLevel(f.p, 1, f.p.markerT[0]), 0, 1e-5);

    // Far from any turning point a marker stays where it is put.
    const double slope = Fixture::Crest(2) + 0.25e-3;
    m1.DragTo(f.p, f.s, QPointF(ScopeTimeToX(f.p, slope), y));
    EXPECT_NEAR(f.s.markerT[1], slope, 0.5 / f.p.rate);
    // The keys step a tenth of a division.
    f.s.timeIndex = 6;  // 1 ms/div
    const double before = f.s.markerT[0];
    m0.Step(f.s, -1, 1);
    EXPECT_NEAR(f.s.markerT[0], before - 0.1e-3, 1e-12);
}

TEST(ScopeMarkers, AreScopeItemsAfterTheCursorsAndOffInXy) {
    Fixture f;
    ScopeItems items;
    const double x = ScopeTimeToX(f.p, f.s.markerT[1]);
    EXPECT_TRUE(items.Press(f.p, f.s, QPointF(x + 3, 200)));
    EXPECT_EQ(items.Grabbed(), ScopeItems::kMarker1);
    const auto moved = items.Move(f.p, f.s, QPointF(ScopeTimeToX(f.p, Fixture::Crest(2)) + 4, 200));
    ASSERT_TRUE(moved);
    EXPECT_NEAR(moved->markerT[1], Fixture::Crest(2), 1e-3 / kRate) << "snapped to the crest";
    items.Release();
    EXPECT_EQ(items.Selected(), ScopeItems::kMarker1);
    const auto stepped = items.Key(*moved, Qt::Key_Right, 1);
    ASSERT_TRUE(stepped.settings);
    EXPECT_GT(stepped.settings->markerT[1], moved->markerT[1]);

    WindowSettings xy = f.s;
    xy.xy = true;
    EXPECT_FALSE(items.Press(f.p, xy, QPointF(x, 200)));
    f.p.xy = true;
    EXPECT_TRUE(ScopeMarkerReadout(f.p).isEmpty());
    f.p.xy = false;
    f.p.markers = false;
    EXPECT_TRUE(ScopeMarkerReadout(f.p).isEmpty());
}
