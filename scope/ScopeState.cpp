// The scope state's operations: the engine's format, the display tick and
// Refresh View (convert, trigger, couple, transform, draw), the panes drawn
// from the stored data, the time pane's buttons, Set Format and Sound On/Off.
// What the window does for them goes through the port (ScopePort).
#include "scope/ScopeState.h"

#include <QWidget>
#include <cstring>
#include <span>

#include "audio/Engine.h"
#include "audio/FormatDialogs.h"
#include "audio/SampleRates.h"
#include "frequency/Spectrum.h"
#include "platform/ModalRunner.h"
#include "platform/PaneSurface.h"
#include "timedomain/SignalAnalysis.h"

namespace {
// The port of a state without a window: every request does nothing.
ScopePort& NoWindow() {
    static ScopePort none;
    return none;
}
}  // namespace

ScopeState::ScopeState(std::shared_ptr<DuplexEngine> engine, ScopePort* port)
    : m_engine(engine ? std::move(engine) : std::make_shared<DuplexEngine>()),
      m_port(port ? port : &NoWindow()) {}

ScopeState::~ScopeState() = default;

HRESULT32 ScopeState::ApplySelectedFormat() {
    if (m_model.m_measuringFormat.rate != 0) {
        // The form shows the measuring stream's blocks: its axes follow the
        // real rate.
        const HRESULT32 hr = m_engine->ApplySoundFormat(m_model.m_measuringFormat);
        if (hr >= 0) m_model.m_signal.m_sampleRate = double(m_model.m_measuringFormat.rate);
        return hr;
    }
    return m_engine->ApplySoundFormat(PcmFormat::FromSelection(m_model.m_signal.m_rateIndex, m_model.m_signal.m_stereo,
                                                               m_model.m_signal.m_sixteenBit));
}

// ---- Display tick, Refresh View and the panes ---------------------------------

namespace {
constexpr Rgb kWhite{255, 255, 255};
}  // namespace

void ScopeState::ConvertBlock() {
    timedomain::ConvertBlock(Engine().Sink().m_rawBlock,
                             {m_model.m_signal.m_sixteenBit != 0, m_model.m_signal.m_stereo != 0}, m_model.m_left,
                             m_model.m_right);
    m_model.m_coupledChannel = -1;
}

void ScopeState::RedrawTimePane() {
    PaneSurface* surface = Port().OpenPane(ctl::TimePane);
    if (surface == nullptr) return;
    surface->FillRect(0, 0, 360, 100, kWhite);
    m_model.ApplyCoupling();
    timedomain::DrawTimePane(*surface, 0, 0, m_model.TimeView(), std::span(m_model.ShownSamples(), kSampleCount));
    Port().ClosePane(surface);
}

void ScopeState::RedrawFrequencyPane() {
    PaneSurface* dc = Port().OpenPane(ctl::FreqPane);
    if (dc == nullptr) return;
    dc->FillRect(0, 0, 360, 100, kWhite);  // the pane's client rectangle
    frequency::DrawFrequencyPane(*dc, 0, 0, m_model.FreqView(), m_model.m_spectrum);
    Port().ClosePane(dc);
}

void ScopeState::OnRefreshView() {
    RedrawTimePane();
    RedrawFrequencyPane();
}

void ScopeState::OnDisplayTick() {
    if (m_model.m_firstTickDone == 0) {
        m_model.m_firstTickDone = 1;
        OnRefreshView();
        Port().SetDisplayTimer(m_model.m_sweepPeriodMs);
    }
    if (m_model.m_running == 0) return;

    // Compute: convert, trigger (searched in the first array, whichever
    // channel is shown), couple, transform.
    if (m_model.m_drawEnabled == 1) {
        ConvertBlock();
        if (m_model.m_time.m_triggerEnabled == 1) {
            const std::optional<int> crossing = timedomain::FindTrigger(m_model.m_left, m_model.m_triggerLevel);
            m_model.m_time.m_triggerFound = crossing.has_value();
            if (crossing) {
                m_model.m_time.m_triggerIndex = *crossing;
            } else {
                std::memset(m_model.m_left, 0, sizeof m_model.m_left);
                std::memset(m_model.m_right, 0, sizeof m_model.m_right);
            }
        }
        if (m_model.m_acCoupling == 1) m_model.ApplyCoupling();
        frequency::ComputeSpectrum(std::span<const double, kSpectrumSize>(m_model.ShownSamples(), kSpectrumSize),
                                   m_model.m_spectrum);
    }

    // Draw.
    if (PaneSurface* time = Port().OpenPane(ctl::TimePane)) {
        if (m_model.m_drawEnabled == 1) {
            time->FillRect(0, 0, m_model.m_signal.m_paneExtentX, m_model.m_signal.m_paneExtentY, kWhite);
            timedomain::DrawTimePane(*time, 0, 0, m_model.TimeView(), std::span(m_model.ShownSamples(), kSampleCount));
        }
        Port().ClosePane(time);
    }
    if (PaneSurface* freq = Port().OpenPane(ctl::FreqPane)) {
        if (m_model.m_drawEnabled == 1) {
            freq->FillRect(0, 0, m_model.m_signal.m_paneExtentX, m_model.m_signal.m_paneExtentY, kWhite);
            frequency::DrawFrequencyPane(*freq, 0, 0, m_model.FreqView(), m_model.m_spectrum);
        }
        Port().ClosePane(freq);
    }

    if (m_model.m_singleSweep && m_model.m_time.m_triggerEnabled && m_model.m_time.m_triggerFound)
        m_model.m_running = 0;
}

// ---- The time pane's buttons: DC/AC, Lch/Rch, Single Sweep, Trigger Enable ------
// (Its up-downs are rows of the step-control table, scope/StepControls.cpp.)

void ScopeState::OnDcCoupling() {
    m_model.m_acCoupling = 0;
    OnRefreshView();
}

void ScopeState::OnAcCoupling() {
    m_model.m_acCoupling = 1;
    OnRefreshView();
}

void ScopeState::OnLch() {
    m_model.m_signal.m_channel = 0;
    OnRefreshView();
}

void ScopeState::OnRch() {
    m_model.m_signal.m_channel = 1;
    OnRefreshView();
}

void ScopeState::OnSingleSweep() { m_model.m_singleSweep = !m_model.m_singleSweep; }

// Single Sweep only makes sense with the trigger on: the box follows it.
// Switching the trigger off also ends the waiting state. The box is bound to
// m_triggerEnabled, so a repaint of the form (which shows the members in the
// controls) keeps it checked while the trigger is on.
void ScopeState::OnTriggerEnable() {
    m_model.m_time.m_triggerEnabled = !m_model.m_time.m_triggerEnabled;
    if (m_model.m_time.m_triggerEnabled) {
        Port().EnableControl(ctl::SingleSweep, true);
    } else {
        m_model.m_time.m_triggerFound = 1;
        Port().EnableControl(ctl::SingleSweep, false);
    }
}

// ---- Set Format and Sound On/Off ------------------------------------------------
// Set Format: choosing the sound format before acquisition, and showing it
// once the streams run. Sound On/Off: silencing and resuming the monitor
// output while acquisition goes on.

void ScopeState::OnSetFormat() {
    QWidget* parent = Port().DialogParent();
    Port().InvalidateForm();  // the form and both panes repaint

    if (m_model.m_started) {
        CFormatLockedDlg locked(parent);
        locked.m_channelText = m_model.m_signal.m_stereo ? QStringLiteral("Stereo") : QStringLiteral("Mono");
        locked.m_bitsValue = m_model.m_signal.m_sixteenBit ? 16 : 8;
        locked.m_rateHz = static_cast<int>(rates::OfIndex(m_model.m_signal.m_rateIndex));
        if (m_model.m_measuringFormat.rate != 0)
            locked.m_rateHz = int(m_model.m_measuringFormat.rate);  // the real rate
        RunModal(locked);
        return;
    }

    // While another window holds a measuring format, the dialog chooses the
    // form's own selection, kept for when the format is let go.
    const bool held = m_model.m_ownSelection.has_value();
    if (held) PutSelection(*m_model.m_ownSelection);

    CSoundFormatDlg dlg(parent);
    dlg.m_rateRadio = m_model.m_signal.m_rateIndex;
    dlg.m_stereoRadio = m_model.m_signal.m_stereo;
    dlg.m_widthRadio = m_model.m_signal.m_sixteenBit;
    const bool ok = RunModal(dlg) == QDialog::Accepted;

    // The selection in force before this dialog, kept so a format the sound
    // device refuses leaves the form showing the one that still runs.
    const int oldRate = m_model.m_signal.m_rateIndex, oldStereo = m_model.m_signal.m_stereo,
              oldSixteen = m_model.m_signal.m_sixteenBit;
    if (ok && dlg.m_rateRadio >= 0 && dlg.m_stereoRadio >= 0 && dlg.m_widthRadio >= 0) {
        m_model.m_signal.m_stereo = dlg.m_stereoRadio;
        m_model.m_signal.m_sixteenBit = dlg.m_widthRadio;
        m_model.SelectRate(dlg.m_rateRadio);
    }

    auto applySelectionToForm = [this] {
        m_model.m_freq.m_freqYRangeValue = m_model.m_signal.m_sixteenBit ? 5000 : 20;
        m_model.m_time.m_timeYRangeValue = m_model.m_signal.m_sixteenBit ? 10000 : 50;
        Port().EnableControl(ctl::Rch, m_model.m_signal.m_stereo != 0);
    };
    applySelectionToForm();

    if (ApplySelectedFormat() < 0) {
        const QString why = Engine().ErrorText();
        const bool changed = m_model.m_signal.m_rateIndex != oldRate || m_model.m_signal.m_stereo != oldStereo ||
                             m_model.m_signal.m_sixteenBit != oldSixteen;
        if (changed) {
            m_model.SelectRate(oldRate);
            m_model.m_signal.m_stereo = oldStereo;
            m_model.m_signal.m_sixteenBit = oldSixteen;
            applySelectionToForm();
        }
        Port().ShowError(QObject::tr("The sound format could not be applied: %1").arg(why));
    } else {
        m_model.m_formatChosen = true;
        if (ok) Port().EnableControl(ctl::StartStop, true);
    }

    if (held) {
        m_model.m_ownSelection = m_model.CurrentSelection();
        ShowMeasuringSelection();
    }

    // The readouts beside both panes follow the rate and ranges now in force.
    UpdateTimeReadoutsForFormat();
    UpdateFreqReadoutsForFormat();
    Port().UpdateData(false);
}

void ScopeState::OnSoundOnOff() {
    if (m_model.m_started == 0) return;
    if (m_model.m_playbackOn != 0)
        Engine().StopMonitor();
    else
        Engine().PlayMonitor();
    m_model.m_playbackOn = m_model.m_playbackOn != 0 ? 0 : 1;
}
