// The time pane's picture as a const function of the settings it reads: grid,
// border, cursors, the trace of the shown samples and the axis, cursor and
// status texts, in the pane's logical units relative to an origin. The same
// call draws the screen, an image, the printed page and a recording.
#pragma once

#include <span>

class PaneSurface;

namespace timedomain {

// Frames in a display block: the most samples a trace reads.
constexpr int kBlockFrames = 3600;

struct TimePaneView {
    int extentX = 360, extentY = 100;  // the pane's logical size
    int sampleCount = kBlockFrames;    // samples the trace may read
    int xRangeDiv = 1, xRangeMul = 1;  // C (units per point), d (samples per point)
    int yRange = 50;                   // value at the top edge without shift
    int yShift = 0;
    int xDelay = 0;                    // points skipped before the trigger point
    int triggerIndex = 0;
    double sampleRate = 11025.0;
    int rateIndex = 0;                 // 0, 1, 2 = 11025, 22050, 44100 Hz
    bool sixteenBit = false, stereo = false;
    int channel = 0;                   // 0 Lch, 1 Rch (the label only)
    bool triggerEnabled = false, triggerFound = true;
    int cursor1X = 0, cursor2X = 0, cursor1Y = 0, cursor2Y = 0;
    // Controls used at least once: a used axis control's value shows in the
    // form instead of beside the pane; a cursor's readout shows once used.
    bool xRangeTouched = false, yRangeTouched = false, yShiftTouched = false;
    bool cursor1XTouched = false, cursor2XTouched = false;
    bool cursor1YTouched = false, cursor2YTouched = false;
    // On paper the axis values are always drawn.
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
