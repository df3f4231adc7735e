// The items on the analyzer's scope plot, each alone on a plot of known
// geometry, then the set of them as the mouse and the keys use it.
#include <gtest/gtest.h>

#include <Qt>

#include "analyzer/PlotItems.h"

using namespace analyzer;

namespace {

// A 1000 x 500 plot at 1 ms/div, the left channel at 0.25 FS/div, the right
// one calibrated (2 V at full scale) at 0.5 V/div.
ScopePlot Plot() {
    // A plot with its two channels at different scales, so that a drag or step on the right
    // channel has to go through its unitScale.
    ScopePlot p;
    p.width = 1000;
    p.height = 500;
    p.secondsPerDiv = 1e-3;
    p.ch[0].unitsPerDiv = 0.25;
    p.ch[1].unitsPerDiv = 0.5;
    p.ch[1].unitScale = 2;
    return p;
}

WindowSettings Shown() {
    WindowSettings s;
    s.timeCursors = s.levelCursors = true;
    s.timeIndex = 6;                  // 1 ms/div
    s.unitsIndex[0] = 10;             // 0.2
    s.cursorT[0] = -2e-3;
    s.cursorT[1] = 3e-3;
    s.cursorV[0] = -0.25;
    s.cursorV[1] = 0.5;
    // The trigger level is kept in full scale. With source 1 it is drawn at 0.5 * 2 = 1 V.
    s.triggerLevel = 0.5;
    return s;
}

TEST(PlotItems, TriggerMarkerIsGrabbedAtTheRightEdgeOnItsLevelAndDraggedInTheSourcesScale) {
    const ScopePlot p = Plot();
    WindowSettings s = Shown();
    const TriggerMarker marker;
    const PlotRect r = ScopeRect(p.width, p.height, p.scale);
    for (int source : {0, 1}) {
        SCOPED_TRACE(source);
        s.triggerSource = source;
        const double y = ScopeLevelToY(p, source, s.triggerLevel * p.ch[source].unitScale);
        // The grab distance lies between 5 and 8 pixels from the marker's level, near the right
        // edge.
        EXPECT_TRUE(marker.Hit(p, s, QPointF(r.right - 2, y + 5)));
        EXPECT_FALSE(marker.Hit(p, s, QPointF(r.right - 2, y + 8))) << "beyond the grab distance";
        EXPECT_FALSE(marker.Hit(p, s, QPointF(r.left + 10, y))) << "the level line away from the marker";
        WindowSettings moved = s;
        // Dragging to where -0.5 FS is drawn in the source's own units gives back -0.5, so the
        // drag divides the unitScale out again.
        marker.DragTo(p, moved, QPointF(r.right, ScopeLevelToY(p, source, -0.5 * p.ch[source].unitScale)));
        EXPECT_NEAR(moved.triggerLevel, -0.5, 1e-9);
        marker.DragTo(p, moved, QPointF(r.right, r.top));
        EXPECT_LE(moved.triggerLevel, 1.0) << "held at full scale";
    }
    s.triggerSource = 1;
    s.unitsIndex[1] = 11;  // 0.5 V/div
    // A tenth of the right channel's 0.5 V/div is 0.05 V. With the last argument at 2.0 that
    // becomes 0.025 FS.
    marker.Step(s, -1, 2.0);
    EXPECT_NEAR(s.triggerLevel, 0.5 - 0.05 / 2, 1e-12) << "a tenth of a division in volts, back to full scale";
    EXPECT_FALSE(marker.MovesInTime());
}

TEST(PlotItems, CursorsAreGrabbedOnTheirLineAndMoveAlongTheirAxis) {
    const ScopePlot p = Plot();
    const WindowSettings s = Shown();
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        const TimeCursor time(i);
        const double x = ScopeTimeToX(p, s.cursorT[i]);
        // A time cursor is grabbed up to 6 pixels off its line, and not at 7.
        EXPECT_TRUE(time.Hit(p, s, QPointF(x + 6, 10)));
        EXPECT_FALSE(time.Hit(p, s, QPointF(x + 7, 10)));
        WindowSettings moved = s;
        time.DragTo(p, moved, QPointF(ScopeTimeToX(p, 1e-3), 10));
        EXPECT_NEAR(moved.cursorT[i], 1e-3, 1e-9);
        EXPECT_EQ(moved.cursorT[1 - i], s.cursorT[1 - i]) << "the other cursor stays";
        // One step is a tenth of the 1 ms division, so 1 ms becomes 1.1 ms.
        time.Step(moved, 1, 1.0);
        EXPECT_NEAR(moved.cursorT[i], 1.1e-3, 1e-9);
        EXPECT_TRUE(time.MovesInTime());

        const LevelCursor level(i);
        // Level cursors are drawn and grabbed on channel 0's scale.
        const double y = ScopeLevelToY(p, 0, s.cursorV[i]);
        EXPECT_TRUE(level.Hit(p, s, QPointF(500, y - 6)));
        EXPECT_FALSE(level.Hit(p, s, QPointF(500, y - 7)));
        moved = s;
        level.DragTo(p, moved, QPointF(500, ScopeLevelToY(p, 0, 0.125)));
        EXPECT_NEAR(moved.cursorV[i], 0.125, 1e-9);
        level.Step(moved, -1, 1.0);
        EXPECT_NEAR(moved.cursorV[i], 0.125 - 0.02, 1e-9) << "0.2 FS/div";
        EXPECT_FALSE(level.MovesInTime());
    }
    WindowSettings hidden = s;
    hidden.timeCursors = hidden.levelCursors = false;
    EXPECT_FALSE(TimeCursor(0).Shown(hidden));
    EXPECT_FALSE(LevelCursor(1).Shown(hidden));
    // The trigger marker stays shown whatever the cursor switches say.
    EXPECT_TRUE(TriggerMarker().Shown(hidden));
}

TEST(ScopeItems, PressGrabsTheFirstShownItemAndReleaseSelectsIt) {
    const ScopePlot p = Plot();
    WindowSettings s = Shown();
    ScopeItems items;
    const PlotRect r = ScopeRect(p.width, p.height, p.scale);
    // Time cursor 0 crossing level cursor 0: the time cursor wins.
    const QPointF crossing(ScopeTimeToX(p, s.cursorT[0]), ScopeLevelToY(p, 0, s.cursorV[0]));
    // The crossing point hits both time cursor 0 and level cursor 0, and the time cursor is tried
    // first.
    EXPECT_TRUE(items.Press(p, s, crossing));
    EXPECT_EQ(items.Grabbed(), ScopeItems::kTime0);
    // Move returns changed settings and leaves s as it is. A point 50 pixels left of the plot is
    // held at its left edge.
    const auto moved = items.Move(p, s, QPointF(-50, crossing.y()));
    ASSERT_TRUE(moved);
    EXPECT_NEAR(moved->cursorT[0], ScopeXToTime(p, r.left), 1e-12) << "held inside the plot";
    // Release turns the grabbed item into the selected one and grabs nothing.
    items.Release();
    EXPECT_EQ(items.Grabbed(), -1);
    EXPECT_EQ(items.Selected(), ScopeItems::kTime0);
    EXPECT_FALSE(items.Move(p, s, crossing)) << "nothing grabbed after the release";

    // A hidden cursor is not grabbed; the point then grabs nothing.
    s.timeCursors = s.levelCursors = false;
    // With the cursors hidden, the crossing is far from the trigger marker at the right edge.
    EXPECT_FALSE(items.Press(p, s, crossing));
    // A default plot has no size yet, so no point hits anything.
    EXPECT_FALSE(items.Press(ScopePlot{}, s, crossing)) << "a plot not drawn yet";
}

TEST(ScopeItems, SpacePicksTheNextShownItemAndArrowsMoveItAlongItsAxis) {
    WindowSettings s = Shown();
    s.levelCursors = false;
    ScopeItems items;
    std::vector<int> walked;
    // With the level cursors hidden, Space walks through time 0, time 1 and the trigger, then
    // wraps back to time 0.
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(items.Key(s, Qt::Key_Space, 1.0).used);
        walked.push_back(items.Selected());
    }
    EXPECT_EQ(walked, (std::vector<int>{ScopeItems::kTime0, ScopeItems::kTime1, ScopeItems::kTrigger, ScopeItems::kTime0}));
    const auto up = items.Key(s, Qt::Key_Up, 1.0);
    EXPECT_FALSE(up.used) << "a time cursor does not move up";
    // Right moves the selected time cursor a tenth of 1 ms/div, 1e-4 s, in a copy of the settings.
    const auto right = items.Key(s, Qt::Key_Right, 1.0);
    ASSERT_TRUE(right.used && right.settings);
    EXPECT_NEAR(right.settings->cursorT[0], s.cursorT[0] + 1e-4, 1e-12);
    EXPECT_FALSE(items.Key(s, Qt::Key_A, 1.0).used);
    // With the selected cursor hidden the keys move the trigger marker.
    s.timeCursors = false;
    // The selected time cursor is now hidden, so the key falls to the trigger marker. Down lowers
    // it by a tenth of the 0.2 division.
    const auto down = items.Key(s, Qt::Key_Down, 1.0);
    ASSERT_TRUE(down.used && down.settings);
    EXPECT_EQ(items.Selected(), ScopeItems::kTrigger);
    EXPECT_NEAR(down.settings->triggerLevel, s.triggerLevel - 0.02, 1e-12);
}

}  // namespace
