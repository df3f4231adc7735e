// A measuring format held by another window: the form's own selection set
// aside and brought back, and the selection that shows the measuring
// format's blocks (16 bits, its channels, its rate).
#include "audio/Engine.h"
#include "audio/SampleRates.h"
#include "scope/VantorView.h"

void ScopeState::PutSelection(const ScopeModel::FormSelection& selection) {
    m_model.SelectRate(selection.rateIndex);
    m_model.m_signal.m_stereo = selection.stereo;
    m_model.m_signal.m_sixteenBit = selection.sixteenBit;
    m_model.m_time.m_timeYRangeValue = selection.timeYRange;
    m_model.m_freq.m_freqYRangeValue = selection.freqYRange;
    Port().EnableControl(ctl::Rch, m_model.m_signal.m_stereo != 0);
}

void ScopeState::ShowMeasuringSelection() {
    if (m_model.m_signal.m_sixteenBit == 0) {
        // The ranges Set Format gives 16 bits.
        m_model.m_time.m_timeYRangeValue = 10000;
        m_model.m_freq.m_freqYRangeValue = 5000;
    }
    m_model.m_signal.m_sixteenBit = 1;
    m_model.m_signal.m_stereo = m_model.m_measuringFormat.channels == 2 ? 1 : 0;
    m_model.m_signal.m_sampleRate = double(m_model.m_measuringFormat.rate);
    Port().EnableControl(ctl::Rch, m_model.m_signal.m_stereo != 0);
}

bool CVantorView::ApplyFormatNow() {
    bool ok = true;
    if (Model().m_started && !m_acquisitionEnded) {
        ok = ReopenSoundDevices();  // tells the user why it failed
    } else if (!Model().m_started && Model().m_formatChosen) {
        // (Stopped after a failure, or no format chosen yet: the next Start
        // or Set Format applies it.)
        if (m_state.ApplySelectedFormat() < 0) {
            ShowError(tr("The sound format could not be applied: %1").arg(Engine().ErrorText()));
            ok = false;
        }
    }
    m_state.UpdateTimeReadoutsForFormat();
    m_state.UpdateFreqReadoutsForFormat();
    UpdateData(false);
    InvalidateForm();
    return ok;
}

bool CVantorView::HoldMeasuringFormat(const PcmFormat& format) {
    if (!format.IsEngineFormat() || m_loop.m_quit) return false;
    if (Model().m_ownSelection && Model().m_measuringFormat == format) return true;
    if (!Model().m_ownSelection) Model().m_ownSelection = Model().CurrentSelection();
    Model().m_measuringFormat = format;
    m_state.ShowMeasuringSelection();
    if (ApplyFormatNow()) return true;
    ReleaseMeasuringFormat();
    return false;
}

void CVantorView::ReleaseMeasuringFormat() {
    if (!Model().m_ownSelection) return;
    Model().m_measuringFormat = PcmFormat{};
    m_state.PutSelection(*Model().m_ownSelection);
    Model().m_ownSelection.reset();
    if (!m_loop.m_quit) ApplyFormatNow();
}
