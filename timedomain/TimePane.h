// The time pane's picture as a const function of the settings it reads: grid,
// border, cursors, the trace of the shown samples and the axis, cursor and
// status texts, in the pane's logical units relative to an origin. The same
// call draws the screen, an image, the printed page and a recording.
#pragma once

#include <span>

#include "platform/ShownSignal.h"

class PaneSurface;

namespace timedomain {

// Frames in a display block: the most samples a trace reads.
constexpr int kBlockFrames = 3600;

// The time pane's settings and the trigger's result for the shown block:
// what the steps, the buttons and the display tick set and the picture reads.
struct TimeSettings {
    int m_sampleCount = kBlockFrames;           // samples the trace may read
    int m_timeXRangeDiv = 1, m_timeXRangeMul = 1;  // C (units per point), d (samples per point)
    int m_timeYRangeValue = 50;                 // value at the top edge without shift
    int m_timeYShift = 0;
    int m_timeXDelay = 0;                       // points skipped before the trigger point
    int m_timeCursor1X = 0, m_timeCursor2X = 0;
    int m_timeCursor1Y = 0, m_timeCursor2Y = 0;
    int m_triggerEnabled = 0;                   // the Trigger Enable box
    int m_triggerIndex = 0;
    int m_triggerFound = 1;
    // Touched flags: set for good by the first effective step of their
    // control; while unset the picture draws the matching axis value (a used
    // axis control's value shows in the form instead) or omits the cursor
    // readout.
    bool m_timeYRangeTouched = false, m_timeXRangeTouched = false, m_timeYShiftTouched = false,
         m_timeCursor1XTouched = false, m_timeCursor2XTouched = false, m_timeCursor1YTouched = false,
         m_timeCursor2YTouched = false;
};

// Everything the picture reads: the shown signal, the pane's settings and
// whether it goes on paper (where the axis values are always drawn).
struct TimePaneView {
    ShownSignal signal;
    TimeSettings time;
    bool printing = false;
};

// How many of the samples the trace reads hold the block's own sound: the
// view's sample count, except in 16-bit formats whose block is shorter than
// the display block, where the trace draws the samples from the block's end
// on as zero.
int BlockSampleCount(const TimePaneView& v);

// Draws the pane at (x0, y0) from `samples` (the shown channel). Gives the
// surface back the pen and font it had.
void DrawTimePane(PaneSurface& dc, int x0, int y0, const TimePaneView& v, std::span<const double> samples);

}  // namespace timedomain
