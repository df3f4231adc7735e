/*
 * Draws the analyzer's scope and spectrum plots onto a PaneSurface in device pixels, and converts
 * between plot positions and times, frequencies or levels. Each plot has two layers. The still
 * layer (background, grid, scale texts) is drawn from a small comparable struct taken from the
 * plot. The moving layer (traces, spectrum lines, markers, cursors) is drawn over it, and the
 * whole-plot functions draw one layer and then the other. Every drawing and every geometry helper
 * works out the same PlotRect from width, height and scale, so mouse mapping and drawing agree.
 */
#include "app/AnalyzerPlots.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "frequency/SpectrumAnalyzer.h"

namespace analyzer {

namespace {

// Rounds a size in logical pixels to device pixels; at scale 1.5, Px(13) is lround(19.5) = 20.
int Px(double v, double scale) { return int(std::lround(v * scale)); }

// The text size goes through Px, so labels grow with the device pixel ratio as the margins do.
Font PlotFont(double scale) { return Font{QStringLiteral("Arial"), Px(13, scale), 0, 400}; }

Pen Thin(Rgb c, PenStyle s = PenStyle::Solid) { return Pen{s, 0, c}; }

// v == v is false only for NaN, which lands on lo; infinities are clamped to a bound like any
// other value, and the result is then rounded.
int Clamp(double v, int lo, int hi) {
    if (!(v == v)) return lo;
    return int(std::lround(std::clamp(v, double(lo), double(hi))));
}

void Text(PaneSurface& dc, int x, int y, const QString& t, Rgb c) {
    dc.SetTextColor(c);
    dc.TextOut(x, y, t);
}

// Draws a polyline through (x, y) points given one at a time, clipped
// vertically to the rectangle.
class Polyline {
public:
    // The surface is held by reference, so a Polyline must not outlive the drawing call that made
    // it.
    Polyline(PaneSurface& dc, const PlotRect& r) : m_dc(dc), m_r(r) {}
    // Both coordinates are clamped, so a point past any edge is drawn on that edge rather than
    // outside the rectangle.
    void Add(double x, double y) {
        const int xi = Clamp(x, m_r.left, m_r.right), yi = Clamp(y, m_r.top, m_r.bottom);
        if (!m_started) {
            m_dc.MoveTo(xi, yi);
            m_started = true;
        } else {
            m_dc.LineTo(xi, yi);
        }
    }
    // A vertical stroke at column x from y1 to y2 (both included).
    void Column(int x, double y1, double y2) {
        // Orders the ends, so a is the upper row and b the lower whatever order y1 and y2 come in.
        const int a = Clamp(std::min(y1, y2), m_r.top, m_r.bottom), b = Clamp(std::max(y1, y2), m_r.top, m_r.bottom);
        // The stroke is joined to the previous point or column, so consecutive columns form one
        // connected trace.
        if (!m_started) {
            m_dc.MoveTo(x, a);
            m_started = true;
        } else {
            m_dc.LineTo(x, a);
        }
        // Goes one row past b so row b is covered too, then moves back to b so the next column's
        // joining line starts from this column's lower end.
        m_dc.LineTo(x, b + 1);
        m_dc.MoveTo(x, b);
    }

private:
    PaneSurface& m_dc;
    PlotRect m_r;
    // Set by the first Add or Column; until then the next point only moves the pen.
    bool m_started = false;
};

}  // namespace

QString SiText(double value, const QString& unit, int digits) {
    // NaN and infinities print as "--" with no unit.
    if (!std::isfinite(value)) return QStringLiteral("--");
    struct Prefix {
        double f;
        const char* p;
    };
    // Ordered from largest to smallest, so the loop below takes the first prefix the value
    // reaches; index 3 is the empty prefix and index 6 is nano.
    static const Prefix kPrefixes[] = {{1e9, "G"}, {1e6, "M"}, {1e3, "k"}, {1, ""}, {1e-3, "m"}, {1e-6, "\u00b5"}, {1e-9, "n"}};
    const double a = std::fabs(value);
    const Prefix* chosen = &kPrefixes[3];
    // Zero, FS and any unit starting with dB keep the empty prefix, so a level such as -3.2 dB is
    // never rescaled.
    if (a > 0 && unit != QLatin1String("FS") && unit != QLatin1String("dB") && !unit.startsWith(QLatin1String("dB"))) {
        for (const Prefix& p : kPrefixes)
            if (a >= p.f * 0.9995) {
                chosen = &p;
                break;
            }
        // Below the smallest threshold the loop finds nothing and chosen stays at the empty
        // prefix, so such tiny values are forced to nano.
        if (a < 1e-9) chosen = &kPrefixes[6];
    }
    // Dividing keeps the sign. In the digit count below, the 1.0000001 factor keeps an inexact 10
    // from losing its second whole digit.
    const double v = value / chosen->f;
    // `digits` significant digits (at least the whole part).
    const int intDigits = v != 0 ? int(std::floor(std::log10(std::fabs(v) * 1.0000001))) + 1 : 1;
    // Tiny values (a mean of a few millionths) keep a sensible width.
    const int decimals = std::clamp(digits - intDigits, 0, digits + 1);
    // SiText(0.00125, "s") gives v = 1.25 with prefix m, 1 whole digit and 4 - 1 = 3 decimals:
    // "1.250 ms"; a dB value of 123456 gets 4 - 6, clamped to 0 decimals.
    return QString::number(v, 'f', decimals) + QLatin1Char(' ') + QString::fromUtf8(chosen->p) + unit;
}

// Margins of 64, 22, 12 and 24 logical pixels (left, top, right, bottom) leave room for the scale
// texts; at width 800 and scale 1, left is 64 and right 788, giving a 724-pixel plot.
PlotRect PlotRect::For(int width, int height, double scale) {
    PlotRect r;
    r.left = Px(64, scale);
    r.top = Px(22, scale);
    // Right and bottom stay at least 10 pixels past left and top, so Width and Height stay
    // positive for the divisions in the geometry helpers even in a tiny view.
    r.right = std::max(r.left + 10, width - Px(12, scale));
    r.bottom = std::max(r.top + 10, height - Px(24, scale));
    return r;
}

// ---- Scope ------------------------------------------------------------------

double ScopeTimeToX(const ScopePlot& p, double seconds) {
    // The screen spans ten divisions and starts at the trace's first sample, which lies
    // triggerOffsetFrames before the trigger; with 1 ms/div, rate 48000 and offset 240, start is
    // -5 ms and time 0 falls at the middle of the rectangle.
    const PlotRect r = PlotRect::For(p.width, p.height, p.scale);
    const double span = p.secondsPerDiv * ScopePlot::kDivX;
    const double start = -p.triggerOffsetFrames / p.rate;
    return r.left + (seconds - start) / span * r.Width();
}

double ScopeXToTime(const ScopePlot& p, double x) {
    // Inverse of ScopeTimeToX: the same start and span, solved for the time.
    const PlotRect r = PlotRect::For(p.width, p.height, p.scale);
    const double span = p.secondsPerDiv * ScopePlot::kDivX;
    return -p.triggerOffsetFrames / p.rate + (x - r.left) / r.Width() * span;
}

double ScopeLevelToY(const ScopePlot& p, int channel, double value) {
    // Zero sits position divisions above the centre, and each unitsPerDiv adds one division of
    // Height / 8 pixels; with Height 400, 0.25 per division and position 0, a value of 0.5 lands
    // at top + 100. channel indexes the two-entry ch array, so it must be 0 or 1.
    const PlotRect r = PlotRect::For(p.width, p.height, p.scale);
    const auto& c = p.ch[channel];
    const double divPx = double(r.Height()) / ScopePlot::kDivY;
    return r.top + r.Height() / 2.0 - (value / c.unitsPerDiv + c.position) * divPx;
}

double ScopeYToLevel(const ScopePlot& p, int channel, double y) {
    // Inverse of ScopeLevelToY for the same channel, giving a value in that channel's unit.
    const PlotRect r = PlotRect::For(p.width, p.height, p.scale);
    const auto& c = p.ch[channel];
    const double divPx = double(r.Height()) / ScopePlot::kDivY;
    return ((r.top + r.Height() / 2.0 - y) / divPx - c.position) * c.unitsPerDiv;
}

namespace {

// How every layer of a plot starts: device-pixel mapping, the plot's font,
// transparent text; the still layer also fills the background. Answers the
// font to select again at the end.
Font BeginPlot(PaneSurface& dc, int width, int height, double scale, bool fill) {
    // The screen mapping comes first, so every coordinate after it is in device pixels. Only the
    // still layer fills, because the moving layer is drawn over the kept still image and must
    // leave it showing.
    dc.SetMapping(Mapping::Screen(width, height));
    if (fill) dc.FillRect(0, 0, width, height, kBackground);
    const Font oldFont = dc.SelectFont(PlotFont(scale));
    dc.SetBkTransparent();
    return oldFont;
}

// Closes the rectangle back at its top-left corner and leaves the grid pen selected; callers
// restore their own pen afterwards.
void Border(PaneSurface& dc, const PlotRect& r) {
    dc.SelectPen(Thin(kGrid));
    dc.MoveTo(r.left, r.top);
    dc.LineTo(r.right, r.top);
    dc.LineTo(r.right, r.bottom);
    dc.LineTo(r.left, r.bottom);
    dc.LineTo(r.left, r.top);
}

QString ScopeReadout(const ScopePlot& p) {
    QString readout;
    // Both time cursors are times from the trigger, so their difference does not depend on the
    // offset; cursors 2.5 ms apart read "Δt 2.500 ms   1/Δt 400.0 Hz".
    if (p.timeCursors) {
        const double dt = p.cursorT[1] - p.cursorT[0];
        readout += QStringLiteral("\u0394t %1").arg(SiText(dt, QStringLiteral("s")));
        // 1/Δt is left out when the cursors coincide, which avoids a division by zero; the
        // absolute value keeps the frequency positive when the cursors are swapped.
        if (dt != 0) readout += QStringLiteral("   1/\u0394t %1").arg(SiText(1.0 / std::fabs(dt), QStringLiteral("Hz")));
    }
    if (p.levelCursors) {
        // Level cursors are in the trigger source's unit, clamped to channel 0 or 1 as
        // DrawScopeMoving does, so the readout's unit matches the channel the lines are drawn for.
        const int src = std::clamp(p.triggerSource, 0, 1);
        // Three spaces separate the parts only when a time part comes first.
        if (!readout.isEmpty()) readout += QStringLiteral("   ");
        readout += QStringLiteral("\u0394V %1").arg(SiText(p.cursorV[1] - p.cursorV[0], p.ch[src].unit));
    }
    return readout;
}

}  // namespace

// Copies only what the still layer shows. The readout is formatted here, so moving a cursor
// changes the snapshot, while trace data and trigger settings do not.
ScopeStill ScopeStillOf(const ScopePlot& p) {
    ScopeStill s;
    s.width = p.width;
    s.height = p.height;
    s.scale = p.scale;
    s.secondsPerDiv = p.secondsPerDiv;
    for (int c = 0; c < 2; ++c) {
        s.shown[c] = p.ch[c].shown;
        s.unitsPerDiv[c] = p.ch[c].unitsPerDiv;
        s.unit[c] = p.ch[c].unit;
    }
    s.readout = ScopeReadout(p);
    s.state = p.state;
    return s;
}

void DrawScopeStill(PaneSurface& dc, const ScopeStill& s) {
    const Font oldFont = BeginPlot(dc, s.width, s.height, s.scale, true);
    const PlotRect r = PlotRect::For(s.width, s.height, s.scale);

    // Grid: dotted divisions, solid centre lines and border.
    Pen old = dc.SelectPen(Thin(kGrid, PenStyle::Dot));
    // Only the inner division lines are drawn here (9 vertical, 7 horizontal), because Border
    // draws the edges; with Width 724 the first vertical line is at left + lround(72.4) = left +
    // 72.
    for (int i = 1; i < ScopePlot::kDivX; ++i) {
        const int x = r.left + int(std::lround(double(r.Width()) * i / ScopePlot::kDivX));
        dc.MoveTo(x, r.top);
        dc.LineTo(x, r.bottom);
    }
    for (int i = 1; i < ScopePlot::kDivY; ++i) {
        const int y = r.top + int(std::lround(double(r.Height()) * i / ScopePlot::kDivY));
        dc.MoveTo(r.left, y);
        dc.LineTo(r.right, y);
    }
    Border(dc, r);
    // Restores the caller's pen before the texts, which only set the text colour.
    dc.SelectPen(old);

    // Scales, the cursors' readout and the state, all outside the plot
    // rectangle.
    const int textY = r.bottom + Px(4, s.scale);
    // Scale texts sit in the bottom margin, Px(4) below the rectangle.
    Text(dc, r.left, textY, SiText(s.secondsPerDiv, QStringLiteral("s")) + QStringLiteral("/div"), kText);
    // Channel labels start 110 pixels right of the time scale and are 120 apart; a hidden channel
    // takes no slot, so R moves into L's place when L is hidden.
    int x = r.left + Px(110, s.scale);
    for (int c = 0; c < 2; ++c) {
        if (!s.shown[c]) continue;
        Text(dc, x, textY,
             QStringLiteral("%1 %2/div").arg(c ? QStringLiteral("R") : QStringLiteral("L"),
                                             SiText(s.unitsPerDiv[c], s.unit[c])),
             kChannelColor[c]);
        x += Px(120, s.scale);
    }
    // The readout and the run state go in the top margin, the state 150 pixels left of the right
    // edge.
    if (!s.readout.isEmpty()) Text(dc, r.left + Px(4, s.scale), Px(3, s.scale), s.readout, kCursor);
    if (!s.state.isEmpty()) Text(dc, r.right - Px(150, s.scale), Px(3, s.scale), s.state, kMarker);
    dc.SelectFont(oldFont);
}

void DrawScopeMoving(PaneSurface& dc, const ScopePlot& p) {
    // No fill: this layer only adds to the still image under it.
    const Font oldFont = BeginPlot(dc, p.width, p.height, p.scale, false);
    const PlotRect r = PlotRect::For(p.width, p.height, p.scale);
    Pen old = dc.SelectPen(Thin(kGrid));

    // Traces: one point per sample when they are sparse, a min-max stroke
    // per pixel column when many samples share one.
    if (p.hasTrace) {
        // x0 is the x of the trace's first sample, which ScopeTimeToX always puts at r.left, and
        // dx is pixels per sample; with Width 724, 1 ms/div and 44100 Hz, 441 samples span the
        // plot and dx is about 1.64.
        const double x0 = ScopeTimeToX(p, -p.triggerOffsetFrames / p.rate);
        const double dx = double(r.Width()) / (p.secondsPerDiv * ScopePlot::kDivX * p.rate);
        const double mid = r.top + r.Height() / 2.0, divPx = double(r.Height()) / ScopePlot::kDivY;
        // Right channel first, so the left trace is drawn on top where they overlap.
        for (int c = 1; c >= 0; --c) {
            const auto& ch = p.ch[c];
            if (!ch.shown || ch.trace.empty()) continue;
            dc.SelectPen(Thin(kChannelColor[c]));
            Polyline line(dc, r);
            // ScopeLevelToY with the rectangle worked out once.
            auto y = [&](float v) { return mid - (double(v) * ch.unitScale / ch.unitsPerDiv + ch.position) * divPx; };
            // Samples are in full-scale units; y multiplies them by unitScale so they plot in the
            // channel's unit, as ScopeLevelToY values do.
            const size_t n = ch.trace.size();
            // At half a pixel or more per sample, every sample becomes a vertex; denser traces
            // switch to one min-max stroke per column, so no peak between vertices is lost.
            if (dx >= 0.5) {
                for (size_t i = 0; i < n; ++i) {
                    const double x = x0 + double(i) * dx;
                    // Stops one sample past the right edge; that point is clamped onto the edge,
                    // so the trace reaches the edge instead of ending short.
                    if (x > r.right + dx) break;
                    line.Add(x, y(ch.trace[i]));
                }
            } else {
                size_t i = 0;
                // At 10 ms/div the same plot holds 4410 samples and dx is about 0.164, so each
                // column gathers about six samples; columns stop at the right edge or when samples
                // run out, and later samples are not drawn.
                for (int col = r.left; col <= r.right && i < n; ++col) {
                    // lo and hi start from the next unread sample, so a column that no sample
                    // reaches still repeats that sample rather than leaving a gap.
                    float lo = ch.trace[i], hi = lo;
                    while (i < n && x0 + double(i) * dx < col + 1) {
                        lo = std::min(lo, ch.trace[i]);
                        hi = std::max(hi, ch.trace[i]);
                        ++i;
                    }
                    line.Column(col, y(lo), y(hi));
                }
            }
        }
    }

    // Trigger: a marker at the level on the right edge and one at the time
    // on the top edge.
    {
        // The trigger source is clamped to a valid channel, and its full-scale level is converted
        // by unitScale into the unit ScopeLevelToY expects; a level off the screen is pinned to
        // the nearest edge.
        const int src = std::clamp(p.triggerSource, 0, 1);
        const Rgb colour = kChannelColor[src];
        const int ty = Clamp(ScopeLevelToY(p, src, p.triggerLevel * p.ch[src].unitScale), r.top, r.bottom);
        dc.SelectPen(Thin(kMarker));
        const int m = Px(6, p.scale);
        // A filled triangle made of vertical strokes: the column on the right edge is the tallest,
        // and the columns further in shrink toward a point m pixels inside.
        for (int i = 0; i <= m; ++i) {
            dc.MoveTo(r.right - i, ty - (m - i) / 2);
            dc.LineTo(r.right - i, ty + (m - i) / 2 + 1);
        }
        // The same kind of triangle points down from the top edge at the trigger time (time 0),
        // clamped to the rectangle.
        const int tx = Clamp(ScopeTimeToX(p, 0), r.left, r.right);
        for (int i = 0; i <= m; ++i) {
            dc.MoveTo(tx - (m - i) / 2, r.top + i);
            dc.LineTo(tx + (m - i) / 2 + 1, r.top + i);
        }
        // The "T" sits left of and above the level marker, in the trigger source's colour.
        Text(dc, r.right - Px(14, p.scale), ty - Px(18, p.scale), QStringLiteral("T"), colour);
    }

    // Cursors (their readout is part of the still layer).
    dc.SelectPen(Thin(kCursor, PenStyle::Dot));
    // Time cursors are times from the trigger, drawn as full-height dotted lines clamped to the
    // rectangle.
    if (p.timeCursors) {
        for (double t : p.cursorT) {
            const int x = Clamp(ScopeTimeToX(p, t), r.left, r.right);
            dc.MoveTo(x, r.top);
            dc.LineTo(x, r.bottom);
        }
    }
    if (p.levelCursors) {
        // Level cursors use the trigger source's scale and position, the same channel whose unit
        // the readout uses.
        const int src = std::clamp(p.triggerSource, 0, 1);
        for (double v : p.cursorV) {
            const int y = Clamp(ScopeLevelToY(p, src, v), r.top, r.bottom);
            dc.MoveTo(r.left, y);
            dc.LineTo(r.right, y);
        }
    }
    dc.SelectPen(old);
    dc.SelectFont(oldFont);
}

// Drawing both layers in one go gives the same pixels as a kept still image with the moving layer
// drawn over it.
void DrawScopePlot(PaneSurface& dc, const ScopePlot& p) {
    DrawScopeStill(dc, ScopeStillOf(p));
    DrawScopeMoving(dc, p);
}

// ---- Spectrum ---------------------------------------------------------------

double SpectrumHzToX(const SpectrumPlot& p, double hz) {
    // Frequencies map within the rectangle's width, offset by its left edge; SpectrumXToHz removes
    // the offset before mapping back.
    const PlotRect r = PlotRect::For(p.width, p.height, p.scale);
    return r.left + frequency::FrequencyToX(hz, p.loHz, p.hiHz, r.Width(), p.logFrequency);
}

double SpectrumXToHz(const SpectrumPlot& p, double x) {
    const PlotRect r = PlotRect::For(p.width, p.height, p.scale);
    return frequency::XToFrequency(x - r.left, p.loHz, p.hiHz, r.Width(), p.logFrequency);
}

double SpectrumValueToY(const SpectrumPlot& p, double value) {
    const PlotRect r = PlotRect::For(p.width, p.height, p.scale);
    // In dB, dbTop is at the top and dbBottom at the bottom, linear between them; with 0 and -140
    // dB over a Height of 350, -70 dB lands at top + 175. Linear scale puts zero at the bottom and
    // linearTop at the top.
    if (p.db) return r.top + (p.dbTop - value) / (p.dbTop - p.dbBottom) * r.Height();
    return r.bottom - value / p.linearTop * r.Height();
}

namespace {

double ValueOf(const SpectrumPlot& p, double power, double dbOffset) {
    // Linear mode shows amplitude: the square root of the power, with a negative power taken as
    // zero so it gives no NaN, then scaled by the dB offset as an amplitude factor (10^(6.02 / 20)
    // is about 2).
    if (p.db) return frequency::PowerDb(power, dbOffset);
    return std::sqrt(std::max(0.0, power)) * std::pow(10.0, dbOffset / 20);  // amplitude in the unit
}

// Where each pixel column's bins end: edges[0] is the first bin of column
// 0, edges[col + 1] the bin after column col's last. They depend only on the
// geometry, so a drawing works them out once for all its lines.
void ColumnEdges(const SpectrumPlot& p, const PlotRect& r, std::vector<long>& edges) {
    // binHz is the bin spacing (44100 / 8192 ≈ 5.38 Hz by default), and Width + 2 edges let
    // edges[col + 1] exist for every column from 0 to Width. The 1e-9 stops a frequency exactly on
    // a bin from being pushed to the next bin by rounding.
    const double binHz = p.rate / p.size;
    edges.resize(size_t(r.Width()) + 2);
    for (int x = 0; x <= r.Width() + 1; ++x)
        edges[size_t(x)] =
            long(std::ceil(frequency::XToFrequency(x, p.loHz, p.hiHz, r.Width(), p.logFrequency) / binHz - 1e-9));
}

// One point per pixel column: the largest power of the bins the column
// covers (none where bins are sparser than pixels, and the line joins the
// columns that have one), so a logarithm is taken per column, not per bin.
void DrawSpectrumLine(PaneSurface& dc, const SpectrumPlot& p, const PlotRect& r, std::span<const long> edges,
                      std::span<const double> power, double dbOffset) {
    Polyline line(dc, r);
    // Bin 0 is 0 Hz, which has no place on a logarithmic axis, so a log plot starts at bin 1; bins
    // below the first column's edge are skipped as well.
    const long first = p.logFrequency ? 1 : 0;
    const long bins = long(power.size());
    // SpectrumValueToY with the rectangle worked out once.
    auto y = [&](double value) {
        if (p.db) return r.top + (p.dbTop - value) / (p.dbTop - p.dbBottom) * r.Height();
        return r.bottom - value / p.linearTop * r.Height();
    };
    long k = std::max(first, edges[0]);
    // Ends at the last column or once all bins are used; edges past the data are cut to the bin
    // count.
    for (int col = 0; col <= r.Width() && k < bins; ++col) {
        const long end = std::min(bins, edges[size_t(col) + 1]);
        // A column that no bin starts in gets no point. On a 724-pixel log axis from 20 Hz to 20
        // kHz, 20 to 40 Hz spans about 73 columns but only bins 4 to 7, so the line runs straight
        // across the empty columns.
        if (end <= k) continue;
        // Taking the largest power keeps narrow peaks visible when several bins share a column; a
        // linear axis over the same range gives each column about 27.6 Hz, roughly five bins.
        double best = power[size_t(k)];
        for (long j = k + 1; j < end; ++j) best = std::max(best, power[size_t(j)]);
        line.Add(r.left + col, y(ValueOf(p, best, dbOffset)));
        k = end;
    }
}

QString HzLabel(double hz) {
    // Three significant digits, with thousands shown as k: 2000 gives "2k", 20000 gives "20k" and
    // 500 gives "500".
    if (hz >= 1000) return QString::number(hz / 1000, 'g', 3) + QLatin1Char('k');
    return QString::number(hz, 'g', 3);
}

}  // namespace

// Copies only the axes and the unit; bins, rate, channels and the mouse cursor belong to the
// moving layer.
SpectrumStill SpectrumStillOf(const SpectrumPlot& p) {
    SpectrumStill s;
    s.width = p.width;
    s.height = p.height;
    s.scale = p.scale;
    s.logFrequency = p.logFrequency;
    s.loHz = p.loHz;
    s.hiHz = p.hiHz;
    s.db = p.db;
    s.dbTop = p.dbTop;
    s.dbBottom = p.dbBottom;
    s.linearTop = p.linearTop;
    s.unit = p.unit;
    return s;
}

void DrawSpectrumStill(PaneSurface& dc, const SpectrumStill& s) {
    // The axes of a plot with no lines, for the geometry helpers.
    SpectrumPlot p;
    // size, rate and the channels keep their defaults, because the still layer only uses the axis
    // mapping.
    p.width = s.width;
    p.height = s.height;
    p.scale = s.scale;
    p.logFrequency = s.logFrequency;
    p.loHz = s.loHz;
    p.hiHz = s.hiHz;
    p.db = s.db;
    p.dbTop = s.dbTop;
    p.dbBottom = s.dbBottom;
    p.linearTop = s.linearTop;
    const Font oldFont = BeginPlot(dc, p.width, p.height, p.scale, true);
    const PlotRect r = PlotRect::For(p.width, p.height, p.scale);
    // textH is the label height, used to centre the level labels on their lines.
    const int textH = Px(15, p.scale);

    // Frequency grid: 1-2-5 steps per decade on a logarithmic axis, about
    // ten lines on a linear one.
    Pen old = dc.SelectPen(Thin(kGrid, PenStyle::Dot));
    // Grid lines outside the rectangle, such as 10 Hz on a plot that starts at 20 Hz, are skipped
    // along with their labels.
    auto vline = [&](double hz, bool label) {
        const double x = SpectrumHzToX(p, hz);
        if (x < r.left || x > r.right) return;
        dc.SelectPen(Thin(kGrid, PenStyle::Dot));
        dc.MoveTo(int(std::lround(x)), r.top);
        dc.LineTo(int(std::lround(x)), r.bottom);
        if (label) Text(dc, int(std::lround(x)) - Px(8, p.scale), r.bottom + Px(4, p.scale), HzLabel(hz), kText);
    };
    if (p.logFrequency) {
        // Decades start at 1 Hz and grow while at or below hiHz; 20 Hz to 20 kHz gives 20, 50,
        // 100, 200, 500 … 20000, and lines such as 10 or 50000 fall outside.
        for (double decade = 1; decade <= p.hiHz; decade *= 10)
            for (int m : {1, 2, 5}) vline(decade * m, true);
    } else {
        const double span = p.hiHz - p.loHz;
        const double raw = span / 10;
        // mag is the power of ten at or below a tenth of the span, and the step rounds that tenth
        // up to 2, 5 or 10 times mag, so there are at most ten lines; a span of 19980 gives 1998,
        // mag 1000, a step of 2000 and lines from 2000 to 20000.
        const double mag = std::pow(10.0, std::floor(std::log10(raw)));
        const double step = raw / mag < 2 ? 2 * mag : raw / mag < 5 ? 5 * mag : 10 * mag;
        for (double hz = std::ceil(p.loHz / step) * step; hz <= p.hiHz; hz += step) vline(hz, true);
    }
    // Level grid and labels.
    if (p.db) {
        const double range = p.dbTop - p.dbBottom;
        // Ranges over 100 dB step by 20, starting at the first multiple at or above dbBottom; -140
        // to 0 dB gives eight lines.
        const double step = range > 100 ? 20 : 10;
        for (double v = std::ceil(p.dbBottom / step) * step; v <= p.dbTop; v += step) {
            const int y = int(std::lround(SpectrumValueToY(p, v)));
            dc.SelectPen(Thin(kGrid, PenStyle::Dot));
            dc.MoveTo(r.left, y);
            dc.LineTo(r.right, y);
            Text(dc, Px(4, p.scale), y - textH / 2, QString::number(v, 'f', 0), kText);
        }
    } else {
        // Six lines split the linear range into fifths, from zero at the bottom up to linearTop.
        for (int i = 0; i <= 5; ++i) {
            const double v = p.linearTop * i / 5;
            const int y = int(std::lround(SpectrumValueToY(p, v)));
            dc.SelectPen(Thin(kGrid, PenStyle::Dot));
            dc.MoveTo(r.left, y);
            dc.LineTo(r.right, y);
            Text(dc, Px(4, p.scale), y - textH / 2, QString::number(v, 'g', 3), kText);
        }
    }
    Border(dc, r);
    // The unit sits in the top margin, 60 pixels left of the right edge.
    Text(dc, r.right - Px(60, p.scale), Px(3, p.scale), s.unit, kText);
    dc.SelectPen(old);
    dc.SelectFont(oldFont);
}

void DrawSpectrumMoving(PaneSurface& dc, const SpectrumPlot& p) {
    const Font oldFont = BeginPlot(dc, p.width, p.height, p.scale, false);
    const PlotRect r = PlotRect::For(p.width, p.height, p.scale);
    const int textH = Px(15, p.scale);
    Pen old = dc.SelectPen(Thin(kGrid));

    // thread_local keeps one buffer per drawing thread. It is cleared on each call and filled only
    // when a channel is about to be drawn, so a plot with no visible line never computes the
    // edges.
    static thread_local std::vector<long> edges;  // kept: no allocation per drawing
    edges.clear();
    // Right channel first, so the left channel's lines end up on top.
    for (int c = 1; c >= 0; --c) {
        const auto& ch = p.ch[c];
        if (!ch.shown || ch.power.empty()) continue;
        if (edges.empty()) ColumnEdges(p, r, edges);
        if (!ch.peak.empty()) {
            // Peak hold is drawn first at half brightness so the live line lies over it; {230,
            // 200, 40} becomes {115, 100, 20}.
            dc.SelectPen(Thin(Rgb{uint8_t(kChannelColor[c].r / 2), uint8_t(kChannelColor[c].g / 2),
                                  uint8_t(kChannelColor[c].b / 2)}));
            DrawSpectrumLine(dc, p, r, edges, ch.peak, ch.dbOffset);
        }
        dc.SelectPen(Thin(kChannelColor[c]));
        DrawSpectrumLine(dc, p, r, edges, ch.power, ch.dbOffset);
    }

    // The highest peak of each channel, marked with its frequency.
    for (int c = 0; c < 2; ++c) {
        const auto& ch = p.ch[c];
        // The mark needs both the frequency and the level; if either is missing, no mark is drawn.
        if (!ch.shown || !ch.markHz || !ch.markDb) continue;
        const int x = Clamp(SpectrumHzToX(p, *ch.markHz), r.left, r.right);
        // markDb is in dB; a linear plot turns it into amplitude, so -6 dB is drawn at about
        // 0.501.
        const double value = p.db ? *ch.markDb : std::pow(10.0, *ch.markDb / 20);
        const int y = Clamp(SpectrumValueToY(p, value), r.top, r.bottom);
        dc.SelectPen(Thin(kMarker));
        const int m = Px(5, p.scale);
        // A V whose point is m/2 above the peak, leaving the peak itself uncovered.
        dc.MoveTo(x - m, y - 2 * m);
        dc.LineTo(x, y - m / 2);
        dc.LineTo(x + m + 1, y - 2 * m - 1);
        // Five digits give the frequency more precision: 1000 Hz reads "1.0000 kHz".
        const QString label = QStringLiteral("%1  %2").arg(SiText(*ch.markHz, QStringLiteral("Hz"), 5),
                                                           QString::number(*ch.markDb, 'f', 1) + QLatin1Char(' ') + p.unit);
        // The label stays at least 170 pixels left of the right edge and no higher than the top,
        // and channel 1's label sits one text line lower so two peaks at the same spot don't
        // overlap.
        Text(dc, std::min(x + m * 2, r.right - Px(170, p.scale)), std::max(r.top, y - 2 * m - textH) + c * textH,
             label, kChannelColor[c]);
    }

    // The mouse line and its text appear only while the mouse x lies inside the rectangle; the
    // text goes in the top margin, where the scope shows its readout.
    if (p.cursorX && *p.cursorX >= r.left && *p.cursorX <= r.right) {
        dc.SelectPen(Thin(kCursor, PenStyle::Dot));
        const int x = int(std::lround(*p.cursorX));
        dc.MoveTo(x, r.top);
        dc.LineTo(x, r.bottom);
        Text(dc, r.left + Px(4, p.scale), Px(3, p.scale), p.cursorText, kCursor);
    }
    dc.SelectPen(old);
    dc.SelectFont(oldFont);
}

// Same two-layer order as the scope: still part first, moving part over it.
void DrawSpectrumPlot(PaneSurface& dc, const SpectrumPlot& p) {
    DrawSpectrumStill(dc, SpectrumStillOf(p));
    DrawSpectrumMoving(dc, p);
}

}  // namespace analyzer
