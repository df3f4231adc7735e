/*
 * Builds response plots from shown measurements and draws them onto a PaneSurface. Each figure
 * function (MagnitudePlot, PhasePlot and the rest) fills a Plot with curves, axis limits, markers
 * and units, and AutoRange often picks the y limits from the curve values. DrawPlot then maps
 * values to device pixels through Mapper and draws the background, grid, tick labels, curves,
 * frame, title, legend, markers and cursor readout, in that order. Every text goes through Labels,
 * which refuses a box that leaves the plot or meets an earlier one, so the drawing order decides
 * which texts win.
 */
#include "response/ResponsePlots.h"

#include <QFontMetrics>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/Fonts.h"

namespace resp {

namespace {

// Used as the gap value in curves and as "no value" from Interpolate.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Rounds a logical size at the given scale; for example, 12 at scale 1.5 gives 18 device pixels.
int Px(double v, double scale) { return int(std::lround(v * scale)); }

Font PlotFont(double scale) { return Font{QStringLiteral("Arial"), Px(12, scale), 0, 400}; }

// Uses the same family, size and weight as PlotFont, so measured widths match the drawn text. The
// cache is per thread, so each thread keeps its own.
const QFontMetrics& Metrics(double scale) {
    static thread_local FontMetricsCache metrics;
    return metrics.Get(QStringLiteral("Arial"), Px(12, scale), 400);
}

// A 1-2-5 step at least `raw`.
double NiceStep(double raw) {
    // The negated test also sends NaN to 1, not only zero and negatives.
    if (!(raw > 0)) return 1;
    // p is the power of ten at or below raw: for raw 37, p is 10 and the loop returns 50. The 1e-9
    // slack lets a raw of 20.0000000001, off by rounding, still pick 20.
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= raw * (1 - 1e-9)) return m * p;
    return 10 * p;
}

QString Number(double v, double step) {
    // The decimals follow the step: a step of 5 gives 0 decimals and a step of 0.1 gives 1. They
    // are kept within 0..6.
    const int decimals = std::clamp(int(-std::floor(std::log10(step) + 1e-9)), 0, 6);
    // A tick reached by repeated addition can land a hair off zero; snapping it avoids printing
    // "-0.0".
    if (std::abs(v) < step * 1e-6) v = 0;
    return QString::number(v, 'f', decimals);
}

int ClampPx(double v, int lo, int hi) {
    // +inf pins to hi and -inf to lo. NaN also goes to lo, because NaN > 0 is false.
    if (!std::isfinite(v)) return v > 0 ? hi : lo;
    return int(std::lround(std::clamp(v, double(lo), double(hi))));
}

// Labels placed so that no two meet, inside the plot's box.
class Labels {
public:
    // Holds references to the surface and the plot, so it must not outlive either.
    Labels(PaneSurface& dc, const Plot& p) : m_dc(dc), m_p(p) {}
    // Draws `text` with its top-left at (x, y) when its box is free; false when left out.
    bool Put(const QString& text, int x, int y, Rgb colour) {
        PlotLabel l{text, x, y, PlotTextWidth(text, m_p.scale), PlotTextHeight(m_p.scale)};
        // The test is against the whole plot box, not the data area, so labels may sit in the
        // margins.
        if (l.x < m_p.x || l.y < m_p.y || l.x + l.w > m_p.x + m_p.width || l.y + l.h > m_p.y + m_p.height) return false;
        // The first overlap with any earlier box refuses the new one. Boxes placed earlier always
        // win.
        for (const PlotLabel& o : m_drawn)
            if (o.Meets(l)) return false;
        m_dc.SetTextColor(colour);
        m_dc.TextOut(l.x, l.y, text);
        m_drawn.push_back(l);
        return true;
    }
    // Reserves a box without drawing (kept clear for a later text).
    std::vector<PlotLabel>& Drawn() { return m_drawn; }

private:
    PaneSurface& m_dc;
    const Plot& m_p;
    std::vector<PlotLabel> m_drawn;
};

void Line(PaneSurface& dc, int x1, int y1, int x2, int y2) {
    dc.MoveTo(x1, y1);
    dc.LineTo(x2, y2);
}

// Expects c.x ascending for lower_bound. Because lower_bound gives c.x[i-1] < x <= c.x[i], the
// divisor below is positive.
double Interpolate(const PlotCurve& c, double x) {
    if (c.x.empty()) return kNaN;
    const auto it = std::lower_bound(c.x.begin(), c.x.end(), x);
    // Past either end, a point within a relative 1e-9 gets the end value; anything farther gets
    // NaN.
    if (it == c.x.end()) return x <= c.x.back() * (1 + 1e-9) ? c.y.back() : kNaN;
    const size_t i = size_t(it - c.x.begin());
    if (i == 0) return x >= c.x.front() * (1 - 1e-9) ? c.y.front() : kNaN;
    // For example, x = 150 between 100 and 200 gives t = 0.5, the average of the two y values.
    const double t = (x - c.x[i - 1]) / (c.x[i] - c.x[i - 1]);
    return c.y[i - 1] * (1 - t) + c.y[i] * t;
}

// An automatic range over the curves' values inside [xMin, xMax], in steps of
// `round`, at most `maxSpan` wide (the top kept).
void AutoRange(Plot& p, double round, double maxSpan, double fallbackLo, double fallbackHi, double from = 0) {
    // Only points with x in [max(from, xMin), xMax] and a finite y count toward the range.
    double lo = INFINITY, hi = -INFINITY;
    for (const PlotCurve& c : p.curves)
        for (size_t i = 0; i < c.x.size(); ++i)
            if (c.x[i] >= std::max(from, p.xMin) && c.x[i] <= p.xMax && std::isfinite(c.y[i])) {
                lo = std::min(lo, c.y[i]);
                hi = std::max(hi, c.y[i]);
            }
    // No point counted leaves lo at +inf, so the fallback range is used.
    if (!(hi >= lo)) {
        p.yMin = fallbackLo;
        p.yMax = fallbackHi;
        return;
    }
    // Pads by 5% of a step before rounding outward. With round 5 and hi 10, ceil(10.25/5) = 3
    // gives 15; with lo -22, floor(-22.25/5) = -5 gives -25.
    p.yMax = std::ceil((hi + 0.05 * round) / round) * round;
    p.yMin = std::floor((lo - 0.05 * round) / round) * round;
    // The range is at least two steps tall and at most maxSpan, trimmed from the bottom so the top
    // stays.
    if (p.yMax - p.yMin < 2 * round) p.yMin = p.yMax - 2 * round;
    if (p.yMax - p.yMin > maxSpan) p.yMin = p.yMax - maxSpan;
}

}  // namespace

Rgb OverlayColour(int index) {
    static const Rgb colours[] = {{31, 119, 180}, {214, 39, 40},  {44, 160, 44},  {255, 127, 14},
                                  {148, 103, 189}, {140, 86, 75}, {227, 119, 194}, {23, 190, 207}};
    // The index wraps around the eight colours.
    return colours[size_t(index) % std::size(colours)];
}

// One scaled pixel is added as slack past the text's advance.
int PlotTextWidth(const QString& text, double scale) { return Metrics(scale).horizontalAdvance(text) + Px(1, scale); }
int PlotTextHeight(double scale) { return Metrics(scale).height(); }

QString FrequencyLabel(double hz) {
    // Four significant digits: 2500 becomes "2.5k", 20000 becomes "20k" and 500 stays "500".
    if (hz >= 1000) return QString::number(hz / 1000, 'g', 4) + QLatin1Char('k');
    return QString::number(hz, 'g', 4);
}

PlotArea AreaOf(const Plot& p) {
    const int th = PlotTextHeight(p.scale);
    PlotArea a;
    // The left margin is wide enough for a y label like "-000.0".
    a.left = p.x + Px(8, p.scale) + PlotTextWidth(QStringLiteral("-000.0"), p.scale);
    a.top = p.y + th + Px(6, p.scale);
    // Right and bottom stay at least 10 px past left and top, so even a tiny box keeps a positive
    // span for the mappings.
    a.right = std::max(a.left + 10, p.x + p.width - Px(12, p.scale));
    a.bottom = std::max(a.top + 10, p.y + p.height - th - Px(6, p.scale));
    return a;
}

double XToPixel(const Plot& p, double x) {
    const PlotArea a = AreaOf(p);
    // On a log axis t is the fraction of the log span, so xMin must be above zero. With 20..20000,
    // x ≈ 632 gives t ≈ 0.5.
    const double t = p.logX ? std::log(x / p.xMin) / std::log(p.xMax / p.xMin) : (x - p.xMin) / (p.xMax - p.xMin);
    return a.left + t * (a.right - a.left);
}

// The inverse of XToPixel, using the same area.
double PixelToX(const Plot& p, double px) {
    const PlotArea a = AreaOf(p);
    const double t = (px - a.left) / double(a.right - a.left);
    return p.logX ? p.xMin * std::pow(p.xMax / p.xMin, t) : p.xMin + t * (p.xMax - p.xMin);
}

double YToPixel(const Plot& p, double y) {
    const PlotArea a = AreaOf(p);
    // Values grow upward: yMin maps to the bottom edge.
    return a.bottom - (y - p.yMin) / (p.yMax - p.yMin) * (a.bottom - a.top);
}

double PixelToY(const Plot& p, double py) {
    const PlotArea a = AreaOf(p);
    return p.yMin + (a.bottom - py) / double(a.bottom - a.top) * (p.yMax - p.yMin);
}

namespace {

// The axes' mapping with the area worked out once (AreaOf measures texts).
struct Mapper {
    PlotArea a;
    double x0, xk, y0, yk;
    bool logX;
    // Gives the same results as XToPixel and YToPixel, but with the scale factors worked out once.
    explicit Mapper(const Plot& p) : a(AreaOf(p)), logX(p.logX) {
        if (logX) {
            x0 = std::log(p.xMin);
            xk = (a.right - a.left) / (std::log(p.xMax) - x0);
        } else {
            x0 = p.xMin;
            xk = (a.right - a.left) / (p.xMax - p.xMin);
        }
        y0 = p.yMin;
        yk = (a.bottom - a.top) / (p.yMax - p.yMin);
    }
    double X(double x) const { return a.left + ((logX ? std::log(x) : x) - x0) * xk; }
    double Y(double y) const { return a.bottom - (y - y0) * yk; }
};

}  // namespace

std::vector<PlotLabel> DrawPlot(PaneSurface& dc, const Plot& p) {
    const Mapper map(p);
    const PlotArea a = map.a;
    const double s = p.scale;
    const int th = PlotTextHeight(s);
    // The previous font is kept and restored at the end.
    const Font oldFont = dc.SelectFont(PlotFont(s));
    dc.SetBkTransparent();
    dc.FillRect(p.x, p.y, p.x + p.width, p.y + p.height, p.theme.background);
    Labels labels(dc, p);
    const Pen thin{PenStyle::Solid, 0, p.theme.grid}, major{PenStyle::Solid, 0, p.theme.gridMajor};

    // Units first: they must always be there.
    const QString xUnit = p.xUnit, yUnit = p.yUnit;
    // The unit labels are placed before any other text, so no other label can take their place.
    labels.Put(xUnit, a.right - PlotTextWidth(xUnit, s), a.bottom + Px(3, s), p.theme.text);
    labels.Put(yUnit, p.x + Px(4, s), p.y + Px(2, s), p.theme.text);

    // Vertical grid and the x labels.
    struct Tick {
        double v;
        bool major, labelled;
        int priority;
    };
    std::vector<Tick> xt;
    if (p.logX) {
        // Ticks at m·10^d inside the range. Decades are major and labelled at priority 0; 2 and 5
        // are labelled at priority 1, so decade labels claim space first. For 20..20000, d runs
        // from 1 to 5.
        for (int d = int(std::floor(std::log10(p.xMin))); d <= int(std::ceil(std::log10(p.xMax))); ++d)
            for (int m = 1; m <= 9; ++m) {
                const double v = m * std::pow(10.0, d);
                if (v < p.xMin * (1 - 1e-9) || v > p.xMax * (1 + 1e-9)) continue;
                xt.push_back({v, m == 1, m == 1 || m == 2 || m == 5, m == 1 ? 0 : 1});
            }
    } else {
        // About one tick per 70 scaled pixels, with at least two intervals. Only the line at zero
        // is major.
        const double step = NiceStep((p.xMax - p.xMin) / std::max(2.0, (a.right - a.left) / (70.0 * s)));
        for (double v = std::ceil(p.xMin / step) * step; v <= p.xMax + step * 1e-9; v += step)
            xt.push_back({v, std::abs(v) < step * 1e-6, true, 0});
    }
    for (const Tick& t : xt) {
        const int px = ClampPx(map.X(t.v), a.left, a.right);
        dc.SelectPen(t.major ? major : thin);
        Line(dc, px, a.top, px, a.bottom);
    }
    // Two passes place all priority-0 labels before any priority-1 label.
    for (int priority = 0; priority <= 1; ++priority)
        for (const Tick& t : xt) {
            if (!t.labelled || t.priority != priority) continue;
            const QString text = p.logX ? FrequencyLabel(t.v * p.xUnitFactor)
                                        : Number(t.v * p.xUnitFactor, NiceStep((p.xMax - p.xMin) / 10) * p.xUnitFactor);
            const int px = ClampPx(map.X(t.v), a.left, a.right);
            // Centred under the line, kept inside the area's width so the
            // corner stays free for the lowest y value.
            const int w = PlotTextWidth(text, s);
            labels.Put(text, std::clamp(px - w / 2, a.left, std::max(a.left, a.right - w)), a.bottom + Px(3, s), p.theme.text);
        }

    // Horizontal grid and the y labels.
    // Steps of about 26 pixels; finer (down the 1-2-5 scale) while fewer
    // than three values show and the finer step still leaves room for a label.
    const double span = p.yMax - p.yMin, height = a.bottom - a.top;
    // Aims for one step per 26 scaled pixels, with at least two steps.
    double ystep = NiceStep(span / std::max(2.0, height / (26.0 * s)));
    // Counts the multiples of st inside [yMin, yMax], with slack so values on the ends count.
    auto ticks = [&](double st) { return std::floor(p.yMax / st + 1e-9) - std::ceil(p.yMin / st - 1e-9) + 1; };
    for (int i = 0; i < 6 && ticks(ystep) < 3; ++i) {
        const double decade = std::pow(10.0, std::floor(std::log10(ystep) + 1e-9)), mantissa = ystep / decade;
        // Goes one step finer on the 1-2-5 scale: 5 becomes 2, 2 becomes 1 and 1 becomes 0.5. For
        // example, a step of 50 becomes 20.
        const double finer = mantissa > 4 ? 2 * decade : mantissa > 1.5 ? decade : 0.5 * decade;
        // Refining stops once the finer lines would be closer than a text height plus 2 px.
        if (finer / span * height < th + Px(2, s)) break;
        ystep = finer;
    }
    for (double v = std::ceil(p.yMin / ystep - 1e-9) * ystep; v <= p.yMax + ystep * 1e-9; v += ystep) {
        const int py = ClampPx(map.Y(v), a.top, a.bottom);
        // The zero line is drawn with the major pen.
        dc.SelectPen(std::abs(v) < ystep * 1e-6 ? major : thin);
        Line(dc, a.left, py, a.right, py);
        const QString text = Number(v, ystep);
        // Right-aligned just left of the area and centred on the line.
        labels.Put(text, a.left - Px(4, s) - PlotTextWidth(text, s), py - th / 2, p.theme.text);
    }
    dc.SelectPen(Pen{PenStyle::Dot, 0, p.theme.marker});
    for (double v : p.yLines) {
        // Lines outside the y range are skipped rather than pinned to an edge.
        if (v < p.yMin || v > p.yMax) continue;
        const int py = ClampPx(map.Y(v), a.top, a.bottom);
        Line(dc, a.left, py, a.right, py);
    }

    // Curves, clipped to the area; a NaN is a gap, +-inf is pinned to the
    // area's edge. A wider curve is drawn as thin ones side by side (one
    // device pixel apart): thin lines are drawn without the stroker.
    for (const PlotCurve& c : p.curves) {
        dc.SelectPen(Pen{c.dotted ? PenStyle::Dot : PenStyle::Solid, 0, c.colour});
        // Each stroke k is shifted down k device pixels.
        const int strokes = std::max(1, Px(c.width, s));
        for (int k = 0; k < strokes; ++k) {
            bool down = false;
            int lastX = 0, lastY = 0;
            for (size_t i = 0; i < c.x.size() && i < c.y.size(); ++i) {
                // A NaN or an x outside the range lifts the pen, so the curve resumes with a fresh
                // MoveTo.
                if (std::isnan(c.y[i]) || c.x[i] < p.xMin || c.x[i] > p.xMax) {
                    down = false;
                    continue;
                }
                const int px = ClampPx(map.X(c.x[i]), a.left, a.right);
                const int py = ClampPx(map.Y(c.y[i]) + k, a.top, a.bottom);
                if (!down) {
                    dc.MoveTo(px, py);
                    down = true;
                } else if (px != lastX || py != lastY) {
                    dc.LineTo(px, py);
                }
                lastX = px;
                lastY = py;
            }
            // A one-pixel segment makes even a lone point visible.
            if (down) dc.LineTo(lastX + 1, lastY);  // the last point itself
        }
    }

    // The frame.
    dc.SelectPen(Pen{PenStyle::Solid, 0, p.theme.frame});
    dc.MoveTo(a.left, a.top);
    dc.LineTo(a.right, a.top);
    dc.LineTo(a.right, a.bottom);
    dc.LineTo(a.left, a.bottom);
    dc.LineTo(a.left, a.top);

    // The title, the legend, markers, then the cursor's readout: each where it fits.
    labels.Put(p.title, a.left + Px(4, s), p.y + Px(2, s), p.theme.text) ||
        labels.Put(p.title, a.right - PlotTextWidth(p.title, s), p.y + Px(2, s), p.theme.text);
    if (p.legend) {
        int row = 0;
        for (const PlotCurve& c : p.curves) {
            if (c.name.isEmpty()) continue;
            const int w = PlotTextWidth(c.name, s);
            // The colour swatch is filled even when the name is refused. The row advances only
            // when the name is placed.
            dc.FillRect(a.right - Px(6, s) - w - Px(14, s), a.top + Px(4, s) + row * th + th / 2 - Px(1, s),
                        a.right - Px(6, s) - w - Px(4, s), a.top + Px(4, s) + row * th + th / 2 + Px(1, s), c.colour);
            if (labels.Put(c.name, a.right - Px(4, s) - w, a.top + Px(4, s) + row * th, c.colour)) ++row;
        }
    }
    for (const PlotMarker& m : p.markers) {
        if (m.x < p.xMin || m.x > p.xMax) continue;
        const int px = ClampPx(map.X(m.x), a.left, a.right);
        dc.SelectPen(Pen{m.dotted ? PenStyle::Dot : PenStyle::Solid, 0, p.theme.marker});
        Line(dc, px, a.top, px, a.bottom);
        // The text goes right of the line at the top; otherwise it goes left of the line, one row
        // lower.
        if (!labels.Put(m.text, px + Px(3, s), a.top + Px(2, s), p.theme.marker))
            labels.Put(m.text, px - Px(3, s) - PlotTextWidth(m.text, s), a.top + Px(2, s) + th, p.theme.marker);
    }
    if (p.cursorX && *p.cursorX >= p.xMin && *p.cursorX <= p.xMax) {
        const int px = ClampPx(map.X(*p.cursorX), a.left, a.right);
        dc.SelectPen(Pen{PenStyle::Solid, 0, p.theme.cursor});
        Line(dc, px, a.top, px, a.bottom);
        // With the curves' names where they fit, else the values alone.
        for (bool names : {true, false}) {
            const QString text = CursorReadout(p, *p.cursorX, names);
            // Bottom left first, then top left. If the named form fits neither, the shorter form
            // without names is tried.
            if (labels.Put(text, a.left + Px(4, s), a.bottom - th - Px(2, s), p.theme.cursor) ||
                labels.Put(text, a.left + Px(4, s), a.top + Px(2, s), p.theme.cursor))
                break;
        }
    }
    dc.SelectFont(oldFont);
    return labels.Drawn();
}

QString CursorReadout(const Plot& p, double x, bool names) {
    // A log axis shows x as it is, in Hz. A linear axis shows x times xUnitFactor with three
    // decimals and xUnit.
    QString out = p.logX ? FrequencyLabel(x) + QStringLiteral(" Hz")
                         : QString::number(x * p.xUnitFactor, 'f', 3) + QLatin1Char(' ') + p.xUnit;
    QStringList values;
    for (const PlotCurve& c : p.curves) {
        // Curves without a name, and curves with no finite value at x, add nothing to the readout.
        if (c.name.isEmpty()) continue;
        const double y = Interpolate(c, x);
        if (!std::isfinite(y)) continue;
        if (names)
            out += QStringLiteral("   %1: %2 %3").arg(c.name, QString::number(y, 'f', 2), p.yUnit);
        else
            values << QString::number(y, 'f', 2);
    }
    if (!names && !values.isEmpty()) out += QStringLiteral("   ") + values.join(QStringLiteral(" | ")) + QLatin1Char(' ') + p.yUnit;
    return out;
}

// ---- Figures ---------------------------------------------------------------

namespace {

Plot FrequencyPlot(double fMin, double fMax) {
    Plot p;
    p.logX = true;
    p.xMin = fMin;
    p.xMax = fMax;
    p.xUnit = QStringLiteral("Hz");
    return p;
}

// A plot over the impulse response's time in ms: from 2 ms before the first
// shown measurement's delay to `afterMs` past it (0 to 10 ms with none).
Plot ImpulseTimePlot(const std::vector<Shown>& shown, const QString& title, const QString& yUnit, double afterMs) {
    Plot p;
    p.logX = false;
    p.title = title;
    p.xUnit = QStringLiteral("ms");
    p.yUnit = yUnit;
    // With nothing shown the range is 0..10 ms. Otherwise only the first shown measurement sets
    // it.
    p.xMin = 0, p.xMax = 10;
    if (shown.empty()) return p;
    const SweepResult& r0 = shown.front().m->result;
    p.xMin = r0.delayMs - 2;
    p.xMax = r0.delayMs + afterMs;
    return p;
}

// The curve of `s`'s impulse response on the plot's time span (with a
// tenth of a ms to spare either side), each sample's value made by
// `value`, which sees every sample in order, shown or not.
template <class Value>
PlotCurve ImpulseCurve(const Plot& p, const Shown& s, Value value) {
    const SweepResult& r = s.m->result;
    PlotCurve c;
    c.colour = s.colour;
    c.name = s.name;
    for (size_t i = 0; i < r.impulse.size(); ++i) {
        const double y = value(r.impulse[i]);
        // The sample index becomes a time: with impulseStart 480 and rate 48000, sample 0 is at 10
        // ms.
        const double ms = (double(r.impulseStart) + double(i)) / r.rate * 1000;
        // value has already been called for this sample, so running values such as StepPlot's sum
        // stay in step even for hidden samples.
        if (ms < p.xMin - 0.1 || ms > p.xMax + 0.1) continue;
        c.x.push_back(ms);
        c.y.push_back(y);
    }
    return c;
}

}  // namespace

Plot MagnitudePlot(const std::vector<Shown>& shown, double fMin, double fMax) {
    Plot p = FrequencyPlot(fMin, fMax);
    p.title = QStringLiteral("Magnitude");
    p.yUnit = QStringLiteral("dB");
    for (const Shown& s : shown) {
        // The curve copies the magnitudes, so adding offsetDb leaves the shown Curves unchanged.
        PlotCurve c{s.c->hz, s.c->magnitudeDb, s.colour, 1, false, s.name};
        for (double& y : c.y) y += s.offsetDb;
        p.curves.push_back(std::move(c));
    }
    p.legend = shown.size() > 1;
    // Steps of 5 dB, at most 80 dB tall, with -30..10 when no value falls in range.
    AutoRange(p, 5, 80, -30, 10);
    return p;
}

Plot PhasePlot(const std::vector<Shown>& shown, double fMin, double fMax, bool unwrapped) {
    Plot p = FrequencyPlot(fMin, fMax);
    p.title = unwrapped ? QStringLiteral("Phase (unwrapped, delay removed)") : QStringLiteral("Phase (delay removed)");
    p.yUnit = QStringLiteral("deg");
    for (const Shown& s : shown) {
        PlotCurve c{s.c->hz, unwrapped ? s.c->unwrappedPhaseDeg : s.c->phaseDeg, s.colour, 1, false, s.name};
        if (!unwrapped)  // no line across a wrap
            for (size_t i = 1; i < c.y.size(); ++i)
                if (std::abs(c.y[i] - c.y[i - 1]) > 180) c.y[i - 1] = kNaN;
        p.curves.push_back(std::move(c));
    }
    if (unwrapped)
        AutoRange(p, 90, 3600, -180, 180);
    else
        p.yMin = -180, p.yMax = 180;
    return p;
}

Plot GroupDelayPlot(const std::vector<Shown>& shown, double fMin, double fMax) {
    Plot p = FrequencyPlot(fMin, fMax);
    p.title = QStringLiteral("Group delay");
    p.yUnit = QStringLiteral("ms");
    for (const Shown& s : shown) p.curves.push_back({s.c->hz, s.c->groupDelayMs, s.colour, 1, false, s.name});
    // The range leaves out the band's bottom quarter octave, where the sweep
    // fades in and the slope of the phase says little.
    double bottom = 0;
    // Uses the highest band bottom among the shown measurements: a bandLow of 20 Hz gives about
    // 23.8 Hz.
    for (const Shown& s : shown) bottom = std::max(bottom, s.m->result.bandLow * std::pow(2.0, 0.25));
    AutoRange(p, 1, 100, 0, 10, bottom);
    return p;
}

Plot DistortionPlot(const std::vector<Shown>& shown, double fMin, double fMax, int highest, DistortionUnit unit) {
    Plot p = FrequencyPlot(fMin, fMax);
    // A harmonic landing where the sweep has faded out is not measured: its
    // curve stops short of the band's top.
    p.title = QStringLiteral("Distortion relative to the fundamental (blank: not measured)");
    p.yUnit = unit == DistortionUnit::Db ? QStringLiteral("dB") : QStringLiteral("%");
    auto values = [unit](const std::vector<double>& db) {
        // dB values pass through unchanged. Percent is converted point by point, and NaN gaps are
        // kept.
        if (unit == DistortionUnit::Db) return db;
        std::vector<double> v(db.size());
        for (size_t i = 0; i < db.size(); ++i) v[i] = std::isnan(db[i]) ? db[i] : DbToPercent(db[i]);
        return v;
    };
    for (size_t k = 0; k < shown.size(); ++k) {
        const Shown& s = shown[k];
        p.curves.push_back({s.c->hz, values(s.c->thdDb), s.colour, 2, false, s.name + QStringLiteral(" THD")});
        if (k != 0) continue;
        // Harmonic curves come only from the first shown measurement. H6 and above are dotted, and
        // harmonic m is at index m-2.
        for (int m = 2; m <= std::min(highest, kMaxHarmonic); ++m)
            p.curves.push_back({s.c->hz, values(s.c->harmonicDb[size_t(m - 2)]), OverlayColour(m), 1, m > 5,
                                QStringLiteral("H%1").arg(m)});
    }
    p.legend = true;
    if (unit == DistortionUnit::Db)
        AutoRange(p, 10, 120, -120, 0);
    else
        AutoRange(p, 0.1, 100, 0, 1), p.yMin = 0;
    return p;
}

Plot ImpulsePlot(const std::vector<Shown>& shown, bool db) {
    Plot p = ImpulseTimePlot(shown, db ? QStringLiteral("Impulse response (level)") : QStringLiteral("Impulse response"),
                             db ? QStringLiteral("dB") : QStringLiteral("peak = 1"), 10);
    if (shown.empty()) return p;
    const SweepResult& r0 = shown.front().m->result;
    for (const Shown& s : shown) {
        double peak = 0;
        for (double v : s.m->result.impulse) peak = std::max(peak, std::abs(v));
        // Each curve is normalised to its own peak. A measurement with a zero or NaN peak is left
        // out.
        if (!(peak > 0)) continue;
        p.curves.push_back(ImpulseCurve(p, s, [&](double x) {
            const double v = x / peak;
            // An exact zero maps to -inf, which ClampPx pins to the area's bottom edge.
            return db ? (v != 0 ? 20 * std::log10(std::abs(v)) : -INFINITY) : v;
        }));
    }
    // Both markers come from the first shown measurement.
    p.markers.push_back({r0.delayMs, QStringLiteral("delay %1 ms").arg(r0.delayMs, 0, 'f', 3), false});
    p.markers.push_back({double(r0.impulseStart) / r0.rate * 1000, QStringLiteral("window"), true});
    if (db)
        p.yMin = -120, p.yMax = 0;
    else
        p.yMin = -1.1, p.yMax = 1.1;
    return p;
}

Plot StepPlot(const std::vector<Shown>& shown) {
    Plot p = ImpulseTimePlot(shown, QStringLiteral("Step response"), QStringLiteral(""), 20);
    if (shown.empty()) return p;
    for (const Shown& s : shown) {
        double sum = 0;
        // Each measurement gets its own running sum, fed every impulse sample in order.
        p.curves.push_back(ImpulseCurve(p, s, [&](double x) { return sum += x; }));
    }
    // Steps of 0.25, with -1..1 when no value falls in range.
    AutoRange(p, 0.25, 100, -1, 1);
    p.markers.push_back({shown.front().m->result.delayMs, QStringLiteral("delay"), false});
    return p;
}

Plot NoisePlot(const std::vector<Shown>& shown, double fMin, double fMax, bool margin) {
    Plot p = FrequencyPlot(fMin, fMax);
    p.title = margin ? QStringLiteral("The sweep's margin above the noise") : QStringLiteral("Noise floor per 1/24 octave");
    p.yUnit = margin ? QStringLiteral("dB") : QStringLiteral("dBFS");
    for (const Shown& s : shown) {
        std::vector<double> hz;
        std::vector<double> noise;
        // Precomputed noise is used only when both pointers are set; otherwise the measurement
        // computes it here.
        if (s.noiseHz && s.noiseDb)
            hz = *s.noiseHz, noise = *s.noiseDb;
        else
            noise = s.m->NoiseSpectrumDb(&hz);
        p.curves.push_back({hz, margin ? s.m->MarginDb(hz, noise) : noise, s.colour, 1, false, s.name});
    }
    p.legend = shown.size() > 1;
    // The fallback range is 0..160 dB for the margin and -160..0 dBFS for the noise floor.
    AutoRange(p, 10, 160, margin ? 0 : -160, margin ? 160 : 0);
    return p;
}

}  // namespace resp
