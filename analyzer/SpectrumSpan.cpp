#include "analyzer/SpectrumSpan.h"

#include <algorithm>
#include <cmath>

namespace analyzer {

Span FullSpan(double rate, bool logFrequency) { return {logFrequency ? 10.0 : 0.0, rate / 2}; }

Span ShownSpan(const WindowSettings& s, double rate) {
    const Span full = FullSpan(rate, s.logFrequency);
    Span span{s.spanLoHz > 0 ? std::clamp(s.spanLoHz, full.lo, full.hi) : full.lo,
              s.spanHiHz > 0 ? std::clamp(s.spanHiHz, full.lo, full.hi) : full.hi};
    if (!(span.hi > span.lo)) return full;
    return span;
}

Span ZoomAround(Span span, double hz, double factor, bool logFrequency, Span full) {
    if (logFrequency) {
        // In decades: the pointer's share of the span stays the same.
        const double lo = std::log10(span.lo), hi = std::log10(span.hi), at = std::log10(std::clamp(hz, span.lo, span.hi));
        const double width = std::max((hi - lo) * factor, std::log10(kMinSpanRatio));
        const double share = hi > lo ? (at - lo) / (hi - lo) : 0.5;
        const double flo = std::log10(full.lo), fhi = std::log10(full.hi);
        if (width >= fhi - flo) return full;
        double nlo = at - share * width;
        nlo = std::clamp(nlo, flo, fhi - width);
        return {std::pow(10.0, nlo), std::pow(10.0, nlo + width)};
    }
    const double at = std::clamp(hz, span.lo, span.hi);
    const double width = std::max((span.hi - span.lo) * factor, kMinSpanHz);
    const double share = span.hi > span.lo ? (at - span.lo) / (span.hi - span.lo) : 0.5;
    if (width >= full.hi - full.lo) return full;
    const double lo = std::clamp(at - share * width, full.lo, full.hi - width);
    return {lo, lo + width};
}

WindowSettings WithSpan(const WindowSettings& s, Span span, double rate) {
    WindowSettings next = s;
    const Span full = FullSpan(rate, s.logFrequency);
    next.spanLoHz = span.lo <= full.lo ? 0 : span.lo;
    next.spanHiHz = span.hi >= full.hi ? 0 : span.hi;
    return next;
}

}  // namespace analyzer
