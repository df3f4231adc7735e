// Acquisition: opening the sound devices at the initial update, the Start /
// Stop command and the serving of block notifications.
//
// The block notifications are served inside the application's own event
// loop: a QSocketNotifier watches the engine's wake-up event, so each wake runs one
// TransferBlock on this thread, between timer ticks, paints and input, one
// at a time in arrival order. Accelerators, tool-bar and status-bar updates
// keep working while acquisition runs. Acquisition ends on the quit of the
// application or when the main window closes; the devices are then released,
// the event closed and the process ends with exit code 1. A failed transfer
// (the sound server gone, for example) only stops acquisition in the window:
// the last picture stays and Start / Stop begins a new acquisition.
#include <QCoreApplication>
#include <QPushButton>
#include <QSocketNotifier>

#include "audio/Engine.h"
#include "frequency/Spectrum.h"
#include "scope/VantorView.h"

void CVantorView::OpenSoundDevices() {
    m_soundDevicesOpen = Engine().InitSoundDevices() >= 0;
    if (!m_soundDevicesOpen) {
        // Told once the frame is on screen, so the message has its window.
        const QString text = tr("No sound device could be opened: %1\n"
                                "Start / Stop stays disabled; the rest of the form can still be used.")
                                 .arg(Engine().ErrorText());
        QMetaObject::invokeMethod(this, [this, text] { ShowError(text); }, Qt::QueuedConnection);
    }
}

bool CVantorView::SwitchSoundLayer(std::shared_ptr<SoundLayer> layer) {
    if (Model().m_started) return false;
    const bool startEnabled = m_startStopButton && m_startStopButton->isEnabled();
    ReleaseDevices();
    Engine().SetSoundLayer(std::move(layer));
    OpenSoundDevices();
    bool ok = m_soundDevicesOpen;
    if (ok && Model().m_formatChosen && m_state.ApplySelectedFormat() < 0) {
        ShowError(tr("The sound format could not be applied: %1").arg(Engine().ErrorText()));
        ok = false;
    }
    // Without devices or a format in force the format must be chosen again.
    if (!ok) Model().m_formatChosen = false;
    EnableControl(ctl::StartStop, ok && startEnabled);
    return ok;
}

void CVantorView::ArmDisplay() {
    InvalidateForm();
    Model().m_drawEnabled = 1;
    SetDisplayTimer(Model().m_sweepPeriodMs);
    frequency::ApplyAnalysisWindow(
        std::span<double, frequency::kWindowLength>(Model().ShownArray(), frequency::kWindowLength));
}

void CVantorView::SetProcessExit(std::function<void(int)> exitProcess) {
    m_exitProcess = std::move(exitProcess);
}

bool CVantorView::PrepareSoundDevices(bool reopen) {
    std::shared_ptr<SoundLayer> next = m_prepareStart ? m_prepareStart() : nullptr;
    if (!next && !reopen) return true;
    ReleaseDevices();
    if (next) Engine().SetSoundLayer(std::move(next));
    m_soundDevicesOpen = Engine().InitSoundDevices() >= 0;
    if (m_soundDevicesOpen && m_state.ApplySelectedFormat() >= 0) return true;
    ShowError(tr("The sound devices could not be opened: %1").arg(Engine().ErrorText()));
    return false;
}

void CVantorView::ReleaseDevices() {
    Engine().ReleaseSoundDevices();
    // The monitor file is put in place when its layer lets the devices go.
    if (const auto& layer = Engine().Layer()) {
        const QString why = layer->TakeOutputError();
        if (!why.isEmpty()) ShowError(tr("The monitor output was not saved: %1").arg(why));
    }
}

void CVantorView::RetryOpeningSoundDevices() {
    std::shared_ptr<SoundLayer> next = m_prepareStart ? m_prepareStart() : nullptr;
    ReleaseDevices();
    if (next) Engine().SetSoundLayer(std::move(next));
    m_soundDevicesOpen = Engine().InitSoundDevices() >= 0;
}

void CVantorView::OnStartStop() {
    if (Model().m_started) {
        if (m_acquisitionEnded) {
            if (!m_loop.m_quit) RestartAcquisition();
            return;
        }
        Model().m_running = !Model().m_running;
        EnableControl(ctl::RefreshView, Model().m_running == 0);
        return;
    }

    if (!PrepareSoundDevices(false)) return;
    Model().m_started = 1;
    Model().m_running = 1;
    emit acquisitionStarted();
    const HRESULT32 created = Engine().CreateOutputBuffers();
    m_loop.m_streamsStarted = 1;
    const HRESULT32 started = created < 0 ? created : Engine().StartStreams();
    ArmDisplay();
    // The application quitting (last window closed, or a quit request) ends
    // acquisition and the process.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { EndAcquisition(QString()); });
    if (started < 0) {
        AcquisitionFailed(tr("The sound streams could not be started: %1").arg(Engine().ErrorText()));
        return;
    }
    WatchBlockNotifications();
}

bool CVantorView::ReopenSoundDevices() {
    if (!Model().m_started || m_loop.m_quit) return false;
    const bool running = Model().m_running != 0;
    if (!m_acquisitionEnded) {
        m_acquisitionEnded = true;
        if (m_blockNotifier) m_blockNotifier->setEnabled(false);
        ReleaseDevices();
        m_soundDevicesOpen = false;
        Engine().NotifyEvent().Close();
    }
    RestartAcquisition();
    if (m_acquisitionEnded) {
        Model().m_running = 0;
        EnableControl(ctl::RefreshView, true);
        return false;
    }
    if (!running) {
        Model().m_running = 0;
        EnableControl(ctl::RefreshView, true);
    }
    return true;
}

std::optional<bool> CVantorView::SuspendAcquisition() {
    if (!Model().m_started || m_loop.m_quit || m_acquisitionEnded) return std::nullopt;
    const bool running = Model().m_running != 0;
    PauseOnLastPicture();
    EnableControl(ctl::StartStop, false);
    return running;
}

void CVantorView::PauseOnLastPicture() {
    m_acquisitionEnded = true;
    if (m_blockNotifier) m_blockNotifier->setEnabled(false);
    ReleaseDevices();
    m_soundDevicesOpen = false;
    Engine().NotifyEvent().Close();
    // The display timer only redraws the picture after a paint, and Refresh
    // View redraws it on request.
    Model().m_running = 0;
    EnableControl(ctl::RefreshView, true);
}

bool CVantorView::ResumeAcquisition(bool running) {
    EnableControl(ctl::StartStop, true);
    if (!Model().m_started || m_loop.m_quit || !m_acquisitionEnded) return false;
    RestartAcquisition();
    if (m_acquisitionEnded) return false;
    if (!running) {
        Model().m_running = 0;
        EnableControl(ctl::RefreshView, true);
    }
    return true;
}

void CVantorView::WatchBlockNotifications() {
    // The notifier is a child of the view: it can never outlive it.
    delete m_blockNotifier;
    m_blockNotifier = new QSocketNotifier(Engine().NotifyEvent().Fd(), QSocketNotifier::Read, this);
    connect(m_blockNotifier, &QSocketNotifier::activated, this, &CVantorView::OnBlockNotification);
}

void CVantorView::RestartAcquisition() {
    if (!PrepareSoundDevices(true)) return;  // still stopped; the picture stays
    if (!Engine().NotifyEvent().Create()) {
        ShowError(tr("The sound streams could not be started: no notification event"));
        return;
    }
    m_acquisitionEnded = false;
    emit acquisitionStarted();
    const HRESULT32 created = Engine().CreateOutputBuffers();
    const HRESULT32 started = created < 0 ? created : Engine().StartStreams();
    if (started < 0) {
        AcquisitionFailed(tr("The sound streams could not be started: %1").arg(Engine().ErrorText()));
        return;
    }
    if (Model().m_playbackOn == 0) Engine().StopMonitor();  // Sound On/Off keeps its state
    Model().m_running = 1;
    EnableControl(ctl::RefreshView, false);
    InvalidateForm();
    SetDisplayTimer(Model().m_sweepPeriodMs);
    WatchBlockNotifications();
}

void CVantorView::OnBlockNotification() {
    if (m_acquisitionEnded || !Engine().NotifyEvent().Take()) return;
    if (Engine().TransferBlock() < 0)
        AcquisitionFailed(tr("Acquisition stopped: %1").arg(Engine().ErrorText()));
}

void CVantorView::AcquisitionFailed(const QString& why) {
    if (m_endOnFailure) {
        EndAcquisition(why);
        return;
    }
    if (m_acquisitionEnded) return;
    PauseOnLastPicture();
    ShowError(tr("%1\nThe last picture stays on the form. Start / Stop starts a new acquisition "
                 "once the sound devices are available again.")
                  .arg(why));
}

void CVantorView::EndAcquisition(const QString& why) {
    if (m_loop.m_quit) return;
    const bool released = m_acquisitionEnded;  // a failure already let the devices go
    m_acquisitionEnded = true;
    m_loop.m_quit = 1;
    if (m_blockNotifier) m_blockNotifier->setEnabled(false);
    if (!released) {
        ReleaseDevices();
        Engine().NotifyEvent().Close();
    }
    m_displayTimer.stop();
    if (!why.isEmpty()) ShowError(why);
    if (m_exitProcess)
        m_exitProcess(1);
    else
        QCoreApplication::exit(1);
}
