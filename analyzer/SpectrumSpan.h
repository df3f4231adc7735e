// The spectrum's frequency span: the whole band (10 Hz or 0 Hz up to half
// the rate, as the axis is logarithmic or linear) or the part set by its
// ends, by its centre and width, or by a box (kept in the settings, so it
// is remembered), and the zoom of the wheel, which keeps the frequency under
// the pointer where it is. The level axis's zoom by a box, and the scope's
// time zoom within its sweep, are kept and worked out the same way.
#pragma once

#include "analyzer/AnalyzerSettings.h"

namespace analyzer {

struct Span {
    double lo = 0, hi = 0;
    friend bool operator==(const Span&, const Span&) = default;
};

// The whole band the axis can show.
Span FullSpan(double rate, bool logFrequency);
// The span the settings ask for, within the whole band: their ends where
// they are set (a zero end is the band's own), the whole band where they
// leave nothing between them.
Span ShownSpan(const WindowSettings& s, double rate);
// `span` zoomed by `factor` (below 1 in, above 1 out) around `hz`, which
// stays at the same place on the axis (in logarithmic steps on a
// logarithmic axis), held within `full` and never narrower than
// kMinSpanHz (linear) or a ratio of kMinSpanRatio (logarithmic).
Span ZoomAround(Span span, double hz, double factor, bool logFrequency, Span full);
constexpr double kMinSpanHz = 10, kMinSpanRatio = 1.05;
// The settings showing `span` (the whole band: both ends zero).
WindowSettings WithSpan(const WindowSettings& s, Span span, double rate);

// Centre and span, as typed: the centre is the middle of the two ends in
// hertz on either axis (as an analyzer's centre frequency is).
double CentreOf(Span span);
// `span` moved to centre on `centre`, as wide as before where that fits in
// `full`, else narrowed to the widest that keeps the typed centre.
Span WithCentre(Span span, double centre, Span full);
// `span` made `width` wide round its centre, moved inside `full` where it
// would leave it (the whole band where it is wider).
Span WithWidth(Span span, double width, Span full);
// The span between two frequencies in either order (the ends of a box
// dragged over the plot), held in `full` and never narrower than the least
// span (kept round its middle).
Span SpanBetween(double a, double b, bool logFrequency, Span full);

// The level axis's zoom in dB, relative to the top of each channel's own
// scale (the ends of a box dragged over the plot): both 0 is none.
struct LevelZoom {
    double topDb = 0, bottomDb = 0;
    bool On() const { return bottomDb < topDb; }
};
LevelZoom LevelZoomOf(const WindowSettings& s);
// The zoom between two levels (dB from the scale's top) in either order, at
// least kMinLevelSpanDb tall (kept round its middle).
LevelZoom LevelBetween(double a, double b);
constexpr double kMinLevelSpanDb = 1;
WindowSettings WithLevelZoom(const WindowSettings& s, LevelZoom z);

// ---- The scope's time zoom (seconds from the trigger point) ----------------------
// The sweep the time base and the pre-trigger give.
Span SweepOf(const WindowSettings& s);
// The part of the sweep the scope shows: the zoom kept in the settings,
// within the sweep, or the whole sweep (no zoom, or none left of it).
Span ShownTime(const WindowSettings& s);
// The settings showing `view` (two times in either order, held in the
// sweep, at least MinTimeSpan wide); the whole sweep is kept as no zoom.
WindowSettings WithTimeZoom(const WindowSettings& s, Span view);
// The narrowest view: the sweep over kMaxTimeZoom.
constexpr double kMaxTimeZoom = 500;
double MinTimeSpan(Span sweep);
// `view` zoomed by `factor` around `seconds`, as ZoomAround on a linear
// axis, within `sweep` and no narrower than `least`.
Span ZoomTime(Span view, double seconds, double factor, Span sweep, double least);

}  // namespace analyzer
