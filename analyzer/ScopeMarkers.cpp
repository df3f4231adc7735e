/*
 * Places two time markers on a scope trace, reads the trace's level at each, builds the text
 * readout, draws the markers, and snaps a dragged marker to a nearby crest or trough. Marker times
 * are seconds from the trigger point, and FrameAt turns them into fractional sample indices using
 * the plot's rate and trigger offset. ScopeTraceLevel feeds both the readout and the drawn points.
 * ScopeNearestExtremum serves DragTo, which writes the result into the settings through the
 * TimeLine accessor.
 */
#include "analyzer/ScopeMarkers.h"

#include <algorithm>
#include <cmath>

namespace analyzer {

namespace {

// The markers' lines and points: apart from the cursors' green and the
// trigger's orange.
constexpr Rgb kMarkerLine{190, 190, 255};

// A markerChannel outside 0..1 is held to the nearer of the two channels.
int MarkerChannel(const ScopePlot& p) { return std::clamp(p.markerChannel, 0, 1); }

// Frames from the trace's start at `seconds` from the trigger point.
double FrameAt(const ScopePlot& p, double seconds) { return seconds * p.rate + p.triggerOffsetFrames; }

// Plot width in pixels over the span of kDivX divisions; DragTo divides the snap distance by it to
// get seconds.
double PixelsPerSecond(const ScopePlot& p) {
    return ScopeRect(p.width, p.height, p.scale).Width() / (p.secondsPerDiv * ScopePlot::kDivX);
}

}  // namespace

std::optional<double> ScopeTraceLevel(const ScopePlot& p, int channel, double seconds) {
    const auto& ch = p.ch[channel];
    if (!p.hasTrace || ch.trace.empty()) return std::nullopt;
    const double f = FrameAt(p, seconds);
    const double last = double(ch.trace.size() - 1);
    // The negated test also rejects a NaN frame.
    if (!(f >= 0 && f <= last)) return std::nullopt;
    // With one or two samples there is no three-point parabola, so the nearest sample is read.
    if (ch.trace.size() < 3) return double(ch.trace[std::min(size_t(std::lround(f)), ch.trace.size() - 1)]) * ch.unitScale;
    // The parabola through the nearest sample and its neighbours: on a
    // crest it reaches the crest between samples, as the snapped time
    // does. Where the three rise or fall it stays within them (an edge
    // overshoots nothing).
    const size_t k = std::clamp<size_t>(size_t(std::lround(f)), 1, ch.trace.size() - 2);
    // k is kept away from both ends so that k - 1 and k + 1 exist, which lets x pass ±0.5 near the
    // ends: with 5 samples and f = 0.2, k becomes 1 and x is -0.8.
    const double y0 = ch.trace[k - 1], y1 = ch.trace[k], y2 = ch.trace[k + 1], x = f - double(k);
    // The quadratic through (-1, y0), (0, y1), (1, y2) evaluated at x: for 0, 1, 0 at x = 0.5 it
    // gives 1 - 0.25 = 0.75.
    double v = y1 + 0.5 * x * (y2 - y0) + 0.5 * x * x * (y2 - 2 * y1 + y0);
    if ((y1 - y0) * (y2 - y1) >= 0) v = std::clamp(v, std::min({y0, y1, y2}), std::max({y0, y1, y2}));
    return v * ch.unitScale;
}

std::optional<double> ScopeNearestExtremum(const ScopePlot& p, int channel, double seconds, double withinS) {
    const auto& trace = p.ch[channel].trace;
    if (!p.hasTrace || trace.size() < 3) return std::nullopt;
    const double f = FrameAt(p, seconds), w = withinS * p.rate;
    // The span covers the frames within w of f, clipped to the trace; fewer than three frames
    // leaves no interior sample to test.
    const long lo = std::max(0L, long(std::floor(f - w))), hi = std::min(long(trace.size()) - 1, long(std::ceil(f + w)));
    if (hi - lo < 2) return std::nullopt;
    const auto first = trace.begin() + lo, end = trace.begin() + hi + 1;
    // Only the span's highest and lowest samples are candidates, and on a tie each search returns
    // the first.
    const long top = long(std::max_element(first, end) - trace.begin());
    const long bottom = long(std::min_element(first, end) - trace.begin());
    std::optional<double> best;
    for (long k : {top, bottom}) {
        if (k <= lo || k >= hi) continue;  // at the span's edge: the trace still rises or falls there
        const double y0 = trace[size_t(k - 1)], y1 = trace[size_t(k)], y2 = trace[size_t(k + 1)];
        const double curve = y0 - 2 * y1 + y2;
        // Vertex offset of the parabola through the three samples, held to half a sample; a flat
        // triple keeps the sample itself. For 1, 3, 2 the curve is -3 and the shift is 0.5 * (1 -
        // 2) / -3 ≈ 0.167.
        const double shift = curve != 0 ? std::clamp(0.5 * (y0 - y2) / curve, -0.5, 0.5) : 0.0;
        // Back to seconds from the trigger point, the inverse of FrameAt.
        const double t = (double(k) + shift - p.triggerOffsetFrames) / p.rate;
        // Of crest and trough, the one nearer in time to the pointer wins.
        if (!best || std::fabs(t - seconds) < std::fabs(*best - seconds)) best = t;
    }
    return best;
}

QStringList ScopeMarkerReadout(const ScopePlot& p) {
    if (!p.markers || p.xy) return {};
    const int c = MarkerChannel(p);
    const QString unit = p.ch[c].unit;
    std::optional<double> v[2];
    QStringList lines;
    for (int i = 0; i < 2; ++i) {
        v[i] = ScopeTraceLevel(p, c, p.markerT[i]);
        // Channel 1 is labelled R, channel 0 L.
        lines << QStringLiteral("M%1 %2 %3  %4")
                     .arg(i + 1)
                     .arg(c ? QStringLiteral("R") : QStringLiteral("L"), SiText(p.markerT[i], QStringLiteral("s")),
                          v[i] ? SiText(*v[i], unit) : QStringLiteral("--"));
    }
    const double dt = p.markerT[1] - p.markerT[0];
    QString delta = QStringLiteral("\u0394t %1").arg(SiText(dt, QStringLiteral("s")));
    // 1/Δt is left out when the markers coincide; the absolute value keeps it positive when M2
    // lies left of M1.
    if (dt != 0) delta += QStringLiteral("  1/\u0394t %1").arg(SiText(1.0 / std::fabs(dt), QStringLiteral("Hz")));
    delta += QStringLiteral("  \u0394V %1").arg(v[0] && v[1] ? SiText(*v[1] - *v[0], unit) : QStringLiteral("--"));
    lines << delta;
    return lines;
}

void DrawScopeMarkers(PaneSurface& dc, const ScopePlot& p) {
    if (!p.markers || p.xy) return;
    const PlotRect r = ScopeRect(p.width, p.height, p.scale);
    const int c = MarkerChannel(p);
    // Point half-size in pixels, growing with the display scale and never below 2.
    const int d = std::max(2, int(std::lround(3 * p.scale)));
    for (int i = 0; i < 2; ++i) {
        const double x = ScopeTimeToX(p, p.markerT[i]);
        if (x < r.left || x > r.right) continue;
        const int xi = int(std::lround(x));
        dc.SelectPen(Pen{PenStyle::Solid, 0, kMarkerLine});
        dc.MoveTo(xi, r.top);
        dc.LineTo(xi, r.bottom);
        if (const auto v = ScopeTraceLevel(p, c, p.markerT[i])) {
            const double y = ScopeLevelToY(p, c, *v);
            // A level off the plot skips only the point, since the line is already drawn.
            if (y < r.top || y > r.bottom) continue;
            const int yi = int(std::lround(y));
            dc.FillRect(xi - d, yi - d, xi + d + 1, yi + d + 1, kMarkerLine);
        }
    }
}

void ScopeMarker::DragTo(const ScopePlot& p, WindowSettings& s, QPointF pos) const {
    const double t = ScopeXToTime(p, pos.x());
    const int c = std::clamp(s.markerChannel, 0, 1);
    // The snap radius in seconds: on a 500-pixel plot of 10 divisions at 1 ms, 10 px at scale 1 is
    // 0.2 ms.
    const auto snapped = ScopeNearestExtremum(p, c, t, kScopeMarkerSnapPx * p.scale / PixelsPerSecond(p));
    // With no crest or trough in reach, the marker goes to the pointer's own time.
    At(s) = snapped.value_or(t);
}

}  // namespace analyzer
