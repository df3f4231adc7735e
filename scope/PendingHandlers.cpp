// placeholder definitions until the subsystem code is merged
//
// Empty bodies of the ScopeState members the scope form calls but whose code
// lives in other folders (display tick, format and sound buttons, control
// handlers), so the library links on its own. Delete this file when those
// definitions arrive.
#include "scope/ScopeState.h"

void ScopeState::OnDisplayTick() {}
void ScopeState::OnRefreshView() {}
void ScopeState::OnSetFormat() {}
void ScopeState::OnSoundOnOff() {}

void ScopeState::OnChangeSweepPeriod() {}
void ScopeState::OnChangeTriggerLevel() {}
void ScopeState::OnChangeTimeYRange() {}
void ScopeState::OnChangeTimeYShift() {}
void ScopeState::OnChangeTimeXRange() {}
void ScopeState::OnChangeTimeXDelay() {}
void ScopeState::OnChangeTimeCursor1Y() {}
void ScopeState::OnChangeTimeCursor2Y() {}
void ScopeState::OnChangeTimeCursor1X() {}
void ScopeState::OnChangeTimeCursor2X() {}
void ScopeState::OnDcCoupling() {}
void ScopeState::OnAcCoupling() {}
void ScopeState::OnLch() {}
void ScopeState::OnRch() {}
void ScopeState::OnSingleSweep() {}
void ScopeState::OnTriggerEnable() {}
void ScopeState::OnChangeFreqYRange() {}
void ScopeState::OnChangeFreqYShift() {}
void ScopeState::OnChangeFreqXRange() {}
void ScopeState::OnChangeFreqXShift() {}
void ScopeState::OnChangeFreqCursor1Y() {}
void ScopeState::OnChangeFreqCursor2Y() {}
void ScopeState::OnChangeFreqCursor1X() {}
void ScopeState::OnChangeFreqCursor2X() {}
