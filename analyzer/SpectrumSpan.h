// The spectrum's frequency span: the whole band (10 Hz or 0 Hz up to half
// the rate, as the axis is logarithmic or linear) or the part set by its
// ends (kept in the settings, so it is remembered), and the zoom of the
// wheel, which keeps the frequency under the pointer where it is.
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

}  // namespace analyzer
