// The step controls and buttons of the real scope form, driven with key
// presses and clicks: settings, the texts in the form's edits, touched flags,
// pane redraws, enabled states, and the Set Format flow on the virtual sound
// layer.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "FormFixture.h"
#include "StepCases.h"

namespace {

using stepcases::Readout;
using stepcases::Setting;
using stepcases::StepCase;

const std::vector<int> kBoth{ctl::TimePane, ctl::FreqPane};

// Every readout edit of the form that a step writes: visible ones beside the
// panes and below them, and the hidden own texts of the step controls.
const std::vector<int> kReadoutEdits = [] {
    std::set<int> ids;
    for (const StepCase& c : stepcases::All())
        for (const Readout& r : c.readouts) ids.insert(r.editId);
    return std::vector<int>(ids.begin(), ids.end());
}();

// Every step control's touched flag.
const std::vector<fields::Flag> kTouchedFlags = [] {
    std::vector<fields::Flag> flags;
    for (const StepCase& c : stepcases::All())
        if (c.touched && std::find(flags.begin(), flags.end(), c.touched) == flags.end()) flags.push_back(c.touched);
    return flags;
}();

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
        for (fields::Flag t : kTouchedFlags) s.touched.push_back(t(form->Model()));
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

INSTANTIATE_TEST_SUITE_P(Form, EveryStepControl, ::testing::ValuesIn(stepcases::All()),
                         [](const ::testing::TestParamInfo<StepCase>& info) { return stepcases::Name(info.param); });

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
