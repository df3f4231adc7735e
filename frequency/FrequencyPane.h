// The frequency pane's picture as a const function of the settings it reads:
// grid, border, cursors, the spectrum trace of elements 0..255, axis values,
// labels and cursor readouts, in logical units at a given origin. The caller
// clears the background (on screen) or not (on the printed page). The same
// call draws the screen, an image, the printed page and a recording.
#pragma once

#include <span>

#include "platform/ShownSignal.h"

class PaneSurface;

namespace frequency {

// The frequency pane's settings: what its steps set and the picture reads.
struct FreqSettings {
    int m_freqYRangeValue = 10;                 // amplitude across the pane's height
    int m_freqYShift = 0;
    int m_freqXZoom = 1;                        // 1, 2, 5, 10
    int m_freqXShift = 0;                       // first element shown
    int m_freqCursor1X = 0, m_freqCursor2X = 0;
    int m_freqCursor1Y = 0, m_freqCursor2Y = 0;
    // Touched flags: set for good by the first effective step of their
    // control; while unset the picture draws the matching axis value (a used
    // axis control's value shows in the form instead) or omits the cursor
    // readout.
    bool m_freqYRangeTouched = false, m_freqYShiftTouched = false, m_freqXRangeTouched = false,
         m_freqXShiftTouched = false, m_freqCursor1YTouched = false, m_freqCursor2YTouched = false,
         m_freqCursor1XTouched = false, m_freqCursor2XTouched = false;
};

// Everything the picture reads: the shown signal, the pane's settings and
// whether it goes on paper (where the axis values are always drawn).
struct FreqPaneView {
    ShownSignal signal;
    FreqSettings freq;
    bool printing = false;
};

// Draws the pane at (x0, y0) from spectrum[0..255]. Gives the surface back
// the pen and font it had.
void DrawFrequencyPane(PaneSurface& dc, int x0, int y0, const FreqPaneView& v, std::span<const double> spectrum);

}  // namespace frequency
