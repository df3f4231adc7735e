// Number texts shared by the time-pane renderer and the time-pane controls, so
// the labels drawn beside the pane and the form's readouts always agree.
#pragma once

#include <QString>
#include <cstdio>

#include "platform/PaneText.h"

namespace timetext {

// printf-style integer text, e.g. PrintfInt("%6d", 50) == "    50". The
// PaneText forms append to `out` without touching the heap (for the renderer).
inline PaneText& PrintfInt(PaneText& out, const char* format, int value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, value);
    return out.Append(buf);
}
inline QString PrintfInt(const char* format, int value) {
    PaneText t;
    return PrintfInt(t, format, value).ToQString();
}

// Milliseconds with three decimals ("%5.3f") followed by `suffix`.
inline PaneText& MsText(PaneText& out, double ms, const char* suffix) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%5.3f%s", ms, suffix);
    return out.Append(buf);
}
inline QString MsText(double ms, const char* suffix) {
    PaneText t;
    return MsText(t, ms, suffix).ToQString();
}

// Sample value at the top edge of the time pane for range R and shift S, and
// at the bottom edge.
inline int TopValue(int range, int shift) { return range + (shift * range) / 50; }
inline int BottomValue(int range, int shift) { return TopValue(range, shift) - 2 * range; }

// Time across x logical units of the pane, in ms, at rate fs with d samples per
// point and C units per point. The full width always uses 360 units.
inline double SpanMs(double x, double fs, int d, int c) { return x / fs * d * 1000 / c; }
inline double FullWidthMs(double fs, int d, int c) { return SpanMs(360, fs, d, c); }

}  // namespace timetext
