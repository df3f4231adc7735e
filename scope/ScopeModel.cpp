/*
 * Holds the model's computed members: ready flags found by up-down id, AC coupling into a separate
 * buffer, the pane views, rate selection and a snapshot of the form selection.
 */
#include "scope/ScopeModel.h"

#include <span>

#include "audio/SampleRates.h"
#include "scope/StepControls.h"
#include "timedomain/SignalAnalysis.h"

// The index is the row's position in the step table, which is the order of m_stepReady.
bool& ScopeModel::StepReady(int spinId) { return m_stepReady[steps::RowIndex(*steps::RowOfSpin(spinId))]; }

void ScopeModel::ApplyCoupling() {
    if (m_acCoupling) {
        const double* shown = ShownArray();
        m_dcMean = timedomain::CoupleAc(std::span(shown, kSampleCount), m_coupled,
                                        timedomain::CoupledCount(m_signal.m_sixteenBit != 0, kSampleCount));
        // Records whose copy m_coupled is, so after a channel switch ShownSamples gives the stored
        // array until the next coupling.
        m_coupledChannel = m_signal.m_channel;
    } else {
        // DC: -1 matches no channel, so ShownSamples returns the stored array.
        m_coupledChannel = -1;
    }
}

timedomain::TimePaneView ScopeModel::TimeView(bool printing) const { return {m_signal, m_time, printing}; }

frequency::FreqPaneView ScopeModel::FreqView(bool printing) const { return {m_signal, m_freq, printing}; }

void ScopeModel::SelectRate(int index) {
    m_signal.m_rateIndex = index;
    m_signal.m_sampleRate = rates::OfIndex(index);
}

ScopeModel::FormSelection ScopeModel::CurrentSelection() const {
    return {m_signal.m_rateIndex, m_signal.m_stereo, m_signal.m_sixteenBit, m_time.m_timeYRangeValue,
            m_freq.m_freqYRangeValue};
}
