/*
 * Checks each 8-bit time-pane step control, and the time pane's buttons, through the scope's Step
 * and click handlers on a recording scope. The parameterized suite runs every StepCase from
 * OfPane(TimePane). Before the controls are marked ready, a step only redraws. Once ready, it sets
 * the setting, the touched flag and the texts, with a fixed order of window calls. Out-of-table
 * positions keep the setting, and no other control's flag moves. The fixture tests then pin each
 * control's exact values and texts, the buttons' state and redraws, and how a format change
 * refreshes the readouts.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "StepCases.h"
#include "support/TestScope.h"

namespace {

using stepcases::StepCase;

// The ten step controls of the time pane.
const std::vector<StepCase> kControls = stepcases::OfPane(ctl::TimePane);

// A host whose data exchange behaves like the form's: reading the controls
// overwrites the readout members with what the edits showed, and it logs the
// order of the window calls (a write of some fields is "show").
class FormHost : public TestScope {
public:
    // The log of window calls, in order. Each entry is "save", "load", "show", "time", "freq" or
    // "timer".
    std::vector<std::string> calls;
    // On a save, every own text and the three axis texts are overwritten with "stale" before the
    // base class runs. A step that read the controls after setting its readouts would therefore
    // leave "stale" behind, and would also log a "save".
    bool UpdateData(bool save) override {
        if (save) {
            // ownText is a pointer to a FormTexts member, applied to this host through TestScope.
            for (const StepCase& c : kControls) this->*c.ownText = QStringLiteral("stale");
            m_timeAxisTopText = m_timeAxisBottomText = m_timeAxisRightText = QStringLiteral("stale");
        }
        calls.push_back(save ? "save" : "load");
        return TestScope::UpdateData(save);
    }
    void ShowFields(std::span<const int> ids) override {
        calls.push_back("show");
        TestScope::ShowFields(ids);
    }
    PaneSurface* OpenPane(int id) override {
        // Any pane id other than the time pane is logged as "freq".
        calls.push_back(id == ctl::TimePane ? "time" : "freq");
        return TestScope::OpenPane(id);
    }
    void SetDisplayTimer(int ms) override {
        calls.push_back("timer");
        TestScope::SetDisplayTimer(ms);
    }
};

// Marks every time-pane step control ready. Without this, a step only redraws, as
// BeforeTheFormIsReadyOnlyRedraws shows.
void MakeReady(ScopeState& s) {
    for (const StepCase& c : kControls) s.m_model.StepReady(c.spin) = true;
}

class EveryTimeStepControl : public ::testing::TestWithParam<StepCase> {
protected:
    // Each test gets a fresh host, so the call log and counters start empty.
    std::unique_ptr<FormHost> s = std::make_unique<FormHost>();
    // Step reads the position the test stored in spins[c.spin] beforehand.
    void Run() { s->Step(GetParam().spin); }
};

// Even with the position moved, an unready control leaves the setting, its own text and its flag
// untouched. It arms no timer and does no data exchange, yet still opens exactly the panes in
// redraws, in that order.
TEST_P(EveryTimeStepControl, BeforeTheFormIsReadyOnlyRedraws) {
    const StepCase& c = GetParam();
    s->spins[c.spin] = c.movePos;
    const int before = c.SettingOf(s->m_model);
    const QString text = s.get()->*c.ownText;
    Run();
    EXPECT_EQ(c.SettingOf(s->m_model), before);
    EXPECT_EQ(s.get()->*c.ownText, text);
    if (c.touched) {
        EXPECT_EQ(c.touched(s->m_model), 0);
    }
    EXPECT_TRUE(s->timerArms.empty());
    EXPECT_EQ(s->updateDataSaves + s->updateDataLoads, 0);
    EXPECT_EQ(s->paneOpens, c.redraws);
}

// The expected log is "timer" first for Sweep Period only, then one "show", then "time", and
// "freq" only when two panes are redrawn. Neither "save" nor "load" may appear.
TEST_P(EveryTimeStepControl, SetsReadoutsShowsThemOnceThenRedraws) {
    const StepCase& c = GetParam();
    MakeReady(*s);
    s->spins[c.spin] = c.movePos;
    const int before = c.SettingOf(s->m_model);
    Run();
    EXPECT_NE(c.SettingOf(s->m_model), before);
    if (c.touched) {
        EXPECT_EQ(c.touched(s->m_model), 1);
    }
    EXPECT_NE(s.get()->*c.ownText, QStringLiteral("stale"));
    std::vector<std::string> expected;
    if (c.spin == ctl::SweepPeriod) expected.push_back("timer");
    expected.insert(expected.end(), {"show", "time"});
    if (c.redraws.size() == 2) expected.push_back("freq");
    EXPECT_EQ(s->calls, expected);
}

// Positions -1 and upper+1 have no table entry, so the setting stays as it was. The touched flag
// still ends at 1, so the flag is set even when the position is rejected.
TEST_P(EveryTimeStepControl, PositionOutsideTheTableKeepsTheSetting) {
    const StepCase& c = GetParam();
    MakeReady(*s);
    for (int pos : {-1, c.upper + 1}) {
        s->spins[c.spin] = pos;
        const int before = c.SettingOf(s->m_model);
        Run();
        EXPECT_EQ(c.SettingOf(s->m_model), before) << "position " << pos;
    }
    if (c.touched) {
        EXPECT_EQ(c.touched(s->m_model), 1);
    }
}

// Position 1 lies inside the range of every time-pane control. Flags are compared by function
// pointer, so the control's own flag is skipped.
TEST_P(EveryTimeStepControl, TouchesNoOtherControlsFlag) {
    const StepCase& c = GetParam();
    MakeReady(*s);
    s->spins[c.spin] = 1;
    Run();
    for (const StepCase& other : kControls) {
        if (other.touched && other.touched != c.touched) {
            EXPECT_EQ(other.touched(s->m_model), 0) << other.name;
        }
    }
}

// Each test instance is named after its case. The names here are letters and digits only.
INSTANTIATE_TEST_SUITE_P(Time, EveryTimeStepControl, ::testing::ValuesIn(kControls),
                         [](const auto& info) { return stepcases::Name(info.param); });

// ---- One table per control -----------------------------------------------------

class TimeControls : public ::testing::Test {
protected:
    // A plain TestScope without the host's logging. SetUp readies every time-pane control before
    // each test.
    std::unique_ptr<TestScope> s = std::make_unique<TestScope>();
    void SetUp() override { MakeReady(*s); }
};

// Every step re-arms the timer with the new interval, even though the display is not running. Five
// steps give five arms, the last one 1000.
TEST_F(TimeControls, SweepPeriodSetsIntervalAndRearmsTheTimerAtOnce) {
    struct Row { int pos, ms; const char* text; };
    for (const Row r : {Row{0, 50, "   50"}, Row{1, 100, "  100"}, Row{2, 200, "  200"},
                        Row{3, 500, "  500"}, Row{4, 1000, " 1000"}}) {
        s->spins[ctl::SweepPeriod] = r.pos;
        s->Step(ctl::SweepPeriod);
        EXPECT_EQ(s->m_model.m_sweepPeriodMs, r.ms);
        EXPECT_EQ(s->m_sweepPeriodText, QString::fromLatin1(r.text));
        ASSERT_FALSE(s->timerArms.empty());
        EXPECT_EQ(s->timerArms.back(), r.ms);
    }
    EXPECT_EQ(s->m_model.m_running, 0);  // re-armed although the display is not running
    EXPECT_EQ(s->timerArms.size(), 5u);
}

// The level column is chosen when Step runs, from m_sixteenBit. The 16-bit level is 200 times the
// 8-bit one, so position 3 gives -40 or -8000.
TEST_F(TimeControls, TriggerLevelFromTheColumnOfTheCurrentWidth) {
    struct Row { int pos, level8, level16; const char* text8; const char* text16; };
    const Row rows[] = {{0, -100, -20000, "  -100", "-20000"}, {1, -80, -16000, "   -80", "-16000"},
                        {2, -60, -12000, "   -60", "-12000"}, {3, -40, -8000, "   -40", " -8000"},
                        {4, -20, -4000, "   -20", " -4000"},   {5, 0, 0, "     0", "     0"},
                        {6, 20, 4000, "    20", "  4000"},     {7, 40, 8000, "    40", "  8000"},
                        {8, 60, 12000, "    60", " 12000"},    {9, 80, 16000, "    80", " 16000"},
                        {10, 100, 20000, "   100", " 20000"}};
    for (const Row& r : rows) {
        s->spins[ctl::Trigger] = r.pos;
        s->m_model.m_signal.m_sixteenBit = 0;
        s->Step(ctl::Trigger);
        EXPECT_EQ(s->m_model.m_triggerLevel, r.level8) << r.pos;
        EXPECT_EQ(s->m_triggerText, QString::fromLatin1(r.text8));
        s->m_model.m_signal.m_sixteenBit = 1;
        s->Step(ctl::Trigger);
        EXPECT_EQ(s->m_model.m_triggerLevel, r.level16) << r.pos;
        EXPECT_EQ(s->m_triggerText, QString::fromLatin1(r.text16));
    }
}

// Changing m_sixteenBit alone leaves 100 in place. Only the next Step reads the 16-bit column.
TEST_F(TimeControls, TriggerLevelIsNotConvertedByAWidthChangeAlone) {
    s->spins[ctl::Trigger] = 10;
    s->Step(ctl::Trigger);
    s->m_model.m_signal.m_sixteenBit = 1;  // the format changed; the spin did not move
    EXPECT_EQ(s->m_model.m_triggerLevel, 100);
    s->Step(ctl::Trigger);  // the next use applies the 16-bit column
    EXPECT_EQ(s->m_model.m_triggerLevel, 20000);
}

TEST_F(TimeControls, YRangeSetsRangeAndTheTopAndBottomReadouts) {
    struct Row { int sixteen, pos, range; const char* text; const char* top; const char* bottom; };
    // With S 20, the top is 1.4R and the bottom is -0.6R. R 50 gives 70 and -30. R 40000 gives
    // 56000 and "-24000", which is six characters, wider than the five-character field.
    s->m_model.m_time.m_timeYShift = 20;  // top = R + 20R/50
    for (const Row r : {Row{0, 0, 10, "    10", "   14", "   -6"}, Row{0, 1, 20, "    20", "   28", "  -12"},
                        Row{0, 2, 50, "    50", "   70", "  -30"}, Row{0, 3, 100, "   100", "  140", "  -60"},
                        Row{0, 4, 200, "   200", "  280", " -120"}, Row{1, 0, 2000, "  2000", " 2800", "-1200"},
                        Row{1, 1, 5000, "  5000", " 7000", "-3000"}, Row{1, 2, 10000, " 10000", "14000", "-6000"},
                        Row{1, 3, 20000, " 20000", "28000", "-12000"},
                        Row{1, 4, 40000, " 40000", "56000", "-24000"}}) {
        s->m_model.m_signal.m_sixteenBit = r.sixteen;
        s->spins[ctl::TimeYRange] = r.pos;
        s->Step(ctl::TimeYRange);
        EXPECT_EQ(s->m_model.m_time.m_timeYRangeValue, r.range);
        EXPECT_EQ(s->m_timeYRangeText, QString::fromLatin1(r.text));
        EXPECT_EQ(s->m_timeAxisTopText, QString::fromLatin1(r.top));
        EXPECT_EQ(s->m_timeAxisBottomText, QString::fromLatin1(r.bottom));
    }
    // Y-Shift was written straight into the model and its control was never stepped, so its flag
    // stays 0.
    EXPECT_EQ(s->m_model.m_time.m_timeYShiftTouched, 0);
}

// With R 50, the top is 50+S and the bottom is -50+S. Shift 40 gives 90 and -10.
TEST_F(TimeControls, YShiftSetsShiftAndTheTopAndBottomReadouts) {
    struct Row { int pos, shift; const char* text; const char* top; const char* bottom; };
    s->m_model.m_time.m_timeYRangeValue = 50;
    for (const Row r : {Row{0, -40, "   -40", "   10", "  -90"}, Row{1, -20, "   -20", "   30", "  -70"},
                        Row{2, 0, "     0", "   50", "  -50"}, Row{3, 20, "    20", "   70", "  -30"},
                        Row{4, 40, "    40", "   90", "  -10"}}) {
        s->spins[ctl::TimeYShift] = r.pos;
        s->Step(ctl::TimeYShift);
        EXPECT_EQ(s->m_model.m_time.m_timeYShift, r.shift);
        EXPECT_EQ(s->m_timeYShiftText, QString::fromLatin1(r.text));
        EXPECT_EQ(s->m_timeAxisTopText, QString::fromLatin1(r.top));
        EXPECT_EQ(s->m_timeAxisBottomText, QString::fromLatin1(r.bottom));
    }
    EXPECT_EQ(s->m_model.m_time.m_timeYRangeTouched, 0);
}

// Each step at 44100 Hz gives a quarter of the 11025 Hz time, for example 32.653/4 = 8.163 ms. The
// rate is reset before each row because the 44100 step leaves it set.
TEST_F(TimeControls, XRangeSetsScaleNameAndFullWidthTime) {
    struct Row { int pos, div, mul; const char* name; const char* at11025; const char* at44100; };
    for (const Row r : {Row{0, 1, 10, "x1/10", "326.531 ms", "81.633 ms"},
                        Row{1, 1, 5, "x1/5", "163.265 ms", "40.816 ms"},
                        Row{2, 1, 2, "x1/2", "65.306 ms", "16.327 ms"},
                        Row{3, 1, 1, "  x1", "32.653 ms", "8.163 ms"},
                        Row{4, 2, 1, "  x2", "16.327 ms", "4.082 ms"},
                        Row{5, 5, 1, "  x5", "6.531 ms", "1.633 ms"},
                        Row{6, 10, 1, "  x10", "3.265 ms", "0.816 ms"}}) {
        s->spins[ctl::TimeXRange] = r.pos;
        s->m_model.m_signal.m_sampleRate = 11025;
        s->Step(ctl::TimeXRange);
        EXPECT_EQ(s->m_model.m_time.m_timeXRangeDiv, r.div);
        EXPECT_EQ(s->m_model.m_time.m_timeXRangeMul, r.mul);
        EXPECT_EQ(s->m_timeXRangeText, QString::fromLatin1(r.name));
        EXPECT_EQ(s->m_timeAxisRightText, QString::fromLatin1(r.at11025));
        s->m_model.m_signal.m_sampleRate = 44100;
        s->Step(ctl::TimeXRange);
        EXPECT_EQ(s->m_timeAxisRightText, QString::fromLatin1(r.at44100));
    }
}

// Spot positions 0, 1, 7 and 20. The last one leaves "   200" behind.
TEST_F(TimeControls, XDelayIsTenPointsPerStep) {
    for (int pos : {0, 1, 7, 20}) {
        s->spins[ctl::TimeXDelay] = pos;
        s->Step(ctl::TimeXDelay);
        EXPECT_EQ(s->m_model.m_time.m_timeXDelay, 10 * pos);
        EXPECT_EQ(s->m_timeXDelayText, QString::asprintf("%6d", 10 * pos));
    }
    EXPECT_EQ(s->m_timeXDelayText, QStringLiteral("   200"));
}

// Positions 0, 49, 50 and 100 cover both ends and the crossing through zero, for each of the two
// cursors.
TEST_F(TimeControls, LevelCursorsArePositionLessFifty) {
    struct Row { int pos, level; const char* text; };
    for (int spin : {ctl::TimeCursor1Y, ctl::TimeCursor2Y}) {
        const bool first = spin == ctl::TimeCursor1Y;
        for (const Row r : {Row{0, -50, "   -50"}, Row{49, -1, "    -1"}, Row{50, 0, "     0"},
                            Row{100, 50, "    50"}}) {
            s->spins[first ? ctl::TimeCursor1Y : ctl::TimeCursor2Y] = r.pos;
            s->Step(spin);
            EXPECT_EQ(first ? s->m_model.m_time.m_timeCursor1Y : s->m_model.m_time.m_timeCursor2Y, r.level);
            EXPECT_EQ(first ? s->m_timeCursor1YText : s->m_timeCursor2YText, QString::fromLatin1(r.text));
        }
    }
}

// Positions 0, 1, 180 and 360 cover both ends and the middle.
TEST_F(TimeControls, TimeCursorsAreThePosition) {
    struct Row { int pos; const char* text; };
    for (int spin : {ctl::TimeCursor1X, ctl::TimeCursor2X}) {
        const bool first = spin == ctl::TimeCursor1X;
        for (const Row r : {Row{0, "     0"}, Row{1, "     1"}, Row{180, "   180"}, Row{360, "   360"}}) {
            s->spins[first ? ctl::TimeCursor1X : ctl::TimeCursor2X] = r.pos;
            s->Step(spin);
            EXPECT_EQ(first ? s->m_model.m_time.m_timeCursor1X : s->m_model.m_time.m_timeCursor2X, r.pos);
            EXPECT_EQ(first ? s->m_timeCursor1XText : s->m_timeCursor2XText, QString::fromLatin1(r.text));
        }
    }
}

// Cursor position 100 is labelled 9.070ms, which is 100/11025 s. The label's x is 105, and the
// first dotted green line of width 1 starts at x 100.
TEST_F(TimeControls, MovingACursorRedrawsTheFrozenBlockWithIt) {
    s->spins[ctl::TimeCursor1X] = 100;
    s->Step(ctl::TimeCursor1X);
    RecordingSurface* d = s->Drawing(ctl::TimePane);
    ASSERT_NE(d, nullptr);
    const auto* t = d->FindText(QStringLiteral("9.070ms"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->x, 105);
    const auto cursors = d->LinesWithPen({PenStyle::Dot, 1, {0, 200, 0}});
    ASSERT_FALSE(cursors.empty());
    EXPECT_EQ(cursors[0].x1, 100);
}

// After Y-Rng is used, the pane no longer draws the "  100" label itself. The form's top readout
// carries it instead.
TEST_F(TimeControls, UsingYRangeReplacesThePaneLabelsByTheFormReadouts) {
    s->spins[ctl::TimeYRange] = 3;
    s->Step(ctl::TimeYRange);
    RecordingSurface* d = s->Drawing(ctl::TimePane);
    EXPECT_EQ(d->FindText(QStringLiteral("  100")), nullptr);
    EXPECT_EQ(s->m_timeAxisTopText, QStringLiteral("  100"));
}

// ---- Buttons ------------------------------------------------------------------

TEST_F(TimeControls, TriggerEnableTogglesAndCarriesSingleSweepWithIt) {
    // Turning the trigger on enables Single Sweep. Turning it off sets triggerFound from 0
    // (waiting) to 1 and disables the button but keeps m_singleSweep. Neither click opens a pane.
    s->m_model.m_singleSweep = 1;
    s->OnTriggerEnable();
    EXPECT_EQ(s->m_model.m_time.m_triggerEnabled, 1);
    EXPECT_TRUE(s->enabled.at(ctl::SingleSweep));

    s->m_model.m_time.m_triggerFound = 0;  // waiting
    s->OnTriggerEnable();
    EXPECT_EQ(s->m_model.m_time.m_triggerEnabled, 0);
    EXPECT_EQ(s->m_model.m_time.m_triggerFound, 1);
    EXPECT_FALSE(s->enabled.at(ctl::SingleSweep));
    EXPECT_EQ(s->m_model.m_singleSweep, 1);  // disabled, state kept
    EXPECT_TRUE(s->paneOpens.empty());
}

// Switching the trigger on leaves a previous "not found" result as it is.
TEST_F(TimeControls, TriggerEnableOnKeepsTheLastSearchResult) {
    s->m_model.m_time.m_triggerFound = 0;
    s->OnTriggerEnable();
    EXPECT_EQ(s->m_model.m_time.m_triggerFound, 0);
}

TEST_F(TimeControls, SingleSweepTogglesWithoutRedraw) {
    s->OnSingleSweep();
    EXPECT_EQ(s->m_model.m_singleSweep, 1);
    s->OnSingleSweep();
    EXPECT_EQ(s->m_model.m_singleSweep, 0);
    EXPECT_TRUE(s->paneOpens.empty());
    EXPECT_TRUE(s->enabled.empty());
}

// Starting from DC on the left channel: AC sets coupling 1, Rch sets channel 1, DC clears the
// coupling, and Lch clears the channel. Each click opens the time pane, then the frequency pane.
TEST_F(TimeControls, CouplingAndChannelButtonsSetStateAndRedrawBothPanes) {
    struct Row { void (ScopeState::*click)(); int coupling, channel; };
    s->m_model.m_acCoupling = 0;
    for (const Row r : {Row{&ScopeState::OnAcCoupling, 1, 0}, Row{&ScopeState::OnRch, 1, 1},
                        Row{&ScopeState::OnDcCoupling, 0, 1}, Row{&ScopeState::OnLch, 0, 0}}) {
        s->paneOpens.clear();
        (s.get()->*r.click)();
        EXPECT_EQ(s->m_model.m_acCoupling, r.coupling);
        EXPECT_EQ(s->m_model.m_signal.m_channel, r.channel);
        EXPECT_EQ(s->paneOpens, (std::vector<int>{ctl::TimePane, ctl::FreqPane}));
    }
}

TEST_F(TimeControls, ChannelButtonsRedrawFromTheChosenArray) {
    s->m_model.m_left[0] = 10;   // y = 40 at R = 50
    s->m_model.m_right[0] = -10; // y = 60
    // The first solid red line starts at the chosen channel's first sample, so switching channels
    // moves y1 between 60 and 40.
    s->OnRch();
    EXPECT_EQ(s->Drawing(ctl::TimePane)->LinesWithPen({PenStyle::Solid, 1, {255, 0, 0}}).front().y1, 60);
    s->OnLch();
    EXPECT_EQ(s->Drawing(ctl::TimePane)->LinesWithPen({PenStyle::Solid, 1, {255, 0, 0}}).front().y1, 40);
}

// ---- Readouts after a format change --------------------------------------------

TEST_F(TimeControls, FormatChangeRefreshesTheReadoutsThatAreShown) {
    s->spins[ctl::TimeYShift] = 3;  // S = 20
    s->Step(ctl::TimeYShift);
    s->spins[ctl::TimeXRange] = 0;  // x1/10
    s->Step(ctl::TimeXRange);
    // The top is 70, which is 50+20 at the default 8-bit R 50. x1/10 at 11025 Hz is 326.531 ms.
    ASSERT_EQ(s->m_timeAxisTopText, QStringLiteral("   70"));
    ASSERT_EQ(s->m_timeAxisRightText, QStringLiteral("326.531 ms"));

    // 16-bit at 22050 Hz: the format change sets R and the rate.
    s->m_model.m_signal.m_sixteenBit = 1;
    s->m_model.m_time.m_timeYRangeValue = 10000;
    s->m_model.m_signal.m_rateIndex = 1;
    s->m_model.m_signal.m_sampleRate = 22050;
    // The readouts are recomputed from the new format. The top is 10000 + 20·10000/50 = 14000 and
    // the bottom is -10000 + 4000 = -6000. At 22050 Hz, x1/10 is half of 326.531, which is 163.265
    // ms. Y-Rng's flag stays 0 because only Y-Shift and X-Rng were stepped.
    s->UpdateTimeReadoutsForFormat();
    EXPECT_EQ(s->m_timeYRangeText, QStringLiteral(" 10000"));
    EXPECT_EQ(s->m_timeAxisTopText, QStringLiteral("14000"));
    EXPECT_EQ(s->m_timeAxisBottomText, QStringLiteral("-6000"));
    EXPECT_EQ(s->m_timeAxisRightText, QStringLiteral("163.265 ms"));
    EXPECT_EQ(s->m_model.m_time.m_timeYRangeTouched, 0);
}

// When no control has been used, only Y-Rng's own text is refreshed. The axis readouts stay empty
// and no touched flag is set.
TEST_F(TimeControls, FormatChangeLeavesUnusedAxisReadoutsEmptyAndMarksNothingUsed) {
    s->m_model.m_time.m_timeYRangeValue = 10000;
    s->m_model.m_signal.m_sampleRate = 44100;
    s->UpdateTimeReadoutsForFormat();
    EXPECT_EQ(s->m_timeYRangeText, QStringLiteral(" 10000"));
    // The pane draws these values itself while the controls are unused.
    EXPECT_TRUE(s->m_timeAxisTopText.isEmpty());
    EXPECT_TRUE(s->m_timeAxisBottomText.isEmpty());
    EXPECT_TRUE(s->m_timeAxisRightText.isEmpty());
    EXPECT_EQ(s->m_model.m_time.m_timeYRangeTouched + s->m_model.m_time.m_timeYShiftTouched + s->m_model.m_time.m_timeXRangeTouched, 0);

    // With only Y-Rng touched and shift 0, top and bottom are ±10000. The right readout stays
    // empty because X-Rng was never used.
    s->m_model.m_time.m_timeYRangeTouched = 1;  // Y-Rng used earlier: top and bottom shown
    s->UpdateTimeReadoutsForFormat();
    EXPECT_EQ(s->m_timeAxisTopText, QStringLiteral("10000"));
    EXPECT_EQ(s->m_timeAxisBottomText, QStringLiteral("-10000"));
    EXPECT_TRUE(s->m_timeAxisRightText.isEmpty());
    EXPECT_EQ(s->m_model.m_time.m_timeXRangeTouched + s->m_model.m_time.m_timeYShiftTouched, 0);
}

}  // namespace
