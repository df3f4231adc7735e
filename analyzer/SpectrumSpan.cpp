/*
 * Works out the frequency, level and time spans shown, and writes them back into WindowSettings.
 * WithSpan, WithLevelZoom and WithTimeZoom store an end equal to the full range, or no zoom, as
 * zero. ShownSpan, LevelZoomOf and ShownTime turn zero or empty back into the whole range, so the
 * setting follows a change of rate or time base. The zoom, centre, width and box helpers clamp
 * into a full span and widen to a least width, in hertz or seconds on a linear axis and in decades
 * on a logarithmic one.
 */
#include "analyzer/SpectrumSpan.h"

#include <algorithm>
#include <cmath>

namespace analyzer {

// A logarithmic axis starts at 10 Hz, as it cannot reach 0; at 48000 Hz the band ends at 24000 Hz.
Span FullSpan(double rate, bool logFrequency) { return {logFrequency ? 10.0 : 0.0, rate / 2}; }

Span ShownSpan(const WindowSettings& s, double rate) {
    const Span full = FullSpan(rate, s.logFrequency);
    Span span{s.spanLoHz > 0 ? std::clamp(s.spanLoHz, full.lo, full.hi) : full.lo,
              s.spanHiHz > 0 ? std::clamp(s.spanHiHz, full.lo, full.hi) : full.hi};
    // Ends that cross or meet after clamping, such as lo 5000 above hi 3000, give the whole band.
    if (!(span.hi > span.lo)) return full;
    return span;
}

namespace {

// A linear span zoomed by `factor` around `at`, which keeps its share of the
// span, held within `full` and no narrower than `least`.
Span ZoomLinear(Span span, double at, double factor, Span full, double least) {
    at = std::clamp(at, span.lo, span.hi);
    const double width = std::max((span.hi - span.lo) * factor, least);
    // The share keeps the point's place: zooming 0..1000 by 0.5 at 250 (share 0.25) gives width
    // 500 and lo 125, so 125..625, with 250 still a quarter in.
    const double share = span.hi > span.lo ? (at - span.lo) / (span.hi - span.lo) : 0.5;
    if (width >= full.hi - full.lo) return full;
    // Slides the span inside the full range without changing its width.
    const double lo = std::clamp(at - share * width, full.lo, full.hi - width);
    return {lo, lo + width};
}

}  // namespace

Span ZoomAround(Span span, double hz, double factor, bool logFrequency, Span full) {
    if (logFrequency) {
        // In decades: the pointer's share of the span stays the same.
        const double lo = std::log10(span.lo), hi = std::log10(span.hi), at = std::log10(std::clamp(hz, span.lo, span.hi));
        // The least width is log10(1.05) decades, so hi/lo never falls below 1.05.
        const double width = std::max((hi - lo) * factor, std::log10(kMinSpanRatio));
        const double share = hi > lo ? (at - lo) / (hi - lo) : 0.5;
        const double flo = std::log10(full.lo), fhi = std::log10(full.hi);
        if (width >= fhi - flo) return full;
        double nlo = at - share * width;
        nlo = std::clamp(nlo, flo, fhi - width);
        return {std::pow(10.0, nlo), std::pow(10.0, nlo + width)};
    }
    return ZoomLinear(span, hz, factor, full, kMinSpanHz);
}

Span ZoomTime(Span view, double seconds, double factor, Span sweep, double least) {
    return ZoomLinear(view, seconds, factor, sweep, least);
}

WindowSettings WithSpan(const WindowSettings& s, Span span, double rate) {
    WindowSettings next = s;
    const Span full = FullSpan(rate, s.logFrequency);
    // An end at or beyond the band's is stored as 0, which ShownSpan reads as the band's own.
    next.spanLoHz = span.lo <= full.lo ? 0 : span.lo;
    next.spanHiHz = span.hi >= full.hi ? 0 : span.hi;
    return next;
}

double CentreOf(Span span) { return (span.lo + span.hi) / 2; }

Span WithCentre(Span span, double centre, Span full) {
    centre = std::clamp(centre, full.lo, full.hi);
    // The half width is the least of the old half and the distances to both band ends, so the
    // centre stays as typed: centre 100 in 0..24000 with a 1000 Hz span gives 0..200.
    const double half = std::min({(span.hi - span.lo) / 2, centre - full.lo, full.hi - centre});
    // Below kMinSpanHz the centre gives way: centre 3 Hz gives a 10 Hz span moved inside the band,
    // 0..10.
    if (half * 2 < kMinSpanHz) return WithWidth({centre, centre}, kMinSpanHz, full);
    return {centre - half, centre + half};
}

Span WithWidth(Span span, double width, Span full) {
    width = std::max(width, kMinSpanHz);
    if (width >= full.hi - full.lo) return full;
    const double lo = std::clamp(CentreOf(span) - width / 2, full.lo, full.hi - width);
    return {lo, lo + width};
}

Span SpanBetween(double a, double b, bool logFrequency, Span full) {
    Span span{std::clamp(std::min(a, b), full.lo, full.hi), std::clamp(std::max(a, b), full.lo, full.hi)};
    if (logFrequency) {
        // On a log axis the least span is a ratio; the max keeps a zero lower end out of the
        // division.
        if (span.hi / std::max(span.lo, 1e-9) >= kMinSpanRatio) return span;
        // A box that is too narrow widens round its geometric mean: 1000..1010 gives about
        // 980.8..1029.8.
        const double mid = std::sqrt(std::max(span.lo, full.lo) * span.hi);
        const double lo = std::clamp(mid / std::sqrt(kMinSpanRatio), full.lo, full.hi / kMinSpanRatio);
        return {lo, lo * kMinSpanRatio};
    }
    if (span.hi - span.lo >= kMinSpanHz) return span;
    return WithWidth(span, kMinSpanHz, full);
}

LevelZoom LevelZoomOf(const WindowSettings& s) {
    const LevelZoom z{s.levelTopDb, s.levelBottomDb};
    return z.On() ? z : LevelZoom{};
}

LevelZoom LevelBetween(double a, double b) {
    LevelZoom z{std::max(a, b), std::min(a, b)};
    if (z.topDb - z.bottomDb < kMinLevelSpanDb) {
        const double mid = (z.topDb + z.bottomDb) / 2;
        // A box under 1 dB tall widens round its middle: -20 and -20.4 give -19.7 down to -20.7.
        z = {mid + kMinLevelSpanDb / 2, mid - kMinLevelSpanDb / 2};
    }
    return z;
}

WindowSettings WithLevelZoom(const WindowSettings& s, LevelZoom z) {
    WindowSettings next = s;
    // An off zoom is stored as both 0, which LevelZoomOf reads as none.
    next.levelTopDb = z.On() ? z.topDb : 0;
    next.levelBottomDb = z.On() ? z.bottomDb : 0;
    return next;
}

// ---- The scope's time zoom ------------------------------------------------------

Span SweepOf(const WindowSettings& s) {
    // The time base index is clamped into the table, and the sweep is ten divisions long.
    const double seconds = TimePerDivTable()[size_t(std::clamp(s.timeIndex, 0, int(TimePerDivTable().size()) - 1))] * 10;
    const double before = std::clamp(s.preTriggerPercent, 0.0, 100.0) / 100 * seconds;
    // Times count from the trigger: a 10 ms sweep with 20% pre-trigger runs from -2 ms to 8 ms.
    return {-before, seconds - before};
}

Span ShownTime(const WindowSettings& s) {
    const Span sweep = SweepOf(s);
    if (!(s.zoomToS > s.zoomFromS)) return sweep;
    const Span view{std::clamp(s.zoomFromS, sweep.lo, sweep.hi), std::clamp(s.zoomToS, sweep.lo, sweep.hi)};
    // The tolerance keeps a view stored at exactly the least width from failing by rounding. A
    // narrower stored view, as after the time base grows, shows the whole sweep.
    return view.hi - view.lo >= MinTimeSpan(sweep) * (1 - 1e-9) ? view : sweep;
}

double MinTimeSpan(Span sweep) { return (sweep.hi - sweep.lo) / kMaxTimeZoom; }

WindowSettings WithTimeZoom(const WindowSettings& s, Span view) {
    WindowSettings next = s;
    const Span sweep = SweepOf(s);
    view = {std::clamp(std::min(view.lo, view.hi), sweep.lo, sweep.hi), std::clamp(std::max(view.lo, view.hi), sweep.lo, sweep.hi)};
    const double least = MinTimeSpan(sweep);
    if (view.hi - view.lo < least) {
        // Too narrow a view widens to the least width round its middle, slid inside the sweep.
        const double lo = std::clamp((view.lo + view.hi) / 2 - least / 2, sweep.lo, sweep.hi - least);
        view = {lo, lo + least};
    }
    // A view covering the whole sweep is stored as zeros, which ShownTime reads as no zoom.
    const bool whole = view.lo <= sweep.lo && view.hi >= sweep.hi;
    next.zoomFromS = whole ? 0 : view.lo;
    next.zoomToS = whole ? 0 : view.hi;
    return next;
}

}  // namespace analyzer
