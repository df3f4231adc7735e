// The scope form: the widget built from template 101 that holds every
// control. It has its parts: the controller (ScopeState, holding the model
// and the engine) and the texts the form shows (FormTexts); and it is the
// controller's port (ScopePort: panes, data exchange, display timer,
// enabling controls, messages).
//
// Notification routing:
//   - an up-down writing its position into its buddy edit (every step, key or
//     SetPos) runs the step handler for that buddy's row of the step-control
//     table, with the position written (scope/StepControls.h);
//   - clicks run the command handlers (OnStartStop, OnSetFormat, ...);
//   - text the data exchange writes into a buddy is only the carrier of the
//     exchange and runs no handler (see UpdateData);
//   - the display timer's tick runs OnDisplayTick; a paint of the whole form
//     re-arms it at 10 ms (see paintEvent).
//
// Panes: controls 1003 and 1007 show a white 360 x 100 image. Drawing goes to
// a transparent layer per pane shown over the whole form, and is not clipped
// to the pane: texts left of or below a pane land on the form where the axis
// readouts sit (up to 120 pixels beside the pane and 40 above or below it).
// Drawing a pane repaints the pane's area and, beside it, only what changed
// there (see PaneLayers in the .cpp).
#pragma once

#include <optional>

#include <QBasicTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "platform/DataExchange.h"
#include "scope/FormTexts.h"
#include "scope/RunLoop.h"
#include "scope/ScopeState.h"

class UpDownControl;
class Form;
class QPushButton;
class QSocketNotifier;
class SoundLayer;

class CVantorView : public QWidget, public ScopePort {
    Q_OBJECT
public:
    // `engine`: the duplex engine the program made (see ScopeState).
    explicit CVantorView(std::shared_ptr<DuplexEngine> engine = nullptr, QWidget* parent = nullptr);
    ~CVantorView() override;

    // ---- The form's parts -------------------------------------------------------
    // The controller: the handlers, the display tick, the engine's format.
    ScopeState& State() { return m_state; }
    const ScopeState& State() const { return m_state; }
    // What the scope shows and how (the controller's model).
    ScopeModel& Model() { return m_state.m_model; }
    const ScopeModel& Model() const { return m_state.m_model; }
    // The texts the form's edits show.
    FormTexts& Texts() { return m_texts; }
    const FormTexts& Texts() const { return m_texts; }
    // The engine the form acquires with (the controller's).
    DuplexEngine& Engine() const { return m_state.Engine(); }

    // The initial update, once, before the frame is first shown:
    // 1. a data-exchange pass into the controls;
    // 2. frameFitRequested() (the frame shrinks to FormSize(), never grows);
    // 3. Start / Stop, Refresh View and Single Sweep disabled;
    // 4. each up-down in turn: range, start position (its handler runs while
    //    its ready flag is still 0), ready flag = 1;
    // 5. the engine's wake-up event (m_notifyEvent) created;
    // 6. OpenSoundDevices();
    // 7. m_streamsStarted = 0 (the run loop's state).
    void OnInitialUpdate();

    // The form's size in pixels (template 101 in its font).
    QSize FormSize() const;
    QSize sizeHint() const override;

    Form& GetForm() { return *m_form; }
    const Form& GetForm() const { return *m_form; }

    // Invalidates the whole form: the next paint runs the paint steps, so the
    // next display tick redraws both panes. This holds also while the frame
    // shows only part of the form (it scrolls), when no paint covers all of it.
    void InvalidateForm() override;

    // Where ShowError and failed data-exchange reads send their messages
    // (default: a modal message box).
    void SetMessageSink(MessageSink sink);

    bool DisplayTimerActive() const { return m_displayTimer.isActive(); }
    int DisplayTimerInterval() const { return m_displayTimerMs; }

    // The pane's rectangle on the form (360 x 100); empty for other ids.
    QRect PaneRect(int paneId) const;

    // The up-down whose steps the buddy edit `buddyId` reports; 0 if none.
    int StepControlOfBuddy(int buddyId) const;
    // Current position of up-down `spinId`; -1 for ids that are no up-down.
    int SpinPos(int spinId);

    // ---- The state's port (ScopePort) ----------------------------------------
    // Clears the pane's layer, fills the pane white and returns a surface with
    // its origin at the pane's top-left corner and the screen mapping set.
    // nullptr for ids other than ctl::TimePane and ctl::FreqPane.
    PaneSurface* OpenPane(int paneId) override;
    // Ends the drawing and shows it.
    void ClosePane(PaneSurface* surface) override;
    // The first pass attaches the Start / Stop button below. Writing into a buddy
    // edit moves no up-down and runs no handler; a step's handler gets the
    // position the up-down carried, the buddy integers only carry the
    // exchange.
    bool UpdateData(bool save) override;
    void ShowFields(std::span<const int> ids) override;
    void SetText(int id, const QString& text) override;
    void SetDisplayTimer(int ms) override;
    void EnableControl(int id, bool enable) override;
    void ShowError(const QString& text) override;
    QWidget* DialogParent() override;

    // ---- Control objects (attached by the first data exchange) --------------
    QPushButton* m_startStopButton = nullptr;

    // ---- Acquisition ---------------------------------------------------------
    // Whether InitSoundDevices succeeded at the initial update.
    bool SoundDevicesOpen() const { return m_soundDevicesOpen; }
    // Whether acquisition has ended (quit, failed transfer, closed window).
    bool AcquisitionEnded() const { return m_acquisitionEnded; }
    // Ends acquisition: m_quit = 1, devices released, event closed; tells the
    // user `why` when it is not empty; then asks the process to end with
    // exit code 1 (see SetProcessExit). Safe to call more than once.
    void EndAcquisition(const QString& why);
    // Acquisition cannot go on (a failed transfer, streams that cannot
    // start, the sound server gone). In the window the devices are released
    // and the user is told `why`, but the form stays with its last picture
    // (paused: paints, Refresh View and the controls redraw it, printing
    // prints it), and the next Start / Stop press opens the devices again and
    // starts a new acquisition. With SetEndOnFailure(true) (scripted runs)
    // it is EndAcquisition(why).
    void AcquisitionFailed(const QString& why);
    void SetEndOnFailure(bool end) { m_endOnFailure = end; }
    // Asked right before the devices are used for a Start: the layer to open
    // them on when the choice of devices changed since they were opened,
    // nullptr to keep the open ones.
    using StartPreparer = std::function<std::shared_ptr<SoundLayer>()>;
    void SetStartPreparer(StartPreparer prepare) { m_prepareStart = std::move(prepare); }
    // What ending the process means; the default ends the application's
    // event loop with the code (QCoreApplication::exit).
    void SetProcessExit(std::function<void(int)> exitProcess);
    // Before acquisition: releases the open sound devices, gives the engine
    // `layer` and opens the devices on it; a format already
    // applied is applied again, so Start / Stop stays as it was. False, with
    // the user told why and Start / Stop disabled, when that fails; false
    // without a change once acquisition has started.
    bool SwitchSoundLayer(std::shared_ptr<SoundLayer> layer);
    // While acquiring: closes the streams and opens them again through the
    // start preparer (a new choice of devices), keeping the picture and
    // whether the display runs or is paused. False, with the user told why,
    // when they cannot be opened (acquisition then stays stopped as after a
    // failure); false without a change before the first Start or after the
    // end.
    bool ReopenSoundDevices();
    // While acquiring: lends the sound card to another part of the program
    // (the response measurement): the streams are closed, the picture stays
    // paused and Start / Stop is disabled until ResumeAcquisition. Gives
    // whether the display ran; nothing (and no change) when not acquiring.
    std::optional<bool> SuspendAcquisition();
    // After SuspendAcquisition: opens the devices again and goes on as
    // before (the display running when `running`). False, with the user told
    // why, when they cannot be opened: acquisition then stays stopped as
    // after a failure, and Start / Stop starts a new one.
    bool ResumeAcquisition(bool running);
    // A measuring format held by another window (the analyzer) while it
    // drives acquisition: the engine runs `format` and the form shows its
    // blocks converted to 16 bits, its axes and format readout at the real
    // rate; the form's own selection is set aside (Set Format before Start
    // still chooses it) and comes back on release. Each applies at once: to
    // a format in force before Start, during acquisition by opening the
    // streams again. Holding answers false, with the user told why and the
    // form's own format back, when the format cannot be applied.
    bool HoldMeasuringFormat(const PcmFormat& format);
    void ReleaseMeasuringFormat();
    bool MeasuringFormatHeld() const { return Model().m_ownSelection.has_value(); }
    // The run loop's state (m_streamsStarted, m_quit).
    const RunLoopState& Loop() const { return m_loop; }
    // Display ticks that converted and drew a block (while running).
    uint64_t TicksDrawn() const { return m_ticksDrawn; }

    // Set Format (1001) as its button runs it: devices that could not be
    // opened before acquisition are tried again, then the format is chosen.
    void ChooseFormat();

public slots:
    // Start / Stop (1000). The first press starts the streams, arms the
    // display and from then on serves the block notifications inside the
    // application's event loop (one TransferBlock per wake of the engine's event,
    // on this thread, between other events). Later presses pause and resume
    // the display.
    virtual void OnStartStop();

signals:
    // Step 2 of the initial update: the frame should shrink to FormSize().
    void frameFitRequested();
    // The first Start / Stop press is starting acquisition: from now on the
    // sound devices and the format stay as they are.
    void acquisitionStarted();

protected:
    // Step 6 of the initial update: opens the sound devices; when that fails
    // the user is told what failed and Start / Stop stays disabled.
    virtual void OpenSoundDevices();
    // First press: invalidate the form, m_drawEnabled = 1, timer 1 at the
    // sweep period, analysis window applied to the shown array.
    void ArmDisplay();
    // Applies the selection now in force as Hold/ReleaseMeasuringFormat say.
    bool ApplyFormatNow();
    // A wake of the engine's event: one block transfer.
    void OnBlockNotification();
    // Before a Start: asks the start preparer and opens the devices again on
    // the layer it gives, or when `reopen`; the format in force is applied
    // again. False, with the user told why, when that fails.
    bool PrepareSoundDevices(bool reopen);
    // Releases the sound devices. A monitor file that could not be put in
    // place then (a full disk, its folder gone) is told to the user.
    void ReleaseDevices();
    // Opens the devices again after they could not be opened, without a
    // message (the format that is then applied tells).
    void RetryOpeningSoundDevices();
    // Start / Stop after a failed acquisition: a new one on fresh devices.
    void RestartAcquisition();
    // Releases the devices and the wake-up event and pauses on the picture
    // shown (a failure, or the card lent away).
    void PauseOnLastPicture();
    // The block notifications reach OnBlockNotification.
    void WatchBlockNotifications();
    // Runs the handler of a notification from control `controlId`: a buddy
    // edit (a step of its up-down to `position`) or a button (command
    // handlers).
    virtual void Dispatch(int controlId, int position = 0);
    // One tick of the display timer: OnDisplayTick().
    virtual void DisplayTick();

    // A paint of the whole form, or the first paint after the form was
    // invalidated (InvalidateForm, or its first showing): m_firstTickDone = 0,
    // display timer at 10 ms, data exchange into the controls. Other paints of
    // parts of the form (a control or a pane's layer updating) do not count.
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Follows the screen's device pixel ratio (the panes are drawn at it).
    bool event(QEvent* event) override;
    // Enter clicks the focused push button, else the default button.
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct PaneLayers;

    void AttachControls();
    void ConnectRoutes();

    // Declared first: made before and dropped after the members that refer
    // to them (the exchange items bind the texts and the model's positions).
    ScopeState m_state;
    FormTexts m_texts;
    std::unique_ptr<Form> m_form;
    std::vector<ExchangeItem> m_exchange;
    // Set by InvalidateForm (and while the form was never painted), cleared by
    // the paint that runs the paint steps.
    bool m_formInvalidated = true;
    bool m_controlsAttached = false;
    MessageSink m_messageSink;
    QBasicTimer m_displayTimer;
    int m_displayTimerMs = 0;
    std::unique_ptr<PaneLayers> m_panes;

    RunLoopState m_loop;
    bool m_soundDevicesOpen = false;
    bool m_acquisitionEnded = false;
    uint64_t m_ticksDrawn = 0;
    QSocketNotifier* m_blockNotifier = nullptr;
    std::function<void(int)> m_exitProcess;
    bool m_endOnFailure = false;
    StartPreparer m_prepareStart;
};
