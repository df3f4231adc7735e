/*
 * Tests for the time pane's picture. Each test fills a TimePaneInputs (shown signal, time settings
 * and one block of left-channel samples), draws it with DrawTimePane onto a RecordingSurface, and
 * checks the recorded lines and texts by pen, position, font and colour. The fixture's Draw and
 * DrawOn wrap the inputs and the printing flag in a TimePaneView each time, so settings changed
 * between draws take effect. The expected coordinates put the pane at 360 by 100 logical units.
 * Parameterised suites cover which samples the trace spans, the sixteen-bit limit and the
 * full-width time label.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/RecordingSurface.h"
#include "timedomain/TimePane.h"

namespace {

// LinesWithPen matches recorded lines by pen, so these values are what tell grid, cursor, trace
// and border lines apart; kDefault is both the border's pen and the pen the surface must hold once
// drawing ends.
const Pen kGrid{PenStyle::Dot, 1, {100, 100, 100}};
const Pen kCursor{PenStyle::Dot, 1, {0, 200, 0}};
const Pen kTrace{PenStyle::Solid, 1, {255, 0, 0}};
const Pen kDefault{};
const Font kArial{QStringLiteral("Arial"), 14, 0, 400};
const Rgb kBlack{0, 0, 0};
const Rgb kRed{255, 0, 0};

using Line = RecordingSurface::Line;

// Endpoints are compared in order, so the same segment drawn from its other end does not match.
bool SameLine(const Line& l, int x1, int y1, int x2, int y2) {
    return l.x1 == x1 && l.y1 == y1 && l.x2 == x2 && l.y2 == y2;
}

// What the time pane's picture is drawn from, set up directly: the shown
// signal, the pane's settings and a block of samples.
struct TimePaneInputs : ShownSignal, timedomain::TimeSettings {
    // Zero-initialised, so a test that sets no samples draws a flat trace at the pane's centre;
    // Draw passes this array unless given another.
    double m_left[timedomain::kBlockFrames] = {};
};

class TimeRenderer : public ::testing::Test {
protected:
    // Held by pointer so CursorReadouts can swap in a fresh pane for each case.
    std::unique_ptr<TimePaneInputs> s = std::make_unique<TimePaneInputs>();
    RecordingSurface rs;
    bool printing = false;

    void Draw(const double* d = nullptr) { DrawOn(rs, d ? d : s->m_left); }
    void DrawOn(RecordingSurface& r, const double* d) {
        // The same object serves as both the ShownSignal and the TimeSettings of the view.
        const timedomain::TimePaneView view{*s, *s, printing};
        // Drawn at origin 0,0, so recorded coordinates are pane coordinates.
        timedomain::DrawTimePane(r, 0, 0, view, std::span(d, timedomain::kBlockFrames));
    }
    std::vector<Line> Trace() const { return rs.LinesWithPen(kTrace); }
    std::vector<Line> Cursors() const { return rs.LinesWithPen(kCursor); }
    const RecordingSurface::Text* Text(const char* t) const {
        return rs.FindText(QString::fromLatin1(t));
    }
    void ExpectTextAt(const char* t, int x, int y) const {
        const auto* found = Text(t);
        ASSERT_NE(found, nullptr) << "text \"" << t << "\" not drawn";
        EXPECT_EQ(found->x, x) << t;
        EXPECT_EQ(found->y, y) << t;
    }
};

TEST_F(TimeRenderer, StartPictureHasGridBorderCursorsOnLeftBorderAndNoCursorReadouts) {
    Draw();
    const auto grid = rs.LinesWithPen(kGrid);
    ASSERT_EQ(grid.size(), 16u);
    for (int i = 0; i <= 4; ++i) EXPECT_TRUE(SameLine(grid[i], 0, 25 * i, 360, 25 * i)) << i;
    for (int j = 0; j <= 10; ++j) EXPECT_TRUE(SameLine(grid[5 + j], 36 * j, 0, 36 * j, 100)) << j;

    const auto border = rs.LinesWithPen(kDefault);
    ASSERT_EQ(border.size(), 4u);
    EXPECT_TRUE(SameLine(border[0], 0, 0, 360, 0));
    EXPECT_TRUE(SameLine(border[1], 0, 100, 360, 100));
    EXPECT_TRUE(SameLine(border[2], 0, 0, 0, 100));
    EXPECT_TRUE(SameLine(border[3], 360, 0, 360, 100));

    // Both vertical cursors on the left border, a connector of no length, no
    // horizontal cursors.
    const auto cursors = Cursors();
    ASSERT_EQ(cursors.size(), 3u);
    EXPECT_TRUE(SameLine(cursors[0], 0, 0, 0, 100));
    EXPECT_TRUE(SameLine(cursors[1], 0, 0, 0, 100));
    EXPECT_TRUE(SameLine(cursors[2], 0, 75, 0, 75));

    // Drawing order: grid, border, cursors, trace.
    ASSERT_EQ(rs.lines.size(), 16u + 4u + 3u + 359u);
    // Given the order grid, border, cursors, trace, indices 16, 20 and 23 are the first border,
    // cursor and trace lines; 359 trace segments join 360 points.
    EXPECT_EQ(rs.lines[16].pen, kDefault);
    EXPECT_EQ(rs.lines[20].pen, kCursor);
    EXPECT_EQ(rs.lines[23].pen, kTrace);

    // Axis labels and status only, in this order, black Arial on transparent.
    const std::vector<std::tuple<QString, int, int>> expected = {
        {"32.653 ms", 335, 104}, {"0.0 ms", 2, 102}, {"   50", -40, -5},
        {"  -50", -40, 93},       {"Mono", 280, 5},   {"Input", 310, 5}};
    // "32.653 ms" is 360 / 11025 s, the same text as FullWidthTime's 11025 Hz, x1 case.
    ASSERT_EQ(rs.texts.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(rs.texts[k].text, std::get<0>(expected[k]));
        EXPECT_EQ(rs.texts[k].x, std::get<1>(expected[k]));
        EXPECT_EQ(rs.texts[k].y, std::get<2>(expected[k]));
        EXPECT_EQ(rs.texts[k].font, kArial);
        EXPECT_EQ(rs.texts[k].color, kBlack);
        EXPECT_TRUE(rs.texts[k].transparent);
    }
}

// Besides restoring pen and font, the test expects exactly two font selections when both
// horizontal cursors are touched.
TEST_F(TimeRenderer, GivesTheSurfaceBackItsPenAndFont) {
    const Font device = rs.CurrentFont();
    s->m_timeCursor1YTouched = s->m_timeCursor2YTouched = 1;
    Draw();
    EXPECT_EQ(rs.CurrentPen(), kDefault);
    EXPECT_EQ(rs.CurrentFont(), device);
    EXPECT_EQ(rs.FontSelections(), 2);
}

// A cursor value v lies at y = 50 - v: 50 gives 0, -50 gives 100, 10 gives 40, -20 gives 70. With
// Y cursors touched six cursor lines are drawn; the connector between the two horizontals is at x
// 230.
TEST_F(TimeRenderer, HorizontalCursorsAtTheLimitsLieOnTheBorder) {
    struct Case { int c1y, c2y, y1, y2; };
    for (const Case c : {Case{50, -50, 0, 100}, Case{-50, 50, 100, 0}, Case{10, -20, 40, 70}}) {
        RecordingSurface r;
        s->m_timeCursor1YTouched = s->m_timeCursor2YTouched = 1;
        s->m_timeCursor1Y = c.c1y;
        s->m_timeCursor2Y = c.c2y;
        DrawOn(r, s->m_left);
        const auto cursors = r.LinesWithPen(kCursor);
        ASSERT_EQ(cursors.size(), 6u);
        EXPECT_TRUE(SameLine(cursors[0], 0, c.y1, 360, c.y1)) << c.c1y;
        EXPECT_TRUE(SameLine(cursors[1], 0, c.y2, 360, c.y2)) << c.c2y;
        EXPECT_TRUE(SameLine(cursors[2], 230, c.y1, 230, c.y2)) << "connector";
    }
}

// The connector runs at y 75 from one vertical cursor to the other.
TEST_F(TimeRenderer, VerticalCursorsAndTheirConnector) {
    s->m_timeCursor1X = 100;
    s->m_timeCursor2X = 250;
    Draw();
    const auto cursors = Cursors();
    ASSERT_EQ(cursors.size(), 3u);
    EXPECT_TRUE(SameLine(cursors[0], 100, 0, 100, 100));
    EXPECT_TRUE(SameLine(cursors[1], 250, 0, 250, 100));
    EXPECT_TRUE(SameLine(cursors[2], 100, 75, 250, 75));
}

// With S = 20: 25 gives 50 + 20 - 25 = 45; 7.9 truncates to 7, giving 63; -7.9 truncates to -7,
// giving 77; 1e6 and -1e6 clamp to 0 and 100.
TEST_F(TimeRenderer, TracePointsAreScaledTruncatedShiftedAndLimited) {
    s->m_timeYRangeValue = 50;  // 1 sample unit = 1 logical unit
    s->m_timeYShift = 20;
    const double values[] = {25, -10, 7.9, -7.9, 1e6, -1e6, 0};
    std::copy(std::begin(values), std::end(values), s->m_left);
    Draw();
    const auto trace = Trace();
    // y = 50 + S - trunc(v), limited to 0 .. 100.
    const int expectedY[] = {45, 80, 63, 77, 0, 100, 70};
    for (int k = 0; k + 1 < 7; ++k) {
        EXPECT_EQ(trace[k].y1, expectedY[k]) << "point " << k;
        EXPECT_EQ(trace[k].y2, expectedY[k + 1]) << "point " << k + 1;
    }
}

TEST_F(TimeRenderer, FarOutOfRangeSamplesStayOnTheBorder) {
    s->m_timeYRangeValue = 10;
    // Full-scale alternating samples with range 10 and shift 40 overshoot the pane on both sides
    // at every point.
    for (int i = 0; i < 3600; ++i) s->m_left[i] = i % 2 ? 32767 : -32768;
    s->m_timeYShift = 40;
    Draw();
    for (const Line& l : Trace()) {
        ASSERT_TRUE(l.y1 == 0 || l.y1 == 100) << l.y1;
        ASSERT_TRUE(l.y2 == 0 || l.y2 == 100) << l.y2;
    }
}

// Each trace segment is recorded separately, from point b at x b to point b + 1 at x b + 1.
TEST_F(TimeRenderer, EachSegmentIsItsOwnMoveAndLine) {
    for (int i = 0; i < 3600; ++i) s->m_left[i] = i;
    s->m_timeYRangeValue = 200;
    Draw();
    const auto trace = Trace();
    ASSERT_EQ(trace.size(), 359u);
    for (size_t b = 0; b < trace.size(); ++b) {
        ASSERT_EQ(trace[b].x1, static_cast<int>(b));
        ASSERT_EQ(trace[b].x2, static_cast<int>(b) + 1);
    }
}

struct SpanCase {
    int div, mul, delay, trigger;
    size_t segments;
    int lastX;
    int firstSample;  // sample index of the first point drawn
};

class TraceSpan : public TimeRenderer, public ::testing::WithParamInterface<SpanCase> {};

// With range 100 a sample v lies 50 * v / 100 above the centre, so the marker value 40 appears at
// y 30 and proves which sample is drawn first.
TEST_P(TraceSpan, DrawsAtMostTheSegmentsThatEndInsideThePane) {
    const SpanCase c = GetParam();
    s->m_timeXRangeDiv = c.div;
    s->m_timeXRangeMul = c.mul;
    s->m_timeXDelay = c.delay;
    s->m_triggerIndex = c.trigger;
    s->m_timeYRangeValue = 100;
    s->m_left[c.firstSample] = 40;  // marks the first point drawn: y = 50 - 20
    Draw();
    const auto trace = Trace();
    ASSERT_EQ(trace.size(), c.segments);
    EXPECT_EQ(trace.front().x1, 0);
    EXPECT_EQ(trace.front().y1, 30);
    EXPECT_EQ(trace.back().x2, c.lastX);
}

// The first sample drawn is (delay + trigger) * mul, and points stop at the pane's right edge or
// at the block's end (3600 / mul points). Delayed x1/10: start point 50, 360 - 50 = 310 points,
// 309 segments. Mul 5, delay 100, trigger 300: start point 400 of 720, 320 points, 319 segments.
// Trigger 3590: ten samples left, 9 segments.
INSTANTIATE_TEST_SUITE_P(
    Ranges, TraceSpan,
    ::testing::Values(SpanCase{1, 1, 0, 0, 359, 359, 0},      // x1
                      SpanCase{10, 1, 0, 0, 35, 350, 0},      // x10
                      SpanCase{5, 1, 0, 0, 71, 355, 0},       // x5
                      SpanCase{2, 1, 0, 0, 179, 358, 0},      // x2
                      SpanCase{1, 10, 0, 0, 359, 359, 0},     // x1/10: 360 points
                      SpanCase{1, 10, 50, 0, 309, 309, 500},  // delayed: right part empty
                      SpanCase{1, 10, 20, 30, 309, 309, 500}, // delay plus trigger index
                      SpanCase{1, 5, 100, 300, 319, 319, 2000},
                      SpanCase{10, 1, 200, 2999, 35, 350, 3199},
                      SpanCase{1, 1, 0, 3590, 9, 9, 3590},    // near the end of the array
                      SpanCase{1, 1, -30, 0, 359, 359, 0}));  // negative start raised to 0

struct LimitCase {
    int rateIndex, stereo, sixteenBit, mul;
    int limit;  // first sample index drawn as 0; 0 = none
};

class SixteenBitLimit : public TimeRenderer, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(SixteenBitLimit, PointsFromTheBlockEndOnAreDrawnAtTheCentre) {
    const LimitCase c = GetParam();
    s->m_rateIndex = c.rateIndex;
    s->m_stereo = c.stereo;
    s->m_sixteenBit = c.sixteenBit;
    s->m_timeXRangeMul = c.mul;
    s->m_timeYRangeValue = 2000;
    s->m_timeYShift = 20;
    for (double& v : s->m_left) v = 1000;  // y = 50 + 20 - 25 = 45
    const int points = 3600 / c.mul;
    // Start the trace 100 points before the limit point (or anywhere).
    const int limitPoint = c.limit ? (c.limit + c.mul - 1) / c.mul : 1000;
    s->m_triggerIndex = std::max(0, limitPoint - 100);
    Draw();
    const auto trace = Trace();
    ASSERT_FALSE(trace.empty());
    for (size_t b = 0; b < trace.size(); ++b) {
        const int point = s->m_triggerIndex + static_cast<int>(b);
        // Points whose first sample is at or past the limit are expected at y 70, the centre moved
        // by shift 20 as if the sample were 0. Others are at 45: 1000 at range 2000 is 25 units
        // above 70.
        const bool zero = c.limit && point * c.mul >= c.limit;
        ASSERT_EQ(trace[b].y1, zero ? 70 : 45) << "point " << point;
        ASSERT_LT(point, points);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, SixteenBitLimit,
                         ::testing::Values(LimitCase{0, 1, 1, 1, 1365}, LimitCase{0, 0, 1, 1, 2048},
                                           LimitCase{1, 1, 1, 1, 2048}, LimitCase{1, 0, 1, 1, 2730},
                                           LimitCase{2, 1, 1, 1, 0}, LimitCase{2, 0, 1, 1, 0},
                                           LimitCase{0, 1, 1, 10, 1365},  // limit on sample index
                                           LimitCase{0, 1, 0, 1, 0}));    // 8-bit: no limit

// The red text appears only with the trigger enabled and not found; the readout drawn after it
// must be black again.
TEST_F(TimeRenderer, WaitingForTriggerInRedThenBlackAgain) {
    s->m_triggerEnabled = 1;
    s->m_triggerFound = 0;
    s->m_timeCursor1YTouched = 1;
    Draw();
    const auto* waiting = Text("Waiting for trigger...");
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->x, 120);
    EXPECT_EQ(waiting->y, 5);
    EXPECT_EQ(waiting->color, kRed);
    EXPECT_EQ(rs.texts.back().color, kBlack);  // the cursor readout after it

    // The other three combinations of enabled and found draw no such text.
    for (auto [enabled, found] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{0, 1}}) {
        RecordingSurface r;
        s->m_triggerEnabled = enabled;
        s->m_triggerFound = found;
        DrawOn(r, s->m_left);
        EXPECT_EQ(r.FindText(QStringLiteral("Waiting for trigger...")), nullptr);
    }
}

// Stereo picks Lch or Rch by channel; mono shows "Mono" whatever the channel is.
TEST_F(TimeRenderer, ChannelLabel) {
    struct Case { int stereo, channel; const char* label; };
    for (const Case c : {Case{1, 0, "Lch"}, Case{1, 1, "Rch"}, Case{0, 0, "Mono"}, Case{0, 1, "Mono"}}) {
        RecordingSurface r;
        s->m_stereo = c.stereo;
        s->m_channel = c.channel;
        DrawOn(r, s->m_left);
        const auto* t = r.FindText(QString::fromLatin1(c.label));
        ASSERT_NE(t, nullptr) << c.label;
        EXPECT_EQ(t->x, 280);
        EXPECT_EQ(t->y, 5);
    }
}

struct WidthCase { double fs; int div, mul; const char* text; };

class FullWidthTime : public TimeRenderer, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(FullWidthTime, DrawnBelowTheRightEnd) {
    const WidthCase c = GetParam();
    s->m_sampleRate = c.fs;
    s->m_timeXRangeDiv = c.div;
    s->m_timeXRangeMul = c.mul;
    Draw();
    ExpectTextAt(c.text, 335, 104);
}

// The text is 360 * mul / div / fs, in milliseconds: 11025 Hz, x1/10 gives 3600 / 11025 s =
// 326.531 ms; 44100 Hz, x10 gives 36 / 44100 s = 0.816 ms.
INSTANTIATE_TEST_SUITE_P(
    Ranges, FullWidthTime,
    ::testing::Values(WidthCase{11025, 1, 10, "326.531 ms"}, WidthCase{11025, 1, 5, "163.265 ms"},
                      WidthCase{11025, 1, 2, "65.306 ms"}, WidthCase{11025, 1, 1, "32.653 ms"},
                      WidthCase{11025, 2, 1, "16.327 ms"}, WidthCase{11025, 5, 1, "6.531 ms"},
                      WidthCase{11025, 10, 1, "3.265 ms"}, WidthCase{22050, 1, 10, "163.265 ms"},
                      WidthCase{44100, 1, 10, "81.633 ms"}, WidthCase{44100, 10, 1, "0.816 ms"}));

TEST_F(TimeRenderer, TopAndBottomValuesFollowRangeAndShift) {
    struct Case { int R, S; const char* top; const char* bottom; };
    // Top is R + S * R / 50 and bottom is -R + S * R / 50, right-aligned in five places: R 10, S
    // -40 gives -8 + 10 = 2 and -8 - 10 = -18; R 40000, S 40 gives 32000 +/- 40000.
    for (const Case c : {Case{50, 20, "   70", "  -30"}, Case{10, -40, "    2", "  -18"},
                         Case{40000, 40, "72000", "-8000"}, Case{200, -20, "  120", " -280"}}) {
        RecordingSurface r;
        s->m_timeYRangeValue = c.R;
        s->m_timeYShift = c.S;
        DrawOn(r, s->m_left);
        const auto* top = r.FindText(QString::fromLatin1(c.top));
        const auto* bottom = r.FindText(QString::fromLatin1(c.bottom));
        ASSERT_NE(top, nullptr) << c.top;
        ASSERT_NE(bottom, nullptr) << c.bottom;
        EXPECT_EQ(top->x, -40);
        EXPECT_EQ(top->y, -5);
        EXPECT_EQ(bottom->x, -40);
        EXPECT_EQ(bottom->y, 93);
    }
}

// The cursors' readouts: each text with every place it is drawn at (none:
// not drawn), from the cursors' settings on a fresh pane.
TEST_F(TimeRenderer, CursorReadouts) {
    using At = std::vector<std::pair<int, int>>;
    struct Readout { const char* text; At at; };
    struct Case { const char* what; void (*set)(TimePaneInputs&); std::vector<Readout> drawn; };
    // Time readouts are the cursor's x over the sample rate: 100 / 11025 s = 9.070 ms, drawn 5
    // units right of the cursor at y 62 (cursor 1) or y 50 (cursor 2). The difference, cursor 1
    // minus cursor 2, is drawn at y 80, 25 units left of the cursors' midpoint: (100 + 300) / 2 -
    // 25 = 175.
    const Case cases[] = {
        {"time readouts",
         [](TimePaneInputs& p) {
             p.m_timeCursor1XTouched = p.m_timeCursor2XTouched = 1;
             p.m_timeCursor1X = 100;
             p.m_timeCursor2X = 300;
         },
         {{"9.070ms", {{105, 62}}}, {"27.211ms", {{305, 50}}}, {"-18.141ms", {{175, 80}}}}},
        // Cursor 1 pulled in to W - 50; the difference at (360 + 0) / 2 - 25.
        {"time readouts scale and stay inside the pane",
         [](TimePaneInputs& p) {
             p.m_timeCursor1XTouched = p.m_timeCursor2XTouched = 1;
             p.m_timeCursor1X = 360;
             p.m_timeCursor2X = 0;
             p.m_timeXRangeMul = 10;  // x1/10
         },
         {{"326.531ms", {{310, 62}, {155, 80}}}, {"0.000ms", {{5, 50}}}}},
        // Cursor 1 untouched: no readout of it.
        {"time difference keeps two units from the left edge",
         [](TimePaneInputs& p) {
             p.m_timeCursor2XTouched = 1;
             p.m_timeCursor1X = 0;
             p.m_timeCursor2X = 20;
         },
         {{"-1.814ms", {{2, 80}}}, {"1.814ms", {{25, 50}}}, {"0.000ms", {}}}},
        {"level readouts",
         [](TimePaneInputs& p) {
             p.m_timeCursor1YTouched = p.m_timeCursor2YTouched = 1;
             p.m_timeYRangeValue = 10;
             p.m_timeYShift = 20;
             p.m_timeCursor1Y = 7;    // (27 * 10) / 50 = 5 (5.4)
             p.m_timeCursor2Y = -33;  // (-13 * 10) / 50 = -2 (-2.6), truncated toward zero
         },
         // The difference (40 * 10) / 50; y = 50 - (-26 / 2) - 12.
         {{"     5", {{195, 31}}}, {"    -2", {{165, 71}}}, {"     8", {{230, 51}}}}},
        {"level readouts near the top stay inside the pane",
         [](TimePaneInputs& p) {
             p.m_timeCursor1YTouched = p.m_timeCursor2YTouched = 1;
             p.m_timeCursor1Y = 50;
             p.m_timeCursor2Y = 45;
         },
         {{"    50", {{195, 0}}}, {"    45", {{165, 0}}}, {"     5", {{230, 0}}}}},
    };
    for (const Case& c : cases) {
        // A fresh pane per case keeps settings from one case out of the next.
        s = std::make_unique<TimePaneInputs>();
        c.set(*s);
        RecordingSurface r;
        DrawOn(r, s->m_left);
        for (const Readout& readout : c.drawn) {
            At at;
            for (const auto& t : r.texts)
                if (t.text == QString::fromLatin1(readout.text)) at.emplace_back(t.x, t.y);
            EXPECT_EQ(at, readout.at) << c.what << ": \"" << readout.text << '"';
        }
    }
}

// A touched X range drops the full-width time and a touched Y shift drops the top and bottom
// values; the "0.0 ms" label is drawn either way.
TEST_F(TimeRenderer, AxisLabelsOmittedOnceTheirControlsWereUsed) {
    s->m_timeXRangeTouched = 1;
    s->m_timeYShiftTouched = 1;
    Draw();
    EXPECT_EQ(Text("32.653 ms"), nullptr);
    EXPECT_EQ(Text("   50"), nullptr);
    EXPECT_EQ(Text("  -50"), nullptr);
    ExpectTextAt("0.0 ms", 2, 102);

    RecordingSurface r;
    s->m_timeYShiftTouched = 0;
    // A touched Y range alone drops the top value too.
    s->m_timeYRangeTouched = 1;
    DrawOn(r, s->m_left);
    EXPECT_EQ(r.FindText(QStringLiteral("   50")), nullptr);
}

// With range 20 the top and bottom read 20 and -20, and div 2 halves the width to 180 / 11025 s =
// 16.327 ms.
TEST_F(TimeRenderer, PrintingAlwaysDrawsTheAxisLabels) {
    s->m_timeXRangeTouched = s->m_timeYRangeTouched = s->m_timeYShiftTouched = 1;
    printing = true;
    s->m_timeYRangeValue = 20;
    s->m_timeXRangeDiv = 2;
    Draw();
    ExpectTextAt("16.327 ms", 335, 104);
    ExpectTextAt("   20", -40, -5);
    ExpectTextAt("  -20", -40, 93);
    ExpectTextAt("0.0 ms", 2, 102);
}

}  // namespace
