// Number texts and axis arithmetic shared by the frequency-pane renderer and
// the frequency-pane control handlers, so the values a control writes into
// the form's read-only fields are bit for bit the ones the renderer draws.
#pragma once

#include <QString>

#include "platform/PaneText.h"

namespace frequency {

// One spectrum element is Fs / 512 Hz; the factor is exactly 1/512.
constexpr double kBinFactor = 0.001953125;
// Width of one zoom-1 spectrum element in logical units (360 / 256).
constexpr double kBinWidth = 1.40625;
// Vertical shift to fraction of the pane height. This is the double one step
// above 0.01 on purpose: the axis values truncate, and e.g. a shift of -60
// with range 100 must read 19, not 20.
constexpr double kShiftStep = 0.010000000000000002;

// Frequency at the pane's right edge for zoom z and shift s (elements).
inline double RightEdgeHz(int zoom, int shift, double fs) {
    return (256.0 / zoom + shift) * fs * kBinFactor;
}
// Frequency at the pane's left edge, given the right edge.
inline double LeftEdgeHz(double right, int zoom, double fs) {
    return right - (fs * 0.5) / zoom;
}
// Amplitude at the pane's top edge; the bottom edge is this minus the range.
inline double TopValue(int yShift, int range) {
    return (yShift * kShiftStep + 0.8) * range;
}

// Double to int by truncation toward zero. Values far outside any pane
// (a zero range, a non-finite amplitude) saturate instead of being undefined.
int TruncToInt(double v);

// printf "%*d".
QString PaddedInt(int width, int value);
// printf "%*.*f", except that a value exactly halfway between two printable
// results is rounded away from zero (5512.5 -> "  5513" with width 6, no
// decimals), where the C library would round half to even.
QString FixedText(int width, int decimals, double value);
// The same texts appended to `out`, without touching the heap (for the
// renderer, which draws them on every display tick).
PaneText& PaddedInt(PaneText& out, int width, int value);
PaneText& FixedText(PaneText& out, int width, int decimals, double value);

}  // namespace frequency
