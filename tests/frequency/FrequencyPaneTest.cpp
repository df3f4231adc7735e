#include <gtest/gtest.h>

#include <vector>

#include "QStringPrinter.h"
#include "frequency/FrequencyPane.h"
#include "platform/RecordingSurface.h"

namespace {

// Lines are grouped by comparing against these pens, so a change of style or colour in the pane
// makes the expected lines disappear from LinesWithPen rather than move.
const Pen kGridPen{PenStyle::Dot, 1, {100, 100, 100}};
const Pen kCursorPen{PenStyle::Dot, 1, {0, 200, 0}};
const Pen kTracePen{PenStyle::Solid, 1, {0, 0, 255}};
// Every text the pane draws, labels and values alike, is expected in this font.
const Font kArial{QStringLiteral("Arial"), 14, 0, 400};

using Line = RecordingSurface::Line;

// What the frequency pane's picture is drawn from, set up directly: the
// shown signal, the pane's settings and a spectrum.
struct FreqPaneInputs : ShownSignal, frequency::FreqSettings {
    // Zero-filled, and only the first 256 elements are drawn, so a default fixture gives a flat
    // trace on the zero line.
    double m_spectrum[512] = {};
};

// Lines and texts accumulate on the surface, so tests that draw more than once assign a fresh
// RecordingSurface before each draw.
struct PaneFixture : ::testing::Test {
    FreqPaneInputs scope;
    RecordingSurface dc;
    bool printing = false;

    void Draw(int x0 = 0, int y0 = 0) {
        // The same object is passed as both the signal part and the settings part of the view;
        // printing makes the axis values appear whatever the touched flags say.
        const frequency::FreqPaneView view{scope, scope, printing};
        frequency::DrawFrequencyPane(dc, x0, y0, view, scope.m_spectrum);
    }
    std::vector<Line> Trace() const { return dc.LinesWithPen(kTracePen); }
    // Returns the first text recorded at exactly this position, or null; nearby positions do not
    // match.
    const RecordingSurface::Text* TextAt(int x, int y) const {
        for (const auto& t : dc.texts)
            if (t.x == x && t.y == y) return &t;
        return nullptr;
    }
    // The placeholder makes a missing text show up as a readable string in the failure message
    // instead of a null dereference.
    QString TextAtOrEmpty(int x, int y) const {
        const auto* t = TextAt(x, y);
        return t ? t->text : QStringLiteral("<none>");
    }
    // Marks the four axis controls as used, which hides the axis values so that the readouts can
    // be checked without them.
    void TouchAllControls() {
        scope.m_freqXRangeTouched = scope.m_freqXShiftTouched = 1;
        scope.m_freqYRangeTouched = scope.m_freqYShiftTouched = 1;
    }
};

// ---- grid, border, cursors --------------------------------------------------

TEST_F(PaneFixture, GridBorderAndCursorsInOrderWithTheirPensAndPensRestored) {
    // Taken before drawing so the end of the test can check that the pane restored the device
    // font.
    const Font deviceFont = dc.CurrentFont();
    scope.m_freqCursor1Y = 30;
    scope.m_freqCursor2Y = -20;
    scope.m_freqCursor1X = 100;
    scope.m_freqCursor2X = 256;
    Draw(0, 200);

    // The expected order is 17 grid lines, 4 border lines and 6 cursor lines, all before the
    // trace.
    ASSERT_GE(dc.lines.size(), 17u + 4u + 6u);
    // Grid: six horizontal lines 20 apart, then eleven vertical ones 36 apart.
    for (int i = 0; i <= 5; ++i) {
        const Line& l = dc.lines[i];
        EXPECT_EQ(l.pen, kGridPen);
        EXPECT_EQ((std::vector<int>{l.x1, l.y1, l.x2, l.y2}),
                  (std::vector<int>{0, 200 + 20 * i, 360, 200 + 20 * i}));
    }
    for (int i = 0; i <= 10; ++i) {
        const Line& l = dc.lines[6 + i];
        EXPECT_EQ(l.pen, kGridPen);
        EXPECT_EQ((std::vector<int>{l.x1, l.y1, l.x2, l.y2}),
                  (std::vector<int>{36 * i, 200, 36 * i, 300}));
    }
    // Border with the default pen: top, bottom, left, right.
    const std::vector<std::vector<int>> border = {
        {0, 200, 360, 200}, {0, 300, 360, 300}, {0, 200, 0, 300}, {360, 200, 360, 300}};
    for (int i = 0; i < 4; ++i) {
        const Line& l = dc.lines[17 + i];
        EXPECT_EQ(l.pen, Pen{});
        EXPECT_EQ((std::vector<int>{l.x1, l.y1, l.x2, l.y2}), border[i]);
    }
    // Cursors at fixed positions: level 1 and 2, level marker at x 230,
    // frequency 1 at trunc(140.625) and 2 on the right border, marker at y 75.
    const std::vector<std::vector<int>> cursors = {
        {0, 250, 360, 250},   {0, 300, 360, 300},   {230, 250, 230, 300},
        {140, 200, 140, 300}, {360, 200, 360, 300}, {140, 275, 360, 275}};
    // Level 1 at 30 is 30 above the zero line: 200 + 80 − 30 = 250. Level 2 at −20 is at 300, on
    // the bottom border. Frequency 1 at element 100 lands at trunc(100 × 1.40625) = 140, and
    // element 256 lands at 360, the right border. The level marker joins the two level lines, and
    // the frequency marker runs from cursor 1 to cursor 2.
    for (int i = 0; i < 6; ++i) {
        const Line& l = dc.lines[21 + i];
        EXPECT_EQ(l.pen, kCursorPen);
        EXPECT_EQ((std::vector<int>{l.x1, l.y1, l.x2, l.y2}), cursors[i]);
    }
    // Three pens selected (grid, cursors, trace), each put back; one font.
    EXPECT_EQ(dc.PenSelections(), 6);
    EXPECT_EQ(dc.CurrentPen(), Pen{});
    EXPECT_EQ(dc.FontSelections(), 2);
    EXPECT_EQ(dc.CurrentFont(), deviceFont);
}

// ---- trace --------------------------------------------------------------------

TEST_F(PaneFixture, ZeroSpectrumGivesFlatTraceOnZeroLineEndingAt358) {
    // Drawn at two origins to show that every coordinate is offset by x0 and y0. The last point is
    // element 255 at trunc(255 × 1.40625) = trunc(358.59) = 358, which gives 255 segments ending
    // at 358.
    for (auto [x0, y0] : {std::pair{0, 0}, std::pair{7, 200}}) {
        dc = RecordingSurface();
        Draw(x0, y0);
        const auto trace = Trace();
        ASSERT_EQ(trace.size(), 255u);
        EXPECT_EQ(trace.front().x1, x0);
        EXPECT_EQ(trace.back().x2, x0 + 358);
        for (const Line& l : trace) {
            ASSERT_EQ(l.y1, y0 + 80);
            ASSERT_EQ(l.y2, y0 + 80);
        }
    }
}

struct ZoomCase {
    int zoom, shift;
    size_t segments;
    int lastX;
};

class TraceZoomTest : public PaneFixture, public ::testing::WithParamInterface<ZoomCase> {};

TEST_P(TraceZoomTest, DrawsOnlySegmentsThatEndInsideThePane) {
    const ZoomCase& c = GetParam();
    scope.m_freqXZoom = c.zoom;
    scope.m_freqXShift = c.shift;
    // Element e carries e / 10: the first segment shows where the shift starts.
    for (int e = 0; e < 256; ++e) scope.m_spectrum[e] = e / 10.0;
    Draw(10, 0);
    const auto trace = Trace();
    ASSERT_EQ(trace.size(), c.segments);
    EXPECT_EQ(trace.front().x1, 10);
    // The first point stays at the origin whatever the shift: the shift chooses the first element
    // drawn, not where it is drawn.
    EXPECT_EQ(trace.back().x2, 10 + c.lastX);
    // R = 10: element e is trunc(e) units up, clamped at the top (80).
    EXPECT_EQ(trace.front().y1, 80 - std::min(c.shift, 80));
    // Consecutive segments join.
    for (size_t i = 1; i < trace.size(); ++i) {
        ASSERT_EQ(trace[i].x1, trace[i - 1].x2);
        ASSERT_EQ(trace[i].y1, trace[i - 1].y2);
    }
}

// At zoom z an element is 1.40625 × z pixels wide, and only points left of x 360 are drawn. Zoom 2
// stops at element 127 (357.19), because 128 lands exactly on 360. Zoom 10 stops at element 25
// (351.56). Shift 38 at zoom 1 starts at element 38 and runs out of data at 255: 217 segments
// ending at trunc(217 × 1.40625) = 305.
INSTANTIATE_TEST_SUITE_P(Zooms, TraceZoomTest,
                         ::testing::Values(ZoomCase{1, 0, 255, 358}, ZoomCase{2, 0, 127, 357},
                                           ZoomCase{5, 0, 51, 358}, ZoomCase{10, 0, 25, 351},
                                           ZoomCase{1, 38, 217, 305}, ZoomCase{10, 38, 25, 351},
                                           ZoomCase{2, 38, 127, 357}));

// With range 10 a value v is drawn v × 100 / 10 pixels above the zero line, truncated, and clamped
// to the pane's top and bottom.
TEST_F(PaneFixture, TraceScalesTruncatesShiftsAndClampsToThePane) {
    scope.m_freqYRangeValue = 10;  // 100 units stand for 10
    scope.m_spectrum[0] = 0.0;
    scope.m_spectrum[1] = 0.19;    // 1.9 units: truncated to 1
    scope.m_spectrum[2] = 5.0;     // 50 units
    scope.m_spectrum[3] = 1000.0;  // far above: on the top edge
    Draw();
    auto trace = Trace();
    EXPECT_EQ(trace[0].y1, 80);
    EXPECT_EQ(trace[0].y2, 79);
    EXPECT_EQ(trace[1].y2, 30);
    EXPECT_EQ(trace[2].y2, 0);
    EXPECT_EQ(trace[3].y1, 0);
    EXPECT_EQ(trace[3].y2, 80);
    // Default range 10; x steps: trunc(n * 1.40625).
    EXPECT_EQ(trace[1].x1, 1);
    EXPECT_EQ(trace[2].x1, 2);
    EXPECT_EQ(trace[3].x1, 4);

    // Shift 20 moves zero to the bottom edge, -60 lifts it to y 20.
    for (auto [shift, zeroY, topY] : {std::tuple{20, 100, 0}, std::tuple{-60, 20, 0}}) {
        dc = RecordingSurface();
        scope.m_freqYShift = shift;
        Draw();
        trace = Trace();
        EXPECT_EQ(trace[0].y1, zeroY) << shift;
        EXPECT_EQ(trace[3].y1, topY) << shift;  // 1000 stays on the top edge
        // Elements 4 onward are zero, so trace[5], which ends at element 6, lands on the shifted
        // zero line.
        EXPECT_EQ(trace[5].y2, zeroY) << shift;
    }
}

// ---- axis values --------------------------------------------------------------

struct FreqAxisCase {
    double fs;
    int zoom, shift;
    const char* right;
    const char* left;
};

class FreqAxisTest : public PaneFixture, public ::testing::WithParamInterface<FreqAxisCase> {};

// The right value at (330, 105) is half the sample rate divided by the zoom, plus the shift in
// elements of rate / 512 Hz. The left value at (0, 105) is the shift alone.
TEST_P(FreqAxisTest, DrawsEdgeFrequenciesBelowThePane) {
    const FreqAxisCase& c = GetParam();
    scope.m_sampleRate = c.fs;
    scope.m_freqXZoom = c.zoom;
    scope.m_freqXShift = c.shift;
    Draw(0, 0);
    EXPECT_EQ(TextAtOrEmpty(330, 105), QString::fromLatin1(c.right));
    EXPECT_EQ(TextAtOrEmpty(0, 105), QString::fromLatin1(c.left));
}

// At 11025 Hz with shift 38: left 38 × 11025 / 512 = 818.26 and right 5512.5 + 818.26 = 6330.76,
// printed as 818 and 6331. At 22050 Hz, zoom 2, shift 2: 86.13 and 5512.5 + 86.13 = 5598.6.
INSTANTIATE_TEST_SUITE_P(
    Edges, FreqAxisTest,
    ::testing::Values(FreqAxisCase{11025, 1, 0, "  5513 Hz", "     0 Hz"},  // 5512.5
                      FreqAxisCase{11025, 2, 0, "  2756 Hz", "     0 Hz"},  // 2756.25
                      FreqAxisCase{11025, 5, 0, "  1103 Hz", "     0 Hz"},  // 1102.5
                      FreqAxisCase{11025, 10, 0, "   551 Hz", "     0 Hz"},
                      FreqAxisCase{11025, 1, 38, "  6331 Hz", "   818 Hz"},
                      FreqAxisCase{44100, 1, 0, " 22050 Hz", "     0 Hz"},
                      FreqAxisCase{22050, 2, 2, "  5599 Hz", "    86 Hz"}));

struct AmpAxisCase {
    int range, shift;
    const char* top;
    const char* bottom;
};

class AmpAxisTest : public PaneFixture, public ::testing::WithParamInterface<AmpAxisCase> {};

// The top value at (−40, −5) and the bottom value at (−40, 93) are truncated, not rounded.
TEST_P(AmpAxisTest, DrawsTruncatedEdgeAmplitudesLeftOfThePane) {
    const AmpAxisCase& c = GetParam();
    scope.m_freqYRangeValue = c.range;
    scope.m_freqYShift = c.shift;
    Draw(0, 0);
    EXPECT_EQ(TextAtOrEmpty(-40, -5), QString::fromLatin1(c.top));
    EXPECT_EQ(TextAtOrEmpty(-40, 93), QString::fromLatin1(c.bottom));
}

// Range 10 with no shift gives 8 for the 80 pixels above zero and −2 for the 20 below it. Range 20
// with shift 20 puts zero on the bottom edge and reads 20 and 0. For range 100 and range 5 with
// shift −60, the expected top values are 19 and 0, one less than whole-number arithmetic gives.
// −12000 is wider than its five-character field and is printed in full.
INSTANTIATE_TEST_SUITE_P(Edges, AmpAxisTest,
                         ::testing::Values(AmpAxisCase{10, 0, "    8", "   -2"},
                                           AmpAxisCase{20, 20, "   20", "    0"},
                                           AmpAxisCase{100, 20, "  100", "    0"},
                                           AmpAxisCase{100, -60, "   19", "  -80"},
                                           AmpAxisCase{5, -60, "    0", "   -4"},
                                           AmpAxisCase{20000, -40, " 7999", "-12000"}));

// Touching either x control hides both frequency values, and touching either y control hides both
// amplitude values; the two axes do not affect each other.
TEST_F(PaneFixture, AxisValuesGiveWayToTheFormFieldsOnceTheirControlsWereUsed) {
    struct Case {
        int xRange, xShift, yRange, yShift;
        bool freqDrawn, ampDrawn;
    };
    for (const Case& c : {Case{0, 0, 0, 0, true, true}, Case{1, 0, 0, 0, false, true},
                          Case{0, 1, 0, 0, false, true}, Case{0, 0, 1, 0, true, false},
                          Case{0, 0, 0, 1, true, false}, Case{1, 1, 1, 1, false, false}}) {
        dc = RecordingSurface();
        scope.m_freqXRangeTouched = c.xRange;
        scope.m_freqXShiftTouched = c.xShift;
        scope.m_freqYRangeTouched = c.yRange;
        scope.m_freqYShiftTouched = c.yShift;
        Draw();
        EXPECT_EQ(TextAt(330, 105) != nullptr, c.freqDrawn);
        EXPECT_EQ(TextAt(0, 105) != nullptr, c.freqDrawn);
        EXPECT_EQ(TextAt(-40, -5) != nullptr, c.ampDrawn);
        EXPECT_EQ(TextAt(-40, 93) != nullptr, c.ampDrawn);
    }
}

// At y0 200 every position moves down by 200 (105 to 305, −5 to 195), and the values are those of
// the default settings.
TEST_F(PaneFixture, PrintingDrawsAxisValuesEvenAfterTheControlsWereUsed) {
    TouchAllControls();
    printing = true;
    Draw(0, 200);
    EXPECT_EQ(TextAtOrEmpty(330, 305), QStringLiteral("  5513 Hz"));
    EXPECT_EQ(TextAtOrEmpty(0, 305), QStringLiteral("     0 Hz"));
    EXPECT_EQ(TextAtOrEmpty(-40, 195), QStringLiteral("    8"));
    EXPECT_EQ(TextAtOrEmpty(-40, 293), QStringLiteral("   -2"));
}

// ---- labels and readouts --------------------------------------------------------

TEST_F(PaneFixture, ChannelAndSourceLabelsInArialBlackTransparent) {
    // Without stereo the label is Mono whatever the channel; in stereo, channel 0 is Lch and
    // channel 1 is Rch.
    for (auto [stereo, channel, label] : {std::tuple{0, 0, "Mono"}, std::tuple{0, 1, "Mono"},
                                          std::tuple{1, 0, "Lch"}, std::tuple{1, 1, "Rch"}}) {
        dc = RecordingSurface();
        scope.m_stereo = stereo;
        scope.m_channel = channel;
        Draw(0, 200);
        EXPECT_EQ(TextAtOrEmpty(280, 205), QString::fromLatin1(label));
        const auto* input = TextAt(310, 205);
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->text, QStringLiteral("Input"));
        // Covers every recorded text, axis values included, not only the labels.
        for (const auto& t : dc.texts) {
            EXPECT_EQ(t.font, kArial) << t.text.toStdString();
            EXPECT_EQ(t.color, (Rgb{0, 0, 0}));
            EXPECT_TRUE(t.transparent);
        }
    }
}

TEST_F(PaneFixture, NoReadoutsBeforeTheCursorsAreMoved) {
    scope.m_freqCursor1Y = 30;  // positions alone do not bring readouts
    scope.m_freqCursor2X = 100;
    Draw();
    // Only the four axis values and the two labels.
    EXPECT_EQ(dc.texts.size(), 6u);
    // Both level cursors on the zero line by default.
    scope.m_freqCursor1Y = 0;
    dc = RecordingSurface();
    Draw();
    // The cursor pen's first two lines are the two level cursors.
    const auto cursors = dc.LinesWithPen(kCursorPen);
    EXPECT_EQ(cursors[0].y1, 80);
    EXPECT_EQ(cursors[1].y1, 80);
}

// A level readout is (cursor y + vertical shift) × range / 100 with one decimal, placed 12 pixels
// above its cursor line. Cursor 1's line at y 50 puts its text at 38, cursor 2's line at 100 puts
// its text at 88, and the difference sits at the midpoint: 75 − 12 = 63.
TEST_F(PaneFixture, LevelReadoutsGiveTheAmplitudeAtEachCursorAndTheirDifference) {
    TouchAllControls();
    scope.m_freqCursor1YTouched = scope.m_freqCursor2YTouched = 1;
    scope.m_freqYRangeValue = 10;
    scope.m_freqCursor1Y = 30;
    scope.m_freqCursor2Y = -20;
    Draw(0, 0);
    EXPECT_EQ(TextAtOrEmpty(195, 38), QStringLiteral("   3.0"));
    EXPECT_EQ(TextAtOrEmpty(165, 88), QStringLiteral("  -2.0"));
    EXPECT_EQ(TextAtOrEmpty(235, 63), QStringLiteral("   5.0"));  // (30 + -20) / 2 = 5

    // The vertical shift counts in the level; readouts stay inside the pane's top.
    dc = RecordingSurface();
    scope.m_freqYShift = -20;
    scope.m_freqYRangeValue = 5;
    scope.m_freqCursor1Y = 80;
    scope.m_freqCursor2Y = 79;
    // Cursors 80 and 79 sit on lines y 0 and 1, so their readouts would go to −12 and −11 and are
    // held at 0. Cursor 2 reads 59 × 5 / 100 = 2.95.
    Draw(0, 0);
    EXPECT_EQ(TextAtOrEmpty(195, 0), QStringLiteral("   3.0"));   // 60 * 5 / 100
    EXPECT_EQ(TextAtOrEmpty(165, 0), QStringLiteral("   3.0"));   // 2.95 -> 3.0 (not a binary half)
    EXPECT_EQ(TextAtOrEmpty(235, 0), QStringLiteral("   0.1"));   // 0.05
}

// A frequency readout sits 5 pixels right of its cursor line, at most W − 50 = 310 from the pane's
// left edge. Cursor 1's readouts sit at y 62.
TEST_F(PaneFixture, FrequencyCursorAt256SitsOnRightBorderWithReadoutAt310) {
    TouchAllControls();
    scope.m_freqCursor1XTouched = 1;
    scope.m_freqCursor1X = 256;
    Draw(20, 0);
    const auto cursors = dc.LinesWithPen(kCursorPen);
    EXPECT_EQ(cursors[3].x1, 20 + 360);
    const auto* t = TextAt(20 + 310, 62);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text, QStringLiteral("  5513Hz"));  // 5512.5 away from zero

    dc = RecordingSurface();
    scope.m_freqCursor1X = 0;
    Draw(20, 0);
    EXPECT_EQ(dc.LinesWithPen(kCursorPen)[3].x1, 20);
    EXPECT_EQ(TextAtOrEmpty(25, 62), QStringLiteral("     0Hz"));
}

// Frequencies are counted in elements of 11025 / 512 = 21.533203125 Hz: the cursor position
// divided by the zoom, plus the horizontal shift.
TEST_F(PaneFixture, FrequencyReadoutsFollowZoomAndShift) {
    TouchAllControls();
    scope.m_freqCursor1XTouched = scope.m_freqCursor2XTouched = 1;
    scope.m_freqXZoom = 2;
    scope.m_freqXShift = 2;
    scope.m_freqCursor1X = 3;  // 1.5 elements at zoom 2, plus 2: 3.5 * 21.533203125
    scope.m_freqCursor2X = 0;
    Draw(0, 0);
    // xf1 = trunc(4.21875) = 4; xf2 = 0.
    EXPECT_EQ(TextAtOrEmpty(9, 62), QStringLiteral("    75Hz"));  // 75.366
    EXPECT_EQ(TextAtOrEmpty(5, 50), QStringLiteral("    43Hz"));  // 43.066
    // The difference is that of the two readouts: 1.5 elements, 32.3 Hz.
    EXPECT_EQ(TextAtOrEmpty(2, 80), QStringLiteral("    32Hz"));
}

// Cursor 2's readout sits at y 50 and the difference at y 80. The difference is placed at the
// midpoint of the cursor lines less 25, held between 2 and 310. It is cursor 1's frequency minus
// cursor 2's, so it is negative here.
TEST_F(PaneFixture, FrequencyDifferenceReadoutIsClampedToTwoFromTheLeft) {
    TouchAllControls();
    scope.m_freqCursor2XTouched = 1;
    scope.m_freqCursor1X = 0;
    scope.m_freqCursor2X = 10;  // xf2 = 14: (0 + 14) / 2 - 25 < 2
    Draw(30, 0);
    EXPECT_EQ(TextAtOrEmpty(30 + 19, 50), QStringLiteral("   215Hz"));
    EXPECT_EQ(TextAtOrEmpty(30 + 2, 80), QStringLiteral("  -215Hz"));

    // At the other end the readouts stop at W - 50.
    dc = RecordingSurface();
    scope.m_freqCursor1X = 256;
    scope.m_freqCursor2X = 250;
    // Cursor 2 at 250 is drawn at trunc(351.56) = 351, so its readout at 356 is held at 310. The
    // difference at (360 + 351) / 2 − 25 = 330 is held too and reads 6 × 21.53 = 129 Hz.
    Draw(30, 0);
    EXPECT_EQ(TextAtOrEmpty(30 + 310, 50), QStringLiteral("  5383Hz"));
    EXPECT_EQ(TextAtOrEmpty(30 + 310, 80), QStringLiteral("   129Hz"));
}

}  // namespace
