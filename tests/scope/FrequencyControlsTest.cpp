/*
 * Checks the frequency pane's eight step controls on a `TestScope`, driving each one by setting
 * its spin position in `spins`, optionally marking it ready with `StepReady`, and calling `Step`.
 * A parameterised suite runs the same checks on every control through its `StepCase`: its setting
 * accessor, its own text member and its touched flag. Per-control fixtures then check the
 * position-to-setting tables and the formatted texts, including the axis edge texts. The last
 * tests call `UpdateFreqReadoutsForFormat` directly and check which axis fields it fills depending
 * on which controls were stepped before.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frequency/QStringPrinter.h"
#include "StepCases.h"
#include "support/TestScope.h"

namespace {

using stepcases::StepCase;

// The eight step controls of the frequency pane.
const std::vector<StepCase> kControls = stepcases::OfPane(ctl::FreqPane);

// The frequency pane's control `name` ("YRange", "Cursor1X", ...).
const StepCase& ControlNamed(const std::string& name) { return stepcases::Named("Freq" + name); }

// Records the order of the window calls a handler makes, with the control's
// own text as it stood at each data exchange.
struct OrderScope : TestScope {
    // Must be set before any `Step`, because every override below dereferences it.
    const StepCase* watched = nullptr;
    std::vector<std::string> events;
    // Logs each data exchange with the watched control's text at that moment, then forwards, so
    // the base counters still advance.
    bool UpdateData(bool save) override {
        events.push_back(std::string(save ? "save:" : "load:") +
                         (this->*(watched->ownText)).toStdString());
        return TestScope::UpdateData(save);
    }
    void ShowFields(std::span<const int> ids) override {
        events.push_back("show:" + (this->*(watched->ownText)).toStdString());
        TestScope::ShowFields(ids);
    }
    // Logs pane openings into the same sequence, so a test can check their order against the text
    // shows.
    PaneSurface* OpenPane(int id) override {
        events.push_back("open:" + std::to_string(id));
        return TestScope::OpenPane(id);
    }
};

std::string Name(const ::testing::TestParamInfo<StepCase>& info) { return stepcases::Name(info.param); }

class EveryControl : public ::testing::TestWithParam<StepCase> {};

// A control whose spin is not marked ready must leave setting, text, touched flag and axis texts
// alone. It makes no data exchange and opens the frequency pane exactly once.
TEST_P(EveryControl, BeforeItsSpinIsReadyOnlyRedraws) {
    const StepCase& c = GetParam();
    TestScope scope;
    // A position the table maps to a new value, so an ignored step is what keeps the setting
    // unchanged.
    scope.spins[c.spin] = c.movePos;
    const int setting = c.SettingOf(scope.m_model);
    const QString text = scope.*(c.ownText);
    scope.Step(c.spin);
    EXPECT_EQ(c.SettingOf(scope.m_model), setting);
    EXPECT_EQ(scope.*(c.ownText), text);
    EXPECT_EQ(c.touched(scope.m_model), 0);
    EXPECT_EQ(scope.updateDataSaves + scope.updateDataLoads, 0);
    EXPECT_TRUE(scope.m_freqAxisTopText.isEmpty());
    EXPECT_TRUE(scope.m_freqAxisRightText.isEmpty());
    EXPECT_EQ(scope.paneOpens, std::vector<int>{ctl::FreqPane});
}

// Once ready, a step sets only this control's flag, changes both its setting and its text, and
// makes exactly two calls: show the new text, then open the pane.
TEST_P(EveryControl, WhenReadyMarksTouchedShowsItsNewTextOnceThenRedraws) {
    const StepCase& c = GetParam();
    OrderScope scope;
    scope.watched = &c;
    scope.m_model.StepReady(c.spin) = true;
    scope.spins[c.spin] = c.movePos;
    const std::string before = (scope.*(c.ownText)).toStdString();
    scope.Step(c.spin);
    EXPECT_EQ(c.touched(scope.m_model), 1);
    // A fresh scope gives the default setting to compare against.
    TestScope fresh;
    EXPECT_NE(c.SettingOf(scope.m_model), c.SettingOf(fresh.m_model));
    const std::string after = (scope.*(c.ownText)).toStdString();
    EXPECT_NE(after, before);
    // Any `UpdateData` call would add a save: or load: entry, so this equality also proves that no
    // exchange runs.
    EXPECT_EQ(scope.events,
              (std::vector<std::string>{"show:" + after, "open:" + std::to_string(ctl::FreqPane)}));
    // Only this control's touched flag is set.
    for (const StepCase& other : kControls) {
        if (other.name != c.name) {
            EXPECT_EQ(other.touched(scope.m_model), 0) << other.name;
        }
    }
}

// Positions -1 and 300 lie outside every table here (the cursor tables end at 256). The setting
// must stay as it was, yet the step still marks the control touched and redraws: two steps, two
// openings.
TEST_P(EveryControl, PositionOutsideItsTableKeepsTheSettingButCountsAsUse) {
    const StepCase& c = GetParam();
    TestScope scope;
    scope.m_model.StepReady(c.spin) = true;
    const int setting = c.SettingOf(scope.m_model);
    for (int pos : {-1, 300}) {
        scope.spins[c.spin] = pos;
        scope.Step(c.spin);
        EXPECT_EQ(c.SettingOf(scope.m_model), setting) << pos;
    }
    EXPECT_EQ(c.touched(scope.m_model), 1);
    EXPECT_EQ(scope.Opens(ctl::FreqPane), 2);
}

// One instance per entry of `kControls`, named through `Name`.
INSTANTIATE_TEST_SUITE_P(Frequency, EveryControl, ::testing::ValuesIn(kControls), Name);

// ---- tables and texts, one table per control --------------------------------

struct ControlFixture : ::testing::Test {
    TestScope scope;
    // Marks the spin ready on every call, so each step takes the full path rather than the
    // redraw-only one.
    void Move(const char* name, int pos) {
        const StepCase& c = ControlNamed(name);
        scope.m_model.StepReady(c.spin) = true;
        scope.spins[c.spin] = pos;
        scope.Step(c.spin);
    }
};

// The table depends on sample width: 8-bit gives 5 to 100, 16-bit gives 1000 to 20000. The axis
// texts fit top = R × (0.8 + shift/100) and bottom = R × (shift/100 − 0.2). The result is
// truncated to an integer, so R = 50 with shift −60 gives 9.999999999999998, shown as 9.
TEST_F(ControlFixture, YRangeTableByWidthWithIntegerAxisTexts) {
    struct Case {
        int sixteenBit, yShift, pos, value;
        const char *own, *top, *bottom;
    };
    for (const Case& c : {Case{0, 0, 0, 5, "     5", "    4", "   -1"},
                          Case{0, 0, 1, 10, "    10", "    8", "   -2"},
                          Case{0, 0, 2, 20, "    20", "   16", "   -4"},
                          Case{0, 0, 3, 50, "    50", "   40", "  -10"},
                          Case{0, 0, 4, 100, "   100", "   80", "  -20"},
                          Case{0, -60, 3, 50, "    50", "    9", "  -40"},  // 9.999999999999998
                          Case{0, 20, 3, 50, "    50", "   50", "    0"},
                          Case{1, 0, 0, 1000, "  1000", "  800", " -200"},
                          Case{1, 0, 1, 2000, "  2000", " 1600", " -400"},
                          Case{1, 0, 2, 5000, "  5000", " 4000", "-1000"},
                          Case{1, 0, 3, 10000, " 10000", " 8000", "-2000"},
                          Case{1, 0, 4, 20000, " 20000", "16000", "-4000"},
                          Case{1, -40, 4, 20000, " 20000", " 7999", "-12000"}}) {
        // Width and shift are set before the move because the step reads them when it formats.
        scope.m_model.m_signal.m_sixteenBit = c.sixteenBit;
        scope.m_model.m_freq.m_freqYShift = c.yShift;
        Move("YRange", c.pos);
        SCOPED_TRACE(::testing::Message() << "width16 " << c.sixteenBit << " pos " << c.pos);
        EXPECT_EQ(scope.m_model.m_freq.m_freqYRangeValue, c.value);
        EXPECT_EQ(scope.m_freqYRangeText, QString::fromLatin1(c.own));
        EXPECT_EQ(scope.m_freqAxisTopText, QString::fromLatin1(c.top));
        EXPECT_EQ(scope.m_freqAxisBottomText, QString::fromLatin1(c.bottom));
        // Only the Y axis texts are written; the left edge frequency stays empty.
        EXPECT_TRUE(scope.m_freqAxisLeftText.isEmpty());
    }
}

// Positions 0 to 4 give shifts −60 to 20 in steps of 20, with the same axis formulas but two
// decimals. For R = 50 and shift −60 the top value is 9.999999999999998, shown as 10.00 here
// rather than truncated to 9. Wide values such as −16000.00 exceed the field width rather than
// being cut.
TEST_F(ControlFixture, YShiftTableWithTwoDecimalAxisTexts) {
    struct Case {
        int range, pos, shift;
        const char *own, *top, *bottom;
    };
    for (const Case& c : {Case{10, 0, -60, "   -60", " 2.00", "-8.00"},
                          Case{10, 1, -40, "   -40", " 4.00", "-6.00"},
                          Case{10, 2, -20, "   -20", " 6.00", "-4.00"},
                          Case{10, 3, 0, "     0", " 8.00", "-2.00"},
                          Case{10, 4, 20, "    20", "10.00", " 0.00"},
                          Case{50, 0, -60, "   -60", "10.00", "-40.00"},  // 9.999999999999998
                          Case{20000, 0, -60, "   -60", "4000.00", "-16000.00"}}) {
        scope.m_model.m_freq.m_freqYRangeValue = c.range;
        Move("YShift", c.pos);
        SCOPED_TRACE(::testing::Message() << "range " << c.range << " pos " << c.pos);
        EXPECT_EQ(scope.m_model.m_freq.m_freqYShift, c.shift);
        EXPECT_EQ(scope.m_freqYShiftText, QString::fromLatin1(c.own));
        EXPECT_EQ(scope.m_freqAxisTopText, QString::fromLatin1(c.top));
        EXPECT_EQ(scope.m_freqAxisBottomText, QString::fromLatin1(c.bottom));
    }
}

// The same value reads "    9" or "10.00" depending only on which control wrote the field last.
TEST_F(ControlFixture, SameEdgeReadsIntegerAfterYRangeButTwoDecimalsAfterYShift) {
    scope.m_model.m_freq.m_freqYShift = -60;
    Move("YRange", 3);  // R = 50
    EXPECT_EQ(scope.m_freqAxisTopText, QStringLiteral("    9"));
    Move("YShift", 0);  // still -60
    EXPECT_EQ(scope.m_freqAxisTopText, QStringLiteral("10.00"));
    Move("YRange", 3);
    EXPECT_EQ(scope.m_freqAxisTopText, QStringLiteral("    9"));
}

// One element spans fs/512 Hz, and the right edge is (256/zoom + shift) elements, rounded to the
// nearest hertz. For example, 44100 Hz with shift 38 and zoom 10 gives left 38 × 86.13 = 3273 Hz
// and right 63.6 × 86.13 = 5478 Hz.
TEST_F(ControlFixture, XRangeTableWithEdgeFrequencies) {
    struct Case {
        double fs;
        int shift, pos, zoom;
        const char *own, *right, *left;
    };
    for (const Case& c : {Case{11025, 0, 0, 1, " x1", "  5513 Hz", "     0 Hz"},  // 5512.5
                          Case{11025, 0, 1, 2, " x2", "  2756 Hz", "     0 Hz"},
                          Case{11025, 0, 2, 5, " x5", "  1103 Hz", "     0 Hz"},  // 1102.5
                          Case{11025, 0, 3, 10, "x10", "   551 Hz", "     0 Hz"},  // 551.25
                          Case{11025, 2, 0, 1, " x1", "  5556 Hz", "    43 Hz"},
                          Case{44100, 38, 3, 10, "x10", "  5478 Hz", "  3273 Hz"}}) {
        scope.m_model.m_signal.m_sampleRate = c.fs;
        scope.m_model.m_freq.m_freqXShift = c.shift;
        Move("XRange", c.pos);
        SCOPED_TRACE(::testing::Message() << "fs " << c.fs << " pos " << c.pos);
        EXPECT_EQ(scope.m_model.m_freq.m_freqXZoom, c.zoom);
        EXPECT_EQ(scope.m_freqXRangeText, QString::fromLatin1(c.own));
        EXPECT_EQ(scope.m_freqAxisRightText, QString::fromLatin1(c.right));
        EXPECT_EQ(scope.m_freqAxisLeftText, QString::fromLatin1(c.left));
        EXPECT_TRUE(scope.m_freqAxisTopText.isEmpty());
    }
}

// Shift is 2 × pos up to position 17, but positions 18 and 19 both give 36, so the table is not a
// formula. Edges use fs/512 Hz per element: shift 34 gives left 732 Hz and right 5512.5 + 732.1 =
// 6245 Hz.
TEST_F(ControlFixture, XShiftTableWithEdgeFrequencies) {
    struct Case {
        int pos, shift;
        const char *own, *right, *left;
    };
    for (const Case& c : {Case{0, 0, "     0", "  5513 Hz", "     0 Hz"},
                          Case{1, 2, "     2", "  5556 Hz", "    43 Hz"},
                          Case{2, 4, "     4", "  5599 Hz", "    86 Hz"},
                          Case{17, 34, "    34", "  6245 Hz", "   732 Hz"},
                          Case{18, 36, "    36", "  6288 Hz", "   775 Hz"},
                          Case{19, 36, "    36", "  6288 Hz", "   775 Hz"},
                          Case{20, 38, "    38", "  6331 Hz", "   818 Hz"}}) {
        Move("XShift", c.pos);
        SCOPED_TRACE(::testing::Message() << "pos " << c.pos);
        EXPECT_EQ(scope.m_model.m_freq.m_freqXShift, c.shift);
        EXPECT_EQ(scope.m_freqXShiftText, QString::fromLatin1(c.own));
        EXPECT_EQ(scope.m_freqAxisRightText, QString::fromLatin1(c.right));
        EXPECT_EQ(scope.m_freqAxisLeftText, QString::fromLatin1(c.left));
    }
    // Every position selects an even shift, never smaller than the one before.
    int previous = -1;
    // Sweeps every position on one scope, so each step starts from the previous shift.
    for (int pos = 0; pos <= 20; ++pos) {
        Move("XShift", pos);
        EXPECT_EQ(scope.m_model.m_freq.m_freqXShift % 2, 0);
        EXPECT_GE(scope.m_model.m_freq.m_freqXShift, previous) << pos;
        previous = scope.m_model.m_freq.m_freqXShift;
    }
    // Zoom and shift together: (256 / 2 + 2) elements at 11025 Hz.
    scope.m_model.m_freq.m_freqXZoom = 2;
    // Zoom was set directly without its spin. The step still uses it: 130 elements × 21.53 Hz =
    // 2799 Hz.
    Move("XShift", 1);
    EXPECT_EQ(scope.m_freqAxisRightText, QStringLiteral("  2799 Hz"));  // 2799.31640625
    EXPECT_EQ(scope.m_freqAxisLeftText, QStringLiteral("    43 Hz"));
}

TEST_F(ControlFixture, CursorTablesGiveLevelsAboveZeroLineAndElementPositions) {
    struct Case {
        const char* control;
        int pos, setting;
        const char* own;
    };
    // Y cursors map position p to level p − 50 (30 → −20, 130 → 80); X cursors map position
    // straight to element index 0 to 256.
    for (const Case& c : {Case{"Cursor1Y", 30, -20, "   -20"}, Case{"Cursor1Y", 50, 0, "     0"},
                          Case{"Cursor1Y", 130, 80, "    80"}, Case{"Cursor2Y", 30, -20, "   -20"},
                          Case{"Cursor2Y", 77, 27, "    27"}, Case{"Cursor2Y", 130, 80, "    80"},
                          Case{"Cursor1X", 0, 0, "     0"}, Case{"Cursor1X", 100, 100, "   100"},
                          Case{"Cursor1X", 256, 256, "   256"}, Case{"Cursor2X", 0, 0, "     0"},
                          Case{"Cursor2X", 255, 255, "   255"}, Case{"Cursor2X", 256, 256, "   256"}}) {
        const StepCase& ctlDesc = ControlNamed(c.control);
        Move(c.control, c.pos);
        SCOPED_TRACE(::testing::Message() << c.control << " pos " << c.pos);
        EXPECT_EQ(ctlDesc.SettingOf(scope.m_model), c.setting);
        EXPECT_EQ(scope.*(ctlDesc.ownText), QString::fromLatin1(c.own));
    }
    // Cursors write no axis texts.
    EXPECT_TRUE(scope.m_freqAxisTopText.isEmpty());
    EXPECT_TRUE(scope.m_freqAxisRightText.isEmpty());
}

TEST_F(ControlFixture, RedrawShowsTheNewSettingAndStopsDrawingTheTouchedAxisValues) {
    Move("XRange", 3);  // zoom 10
    // The pane's latest recorded drawing. It is fetched again after the next move, because that
    // move draws anew.
    RecordingSurface* dc = scope.Drawing(ctl::FreqPane);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(dc->LinesWithPen(Pen{PenStyle::Solid, 1, {0, 0, 255}}).size(), 25u);
    // After X-Range was used, its edge frequency is left off the pane, while the untouched Y
    // values are still drawn.
    EXPECT_EQ(dc->FindText(QStringLiteral("   551 Hz")), nullptr);  // the form field shows it
    EXPECT_NE(dc->FindText(QStringLiteral("    8")), nullptr);      // Y values still drawn

    Move("Cursor1X", 256);
    dc = scope.Drawing(ctl::FreqPane);
    // The cursor readout converts 256 / 10 = 25.6 elements at 21.53 Hz each into 551 Hz, written
    // without the space before "Hz".
    EXPECT_NE(dc->FindText(QStringLiteral("   551Hz")), nullptr);  // 256 / 10 elements
}

// ---- readouts after a format change ---------------------------------------------

TEST_F(ControlFixture, FormatChangeLeavesUnusedAxisFieldsEmptyAndTouchesNoFlag) {
    // No control has been stepped, so the update writes only the range's own text. It leaves every
    // axis field empty, sets no touched flag, opens no pane and makes no exchange.
    scope.m_model.m_signal.m_sampleRate = 44100.0;
    scope.m_model.m_freq.m_freqYRangeValue = 5000;
    scope.UpdateFreqReadoutsForFormat();
    EXPECT_TRUE(scope.m_freqAxisTopText.isEmpty());
    EXPECT_TRUE(scope.m_freqAxisBottomText.isEmpty());
    EXPECT_TRUE(scope.m_freqAxisLeftText.isEmpty());
    EXPECT_TRUE(scope.m_freqAxisRightText.isEmpty());
    EXPECT_EQ(scope.m_freqYRangeText, QStringLiteral("  5000"));
    for (const StepCase& c : kControls) EXPECT_EQ(c.touched(scope.m_model), 0) << c.name;
    EXPECT_EQ(scope.paneOpens.size(), 0u);
    EXPECT_EQ(scope.updateDataSaves + scope.updateDataLoads, 0);
}

TEST_F(ControlFixture, FormatChangeBringsUsedAxisFieldsUpToDateInTheirOwnFormat) {
    // Stepping both ranges here makes the later format update refill their axis fields.
    Move("YRange", 3);  // 8-bit: 50, fields "   40" / "  -10"
    Move("XRange", 1);  // zoom 2 at 11025 Hz: "  2756 Hz"
    // Set Format: 44100 Hz, 16 bits; the range goes to 5000 without the spin.
    scope.m_model.m_signal.m_sampleRate = 44100.0;
    scope.m_model.m_freq.m_freqYRangeValue = 5000;
    // The update recomputes the used fields from the new values: R = 5000 gives 4000 and −1000 as
    // integers, and zoom 2 at 44100 Hz gives 128 × 86.13 = 11025 Hz. The shift flags stay 0,
    // because the update marks nothing.
    scope.UpdateFreqReadoutsForFormat();
    EXPECT_EQ(scope.m_freqYRangeText, QStringLiteral("  5000"));
    EXPECT_EQ(scope.m_freqAxisTopText, QStringLiteral(" 4000"));
    EXPECT_EQ(scope.m_freqAxisBottomText, QStringLiteral("-1000"));
    EXPECT_EQ(scope.m_freqAxisRightText, QStringLiteral(" 11025 Hz"));
    EXPECT_EQ(scope.m_freqAxisLeftText, QStringLiteral("     0 Hz"));
    EXPECT_EQ(scope.m_model.m_freq.m_freqYShiftTouched, 0);
    EXPECT_EQ(scope.m_model.m_freq.m_freqXShiftTouched, 0);

    // After Y-Shift wrote them last the fields keep two decimals.
    Move("YShift", 0);  // -60
    // With Y-Shift writing last, R = 20 at shift −60 gives 20 × 0.2 = 4.00 and 20 × −0.8 = −16.00,
    // in two decimals.
    scope.m_model.m_freq.m_freqYRangeValue = 20;
    scope.UpdateFreqReadoutsForFormat();
    EXPECT_EQ(scope.m_freqAxisTopText, QStringLiteral(" 4.00"));
    EXPECT_EQ(scope.m_freqAxisBottomText, QStringLiteral("-16.00"));
}

}  // namespace
