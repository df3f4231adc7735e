// Test-only stand-in until the frequency pane's code is merged (delete then):
// like the real redraw it opens and closes the frequency pane, so tests can
// count which panes a handler redraws.
#include "scope/ScopeState.h"

void ScopeState::RedrawFrequencyPane() {
    if (PaneSurface* surface = OpenPane(ctl::FreqPane)) ClosePane(surface);
}
