// Coupling step used by the time pane's own redraw (timedomain/ internal).
#pragma once

class ScopeState;

namespace timedomain {
// Applies the current coupling to `a`, one of the stored arrays, before it is
// redrawn without a new block having been converted.
void CoupleStoredArray(ScopeState& s, double* a);
}  // namespace timedomain
