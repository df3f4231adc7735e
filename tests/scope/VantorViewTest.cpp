/*
 * Tests for CVantorView: the start-up sequence run by OnInitialUpdate, the up-down controls and
 * their buddy edits, the data exchange between controls and model, the click and key routing, the
 * display timer, and drawing into the two panes. RecordingView subclasses the view and logs each
 * Dispatch with the ready flag the model held at that moment, and it counts display ticks and
 * sound-device opens. Most tests use the ViewAfterStart fixture, which builds that view, makes
 * every modal dialog return Rejected at once and runs OnInitialUpdate before the test body. Tests
 * that click or wait on repaints first show the window and wait until it is exposed.
 */
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <map>
#include <vector>

#include "audio/Engine.h"
#include "platform/Form.h"
#include "platform/ModalRunner.h"
#include "platform/PaneSurface.h"
#include "platform/UpDown.h"
#include "scope/VantorView.h"
#include "UpDownArrow.h"

namespace {

// The form with its notifications, ticks and start-up hook recorded.
class RecordingView : public CVantorView {
public:
    // One logged Dispatch call: the control id and the model's StepReady value for that buddy's
    // up-down just before the handler ran.
    struct Note {
        int id;
        int readyFlagThen;  // ready flag of the up-down behind a buddy, -1 for buttons
    };
    // Filled by Dispatch in call order. Tests clear it after start-up so they see only the calls
    // their own actions cause.
    std::vector<Note> notes;
    // Every message passed to the sink installed in the constructor, kept in order.
    std::vector<QString> messages;
    int ticks = 0;
    int soundOpens = 0;
    // Set by OpenSoundDevices, so the start-up test can check that the notify event was already
    // open when the devices were asked to open.
    bool eventOpenAtSoundOpen = false;
    // Maps each buddy edit id to the id of the up-down that writes into it. Dispatch uses it to
    // find the ready flag to record, and ids not in the map are logged with -1.
    std::map<int, int> spinOfBuddy{
        {1033, ctl::SweepPeriod}, {1031, ctl::Trigger}, {1083, ctl::TimeYRange}, {1035, ctl::TimeXRange},
        {1041, ctl::TimeXDelay}, {1044, ctl::TimeYShift}, {1053, ctl::TimeCursor1X},
        {1056, ctl::TimeCursor2X}, {1047, ctl::TimeCursor1Y}, {1050, ctl::TimeCursor2Y},
        {1059, ctl::FreqYRange}, {1062, ctl::FreqYShift}, {1065, ctl::FreqXRange}, {1068, ctl::FreqXShift},
        {1071, ctl::FreqCursor1Y}, {1074, ctl::FreqCursor2Y}, {1077, ctl::FreqCursor1X},
        {1080, ctl::FreqCursor2X}};

    // Messages go to the vector, not to the screen, so error paths can be asserted without a modal
    // box.
    RecordingView() {
        SetMessageSink([this](QWidget*, const QString& m) { messages.push_back(m); });
    }
    // Only the ids, in call order, for comparing against an expected sequence.
    std::vector<int> NoteIds() const {
        std::vector<int> ids;
        for (const Note& n : notes) ids.push_back(n.id);
        return ids;
    }

protected:
    // The ready flag is read before the base handler runs, so it shows the state the handler saw,
    // not the state the handler leaves.
    void Dispatch(int id, int position) override {
        auto it = spinOfBuddy.find(id);
        notes.push_back({id, it == spinOfBuddy.end() ? -1 : Model().StepReady(it->second)});
        CVantorView::Dispatch(id, position);
    }
    // Counts first and then runs the base tick, so the timer tests see real ticks.
    void DisplayTick() override {
        ++ticks;
        CVantorView::DisplayTick();
    }
    // The base is not called, so no device is opened. Only the call count and the event's state at
    // that moment are recorded.
    void OpenSoundDevices() override {
        ++soundOpens;
        eventOpenAtSoundOpen = Engine().NotifyEvent().IsOpen();
    }

public:
    // Routing tests only: acquisition itself is tested with the engine.
    void OnStartStop() override {}
};

// One row per up-down: its id, its buddy edit, its range and the position it should hold after
// start-up.
struct SpinStart {
    int spinId, buddyId, lower, upper, start;
};
// The up-downs in the order the initial update prepares them.
const SpinStart kSpinStarts[] = {
    {1027, 1033, 0, 4, 2},    {1026, 1031, 0, 10, 5},   {1084, 1083, 0, 4, 2},
    {1036, 1035, 0, 6, 3},    {1042, 1041, 0, 20, 0},   {1045, 1044, 0, 4, 2},
    {1054, 1053, 0, 360, 0},  {1057, 1056, 0, 360, 0},  {1048, 1047, 0, 100, 50},
    {1051, 1050, 0, 100, 50}, {1060, 1059, 0, 4, 2},    {1063, 1062, 0, 4, 3},
    {1066, 1065, 0, 3, 0},    {1069, 1068, 0, 20, 0},   {1072, 1071, 30, 130, 50},
    {1075, 1074, 30, 130, 50}, {1078, 1077, 0, 256, 0}, {1081, 1080, 0, 256, 0},
};

// view is declared before frameFit, so the view exists when the spy connects to it. Because
// members are built before SetUp, the spy also catches the emission made inside OnInitialUpdate.
struct ViewAfterStart : ::testing::Test {
    RecordingView view;
    QSignalSpy frameFit{&view, &CVantorView::frameFitRequested};
    ModalRunner previousRunner;
    void SetUp() override {
        // Dialogs opened by clicks (Set Format) are closed at once.
        previousRunner = SetModalRunner([](QDialog&) { return int(QDialog::Rejected); });
        view.OnInitialUpdate();
    }
    // Puts back the runner that SetUp replaced.
    void TearDown() override { SetModalRunner(previousRunner); }
    Form& form() { return view.GetForm(); }
    void Show() {
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // The helper finds the arrow button with childAt at a quarter or three-quarter point of the
    // control, so the control must be laid out. Tests that click call Show first.
    void ClickArrow(int spinId, bool up) {
        ClickUpDownArrow(*form().UpDown(spinId), up);
    }
    // Each call grabs the whole form, and the paint test below shows that a grab counts as a paint
    // of the whole form.
    QColor PixelAt(QPoint p) { return view.grab().toImage().pixelColor(p); }
};

}  // namespace

// The state OnInitialUpdate leaves: Start/Stop, Refresh View and Single Sweep are disabled, and
// Set Format is the default button.
TEST_F(ViewAfterStart, ButtonsAndBoxesAsAtStart) {
    EXPECT_FALSE(form().Control(ctl::StartStop)->isEnabled());
    EXPECT_FALSE(form().Control(ctl::RefreshView)->isEnabled());
    EXPECT_FALSE(form().Control(ctl::SingleSweep)->isEnabled());
    EXPECT_TRUE(form().Control(ctl::SetFormat)->isEnabled());
    EXPECT_TRUE(form().Control(ctl::SoundOnOff)->isEnabled());
    EXPECT_EQ(form().DefaultButton(), form().Button(ctl::SetFormat));
    EXPECT_TRUE(form().AnyButton(ctl::DcCoupling)->isChecked());   // DC
    EXPECT_FALSE(form().AnyButton(ctl::AcCoupling)->isChecked());
    EXPECT_TRUE(form().AnyButton(ctl::Lch)->isChecked());   // Lch
    EXPECT_FALSE(form().AnyButton(ctl::Rch)->isChecked());
    EXPECT_FALSE(form().AnyButton(ctl::TriggerEnable)->isChecked());  // Trigger Enable
    EXPECT_FALSE(form().AnyButton(ctl::SingleSweep)->isChecked());
    // The readouts are padded strings and are compared exactly, so their width is part of what is
    // checked.
    EXPECT_EQ(form().Edit(ctl::TriggerText)->text(), QStringLiteral("   0"));
    EXPECT_EQ(form().Edit(ctl::SweepPeriodText)->text(), QStringLiteral(" 200"));
    EXPECT_EQ(form().Edit(ctl::TimeYRangeText)->text(), QStringLiteral("    50"));
    EXPECT_EQ(form().Edit(ctl::TimeXRangeText)->text(), QStringLiteral("  x1"));
    EXPECT_EQ(form().Edit(ctl::TimeAxisTop)->text(), QString());
}

// Checks every row of kSpinStarts: range, position, the buddy text as a plain number, and ready
// flag 1 once start-up is over.
TEST_F(ViewAfterStart, UpDownsHaveRangesStartPositionsAndReadyFlags) {
    for (const SpinStart& s : kSpinStarts) {
        SCOPED_TRACE(s.spinId);
        UpDownControl* spin = form().UpDown(s.spinId);
        ASSERT_NE(spin, nullptr);
        EXPECT_EQ(spin->Lower(), s.lower);
        EXPECT_EQ(spin->Upper(), s.upper);
        EXPECT_EQ(view.SpinPos(s.spinId), s.start);
        EXPECT_EQ(form().Edit(s.buddyId)->text(), QString::number(s.start));
        EXPECT_EQ(view.Model().StepReady(view.spinOfBuddy.at(s.buddyId)), 1);
    }
    // SpinPos returns -1 for an id that is not an up-down.
    EXPECT_EQ(view.SpinPos(ctl::TriggerText), -1);  // not an up-down
}

// One frame-fit request and one device open. The notify event is open and no stream has started.
TEST_F(ViewAfterStart, StartUpStepsInOrder) {
    EXPECT_EQ(frameFit.count(), 1);
    EXPECT_EQ(view.soundOpens, 1);
    EXPECT_TRUE(view.eventOpenAtSoundOpen);  // the event exists before the devices open
    EXPECT_TRUE(view.Engine().NotifyEvent().IsOpen());
    EXPECT_EQ(view.Loop().m_streamsStarted, 0);
    EXPECT_EQ(view.FormSize(), form().Size());
}

// Positioning each up-down notifies its buddy's handler once, in the order
// of preparation, while that control's ready flag is still 0.
TEST_F(ViewAfterStart, PositioningNotifiesEachHandlerOnceBeforeItsReadyFlag) {
    // One note per up-down (18 in all), in table order. Each has ready flag 0, so the flag is set
    // only after that control is positioned.
    ASSERT_EQ(view.notes.size(), std::size(kSpinStarts));
    for (size_t i = 0; i < view.notes.size(); ++i) {
        EXPECT_EQ(view.notes[i].id, kSpinStarts[i].buddyId) << i;
        EXPECT_EQ(view.notes[i].readyFlagThen, 0) << i;
    }
}

// The handlers that ran during positioning changed no setting.
TEST_F(ViewAfterStart, NotificationsWhilePositioningChangeNoSetting) {
    // All of these are the model's starting values. Any write made by a handler during positioning
    // would show up here.
    EXPECT_EQ(view.Model().m_sweepPeriodMs, 200);
    EXPECT_EQ(view.Model().m_triggerLevel, 0);
    EXPECT_EQ(view.Model().m_time.m_timeYRangeValue, 50);
    EXPECT_EQ(view.Model().m_time.m_timeXRangeDiv, 1);
    EXPECT_EQ(view.Model().m_time.m_timeXRangeMul, 1);
    EXPECT_EQ(view.Model().m_time.m_timeXDelay, 0);
    EXPECT_EQ(view.Model().m_time.m_timeYShift, 0);
    EXPECT_EQ(view.Model().m_time.m_timeCursor1X, 0);
    EXPECT_EQ(view.Model().m_time.m_timeCursor2X, 0);
    EXPECT_EQ(view.Model().m_time.m_timeCursor1Y, 0);
    EXPECT_EQ(view.Model().m_time.m_timeCursor2Y, 0);
    EXPECT_EQ(view.Model().m_freq.m_freqYRangeValue, 10);
    EXPECT_EQ(view.Model().m_freq.m_freqYShift, 0);
    EXPECT_EQ(view.Model().m_freq.m_freqXZoom, 1);
    EXPECT_EQ(view.Model().m_freq.m_freqXShift, 0);
    EXPECT_EQ(view.Model().m_freq.m_freqCursor1X, 0);
    EXPECT_EQ(view.Model().m_freq.m_freqCursor2X, 0);
    EXPECT_EQ(view.Model().m_freq.m_freqCursor1Y, 0);
    EXPECT_EQ(view.Model().m_freq.m_freqCursor2Y, 0);
    const timedomain::TimeSettings& time = view.Model().m_time;
    // None of the touched flags may be set by the start-up notifications.
    for (bool touched : {time.m_timeYRangeTouched, time.m_timeXRangeTouched, time.m_timeYShiftTouched,
                         time.m_timeCursor1XTouched, time.m_timeCursor2XTouched, time.m_timeCursor1YTouched,
                         time.m_timeCursor2YTouched})
        EXPECT_EQ(touched, 0);
    const frequency::FreqSettings& freq = view.Model().m_freq;
    for (bool touched : {freq.m_freqYRangeTouched, freq.m_freqYShiftTouched, freq.m_freqXRangeTouched,
                         freq.m_freqXShiftTouched, freq.m_freqCursor1YTouched, freq.m_freqCursor2YTouched,
                         freq.m_freqCursor1XTouched, freq.m_freqCursor2XTouched})
        EXPECT_EQ(touched, 0);
    EXPECT_EQ(view.Texts().m_sweepPeriodText, QStringLiteral(" 200"));
    EXPECT_EQ(view.Texts().m_triggerText, QStringLiteral("   0"));
}

// Sweep Period goes from 2 to 3. The horizontal time Cursor1 goes from 0 to 1 through its right
// arrow. FreqCursor1Y goes from 50 to 49 through its down arrow. The Trigger key Down goes from 5
// to 4.
TEST_F(ViewAfterStart, UserStepsNotifyTheBuddyHandlerWithReadyFlagSet) {
    Show();
    view.notes.clear();
    ClickArrow(ctl::SweepPeriod, true);  // Sweep Period up: 2 -> 3
    ClickArrow(ctl::TimeCursor1X, true);  // time Cursor1 (horizontal): right arrow counts up
    ClickArrow(ctl::FreqCursor1Y, false);
    form().UpDown(ctl::Trigger)->setFocus();
    QTest::keyClick(form().UpDown(ctl::Trigger), Qt::Key_Down);
    ASSERT_EQ(view.notes.size(), 4u);
    // Notes come in the order of the actions, each under the buddy's id, not the up-down's.
    EXPECT_EQ(view.NoteIds(), (std::vector<int>{1033, 1053, 1071, 1031}));
    for (const auto& n : view.notes) EXPECT_EQ(n.readyFlagThen, 1);
    EXPECT_EQ(view.SpinPos(ctl::SweepPeriod), 3);
    EXPECT_EQ(view.SpinPos(ctl::TimeCursor1X), 1);
    EXPECT_EQ(view.SpinPos(ctl::FreqCursor1Y), 49);
    EXPECT_EQ(view.SpinPos(ctl::Trigger), 4);
    EXPECT_EQ(form().Edit(ctl::SweepPeriodPos)->text(), QStringLiteral("3"));
}

// The data exchange writes the bound integers into the buddies; that is not
// a change of the up-down: no handler runs and the position stays.
TEST_F(ViewAfterStart, ExchangeIntoBuddiesRunsNoHandlerAndMovesNoUpDown) {
    // Starts from an empty log, so any handler the exchange triggers would show.
    view.notes.clear();
    EXPECT_TRUE(view.UpdateData(false));  // buddies get the members' 0
    EXPECT_EQ(form().Edit(ctl::SweepPeriodPos)->text(), QStringLiteral("0"));
    EXPECT_TRUE(view.notes.empty());
    // The up-down keeps 2 even though its buddy now shows 0.
    EXPECT_EQ(view.SpinPos(ctl::SweepPeriod), 2);
    // The next user step writes the control's own next position.
    form().UpDown(ctl::SweepPeriod)->Step(+1);
    EXPECT_EQ(form().Edit(ctl::SweepPeriodPos)->text(), QStringLiteral("3"));
    EXPECT_EQ(view.NoteIds(), std::vector<int>{1033});
}

// A step shows just its own fields: the others keep what they show, even
// where their members differ, and nothing runs a handler.
TEST_F(ViewAfterStart, ShowFieldsWritesOnlyTheNamedFields) {
    // Nothing may be logged by ShowFields, so earlier notes are dropped first.
    view.notes.clear();
    const QString sweepShown = form().Edit(ctl::SweepPeriodText)->text();
    view.Texts().m_triggerText = QStringLiteral("    42");
    view.Texts().m_sweepPeriodText = QStringLiteral("  999");
    view.Texts().m_timeAxisTopText = QStringLiteral("  123");
    // Only these two fields are written. The changed m_sweepPeriodText member must stay off the
    // screen.
    const int shown[] = {ctl::TriggerText, ctl::TimeAxisTop};
    view.ShowFields(shown);
    EXPECT_EQ(form().Edit(ctl::TriggerText)->text(), QStringLiteral("    42"));
    EXPECT_EQ(form().Edit(ctl::TimeAxisTop)->text(), QStringLiteral("  123"));
    EXPECT_EQ(form().Edit(ctl::SweepPeriodText)->text(), sweepShown);
    EXPECT_TRUE(view.notes.empty());
}

TEST_F(ViewAfterStart, ExchangeReadsControlsAndAttachesControlObjects) {
    // OnInitialUpdate's exchange has already attached the control object.
    EXPECT_EQ(view.m_startStopButton, form().Button(ctl::StartStop));

    form().AnyButton(ctl::AcCoupling)->setChecked(true);
    form().AnyButton(ctl::Rch)->setChecked(true);
    qobject_cast<QCheckBox*>(form().Control(ctl::TriggerEnable))->setChecked(true);
    form().Edit(ctl::TriggerText)->setText(QStringLiteral("  20"));
    // Reading back: AC coupling becomes 1, Rch gives channel 1, Trigger Enable becomes 1, and the
    // edit text is copied unchanged.
    EXPECT_TRUE(view.UpdateData(true));
    EXPECT_EQ(view.Model().m_acCoupling, 1);
    EXPECT_EQ(view.Model().m_signal.m_channel, 1);
    EXPECT_EQ(view.Model().m_time.m_triggerEnabled, 1);
    EXPECT_EQ(view.Texts().m_triggerText, QStringLiteral("  20"));
    // The 2 comes from the buddy text that positioning wrote.
    EXPECT_EQ(view.Model().m_sweepPeriodPos, 2);  // the buddy carries the position
    EXPECT_EQ(view.Model().m_freqYShiftPos, 3);
    EXPECT_TRUE(view.messages.empty());
}

// Without OnInitialUpdate nothing is attached, and a single UpdateData(false) is enough to attach
// it.
TEST(VantorView, ControlObjectsAttachOnTheFirstExchange) {
    RecordingView view;
    EXPECT_EQ(view.m_startStopButton, nullptr);
    view.UpdateData(false);
    EXPECT_NE(view.m_startStopButton, nullptr);
}

// The exchange stops at the first bad field. The trigger position read before it keeps 7, and the
// fields after it, including the Rch radio, keep their old values. Exactly one message is shown.
TEST_F(ViewAfterStart, BadBuddyTextFailsTheExchangeAndLeavesLaterFieldsUnread) {
    form().Edit(ctl::TriggerPos)->setText(QStringLiteral("7"));        // first field: read
    form().Edit(ctl::SweepPeriodPos)->setText(QStringLiteral("two"));      // sweep position: fails
    form().Edit(ctl::TimeAxisTop)->setText(QStringLiteral("   50"));    // after it: unread
    form().AnyButton(ctl::Rch)->setChecked(true);
    EXPECT_FALSE(view.UpdateData(true));
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0], QStringLiteral("整数を入力してください。"));
    EXPECT_EQ(view.Model().m_triggerPos, 7);
    EXPECT_EQ(view.Model().m_sweepPeriodPos, 0);
    EXPECT_EQ(view.Texts().m_timeAxisTopText, QString());
    EXPECT_EQ(view.Model().m_signal.m_channel, 0);
}

// Of the ten clicks, the three missing from the first list are the controls that are disabled at
// that point. Once enabled, the same three clicks are logged.
TEST_F(ViewAfterStart, ClicksRunTheirCommandHandlers) {
    Show();
    view.notes.clear();
    for (int id : {1001, 1037, 1040, 1039, 1095, 1094, 1097, 1000, 1016, 1096})
        QTest::mouseClick(form().AnyButton(id), Qt::LeftButton);
    // Start / Stop and Refresh View are disabled; Set Format (closed at once)
    // disabled Rch for the mono format; Trigger Enable enabled Single Sweep.
    EXPECT_EQ(view.NoteIds(), (std::vector<int>{1001, 1037, 1040, 1039, 1094, 1097, 1096}));
    // Clicking Trigger Enable also checked Single Sweep.
    EXPECT_TRUE(qobject_cast<QCheckBox*>(form().Control(ctl::SingleSweep))->isChecked());
    view.EnableControl(ctl::StartStop, true);
    view.EnableControl(ctl::RefreshView, true);
    view.EnableControl(ctl::Rch, true);
    view.notes.clear();
    for (int id : {1000, 1016, 1095}) QTest::mouseClick(form().AnyButton(id), Qt::LeftButton);
    EXPECT_EQ(view.NoteIds(), (std::vector<int>{1000, 1016, 1095}));
}

// Return on a focused up-down clicks the default button, which is logged as id 1001.
TEST_F(ViewAfterStart, EnterClicksTheDefaultButton) {
    Show();
    form().UpDown(ctl::SweepPeriod)->setFocus();
    view.notes.clear();
    QTest::keyClick(form().UpDown(ctl::SweepPeriod), Qt::Key_Return);
    EXPECT_EQ(view.NoteIds(), std::vector<int>{1001});
}

// A fresh view is enough here: the mapping and the buddy links exist before OnInitialUpdate.
TEST(VantorView, EachBuddyRunsItsOwnChangeHandler) {
    RecordingView view;
    const std::map<int, int> expected{
        {1033, ctl::SweepPeriod},  {1031, ctl::Trigger},      {1083, ctl::TimeYRange},
        {1044, ctl::TimeYShift},   {1035, ctl::TimeXRange},   {1041, ctl::TimeXDelay},
        {1047, ctl::TimeCursor1Y}, {1050, ctl::TimeCursor2Y}, {1053, ctl::TimeCursor1X},
        {1056, ctl::TimeCursor2X}, {1059, ctl::FreqYRange},   {1062, ctl::FreqYShift},
        {1065, ctl::FreqXRange},   {1068, ctl::FreqXShift},   {1071, ctl::FreqCursor1Y},
        {1074, ctl::FreqCursor2Y}, {1077, ctl::FreqCursor1X}, {1080, ctl::FreqCursor2X}};
    for (auto [buddy, spin] : expected) {
        EXPECT_EQ(view.StepControlOfBuddy(buddy), spin) << buddy;
        // The buddy is the edit the up-down writes into on the form.
        EXPECT_EQ(view.GetForm().UpDown(spin)->Buddy(), view.GetForm().Edit(buddy)) << buddy;
    }
    // An id that is no buddy maps to 0.
    EXPECT_EQ(view.StepControlOfBuddy(ctl::TriggerText), 0);
}

// At 5 ms, three ticks should arrive well within the 2000 ms limit.
TEST_F(ViewAfterStart, DisplayTimerTicksAtTheArmedInterval) {
    view.SetDisplayTimer(5);
    EXPECT_TRUE(view.DisplayTimerActive());
    EXPECT_EQ(view.DisplayTimerInterval(), 5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.ticks >= 3; }, 2000));
    // At 200 ms, a 60 ms wait allows at most one tick, one already due from the old interval.
    view.SetDisplayTimer(200);  // re-arming replaces the interval
    const int before = view.ticks;
    QTest::qWait(60);
    EXPECT_LE(view.ticks - before, 1);
}

// A paint of the whole form clears m_firstTickDone, arms the timer at 10 ms
// and shows the members in the controls.
TEST_F(ViewAfterStart, PaintOfTheWholeFormRunsThePaintSteps) {
    // Setting the flag to 1 and the timer to 500 beforehand makes the effects of the paint
    // visible. The grab paints the whole form.
    view.Model().m_firstTickDone = 1;
    view.SetDisplayTimer(500);
    view.Texts().m_triggerText = QStringLiteral("  40");
    view.grab();
    EXPECT_EQ(view.Model().m_firstTickDone, 0);
    EXPECT_EQ(view.DisplayTimerInterval(), 10);
    EXPECT_EQ(form().Edit(ctl::TriggerText)->text(), QStringLiteral("  40"));
}

// Drawing a pane repaints only around it: that is no paint of the form, so
// it does not re-arm the timer (which would redraw the panes for ever).
TEST_F(ViewAfterStart, DrawingAPaneIsNoPaintOfTheForm) {
    // Shown and waited on, so the first real paint has finished before the flag is set.
    Show();
    QTest::qWait(30);
    view.Model().m_firstTickDone = 1;
    view.SetDisplayTimer(500);
    for (int i = 0; i < 3; ++i) {
        for (int pane : {1003, 1007}) {
            PaneSurface* s = view.OpenPane(pane);
            ASSERT_NE(s, nullptr);
            s->FillRect(10, 10, 50, 50, {255, 0, 0});
            view.ClosePane(s);
        }
        // Lets the repaints of the panes run between rounds.
        QTest::qWait(20);
    }
    EXPECT_EQ(view.Model().m_firstTickDone, 1);
    EXPECT_EQ(view.DisplayTimerInterval(), 500);
    // A change of a readout repaints only that control.
    view.Texts().m_triggerText = QStringLiteral("  60");
    // Writes the new trigger text into its control, which repaints only that control.
    view.UpdateData(false);
    QTest::qWait(20);
    EXPECT_EQ(view.Model().m_firstTickDone, 1);
    // A paint of the whole form resets the flag and re-arms the timer at 10 ms.
    view.InvalidateForm();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.Model().m_firstTickDone == 0; }, 1000));
    EXPECT_EQ(view.DisplayTimerInterval(), 10);
}

// Each pane is 360 by 100 at the same logical scale. A non-pane id gives an empty rect and no
// surface.
TEST_F(ViewAfterStart, PanesAreWhiteAndDrawingIsNotClippedToThem) {
    const QRect time = view.PaneRect(ctl::TimePane);
    const QRect freq = view.PaneRect(ctl::FreqPane);
    EXPECT_EQ(time.size(), QSize(360, 100));
    EXPECT_EQ(freq.size(), QSize(360, 100));
    EXPECT_TRUE(view.PaneRect(ctl::TriggerText).isEmpty());
    EXPECT_EQ(view.OpenPane(ctl::TriggerText), nullptr);

    // Both points lie outside the 360 by 100 pane. The fills below cover them, so colour appearing
    // there shows that drawing is not clipped to the pane.
    const QPoint beside = time.topLeft() + QPoint(-25, 15);  // logical (-25, 15)
    const QPoint below = time.topLeft() + QPoint(300, 106);  // logical (300, 106)
    const QColor formBackground = PixelAt(beside);
    EXPECT_EQ(PixelAt(time.center()), QColor(Qt::white));

    PaneSurface* s = view.OpenPane(ctl::TimePane);
    ASSERT_NE(s, nullptr);
    // Pane coordinates start at the pane's top-left corner, one unit per pixel.
    EXPECT_EQ(s->CurrentMapping(), Mapping::Screen(360, 100));
    // This spans x from -30 to -20 and y from 10 to 20, which contains the logical point (-25,
    // 15).
    s->FillRect(-30, 10, -20, 20, {255, 0, 0});
    // This spans x from 295 to 305 and y from 103 to 110, which contains (300, 106), just below
    // the pane's 100-pixel height.
    s->FillRect(295, 103, 305, 110, {0, 0, 255});
    s->FillRect(0, 0, 2, 2, {0, 200, 0});
    view.ClosePane(s);
    EXPECT_EQ(PixelAt(beside), QColor(255, 0, 0));
    EXPECT_EQ(PixelAt(below), QColor(0, 0, 255));
    EXPECT_EQ(PixelAt(time.topLeft()), QColor(0, 200, 0));  // origin at the pane's corner
    EXPECT_EQ(PixelAt(time.center()), QColor(Qt::white));

    // The other pane's drawing leaves this one alone.
    PaneSurface* f = view.OpenPane(ctl::FreqPane);
    f->FillRect(100, 50, 110, 60, {0, 0, 0});
    view.ClosePane(f);
    // Drawing in the frequency pane leaves the red drawn outside the time pane in place.
    EXPECT_EQ(PixelAt(beside), QColor(255, 0, 0));
    EXPECT_EQ(PixelAt(freq.topLeft() + QPoint(105, 55)), QColor(0, 0, 0));

    // Opening the pane again starts from a white pane and a clear layer.
    s = view.OpenPane(ctl::TimePane);
    view.ClosePane(s);
    // Reopening the time pane removes the earlier drawing outside it as well as inside it.
    EXPECT_EQ(PixelAt(beside), formBackground);
    EXPECT_EQ(PixelAt(time.topLeft()), QColor(Qt::white));
}

TEST_F(ViewAfterStart, EnableShowErrorAndDialogParent) {
    // EnableControl toggles the widget directly, ShowError goes through the message sink, and
    // dialogs are parented to the view itself.
    view.EnableControl(ctl::Rch, false);
    EXPECT_FALSE(form().Control(ctl::Rch)->isEnabled());
    view.EnableControl(ctl::StartStop, true);
    EXPECT_TRUE(form().Control(ctl::StartStop)->isEnabled());
    view.ShowError(QStringLiteral("no sound device"));
    EXPECT_EQ(view.messages, std::vector<QString>{QStringLiteral("no sound device")});
    EXPECT_EQ(view.DialogParent(), &view);
}
