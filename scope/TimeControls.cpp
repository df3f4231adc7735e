// The time pane's buttons: DC/AC, Lch/Rch, Single Sweep and Trigger Enable.
// (Its up-downs are rows of the step-control table, scope/StepControls.cpp.)
#include "scope/ScopeState.h"

void ScopeState::OnDcCoupling() {
    m_acCoupling = 0;
    RedrawTimePane();
    RedrawFrequencyPane();
}

void ScopeState::OnAcCoupling() {
    m_acCoupling = 1;
    RedrawTimePane();
    RedrawFrequencyPane();
}

void ScopeState::OnLch() {
    m_channel = 0;
    RedrawTimePane();
    RedrawFrequencyPane();
}

void ScopeState::OnRch() {
    m_channel = 1;
    RedrawTimePane();
    RedrawFrequencyPane();
}

void ScopeState::OnSingleSweep() { m_singleSweep = !m_singleSweep; }

// Single Sweep only makes sense with the trigger on: the box follows it.
// Switching the trigger off also ends the waiting state. The box is bound to
// m_triggerEnabled, so a repaint of the form (which shows the members in the
// controls) keeps it checked while the trigger is on.
void ScopeState::OnTriggerEnable() {
    m_triggerEnabled = !m_triggerEnabled;
    if (m_triggerEnabled) {
        EnableControl(ctl::SingleSweep, true);
    } else {
        m_triggerFound = 1;
        EnableControl(ctl::SingleSweep, false);
    }
}
