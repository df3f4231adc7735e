// The frequency pane's picture as a const function of the settings it reads:
// grid, border, cursors, the spectrum trace of elements 0..255, axis values,
// labels and cursor readouts, in logical units at a given origin. The caller
// clears the background (on screen) or not (on the printed page). The same
// call draws the screen, an image, the printed page and a recording.
#pragma once

#include <span>

class PaneSurface;

namespace frequency {

struct FreqPaneView {
    int extentX = 360, extentY = 100;  // the pane's logical size
    int yRange = 10;                   // amplitude across the pane's height
    int yShift = 0;
    int xZoom = 1;                     // 1, 2, 5, 10
    int xShift = 0;                    // first element shown
    int cursor1X = 0, cursor2X = 0, cursor1Y = 0, cursor2Y = 0;
    double sampleRate = 11025.0;
    bool stereo = false;
    int channel = 0;                   // 0 Lch, 1 Rch (the label only)
    // Controls used at least once: a used axis control's value shows in the
    // form instead of beside the pane; a cursor's readout shows once used.
    bool xRangeTouched = false, xShiftTouched = false;
    bool yRangeTouched = false, yShiftTouched = false;
    bool cursor1XTouched = false, cursor2XTouched = false;
    bool cursor1YTouched = false, cursor2YTouched = false;
    // On paper the axis values are always drawn.
    bool printing = false;
};

// Draws the pane at (x0, y0) from spectrum[0..255]. Gives the surface back
// the pen and font it had.
void DrawFrequencyPane(PaneSurface& dc, int x0, int y0, const FreqPaneView& v, std::span<const double> spectrum);

}  // namespace frequency
