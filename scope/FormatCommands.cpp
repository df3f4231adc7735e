// Set Format: choosing the sound format before acquisition, and showing it
// once the streams run. Sound On/Off: silencing and resuming the monitor
// output while acquisition goes on.
#include <QWidget>

#include "audio/Engine.h"
#include "audio/FormatDialogs.h"
#include "platform/ModalRunner.h"
#include "scope/ScopeState.h"

namespace {
double RateOfIndex(int index) { return index == 0 ? 11025.0 : index == 1 ? 22050.0 : 44100.0; }
}  // namespace

void ScopeState::SelectRate(int index) {
    m_rateIndex = index;
    m_sampleRate = RateOfIndex(index);
}

void ScopeState::OnSetFormat() {
    QWidget* parent = DialogParent();
    InvalidateForm();  // the form and both panes repaint

    if (m_started) {
        CFormatLockedDlg locked(parent);
        locked.m_channelText = m_stereo ? QStringLiteral("Stereo") : QStringLiteral("Mono");
        locked.m_bitsValue = m_sixteenBit ? 16 : 8;
        locked.m_rateHz = m_rateIndex == 0 ? 11025 : m_rateIndex == 1 ? 22050 : 44100;
        if (m_measuringFormat.rate != 0) locked.m_rateHz = int(m_measuringFormat.rate);  // the real rate
        RunModal(locked);
        return;
    }

    CSoundFormatDlg dlg(parent);
    dlg.m_rateRadio = m_rateIndex;
    dlg.m_stereoRadio = m_stereo;
    dlg.m_widthRadio = m_sixteenBit;
    const bool ok = RunModal(dlg) == QDialog::Accepted;

    // The selection in force before this dialog, kept so a format the sound
    // device refuses leaves the form showing the one that still runs.
    const int oldRate = m_rateIndex, oldStereo = m_stereo, oldSixteen = m_sixteenBit;
    if (ok && dlg.m_rateRadio >= 0 && dlg.m_stereoRadio >= 0 && dlg.m_widthRadio >= 0) {
        m_stereo = dlg.m_stereoRadio;
        m_sixteenBit = dlg.m_widthRadio;
        SelectRate(dlg.m_rateRadio);
    }

    auto applySelectionToForm = [this] {
        m_freqYRangeValue = m_sixteenBit ? 5000 : 20;
        m_timeYRangeValue = m_sixteenBit ? 10000 : 50;
        EnableControl(ctl::Rch, m_stereo != 0);
    };
    applySelectionToForm();

    if (ApplySelectedFormat() < 0) {
        const QString why = Engine().ErrorText();
        const bool changed = m_rateIndex != oldRate || m_stereo != oldStereo || m_sixteenBit != oldSixteen;
        if (changed) {
            SelectRate(oldRate);
            m_stereo = oldStereo;
            m_sixteenBit = oldSixteen;
            applySelectionToForm();
        }
        ShowError(QObject::tr("The sound format could not be applied: %1").arg(why));
    } else {
        m_formatChosen = true;
        if (ok) EnableControl(ctl::StartStop, true);
    }

    // The readouts beside both panes follow the rate and ranges now in force.
    UpdateTimeReadoutsForFormat();
    UpdateFreqReadoutsForFormat();
    UpdateData(false);
}

void ScopeState::OnSoundOnOff() {
    if (m_started == 0) return;
    if (m_playbackOn != 0)
        Engine().StopMonitor();
    else
        Engine().PlayMonitor();
    m_playbackOn = m_playbackOn != 0 ? 0 : 1;
}
