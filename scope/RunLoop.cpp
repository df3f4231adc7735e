// Acquisition: opening the sound devices at the initial update, the Start /
// Stop command and the serving of block notifications.
//
// The block notifications are served inside the application's own event
// loop: a QSocketNotifier watches m_notifyEvent, so each wake runs one
// TransferBlock on this thread, between timer ticks, paints and input, one
// at a time in arrival order. Accelerators, tool-bar and status-bar updates
// keep working while acquisition runs. Acquisition ends on a failed transfer,
// on the quit of the application or when the main window closes; the devices
// are then released, the event closed and the process ends with exit code 1.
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
    if (m_started) return false;
    const bool startEnabled = m_startStopButton && m_startStopButton->isEnabled();
    Engine().ReleaseSoundDevices();
    Engine().SetSoundLayer(std::move(layer));
    OpenSoundDevices();
    bool ok = m_soundDevicesOpen;
    if (ok && m_formatApplied && ApplySelectedFormat() < 0) {
        ShowError(tr("The sound format could not be applied: %1").arg(Engine().ErrorText()));
        ok = false;
    }
    // Without devices or a format in force the format must be chosen again.
    if (!ok) m_formatApplied = 0;
    EnableControl(ctl::StartStop, ok && startEnabled);
    return ok;
}

void CVantorView::ArmDisplay() {
    InvalidateForm();
    m_drawEnabled = 1;
    SetDisplayTimer(m_sweepPeriodMs);
    freqpane::ApplyAnalysisWindow(ShownArray());
}

void CVantorView::SetProcessExit(std::function<void(int)> exitProcess) {
    m_exitProcess = std::move(exitProcess);
}

void CVantorView::OnStartStop() {
    if (m_started) {
        if (m_acquisitionEnded) return;
        m_running = !m_running;
        EnableControl(ctl::RefreshView, m_running == 0);
        return;
    }

    m_started = 1;
    m_running = 1;
    emit acquisitionStarted();
    const HRESULT32 created = Engine().CreateOutputBuffers(m_notifyEvent);
    m_streamsStarted = 1;
    const HRESULT32 started = created < 0 ? created : Engine().StartStreams();
    ArmDisplay();
    if (started < 0) {
        EndAcquisition(tr("The sound streams could not be started: %1").arg(Engine().ErrorText()));
        return;
    }

    // The notifier is a child of the view: it can never outlive it.
    m_blockNotifier = new QSocketNotifier(m_notifyEvent.Fd(), QSocketNotifier::Read, this);
    connect(m_blockNotifier, &QSocketNotifier::activated, this, &CVantorView::OnBlockNotification);
    // The application quitting (last window closed, or a quit request) ends
    // acquisition the same way.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { EndAcquisition(QString()); });
}

void CVantorView::OnBlockNotification() {
    if (m_acquisitionEnded || !m_notifyEvent.Take()) return;
    if (Engine().TransferBlock() < 0)
        EndAcquisition(tr("Acquisition stopped: %1").arg(Engine().ErrorText()));
}

void CVantorView::EndAcquisition(const QString& why) {
    if (m_acquisitionEnded) return;
    m_acquisitionEnded = true;
    m_quit = 1;
    if (m_blockNotifier) m_blockNotifier->setEnabled(false);
    Engine().ReleaseSoundDevices();
    m_notifyEvent.Close();
    m_displayTimer.stop();
    if (!why.isEmpty()) ShowError(why);
    if (m_exitProcess)
        m_exitProcess(1);
    else
        QCoreApplication::exit(1);
}
