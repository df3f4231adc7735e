// The step controls and buttons of the real scope form, driven with key
// presses and clicks: settings, the texts in the form's edits, touched flags,
// pane redraws, enabled states, and the Set Format flow on the virtual sound
// layer.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "FormFixture.h"
#include "scope/ModelFields.h"

namespace {

using fields::InFreq;
using fields::InTime;
using fields::Own;
using FS = frequency::FreqSettings;
using TS = timedomain::TimeSettings;

QString Fmt(const char* format, int v) { return QString::asprintf(format, v); }

// "%6.0f Hz" with halves rounded away from zero.
QString Hz(double v) { return QString::asprintf("%6.0f Hz", std::round(v)); }

// One value per position, lowest position first.
template <class T>
std::vector<T> ByPos(int lower, int upper, const std::function<T(int)>& f) {
    std::vector<T> v;
    for (int pos = lower; pos <= upper; ++pos) v.push_back(f(pos));
    return v;
}

std::vector<QString> Texts(std::initializer_list<const char*> texts) {
    std::vector<QString> v;
    for (const char* t : texts) v.push_back(QString::fromLatin1(t));
    return v;
}

using IntField = fields::Int;
using FlagField = fields::Flag;

struct Setting {
    IntField member;
    std::vector<int> byPos;
};
struct Readout {
    int editId;
    std::vector<QString> byPos;
};

// One step control: where it sits, what each position sets and shows.
struct StepCase {
    std::string name;
    bool sixteenBit;
    int spin, buddy;
    int lower, upper, start;
    FlagField touched;  // nullptr: the control has none
    std::vector<int> redraws;  // panes drawn per change, in order
    std::vector<Setting> settings;
    std::vector<Readout> readouts;
    bool armsTimer = false;  // the setting is the display timer's interval
};
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

const std::vector<int> kBoth{ctl::TimePane, ctl::FreqPane};
const std::vector<int> kTime{ctl::TimePane};
const std::vector<int> kFreq{ctl::FreqPane};

// The form at its start: 8-bit samples at 11025 Hz, Y-Shift 0 in both panes,
// time Y-Rng 50, frequency Y-Rng 10, zoom 1, frequency shift 0.
std::vector<StepCase> Cases() {
    std::vector<StepCase> cases;

    cases.push_back({"SweepPeriod", false, ctl::SweepPeriod, ctl::SweepPeriodPos, 0, 4, 2, nullptr, kBoth,
                     {{&Own<&ScopeModel::m_sweepPeriodMs>, {50, 100, 200, 500, 1000}}},
                     {{ctl::SweepPeriodText, Texts({"   50", "  100", "  200", "  500", " 1000"})}},
                     true});
    cases.push_back({"Trigger8", false, ctl::Trigger, ctl::TriggerPos, 0, 10, 5, nullptr, kBoth,
                     {{&Own<&ScopeModel::m_triggerLevel>, {-100, -80, -60, -40, -20, 0, 20, 40, 60, 80, 100}}},
                     {{ctl::TriggerText, Texts({"  -100", "   -80", "   -60", "   -40", "   -20", "     0",
                                                "    20", "    40", "    60", "    80", "   100"})}}});
    cases.push_back({"Trigger16", true, ctl::Trigger, ctl::TriggerPos, 0, 10, 5, nullptr, kBoth,
                     {{&Own<&ScopeModel::m_triggerLevel>,
                       {-20000, -16000, -12000, -8000, -4000, 0, 4000, 8000, 12000, 16000, 20000}}},
                     {{ctl::TriggerText, Texts({"-20000", "-16000", "-12000", " -8000", " -4000", "     0",
                                                "  4000", "  8000", " 12000", " 16000", " 20000"})}}});
    cases.push_back({"TimeYRange8", false, ctl::TimeYRange, ctl::TimeYRangePos, 0, 4, 2, &InTime<&TS::m_timeYRangeTouched>,
                     kTime, {{&InTime<&TS::m_timeYRangeValue>, {10, 20, 50, 100, 200}}},
                     {{ctl::TimeYRangeText, Texts({"    10", "    20", "    50", "   100", "   200"})},
                      {ctl::TimeAxisTop, Texts({"   10", "   20", "   50", "  100", "  200"})},
                      {ctl::TimeAxisBottom, Texts({"  -10", "  -20", "  -50", " -100", " -200"})}}});
    cases.push_back({"TimeYRange16", true, ctl::TimeYRange, ctl::TimeYRangePos, 0, 4, 2, &InTime<&TS::m_timeYRangeTouched>,
                     kTime, {{&InTime<&TS::m_timeYRangeValue>, {2000, 5000, 10000, 20000, 40000}}},
                     {{ctl::TimeYRangeText, Texts({"  2000", "  5000", " 10000", " 20000", " 40000"})},
                      {ctl::TimeAxisTop, Texts({" 2000", " 5000", "10000", "20000", "40000"})},
                      {ctl::TimeAxisBottom, Texts({"-2000", "-5000", "-10000", "-20000", "-40000"})}}});
    cases.push_back({"TimeYShift", false, ctl::TimeYShift, ctl::TimeYShiftPos, 0, 4, 2, &InTime<&TS::m_timeYShiftTouched>,
                     kTime, {{&InTime<&TS::m_timeYShift>, {-40, -20, 0, 20, 40}}},
                     {{ctl::TimeYShiftText, Texts({"   -40", "   -20", "     0", "    20", "    40"})},
                      {ctl::TimeAxisTop, Texts({"   10", "   30", "   50", "   70", "   90"})},
                      {ctl::TimeAxisBottom, Texts({"  -90", "  -70", "  -50", "  -30", "  -10"})}}});
    cases.push_back({"TimeXRange", false, ctl::TimeXRange, ctl::TimeXRangePos, 0, 6, 3, &InTime<&TS::m_timeXRangeTouched>,
                     kTime,
                     {{&InTime<&TS::m_timeXRangeDiv>, {1, 1, 1, 1, 2, 5, 10}}, {&InTime<&TS::m_timeXRangeMul>, {10, 5, 2, 1, 1, 1, 1}}},
                     {{ctl::TimeXRangeText, Texts({"x1/10", "x1/5", "x1/2", "  x1", "  x2", "  x5", "  x10"})},
                      {ctl::TimeAxisRight, Texts({"326.531 ms", "163.265 ms", "65.306 ms", "32.653 ms", "16.327 ms",
                                                  "6.531 ms", "3.265 ms"})}}});
    cases.push_back({"TimeXDelay", false, ctl::TimeXDelay, ctl::TimeXDelayPos, 0, 20, 0, nullptr, kTime,
                     {{&InTime<&TS::m_timeXDelay>, ByPos<int>(0, 20, [](int p) { return 10 * p; })}},
                     {{ctl::TimeXDelayText, ByPos<QString>(0, 20, [](int p) { return Fmt("%6d", 10 * p); })}}});
    const std::pair<const char*, int> timeLevelCursors[] = {{"TimeCursor1Y", ctl::TimeCursor1Y},
                                                            {"TimeCursor2Y", ctl::TimeCursor2Y}};
    for (auto [name, spin] : timeLevelCursors) {
        const bool first = spin == ctl::TimeCursor1Y;
        cases.push_back({name, false, spin, first ? ctl::TimeCursor1YPos : ctl::TimeCursor2YPos, 0, 100, 50,
                         first ? &InTime<&TS::m_timeCursor1YTouched> : &InTime<&TS::m_timeCursor2YTouched>, kTime,
                         {{first ? &InTime<&TS::m_timeCursor1Y> : &InTime<&TS::m_timeCursor2Y>,
                           ByPos<int>(0, 100, [](int p) { return p - 50; })}},
                         {{first ? ctl::TimeCursor1YText : ctl::TimeCursor2YText,
                           ByPos<QString>(0, 100, [](int p) { return Fmt("%6d", p - 50); })}}});
    }
    const std::pair<const char*, int> timeCursors[] = {{"TimeCursor1X", ctl::TimeCursor1X},
                                                       {"TimeCursor2X", ctl::TimeCursor2X}};
    for (auto [name, spin] : timeCursors) {
        const bool first = spin == ctl::TimeCursor1X;
        cases.push_back({name, false, spin, first ? ctl::TimeCursor1XPos : ctl::TimeCursor2XPos, 0, 360, 0,
                         first ? &InTime<&TS::m_timeCursor1XTouched> : &InTime<&TS::m_timeCursor2XTouched>, kTime,
                         {{first ? &InTime<&TS::m_timeCursor1X> : &InTime<&TS::m_timeCursor2X>, ByPos<int>(0, 360, [](int p) { return p; })}},
                         {{first ? ctl::TimeCursor1XText : ctl::TimeCursor2XText,
                           ByPos<QString>(0, 360, [](int p) { return Fmt("%6d", p); })}}});
    }

    cases.push_back({"FreqYRange8", false, ctl::FreqYRange, ctl::FreqYRangePos, 0, 4, 2, &InFreq<&FS::m_freqYRangeTouched>,
                     kFreq, {{&InFreq<&FS::m_freqYRangeValue>, {5, 10, 20, 50, 100}}},
                     {{ctl::FreqYRangeText, Texts({"     5", "    10", "    20", "    50", "   100"})},
                      {ctl::FreqAxisTop, Texts({"    4", "    8", "   16", "   40", "   80"})},
                      {ctl::FreqAxisBottom, Texts({"   -1", "   -2", "   -4", "  -10", "  -20"})}}});
    cases.push_back({"FreqYRange16", true, ctl::FreqYRange, ctl::FreqYRangePos, 0, 4, 2, &InFreq<&FS::m_freqYRangeTouched>,
                     kFreq, {{&InFreq<&FS::m_freqYRangeValue>, {1000, 2000, 5000, 10000, 20000}}},
                     {{ctl::FreqYRangeText, Texts({"  1000", "  2000", "  5000", " 10000", " 20000"})},
                      {ctl::FreqAxisTop, Texts({"  800", " 1600", " 4000", " 8000", "16000"})},
                      {ctl::FreqAxisBottom, Texts({" -200", " -400", "-1000", "-2000", "-4000"})}}});
    // Two decimals after a Y-Shift change; R = 10.
    cases.push_back({"FreqYShift", false, ctl::FreqYShift, ctl::FreqYShiftPos, 0, 4, 3, &InFreq<&FS::m_freqYShiftTouched>,
                     kFreq, {{&InFreq<&FS::m_freqYShift>, {-60, -40, -20, 0, 20}}},
                     {{ctl::FreqYShiftText, Texts({"   -60", "   -40", "   -20", "     0", "    20"})},
                      {ctl::FreqAxisTop, Texts({" 2.00", " 4.00", " 6.00", " 8.00", "10.00"})},
                      {ctl::FreqAxisBottom, Texts({"-8.00", "-6.00", "-4.00", "-2.00", " 0.00"})}}});
    cases.push_back({"FreqXRange", false, ctl::FreqXRange, ctl::FreqXRangePos, 0, 3, 0, &InFreq<&FS::m_freqXRangeTouched>,
                     kFreq, {{&InFreq<&FS::m_freqXZoom>, {1, 2, 5, 10}}},
                     {{ctl::FreqXRangeText, Texts({" x1", " x2", " x5", "x10"})},
                      {ctl::FreqAxisRight, Texts({"  5513 Hz", "  2756 Hz", "  1103 Hz", "   551 Hz"})},
                      {ctl::FreqAxisLeft, Texts({"     0 Hz", "     0 Hz", "     0 Hz", "     0 Hz"})}}});
    // Shift in spectrum elements; position 18 shares 36 with position 19.
    const std::vector<int> shifts{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 36, 38};
    const double bin = 11025.0 / 512;
    cases.push_back({"FreqXShift", false, ctl::FreqXShift, ctl::FreqXShiftPos, 0, 20, 0, &InFreq<&FS::m_freqXShiftTouched>,
                     kFreq, {{&InFreq<&FS::m_freqXShift>, shifts}},
                     {{ctl::FreqXShiftText, ByPos<QString>(0, 20, [&](int p) { return Fmt("%6d", shifts[p]); })},
                      {ctl::FreqAxisRight, ByPos<QString>(0, 20, [&](int p) { return Hz((256 + shifts[p]) * bin); })},
                      {ctl::FreqAxisLeft, ByPos<QString>(0, 20, [&](int p) { return Hz(shifts[p] * bin); })}}});
    const std::pair<const char*, int> freqLevelCursors[] = {{"FreqCursor1Y", ctl::FreqCursor1Y},
                                                            {"FreqCursor2Y", ctl::FreqCursor2Y}};
    for (auto [name, spin] : freqLevelCursors) {
        const bool first = spin == ctl::FreqCursor1Y;
        cases.push_back({name, false, spin, first ? ctl::FreqCursor1YPos : ctl::FreqCursor2YPos, 30, 130, 50,
                         first ? &InFreq<&FS::m_freqCursor1YTouched> : &InFreq<&FS::m_freqCursor2YTouched>, kFreq,
                         {{first ? &InFreq<&FS::m_freqCursor1Y> : &InFreq<&FS::m_freqCursor2Y>,
                           ByPos<int>(30, 130, [](int p) { return p - 50; })}},
                         {{first ? ctl::FreqCursor1YText : ctl::FreqCursor2YText,
                           ByPos<QString>(30, 130, [](int p) { return Fmt("%6d", p - 50); })}}});
    }
    const std::pair<const char*, int> freqCursors[] = {{"FreqCursor1X", ctl::FreqCursor1X},
                                                       {"FreqCursor2X", ctl::FreqCursor2X}};
    for (auto [name, spin] : freqCursors) {
        const bool first = spin == ctl::FreqCursor1X;
        cases.push_back({name, false, spin, first ? ctl::FreqCursor1XPos : ctl::FreqCursor2XPos, 0, 256, 0,
                         first ? &InFreq<&FS::m_freqCursor1XTouched> : &InFreq<&FS::m_freqCursor2XTouched>, kFreq,
                         {{first ? &InFreq<&FS::m_freqCursor1X> : &InFreq<&FS::m_freqCursor2X>, ByPos<int>(0, 256, [](int p) { return p; })}},
                         {{first ? ctl::FreqCursor1XText : ctl::FreqCursor2XText,
                           ByPos<QString>(0, 256, [](int p) { return Fmt("%6d", p); })}}});
    }
    return cases;
}

// Every readout edit of the form: visible ones beside the panes and below
// them, and the hidden own texts of the step controls.
const int kReadoutEdits[] = {
    ctl::TriggerText,      ctl::SweepPeriodText,  ctl::TimeYRangeText,   ctl::TimeYShiftText,
    ctl::TimeXRangeText,   ctl::TimeXDelayText,   ctl::TimeCursor1YText, ctl::TimeCursor2YText,
    ctl::TimeCursor1XText, ctl::TimeCursor2XText, ctl::FreqYRangeText,   ctl::FreqYShiftText,
    ctl::FreqXRangeText,   ctl::FreqXShiftText,   ctl::FreqCursor1YText, ctl::FreqCursor2YText,
    ctl::FreqCursor1XText, ctl::FreqCursor2XText, ctl::FreqAxisRight,    ctl::FreqAxisTop,
    ctl::TimeAxisRight,    ctl::TimeAxisTop,      ctl::TimeAxisBottom,   ctl::FreqAxisBottom,
    ctl::FreqAxisLeft};

const FlagField kTouchedFlags[] = {
    &InTime<&TS::m_timeYRangeTouched>,   &InTime<&TS::m_timeXRangeTouched>,   &InTime<&TS::m_timeYShiftTouched>,
    &InTime<&TS::m_timeCursor1XTouched>, &InTime<&TS::m_timeCursor2XTouched>, &InTime<&TS::m_timeCursor1YTouched>,
    &InTime<&TS::m_timeCursor2YTouched>, &InFreq<&FS::m_freqYRangeTouched>,   &InFreq<&FS::m_freqYShiftTouched>,
    &InFreq<&FS::m_freqXRangeTouched>,   &InFreq<&FS::m_freqXShiftTouched>,   &InFreq<&FS::m_freqCursor1YTouched>,
    &InFreq<&FS::m_freqCursor2YTouched>, &InFreq<&FS::m_freqCursor1XTouched>, &InFreq<&FS::m_freqCursor2XTouched>};

class EveryStepControl : public FormFixture, public ::testing::WithParamInterface<StepCase> {
protected:
    struct Snapshot {
        std::vector<int> settings, touched;
        std::vector<QString> texts;
        int pos;
        QString buddy;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot Take(const StepCase& c) {
        Snapshot s;
        for (const Setting& st : c.settings) s.settings.push_back(st.member(form->Model()));
        for (FlagField t : kTouchedFlags) s.touched.push_back(t(form->Model()));
        for (int id : kReadoutEdits) s.texts.push_back(Text(id));
        s.pos = form->SpinPos(c.spin);
        s.buddy = Text(c.buddy);
        return s;
    }

    // After a step to `pos`: the setting from the table, the readouts in the
    // edits, the touched flag, the redraw, and no other readout changed.
    void ExpectAt(const StepCase& c, int pos, const Snapshot& before) {
        SCOPED_TRACE("position " + std::to_string(pos));
        const size_t i = size_t(pos - c.lower);
        EXPECT_EQ(form->SpinPos(c.spin), pos);
        EXPECT_EQ(Text(c.buddy), QString::number(pos));
        for (const Setting& st : c.settings) EXPECT_EQ(st.member(form->Model()), st.byPos[i]);
        for (const Readout& r : c.readouts) EXPECT_EQ(Text(r.editId), r.byPos[i]) << "edit " << r.editId;
        if (c.touched) {
            EXPECT_EQ(c.touched(form->Model()), 1);
        }
        EXPECT_EQ(form->paneOpens, c.redraws);
        if (c.armsTimer) {
            EXPECT_TRUE(form->DisplayTimerActive());
            EXPECT_EQ(form->DisplayTimerInterval(), c.settings[0].byPos[i]);
        }
        const Snapshot after = Take(c);
        for (size_t k = 0; k < std::size(kReadoutEdits); ++k) {
            const int id = kReadoutEdits[k];
            bool own = false;
            for (const Readout& r : c.readouts) own = own || r.editId == id;
            if (!own) {
                EXPECT_EQ(after.texts[k], before.texts[k]) << "edit " << id << " changed";
            }
        }
        for (size_t k = 0; k < std::size(kTouchedFlags); ++k)
            if (kTouchedFlags[k] != c.touched) {
                EXPECT_EQ(after.touched[k], before.touched[k]);
            }
        form->paneOpens.clear();
    }

    // A step beyond an end: the control stays, nothing runs or redraws.
    void ExpectStuck(const StepCase& c, int direction) {
        const Snapshot before = Take(c);
        form->paneOpens.clear();
        Key(c.spin, direction);
        EXPECT_EQ(Take(c), before);
        EXPECT_TRUE(form->paneOpens.empty());
    }
};

// From the start position down to the lowest, one key press beyond it, up to
// the highest and one beyond: every position's value and texts.
TEST_P(EveryStepControl, WalksEveryPositionByKeyAndStopsAtBothEnds) {
    const StepCase& c = GetParam();
    form->Model().m_signal.m_sixteenBit = c.sixteenBit ? 1 : 0;
    ASSERT_EQ(form->SpinPos(c.spin), c.start);
    for (const Setting& st : c.settings) ASSERT_EQ(st.byPos.size(), size_t(c.upper - c.lower + 1));
    for (const Readout& r : c.readouts) ASSERT_EQ(r.byPos.size(), size_t(c.upper - c.lower + 1));

    for (int pos = c.start - 1; pos >= c.lower; --pos) {
        const Snapshot before = Take(c);
        Key(c.spin, -1);
        ExpectAt(c, pos, before);
        if (HasFailure()) return;
    }
    ExpectStuck(c, -1);
    for (int pos = c.lower + 1; pos <= c.upper; ++pos) {
        const Snapshot before = Take(c);
        Key(c.spin, +1);
        ExpectAt(c, pos, before);
        if (HasFailure()) return;
    }
    ExpectStuck(c, +1);
}

// The arrow buttons step the same way as the keys and stop at the ends too.
TEST_P(EveryStepControl, ArrowClicksStepOnceEachAndStopAtTheEnds) {
    const StepCase& c = GetParam();
    form->Model().m_signal.m_sixteenBit = c.sixteenBit ? 1 : 0;
    const int steps = c.upper - c.start + 1;  // one more than there is room for
    for (int i = 0; i < steps; ++i) ClickArrow(c.spin, true);
    EXPECT_EQ(form->SpinPos(c.spin), c.upper);
    const size_t top = size_t(c.upper - c.lower);
    for (const Setting& st : c.settings) EXPECT_EQ(st.member(form->Model()), st.byPos[top]);
    for (const Readout& r : c.readouts) EXPECT_EQ(Text(r.editId), r.byPos[top]);
    // One redraw per effective step: the click beyond the end drew nothing.
    EXPECT_EQ(form->paneOpens.size(), size_t(c.upper - c.start) * c.redraws.size());

    form->paneOpens.clear();
    ClickArrow(c.spin, false);
    EXPECT_EQ(form->SpinPos(c.spin), c.upper - 1);
    for (const Setting& st : c.settings) EXPECT_EQ(st.member(form->Model()), st.byPos[top - 1]);
    for (const Readout& r : c.readouts) EXPECT_EQ(Text(r.editId), r.byPos[top - 1]);
    EXPECT_EQ(form->paneOpens, c.redraws);
}

INSTANTIATE_TEST_SUITE_P(Form, EveryStepControl, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<StepCase>& info) { return info.param.name; });

using FormControls = FormFixture;

// A width change converts no level: the trigger keeps its 8-bit value until
// the control is used again, then the 16-bit column applies.
TEST_F(FormControls, TriggerLevelKeepsItsValueAcrossAWidthChangeUntilMoved) {
    KeyTo(ctl::Trigger, 10);
    EXPECT_EQ(form->Model().m_triggerLevel, 100);
    EXPECT_EQ(Text(ctl::TriggerText), QStringLiteral("   100"));
    form->Model().m_signal.m_sixteenBit = 1;
    ClickArrow(ctl::Trigger, true);  // already at the top
    EXPECT_EQ(form->Model().m_triggerLevel, 100);
    EXPECT_EQ(Text(ctl::TriggerText), QStringLiteral("   100"));
    Key(ctl::Trigger, -1);
    EXPECT_EQ(form->Model().m_triggerLevel, 16000);
    EXPECT_EQ(Text(ctl::TriggerText), QStringLiteral(" 16000"));
    Key(ctl::Trigger, +1);
    EXPECT_EQ(form->Model().m_triggerLevel, 20000);
}

// The same two edits beside the frequency pane read integers after a Y-Rng
// change and two decimals after a Y-Shift change.
TEST_F(FormControls, FrequencyEdgeReadsNineAfterYRangeButTenAfterYShift) {
    KeyTo(ctl::FreqYShift, 0);  // shift -60
    KeyTo(ctl::FreqYRange, 3);  // R = 50: top 9.999999999999998
    EXPECT_EQ(form->Model().m_freq.m_freqYRangeValue, 50);
    EXPECT_EQ(Text(ctl::FreqAxisTop), QStringLiteral("    9"));
    EXPECT_EQ(Text(ctl::FreqAxisBottom), QStringLiteral("  -40"));
    Key(ctl::FreqYShift, +1);
    Key(ctl::FreqYShift, -1);
    EXPECT_EQ(form->Model().m_freq.m_freqYShift, -60);
    EXPECT_EQ(Text(ctl::FreqAxisTop), QStringLiteral("10.00"));
    EXPECT_EQ(Text(ctl::FreqAxisBottom), QStringLiteral("-40.00"));
}

TEST_F(FormControls, FrequencyShiftTwoReadsItsEdgeFrequencies) {
    Key(ctl::FreqXShift, +1);
    EXPECT_EQ(form->Model().m_freq.m_freqXShift, 2);
    EXPECT_EQ(Text(ctl::FreqAxisRight), QStringLiteral("  5556 Hz"));
    EXPECT_EQ(Text(ctl::FreqAxisLeft), QStringLiteral("    43 Hz"));
    EXPECT_EQ(Text(ctl::FreqXShiftText), QStringLiteral("     2"));
}

// The axis readouts of a pane are written by the controls that set them and
// by no other control; the X-Shift edges follow the zoom in force.
TEST_F(FormControls, EdgeReadoutsFollowTheOtherControlOfThePair) {
    KeyTo(ctl::FreqXRange, 3);  // zoom 10
    Key(ctl::FreqXShift, +1);   // shift 2
    EXPECT_EQ(Text(ctl::FreqAxisRight), QStringLiteral("   594 Hz"));
    EXPECT_EQ(Text(ctl::FreqAxisLeft), QStringLiteral("    43 Hz"));
    KeyTo(ctl::TimeYShift, 4);  // S = 40, R = 50
    KeyTo(ctl::TimeYRange, 4);  // R = 200: top 200 + 40 * 200 / 50
    EXPECT_EQ(Text(ctl::TimeAxisTop), QStringLiteral("  360"));
    EXPECT_EQ(Text(ctl::TimeAxisBottom), QStringLiteral("  -40"));
}

// Moving a control while the display is stopped redraws the pane at once
// with the new setting: the level cursor's dotted line moves on screen.
TEST_F(FormControls, ACursorMoveShowsOnTheStoppedPane) {
    const QRect pane = form->PaneRect(ctl::TimePane);
    auto greenInRow = [&](int y) {
        const QImage img = form->grab().toImage();
        int n = 0;
        for (int x = 10; x < 350; ++x) n += img.pixelColor(pane.left() + x, pane.top() + y) == QColor(0, 200, 0);
        return n;
    };
    EXPECT_EQ(greenInRow(40), 0);
    for (int i = 0; i < 10; ++i) Key(ctl::TimeCursor1Y, +1);  // level 10: row 50 - 10
    EXPECT_EQ(form->Model().m_time.m_timeCursor1Y, 10);
    EXPECT_GT(greenInRow(40), 100);
    EXPECT_EQ(greenInRow(50), 0);
}

// ---- Buttons -----------------------------------------------------------------

TEST_F(FormControls, CouplingButtonsSetCouplingAndRedrawBothPanes) {
    Click(ctl::AcCoupling);
    EXPECT_EQ(form->Model().m_acCoupling, 1);
    EXPECT_TRUE(Checked(ctl::AcCoupling));
    EXPECT_FALSE(Checked(ctl::DcCoupling));
    EXPECT_EQ(form->paneOpens, kBoth);
    form->paneOpens.clear();
    Click(ctl::DcCoupling);
    EXPECT_EQ(form->Model().m_acCoupling, 0);
    EXPECT_TRUE(Checked(ctl::DcCoupling));
    EXPECT_EQ(form->paneOpens, kBoth);
}

TEST_F(FormControls, ChannelButtonsSelectTheShownArrayAndRedrawBothPanes) {
    ASSERT_TRUE(Enabled(ctl::Rch));  // no format chosen yet
    Click(ctl::Rch);
    EXPECT_EQ(form->Model().m_signal.m_channel, 1);
    EXPECT_EQ(form->Model().ShownArray(), form->Model().m_right);
    EXPECT_TRUE(Checked(ctl::Rch));
    EXPECT_EQ(form->paneOpens, kBoth);
    form->paneOpens.clear();
    Click(ctl::Lch);
    EXPECT_EQ(form->Model().m_signal.m_channel, 0);
    EXPECT_EQ(form->Model().ShownArray(), form->Model().m_left);
    EXPECT_EQ(form->paneOpens, kBoth);
}

// Single Sweep can only be used while Trigger Enable is on; neither box
// redraws anything.
TEST_F(FormControls, SingleSweepIsEnabledOnlyWhileTriggerEnableIsOn) {
    EXPECT_FALSE(Enabled(ctl::SingleSweep));
    Click(ctl::SingleSweep);  // disabled: no effect
    EXPECT_EQ(form->Model().m_singleSweep, 0);
    EXPECT_FALSE(Checked(ctl::SingleSweep));

    Click(ctl::TriggerEnable);
    EXPECT_EQ(form->Model().m_time.m_triggerEnabled, 1);
    EXPECT_TRUE(Checked(ctl::TriggerEnable));
    EXPECT_TRUE(Enabled(ctl::SingleSweep));
    Click(ctl::SingleSweep);
    EXPECT_EQ(form->Model().m_singleSweep, 1);
    EXPECT_TRUE(Checked(ctl::SingleSweep));
    Click(ctl::SingleSweep);
    EXPECT_EQ(form->Model().m_singleSweep, 0);
    Click(ctl::SingleSweep);

    form->Model().m_time.m_triggerFound = 0;  // waiting for a trigger
    Click(ctl::TriggerEnable);
    EXPECT_EQ(form->Model().m_time.m_triggerEnabled, 0);
    EXPECT_EQ(form->Model().m_time.m_triggerFound, 1);
    EXPECT_FALSE(Enabled(ctl::SingleSweep));
    EXPECT_EQ(form->Model().m_singleSweep, 1);  // kept, though it no longer applies
    Click(ctl::SingleSweep);
    EXPECT_EQ(form->Model().m_singleSweep, 1);
    EXPECT_TRUE(form->paneOpens.empty());
}

// A repaint of the form (a dialog closing over it, the first Start / Stop
// press) shows the members in the controls: the check box must still show
// the trigger state it switched.
TEST_F(FormControls, TriggerEnableBoxKeepsItsStateThroughARepaint) {
    Click(ctl::TriggerEnable);
    ASSERT_EQ(form->Model().m_time.m_triggerEnabled, 1);
    form->InvalidateForm();
    Settle();
    EXPECT_TRUE(Checked(ctl::TriggerEnable));
    Click(ctl::TriggerEnable);
    EXPECT_EQ(form->Model().m_time.m_triggerEnabled, 0);
    EXPECT_FALSE(Checked(ctl::TriggerEnable));
    form->InvalidateForm();
    Settle();
    EXPECT_FALSE(Checked(ctl::TriggerEnable));
    // A step control's data exchange reads the box back, and agrees.
    Click(ctl::TriggerEnable);
    Key(ctl::TimeXDelay, +1);
    EXPECT_TRUE(Checked(ctl::TriggerEnable));
    EXPECT_EQ(form->Model().m_time.m_triggerEnabled, 1);
}

// The coupling and channel radios keep their state through a repaint too.
TEST_F(FormControls, RadioButtonsKeepTheirStateThroughARepaint) {
    Click(ctl::AcCoupling);
    Click(ctl::Rch);
    form->InvalidateForm();
    Settle();
    EXPECT_TRUE(Checked(ctl::AcCoupling));
    EXPECT_TRUE(Checked(ctl::Rch));
    EXPECT_EQ(form->Model().m_acCoupling, 1);
    EXPECT_EQ(form->Model().m_signal.m_channel, 1);
}

// ---- Set Format on the form ----------------------------------------------------

using FormatOnForm = FormFixture;

TEST_F(FormatOnForm, FirstOkShowsTheDefaultsAndEnablesStart) {
    EXPECT_FALSE(Enabled(ctl::StartStop));
    const FormatShown shown = SetFormat({});
    EXPECT_EQ(shown, (FormatShown{0, 0, 0}));
    EXPECT_EQ(dialogsRun, 1);
    EXPECT_TRUE(Enabled(ctl::StartStop));
    EXPECT_EQ(form->Model().m_signal.m_sampleRate, 11025.0);
    EXPECT_EQ(form->Model().m_freq.m_freqYRangeValue, 20);
    EXPECT_EQ(form->Model().m_time.m_timeYRangeValue, 50);
    EXPECT_FALSE(Enabled(ctl::Rch));
    EXPECT_EQ(engine->BlockBytes(), 4096u);
    ASSERT_NE(sound->capture(), nullptr);
    EXPECT_EQ(sound->capture()->size(), 65536u);
    EXPECT_EQ(sound->capture()->format(), PcmFormat::Make(11025, 1, 8));
    EXPECT_TRUE(form->messages.empty());
}

TEST_F(FormatOnForm, ChoosingTheLargestFormat) {
    SetFormat({2, 1, 1});
    EXPECT_EQ(form->Model().m_signal.m_rateIndex, 2);
    EXPECT_EQ(form->Model().m_signal.m_sixteenBit, 1);
    EXPECT_EQ(form->Model().m_signal.m_stereo, 1);
    EXPECT_EQ(form->Model().m_signal.m_sampleRate, 44100.0);
    EXPECT_EQ(form->Model().m_freq.m_freqYRangeValue, 5000);
    EXPECT_EQ(form->Model().m_time.m_timeYRangeValue, 10000);
    EXPECT_TRUE(Enabled(ctl::Rch));
    EXPECT_TRUE(Enabled(ctl::StartStop));
    EXPECT_EQ(engine->BlockBytes(), 22048u);
    EXPECT_EQ(sound->capture()->format(), PcmFormat::Make(44100, 2, 16));
    // The dialog opens on the selection in force.
    EXPECT_EQ(SetFormat({}), (FormatShown{2, 1, 1}));
}

// Closing without OK keeps the selection and Start / Stop as they were, but
// resets the ranges, sets Rch for the channel count and applies the format
// again.
TEST_F(FormatOnForm, ClosingWithoutOkReappliesTheFormatInForce) {
    KeyTo(ctl::TimeYRange, 4);
    KeyTo(ctl::FreqYRange, 4);
    ASSERT_EQ(form->Model().m_time.m_timeYRangeValue, 200);
    const int ringsBefore = sound->Count("capture.CreateCaptureBuffer");
    SetFormat({2, 1, 1, /*ok=*/false});
    EXPECT_EQ(form->Model().m_signal.m_rateIndex, 0);
    EXPECT_EQ(form->Model().m_signal.m_stereo, 0);
    EXPECT_EQ(form->Model().m_signal.m_sixteenBit, 0);
    EXPECT_EQ(form->Model().m_signal.m_sampleRate, 11025.0);
    EXPECT_FALSE(Enabled(ctl::StartStop));
    EXPECT_EQ(form->Model().m_time.m_timeYRangeValue, 50);
    EXPECT_EQ(form->Model().m_freq.m_freqYRangeValue, 20);
    EXPECT_FALSE(Enabled(ctl::Rch));
    EXPECT_EQ(sound->Count("capture.CreateCaptureBuffer"), ringsBefore + 1);
    EXPECT_EQ(sound->capture()->format(), PcmFormat::Make(11025, 1, 8));

    SetFormat({1, -1, -1});
    ASSERT_TRUE(Enabled(ctl::StartStop));
    EXPECT_EQ(SetFormat({0, 1, 1, false}), (FormatShown{1, 0, 0}));
    EXPECT_TRUE(Enabled(ctl::StartStop));
    EXPECT_EQ(form->Model().m_signal.m_rateIndex, 1);
    EXPECT_EQ(form->Model().m_signal.m_sampleRate, 22050.0);
}

TEST_F(FormatOnForm, SetFormatWhileStartedOnlyShowsTheFormatInForce) {
    SetFormat({1, 0, 1});  // 22050 Hz, mono, 16 bits
    Click(ctl::StartStop);
    ASSERT_EQ(form->Model().m_started, 1);
    ASSERT_TRUE(form->messages.empty());
    KeyTo(ctl::TimeYRange, 0);
    const int ranges[] = {form->Model().m_time.m_timeYRangeValue, form->Model().m_freq.m_freqYRangeValue};
    const int calls = int(sound->calls.size());

    QString rate, bits, channel, caption;
    answer = [&](QDialog& d) {
        auto* dlg = dynamic_cast<CFormatLockedDlg*>(&d);
        if (!dlg) {
            ADD_FAILURE() << "not the format warning";
            return int(QDialog::Rejected);
        }
        dlg->show();
        caption = dlg->windowTitle();
        rate = dlg->GetForm().Edit(1009)->text();
        bits = dlg->GetForm().Edit(1010)->text();
        channel = dlg->GetForm().Edit(1011)->text();
        ClickOn(dlg->GetForm().Button(kIdOk));
        return dlg->result();
    };
    Click(ctl::SetFormat);
    answer = nullptr;
    EXPECT_EQ(dialogsRun, 2);
    EXPECT_EQ(caption, QStringLiteral("Warning!!"));
    EXPECT_EQ(rate, QStringLiteral("22050"));
    EXPECT_EQ(bits, QStringLiteral("16"));
    EXPECT_EQ(channel, QStringLiteral("Mono"));
    EXPECT_EQ(form->Model().m_signal.m_rateIndex, 1);
    EXPECT_EQ(form->Model().m_signal.m_sixteenBit, 1);
    EXPECT_EQ(form->Model().m_signal.m_stereo, 0);
    EXPECT_EQ(form->Model().m_time.m_timeYRangeValue, ranges[0]);
    EXPECT_EQ(form->Model().m_freq.m_freqYRangeValue, ranges[1]);
    EXPECT_EQ(int(sound->calls.size()), calls);  // the engine was not asked anything
    EXPECT_TRUE(form->messages.empty());
}

TEST_F(FormatOnForm, SoundOnOffDoesNothingBeforeStartThenTogglesTheMonitor) {
    SetFormat({});
    Click(ctl::SoundOnOff);
    EXPECT_EQ(form->Model().m_playbackOn, 1);
    Click(ctl::StartStop);
    ASSERT_EQ(form->Model().m_started, 1);
    ASSERT_NE(sound->output(0), nullptr);
    ASSERT_TRUE(sound->output(0)->playing());
    Click(ctl::SoundOnOff);
    EXPECT_EQ(form->Model().m_playbackOn, 0);
    EXPECT_FALSE(sound->output(0)->playing());
    Click(ctl::SoundOnOff);
    EXPECT_EQ(form->Model().m_playbackOn, 1);
    EXPECT_TRUE(sound->output(0)->playing());
    EXPECT_EQ(sound->Count("out1.Stop"), 1);
    EXPECT_EQ(sound->Count("out1.Play"), 2);  // the start, then the second press
}

TEST_F(FormatOnForm, StereoToMonoLeavesRchSelectedButDisabled) {
    SetFormat({-1, 1, -1});
    ASSERT_TRUE(Enabled(ctl::Rch));
    Click(ctl::Rch);
    ASSERT_EQ(form->Model().m_signal.m_channel, 1);
    SetFormat({-1, 0, -1});
    EXPECT_FALSE(Enabled(ctl::Rch));
    EXPECT_TRUE(Checked(ctl::Rch));
    EXPECT_TRUE(Enabled(ctl::Lch));
    EXPECT_EQ(form->Model().m_signal.m_channel, 1);
}

// A format the device refuses: the user is told, and the selection in force
// stays, in the view, the engine and the next dialog.
TEST_F(FormatOnForm, RefusedFormatIsReportedAndTheSelectionInForceStays) {
    SetFormat({});
    ASSERT_TRUE(form->messages.empty());
    sound->FailNext("playback.SetFormat", E_FAIL32, QStringLiteral("format not accepted by the device"));
    SetFormat({2, 1, 1});
    ASSERT_EQ(form->messages.size(), 1u);
    EXPECT_TRUE(form->messages[0].contains(QStringLiteral("format not accepted by the device")))
        << form->messages[0].toStdString();
    EXPECT_EQ(form->Model().m_signal.m_rateIndex, 0);
    EXPECT_EQ(form->Model().m_signal.m_stereo, 0);
    EXPECT_EQ(form->Model().m_signal.m_sixteenBit, 0);
    EXPECT_EQ(form->Model().m_signal.m_sampleRate, 11025.0);
    EXPECT_EQ(form->Model().m_time.m_timeYRangeValue, 50);
    EXPECT_EQ(form->Model().m_freq.m_freqYRangeValue, 20);
    EXPECT_FALSE(Enabled(ctl::Rch));
    EXPECT_TRUE(Enabled(ctl::StartStop));
    EXPECT_EQ(engine->BlockBytes(), 4096u);
    EXPECT_EQ(sound->capture()->format(), PcmFormat::Make(11025, 1, 8));
    EXPECT_EQ(SetFormat({}), (FormatShown{0, 0, 0}));
    EXPECT_EQ(form->messages.size(), 1u);
}

TEST_F(FormatOnForm, RefusedFirstFormatLeavesStartDisabled) {
    sound->FailNext("playback.SetFormat", E_FAIL32, QStringLiteral("device busy"));
    SetFormat({});
    ASSERT_EQ(form->messages.size(), 1u);
    EXPECT_FALSE(Enabled(ctl::StartStop));
    SetFormat({});
    EXPECT_TRUE(Enabled(ctl::StartStop));
}

// The readouts beside the panes follow a format change once their control
// has been used; unused ones stay empty (the pane draws those values).
TEST_F(FormatOnForm, ReadoutsBesideThePanesFollowTheNewFormat) {
    SetFormat({});
    Key(ctl::TimeXRange, +1);
    Key(ctl::TimeXRange, -1);
    ASSERT_EQ(Text(ctl::TimeAxisRight), QStringLiteral("32.653 ms"));
    Key(ctl::TimeYRange, +1);
    Key(ctl::TimeYRange, -1);
    Key(ctl::FreqYRange, +1);
    Key(ctl::FreqYRange, -1);
    ASSERT_EQ(Text(ctl::FreqAxisTop), QStringLiteral("   16"));

    SetFormat({2, -1, 1});  // 44100 Hz, 16 bits
    EXPECT_EQ(Text(ctl::TimeAxisRight), QStringLiteral("8.163 ms"));
    EXPECT_EQ(Text(ctl::TimeYRangeText), QStringLiteral(" 10000"));
    EXPECT_EQ(Text(ctl::TimeAxisTop), QStringLiteral("10000"));
    EXPECT_EQ(Text(ctl::TimeAxisBottom), QStringLiteral("-10000"));
    EXPECT_EQ(Text(ctl::FreqYRangeText), QStringLiteral("  5000"));
    EXPECT_EQ(Text(ctl::FreqAxisTop), QStringLiteral(" 4000"));
    EXPECT_EQ(Text(ctl::FreqAxisBottom), QStringLiteral("-1000"));
    // Never used: still empty.
    EXPECT_EQ(Text(ctl::FreqAxisRight), QString());
    EXPECT_EQ(Text(ctl::FreqAxisLeft), QString());
    EXPECT_EQ(form->Model().m_freq.m_freqXRangeTouched, 0);
    EXPECT_EQ(form->Model().m_freq.m_freqXShiftTouched, 0);
}

}  // namespace

// A measuring format set by another part of the program (the analyzer, a
// scripted run): the engine runs it, the form shows its blocks in 16 bits
// with its axes at the real rate, and the format readout names that rate;
// without it the form's own format comes back.
TEST_F(FormatOnForm, MeasuringFormatRunsWhileTheFormShowsItIn16Bits) {
    const PcmFormat measuring = PcmFormat::Make(96000, 2, SampleType::F32);
    form->Model().m_measuringFormat = measuring;
    SetFormat({2, 1, 1});  // the form's own: 44100 Hz, stereo, 16 bits
    EXPECT_EQ(engine->Format(), measuring);
    EXPECT_EQ(form->Model().m_signal.m_sampleRate, 96000.0);
    // Let go, the form's own format runs again; taken, the measuring one.
    form->Model().m_measuringFormat = PcmFormat{};
    SetFormat({2, 1, 1});
    EXPECT_EQ(engine->Format(), PcmFormat::Make(44100, 2, 16));
    EXPECT_EQ(form->Model().m_signal.m_sampleRate, 44100.0);
    form->Model().m_measuringFormat = measuring;
    SetFormat({2, 1, 1});
    ASSERT_EQ(engine->Format(), measuring);

    Click(ctl::StartStop);
    ASSERT_EQ(form->Model().m_started, 1);
    std::vector<float> samples(engine->BlockBytes() / 4);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = i % 2 ? -0.5f : 0.25f;
    ASSERT_TRUE(sound->capture()->Feed(reinterpret_cast<const uint8_t*>(samples.data()), engine->BlockBytes()));
    ASSERT_EQ(engine->TransferBlock(), S_OK32);
    EXPECT_EQ(int16_t(engine->Sink().m_rawBlock[0] | engine->Sink().m_rawBlock[1] << 8), 8192);
    EXPECT_EQ(int16_t(engine->Sink().m_rawBlock[2] | engine->Sink().m_rawBlock[3] << 8), -16384);

    QString rate, bits;
    answer = [&](QDialog& d) {
        auto* dlg = dynamic_cast<CFormatLockedDlg*>(&d);
        if (!dlg) return int(QDialog::Rejected);
        dlg->show();
        rate = dlg->GetForm().Edit(1009)->text();
        bits = dlg->GetForm().Edit(1010)->text();
        ClickOn(dlg->GetForm().Button(kIdOk));
        return dlg->result();
    };
    Click(ctl::SetFormat);
    answer = nullptr;
    EXPECT_EQ(rate, QStringLiteral("96000"));
    EXPECT_EQ(bits, QStringLiteral("16"));
}
