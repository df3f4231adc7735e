#include "analyzer/AnalyzerPlots.h"

#include <QFontMetrics>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "analyzer/Goniometer.h"
#include "analyzer/Persistence.h"
#include "analyzer/ScopeMarkers.h"
#include "frequency/SpectrumAnalyzer.h"
#include "platform/Fonts.h"

namespace analyzer {

namespace {

int Px(double v, double scale) { return int(std::lround(v * scale)); }

Font PlotFont(double scale) { return Font{QStringLiteral("Arial"), Px(13, scale), 0, 400}; }

Pen Thin(Rgb c, PenStyle s = PenStyle::Solid) { return Pen{s, 0, c}; }

int Clamp(double v, int lo, int hi) {
    if (!(v == v)) return lo;
    return int(std::lround(std::clamp(v, double(lo), double(hi))));
}

void Text(PaneSurface& dc, int x, int y, const QString& t, Rgb c) {
    dc.SetTextColor(c);
    dc.TextOut(x, y, t);
}

// A label's text, over a patch of the background where it is boxed.
void DrawLabel(PaneSurface& dc, const PlotLabel& l, double scale) {
    if (l.boxed) dc.FillRect(l.x - Px(2, scale), l.y, l.x + l.w + Px(2, scale), l.y + l.h, kBackground);
    Text(dc, l.x, l.y, l.text, l.colour);
}

// Draws a polyline through (x, y) points given one at a time, clipped
// vertically to the rectangle.
class Polyline {
public:
    Polyline(PaneSurface& dc, const PlotRect& r) : m_dc(dc), m_r(r) {}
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
        const int a = Clamp(std::min(y1, y2), m_r.top, m_r.bottom), b = Clamp(std::max(y1, y2), m_r.top, m_r.bottom);
        if (!m_started) {
            m_dc.MoveTo(x, a);
            m_started = true;
        } else {
            m_dc.LineTo(x, a);
        }
        m_dc.LineTo(x, b + 1);
        m_dc.MoveTo(x, b);
    }

private:
    PaneSurface& m_dc;
    PlotRect m_r;
    bool m_started = false;
};

}  // namespace

QString SiText(double value, const QString& unit, int digits) {
    if (!std::isfinite(value)) return QStringLiteral("--");
    struct Prefix {
        double f;
        const char* p;
    };
    static const Prefix kPrefixes[] = {{1e9, "G"}, {1e6, "M"}, {1e3, "k"}, {1, ""}, {1e-3, "m"}, {1e-6, "\u00b5"}, {1e-9, "n"}};
    const double a = std::fabs(value);
    const Prefix* chosen = &kPrefixes[3];
    if (a > 0 && unit != QLatin1String("FS") && unit != QLatin1String("dB") && !unit.startsWith(QLatin1String("dB"))) {
        for (const Prefix& p : kPrefixes)
            if (a >= p.f * 0.9995) {
                chosen = &p;
                break;
            }
        if (a < 1e-9) chosen = &kPrefixes[6];
    }
    const double v = value / chosen->f;
    // `digits` significant digits (at least the whole part).
    const int intDigits = v != 0 ? int(std::floor(std::log10(std::fabs(v) * 1.0000001))) + 1 : 1;
    // Tiny values (a mean of a few millionths) keep a sensible width.
    int decimals = std::clamp(digits - intDigits, 0, digits + 1);
    QString number = QString::number(v, 'f', decimals);
    // 0.99999 rounds up to a whole digit more: "1.000", not "1.0000".
    if (decimals > 0 && std::fabs(number.toDouble()) >= std::pow(10.0, intDigits))
        number = QString::number(v, 'f', --decimals);
    // A small negative value that rounds to zero is zero, not "-0.000".
    if (number.startsWith(QLatin1Char('-')) && number.toDouble() == 0) number.remove(0, 1);
    return number + QLatin1Char(' ') + QString::fromUtf8(chosen->p) + unit;
}

namespace {

const QFontMetrics& PlotMetrics(double scale) {
    static thread_local FontMetricsCache metrics;
    return metrics.Get(QStringLiteral("Arial"), Px(13, scale), 400);
}

PlotLabel Label(const QString& text, int x, int y, Rgb colour, double scale) {
    return PlotLabel{text, x, y, PlotTextWidth(text, scale), PlotTextHeight(scale), colour};
}

// Texts placed one after another, each only where it meets none placed
// before it and lies inside the bounds.
class Placer {
public:
    Placer(int left, int top, int right, int bottom, int gap) : m_l(left), m_t(top), m_r(right), m_b(bottom), m_gap(gap) {}
    bool Fits(const PlotLabel& l) const {
        if (l.x < m_l || l.y < m_t || l.x + l.w > m_r || l.y + l.h > m_b) return false;
        PlotLabel wide = l;
        wide.x -= m_gap;
        wide.w += 2 * m_gap;
        for (const PlotLabel& o : placed)
            if (wide.Meets(o)) return false;
        return true;
    }
    bool Place(const PlotLabel& l) {
        if (!Fits(l)) return false;
        placed.push_back(l);
        return true;
    }
    // A mark is kept clear of, wherever it lies.
    void Mark(const PlotLabel& l) { placed.push_back(l); }
    void SetBounds(int left, int top, int right, int bottom) {
        m_l = left;
        m_t = top;
        m_r = right;
        m_b = bottom;
    }
    std::vector<PlotLabel> placed;

private:
    int m_l, m_t, m_r, m_b, m_gap;
};

}  // namespace

int PlotTextWidth(const QString& text, double scale) {
    return PlotMetrics(scale).horizontalAdvance(text) + Px(1, scale);
}

int PlotTextHeight(double scale) { return PlotMetrics(scale).height(); }

PlotRect PlotRect::For(int width, int height, double scale, bool rightScale, bool leftScale) {
    PlotRect r;
    r.left = Px(leftScale ? 64 : 12, scale);
    r.top = Px(22, scale);
    r.right = std::max(r.left + 10, width - Px(rightScale ? 64 : 12, scale));
    r.bottom = std::max(r.top + 10, height - Px(24, scale));
    return r;
}

// ---- Scope ------------------------------------------------------------------

PlotRect ScopeRect(int width, int height, double scale) { return PlotRect::For(width, height, scale, false, false); }

double ScopeTimeToX(const ScopePlot& p, double seconds) {
    const PlotRect r = ScopeRect(p.width, p.height, p.scale);
    const double span = p.secondsPerDiv * ScopePlot::kDivX;
    const double start = (p.viewStartFrames - p.triggerOffsetFrames) / p.rate;
    return r.left + (seconds - start) / span * r.Width();
}

double ScopeXToTime(const ScopePlot& p, double x) {
    const PlotRect r = ScopeRect(p.width, p.height, p.scale);
    const double span = p.secondsPerDiv * ScopePlot::kDivX;
    return (p.viewStartFrames - p.triggerOffsetFrames) / p.rate + (x - r.left) / r.Width() * span;
}

double ScopeLevelToY(const ScopePlot& p, int channel, double value) {
    const PlotRect r = ScopeRect(p.width, p.height, p.scale);
    const auto& c = p.ch[channel];
    const double divPx = double(r.Height()) / ScopePlot::kDivY;
    return r.top + r.Height() / 2.0 - (value / c.unitsPerDiv + c.position) * divPx;
}

double ScopeYToLevel(const ScopePlot& p, int channel, double y) {
    const PlotRect r = ScopeRect(p.width, p.height, p.scale);
    const auto& c = p.ch[channel];
    const double divPx = double(r.Height()) / ScopePlot::kDivY;
    return ((r.top + r.Height() / 2.0 - y) / divPx - c.position) * c.unitsPerDiv;
}

namespace {

// How every layer of a plot starts: device-pixel mapping, the plot's font,
// transparent text; the still layer also fills the background. Answers the
// font to select again at the end.
Font BeginPlot(PaneSurface& dc, int width, int height, double scale, bool fill) {
    dc.SetMapping(Mapping::Screen(width, height));
    if (fill) dc.FillRect(0, 0, width, height, kBackground);
    const Font oldFont = dc.SelectFont(PlotFont(scale));
    dc.SetBkTransparent();
    return oldFont;
}

void Border(PaneSurface& dc, const PlotRect& r) {
    dc.SelectPen(Thin(kGrid));
    dc.MoveTo(r.left, r.top);
    dc.LineTo(r.right, r.top);
    dc.LineTo(r.right, r.bottom);
    dc.LineTo(r.left, r.bottom);
    dc.LineTo(r.left, r.top);
}

// The cursors' readout, its parts apart by kReadoutGap.
const QString kReadoutGap = QStringLiteral("   ");

QString ScopeReadout(const ScopePlot& p) {
    QStringList parts;
    if (p.xy) return {};  // no cursors on an XY figure
    if (p.timeCursors) {
        const double dt = p.cursorT[1] - p.cursorT[0];
        parts << QStringLiteral("\u0394t %1").arg(SiText(dt, QStringLiteral("s")));
        if (dt != 0) parts << QStringLiteral("1/\u0394t %1").arg(SiText(1.0 / std::fabs(dt), QStringLiteral("Hz")));
    }
    if (p.levelCursors) {
        // The level cursors measure the trigger source's channel.
        const int src = std::clamp(p.triggerSource, 0, 1);
        parts << QStringLiteral("\u0394V %1 %2")
                     .arg(src ? QStringLiteral("R") : QStringLiteral("L"), SiText(p.cursorV[1] - p.cursorV[0], p.ch[src].unit));
    }
    return parts.join(kReadoutGap);
}

}  // namespace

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
    s.mathName = p.math.empty() || p.xy ? QString() : p.mathName;
    return s;
}

void DrawScopeStill(PaneSurface& dc, const ScopeStill& s) {
    const Font oldFont = BeginPlot(dc, s.width, s.height, s.scale, true);
    const PlotRect r = ScopeRect(s.width, s.height, s.scale);

    // Grid: dotted divisions, solid centre lines and border.
    Pen old = dc.SelectPen(Thin(kGrid, PenStyle::Dot));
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
    dc.SelectPen(old);

    for (const PlotLabel& l : ScopeStillLabels(s))
        if (!l.text.isEmpty()) Text(dc, l.x, l.y, l.text, l.colour);
    dc.SelectFont(oldFont);
}

std::vector<PlotLabel> ScopeStillLabels(const ScopeStill& s) {
    const PlotRect r = ScopeRect(s.width, s.height, s.scale);
    const int gap = Px(6, s.scale);
    Placer placer(0, 0, s.width, s.height, gap);

    // Below the plot: the time base, then each channel's scale; where the
    // row is too narrow, the channels' scales lose "/div", then drop out.
    const int rowY = r.bottom + Px(4, s.scale);
    struct Item {
        QString text, shorter;
        Rgb colour;
    };
    std::vector<Item> row;
    const QString perDiv = QStringLiteral("/div");
    row.push_back({SiText(s.secondsPerDiv, QStringLiteral("s"), 3) + perDiv, {}, kText});
    for (int c = 0; c < 2; ++c) {
        if (!s.shown[c]) continue;
        const QString scale = QStringLiteral("%1 %2").arg(c ? QStringLiteral("R") : QStringLiteral("L"),
                                                          SiText(s.unitsPerDiv[c], s.unit[c], 3));
        row.push_back({scale + perDiv, scale, kChannelColor[c]});
    }
    if (!s.mathName.isEmpty()) row.push_back({s.mathName, {}, kMath});
    auto rowWidth = [&](bool shorter) {
        int w = 0;
        for (const Item& i : row) w += PlotTextWidth(shorter && !i.shorter.isEmpty() ? i.shorter : i.text, s.scale) + 3 * gap;
        return w;
    };
    const bool shorter = r.left + rowWidth(false) > s.width;
    int x = r.left;
    for (const Item& i : row) {
        const PlotLabel l = Label(shorter && !i.shorter.isEmpty() ? i.shorter : i.text, x, rowY, i.colour, s.scale);
        if (placer.Place(l)) x += l.w + 3 * gap;
    }

    // Above the plot: the cursors' readout at the left, the state at the
    // right. What does not fit goes in this order: 1/dt, the state (the
    // panel shows it too), dV, dt.
    const int topY = Px(3, s.scale);
    const QStringList parts = s.readout.isEmpty() ? QStringList() : s.readout.split(kReadoutGap);
    struct Part {
        QString text;
        Rgb colour;
        int rank;  // lower: kept longer
        int width;
    };
    std::vector<Part> top;
    for (const QString& part : parts)
        top.push_back({part, kCursor, part.startsWith(QStringLiteral("1/")) ? 3 : part.contains(QStringLiteral("V ")) ? 1 : 0,
                       PlotTextWidth(part, s.scale)});
    if (!s.state.isEmpty()) top.push_back({s.state, kMarker, 2, PlotTextWidth(s.state, s.scale)});
    const int room = r.right - (r.left + Px(4, s.scale));
    auto used = [&] {
        int w = 0;
        for (const Part& p : top) w += p.width + 3 * gap;
        return w - 3 * gap;
    };
    while (!top.empty() && used() > room) {
        auto worst = std::max_element(top.begin(), top.end(), [](const Part& a, const Part& b) { return a.rank < b.rank; });
        top.erase(worst);
    }
    x = r.left + Px(4, s.scale);
    for (const Part& p : top) {
        if (p.rank == 2) continue;
        const PlotLabel l = Label(p.text, x, topY, p.colour, s.scale);
        if (placer.Place(l)) x += l.w + 3 * gap;
    }
    for (const Part& p : top)
        if (p.rank == 2) placer.Place(Label(p.text, r.right - p.width, topY, p.colour, s.scale));
    return std::move(placer.placed);
}

QString XyReadout(const ScopePlot& p) {
    const QString phase = p.phaseDeg ? QStringLiteral("%1%2\u00b0").arg(*p.phaseDeg > 0 ? QStringLiteral("+") : QString())
                                           .arg(*p.phaseDeg, 0, 'f', 1)
                                     : QStringLiteral("--");
    const QString corr = p.correlation ? QString::number(*p.correlation, 'f', 3) : QStringLiteral("--");
    return QStringLiteral("Phase %1   Correlation %2").arg(phase, corr);
}

std::vector<PlotLabel> ScopeMovingLabels(const ScopePlot& p) {
    const PlotRect r = ScopeRect(p.width, p.height, p.scale);
    if (p.xy) {
        // The phase and correlation at the plot's top left, inside it.
        const QString t = XyReadout(p);
        std::vector<PlotLabel> labels{Label(t, r.left + Px(4, p.scale), r.top + Px(3, p.scale), kCursor, p.scale)};
        if (p.goniometer) {
            // The goniometer's axes named: mid up (at the top, beside the
            // centre line), side across (at the right, above it).
            const int h = PlotTextHeight(p.scale), gap = Px(3, p.scale);
            const int midX = r.left + r.Width() / 2, midY = r.top + r.Height() / 2;
            const PlotLabel m = Label(QStringLiteral("M"), midX + gap, r.top + h + 2 * gap, kText, p.scale);
            const PlotLabel side = Label(QStringLiteral("S"), r.right - gap - PlotTextWidth(QStringLiteral("S"), p.scale),
                                         midY - h - gap, kText, p.scale);
            for (const PlotLabel& l : {m, side})
                if (!l.Meets(labels[0])) labels.push_back(l);
        }
        return labels;
    }
    // The trigger's "T" beside its marker, inside the plot.
    const int src = std::clamp(p.triggerSource, 0, 1);
    const int ty = Clamp(ScopeLevelToY(p, src, p.triggerLevel * p.ch[src].unitScale), r.top, r.bottom);
    const QString t = QStringLiteral("T");
    const int w = PlotTextWidth(t, p.scale), h = PlotTextHeight(p.scale);
    const int m = Px(6, p.scale);
    int y = ty - m / 2 - h;
    if (y < r.top + 1) y = ty + m / 2 + 1;  // below the marker at the top
    y = std::clamp(y, r.top + 1, std::max(r.top + 1, r.bottom - h));
    std::vector<PlotLabel> labels{PlotLabel{t, r.right - m - w, y, w, h, kChannelColor[src]}};
    // The scope markers' readout at the top left inside the plot, a line
    // each on a box of the background, cut short before the trigger's "T".
    const int room = r.right - m - w - m - (r.left + Px(4, p.scale));
    int line = 0;
    for (const QString& text : ScopeMarkerReadout(p)) {
        const QString shown = PlotMetrics(p.scale).elidedText(text, Qt::ElideRight, std::max(0, room - Px(2, p.scale)));
        PlotLabel l = Label(shown, r.left + Px(4, p.scale), r.top + Px(3, p.scale) + line++ * h, kText, p.scale);
        l.w = std::min(l.w, room);
        l.boxed = true;
        if (!shown.isEmpty() && l.y + h <= r.bottom) labels.push_back(l);
    }
    return labels;
}

// Channel `c`'s trace: one point per sample when they are sparse, a
// min-max stroke per pixel column when many samples share one.
// `slot` places its off-the-view arrows beside the other traces'.
static void DrawScopeTrace(PaneSurface& dc, const ScopePlot& p, const PlotRect& r, const ScopePlot::Channel& ch, Rgb colour,
                           int slot) {
    const double x0 = ScopeTimeToX(p, -p.triggerOffsetFrames / p.rate);
    const double dx = double(r.Width()) / (p.secondsPerDiv * ScopePlot::kDivX * p.rate);
    const double mid = r.top + r.Height() / 2.0, divPx = double(r.Height()) / ScopePlot::kDivY;
    if (!ch.shown || ch.trace.empty()) return;
    dc.SelectPen(Thin(colour));
    Polyline line(dc, r);
    // ScopeLevelToY with the rectangle worked out once.
    auto y = [&](float v) { return mid - (double(v) * ch.unitScale / ch.unitsPerDiv + ch.position) * divPx; };
    // A zoomed view starts inside the trace: from the sample before its left
    // edge to the one after its right edge.
    const size_t first = x0 < r.left ? size_t(std::clamp(std::floor((r.left - x0) / dx), 0.0, double(ch.trace.size()))) : 0;
    const size_t n = x0 < r.left ? std::min(ch.trace.size(), size_t(std::ceil((r.right - x0) / dx)) + 2) : ch.trace.size();
    if (first >= n) return;
    const std::span<const float> seen = ch.trace.subspan(first, n - first);
    if (dx >= 0.5) {
        for (size_t i = first; i < n; ++i) {
            const double x = x0 + double(i) * dx;
            if (x > r.right + dx) break;
            line.Add(x, y(ch.trace[i]));
        }
        // Samples far apart: each one a dot, so the line is seen to
        // join samples, not to be the signal between them.
        if (dx >= Px(6, p.scale)) {
            const int d = std::max(1, Px(1.5, p.scale));
            for (size_t i = first; i < n; ++i) {
                const double x = x0 + double(i) * dx, yy = y(ch.trace[i]);
                if (x < r.left || x > r.right || yy < r.top || yy > r.bottom) continue;
                const int xi = int(std::lround(x)), yi = int(std::lround(yy));
                dc.FillRect(xi - d, yi - d, xi + d + 1, yi + d + 1, colour);
            }
        }
    } else {
        size_t i = first;
        for (int col = r.left; col <= r.right && i < n; ++col) {
            float lo = ch.trace[i], hi = lo;
            while (i < n && x0 + double(i) * dx < col + 1) {
                lo = std::min(lo, ch.trace[i]);
                hi = std::max(hi, ch.trace[i]);
                ++i;
            }
            line.Column(col, y(lo), y(hi));
        }
    }
    // A trace that leaves the view is drawn along its edge; an arrow
    // there tells it from a clipped signal.
    const auto [lo, hi] = std::minmax_element(seen.begin(), seen.end());
    const int ax = r.left + Px(8, p.scale) + slot * Px(14, p.scale), am = Px(5, p.scale);
    if (y(*hi) < r.top) {
        for (int i = 0; i <= am; ++i) {
            dc.MoveTo(ax - i, r.top + 1 + i);
            dc.LineTo(ax + i + 1, r.top + 1 + i);
        }
    }
    if (y(*lo) > r.bottom) {
        for (int i = 0; i <= am; ++i) {
            dc.MoveTo(ax - i, r.bottom - 1 - i);
            dc.LineTo(ax + i + 1, r.bottom - 1 - i);
        }
    }
}

// Trigger: a marker at the level on the right edge and one at the time on
// the top edge.
static void DrawTriggerMarkers(PaneSurface& dc, const ScopePlot& p, const PlotRect& r) {
    const int src = std::clamp(p.triggerSource, 0, 1);
    const int ty = Clamp(ScopeLevelToY(p, src, p.triggerLevel * p.ch[src].unitScale), r.top, r.bottom);
    dc.SelectPen(Thin(kMarker));
    const int m = Px(6, p.scale);
    for (int i = 0; i <= m; ++i) {
        dc.MoveTo(r.right - i, ty - (m - i) / 2);
        dc.LineTo(r.right - i, ty + (m - i) / 2 + 1);
    }
    const int tx = Clamp(ScopeTimeToX(p, 0), r.left, r.right);
    for (int i = 0; i <= m; ++i) {
        dc.MoveTo(tx - (m - i) / 2, r.top + i);
        dc.LineTo(tx + (m - i) / 2 + 1, r.top + i);
    }
}

// XY: one point per frame, the left channel across on its scale (centred,
// shifted by its position as the right one is up), joined in time order.
static void DrawScopeXy(PaneSurface& dc, const ScopePlot& p, const PlotRect& r) {
    const auto& a = p.ch[0];
    const auto& b = p.ch[1];
    const size_t n = std::min(a.trace.size(), b.trace.size());
    if (!p.hasTrace || n == 0) return;
    dc.SelectPen(Thin(kCursor));
    Polyline line(dc, r);
    for (size_t i = 0; i < n; ++i) {
        const QPointF at = ScopeXyPoint(p, i);
        line.Add(std::clamp(at.x(), double(r.left), double(r.right)), at.y());
    }
}

QPointF ScopeXyPoint(const ScopePlot& p, size_t i) {
    const PlotRect r = ScopeRect(p.width, p.height, p.scale);
    const auto& a = p.ch[0];
    const auto& b = p.ch[1];
    const double divX = double(r.Width()) / ScopePlot::kDivX, midX = r.left + r.Width() / 2.0;
    const double left = double(a.trace[i]) * a.unitScale, right = double(b.trace[i]) * b.unitScale;
    if (p.goniometer) {
        // Both on the left channel's scale, centred (its position moves the
        // picture up as it moves the left trace).
        const StereoPoint ms = MidSide(left, right);
        const double divY = double(r.Height()) / ScopePlot::kDivY, midY = r.top + r.Height() / 2.0;
        return {midX + ms.side / a.unitsPerDiv * divX, midY - (ms.mid / a.unitsPerDiv + a.position) * divY};
    }
    const double x = midX + (left / a.unitsPerDiv + a.position) * divX;
    return {x, ScopeLevelToY(p, 1, right)};
}

void DrawScopeMoving(PaneSurface& dc, const ScopePlot& p) {
    const Font oldFont = BeginPlot(dc, p.width, p.height, p.scale, false);
    const PlotRect r = ScopeRect(p.width, p.height, p.scale);
    Pen old = dc.SelectPen(Thin(kGrid));
    if (p.xy) {
        DrawScopeXy(dc, p, r);
        for (const PlotLabel& l : ScopeMovingLabels(p)) Text(dc, l.x, l.y, l.text, l.colour);
        dc.SelectPen(old);
        dc.SelectFont(oldFont);
        return;
    }

    if (p.persistence && p.persistence->On()) dc.DrawImage(r.left, r.top, p.persistence->Image());
    for (const ScopePlot::Reference& ref : p.references) {
        if (!ref.on || ref.trace.empty()) continue;
        ScopePlot at = p;  // its own rate and trigger point
        at.rate = ref.rate;
        at.triggerOffsetFrames = ref.triggerOffsetFrames;
        at.viewStartFrames = p.viewStartFrames / p.rate * ref.rate;
        ScopePlot::Channel ch = p.ch[ref.channel];
        ch.shown = true;
        ch.trace = ref.trace;
        ch.unitScale = ref.unitScale;
        DrawScopeTrace(dc, at, r, ch, ref.colour, 3);
    }
    if (p.hasTrace) {
        if (!p.math.empty()) {
            ScopePlot::Channel math = p.ch[0];
            math.shown = true;
            math.trace = p.math;
            DrawScopeTrace(dc, p, r, math, kMath, 2);
        }
        for (int c = 1; c >= 0; --c) DrawScopeTrace(dc, p, r, p.ch[c], kChannelColor[c], c);
    }
    DrawTriggerMarkers(dc, p, r);
    const std::vector<PlotLabel> labels = ScopeMovingLabels(p);
    for (const PlotLabel& l : labels)
        if (!l.boxed) Text(dc, l.x, l.y, l.text, l.colour);

    // Cursors (their readout is part of the still layer).
    dc.SelectPen(Thin(kCursor, PenStyle::Dot));
    if (p.timeCursors) {
        for (double t : p.cursorT) {
            const int x = Clamp(ScopeTimeToX(p, t), r.left, r.right);
            dc.MoveTo(x, r.top);
            dc.LineTo(x, r.bottom);
        }
    }
    if (p.levelCursors) {
        const int src = std::clamp(p.triggerSource, 0, 1);
        for (double v : p.cursorV) {
            const int y = Clamp(ScopeLevelToY(p, src, v), r.top, r.bottom);
            dc.MoveTo(r.left, y);
            dc.LineTo(r.right, y);
        }
    }
    DrawScopeMarkers(dc, p);
    for (const PlotLabel& l : labels)
        if (l.boxed) DrawLabel(dc, l, p.scale);
    dc.SelectPen(old);
    dc.SelectFont(oldFont);
}

void DrawScopePlot(PaneSurface& dc, const ScopePlot& p) {
    DrawScopeStill(dc, ScopeStillOf(p));
    DrawScopeMoving(dc, p);
}

// ---- Spectrum ---------------------------------------------------------------

PlotRect SpectrumRect(const SpectrumPlot& p) { return PlotRect::For(p.width, p.height, p.scale, p.TwoScales()); }

double SpectrumHzToX(const SpectrumPlot& p, double hz) {
    const PlotRect r = SpectrumRect(p);
    return r.left + frequency::FrequencyToX(hz, p.loHz, p.hiHz, r.Width(), p.logFrequency);
}

double SpectrumXToHz(const SpectrumPlot& p, double x) {
    const PlotRect r = SpectrumRect(p);
    return frequency::XToFrequency(x - r.left, p.loHz, p.hiHz, r.Width(), p.logFrequency);
}

namespace {

double ValueToY(const SpectrumPlot& p, const PlotRect& r, double value, int channel) {
    const LevelAxis& a = p.axis[channel];
    if (p.db) return r.top + (a.dbTop - value) / a.dbRange * r.Height();
    return r.bottom - value / a.linearTop * r.Height();
}

}  // namespace

double SpectrumValueToY(const SpectrumPlot& p, double value, int channel) {
    return ValueToY(p, SpectrumRect(p), value, channel);
}

QPointF SpectrumMarkerPoint(const SpectrumPlot& p, int i) {
    const SpectrumPlot::Marker& m = p.markers[size_t(i)];
    const PlotRect r = SpectrumRect(p);
    const double value = p.db ? m.db : std::pow(10.0, m.db / 20);
    return QPointF(std::clamp(SpectrumHzToX(p, m.hz), double(r.left), double(r.right)),
                   std::clamp(ValueToY(p, r, value, m.channel), double(r.top), double(r.bottom)));
}

std::optional<double> SpectrumLineY(const SpectrumPlot& p, int channel, double hz) {
    const auto& ch = p.ch[channel];
    const long bin = std::lround(hz * p.size / p.rate);
    if (!ch.shown || bin < 0 || bin >= long(ch.power.size())) return std::nullopt;
    const double power = ch.power[size_t(bin)];
    const double value = p.db ? frequency::PowerDb(power, ch.dbOffset) : std::sqrt(std::max(0.0, power)) * std::pow(10.0, ch.dbOffset / 20);
    return SpectrumValueToY(p, value, channel);
}

namespace {

double ValueOf(const SpectrumPlot& p, double power, double dbOffset) {
    if (p.db) return frequency::PowerDb(power, dbOffset);
    return std::sqrt(std::max(0.0, power)) * std::pow(10.0, dbOffset / 20);  // amplitude in the unit
}

// Where each pixel column's bins end: edges[0] is the first bin of column
// 0, edges[col + 1] the bin after column col's last. They depend only on the
// geometry, so a drawing works them out once for all its lines.
void ColumnEdges(const SpectrumPlot& p, const PlotRect& r, std::vector<long>& edges, double rate = 0, int size = 0) {
    const double binHz = rate > 0 && size > 0 ? rate / size : p.rate / p.size;
    edges.resize(size_t(r.Width()) + 2);
    for (int x = 0; x <= r.Width() + 1; ++x)
        edges[size_t(x)] =
            long(std::ceil(frequency::XToFrequency(x, p.loHz, p.hiHz, r.Width(), p.logFrequency) / binHz - 1e-9));
}

// One point per pixel column: the largest power of the bins the column
// covers (none where bins are sparser than pixels, and the line joins the
// columns that have one), so a logarithm is taken per column, not per bin.
// `edges` come from the line's own bins; the line is on `channel`'s scale,
// `dbOffset` from dBFS to its unit.
void DrawSpectrumLine(PaneSurface& dc, const SpectrumPlot& p, const PlotRect& r, std::span<const long> edges,
                      std::span<const double> power, int channel, double dbOffset) {
    Polyline line(dc, r);
    const long first = p.logFrequency ? 1 : 0;
    const long bins = long(power.size());
    long k = std::max(first, edges[0]);
    for (int col = 0; col <= r.Width() && k < bins; ++col) {
        const long end = std::min(bins, edges[size_t(col) + 1]);
        if (end <= k) continue;
        double best = power[size_t(k)];
        for (long j = k + 1; j < end; ++j) best = std::max(best, power[size_t(j)]);
        line.Add(r.left + col, ValueToY(p, r, ValueOf(p, best, dbOffset), channel));
        k = end;
    }
}

void DrawSpectrumLine(PaneSurface& dc, const SpectrumPlot& p, const PlotRect& r, std::span<const long> edges,
                      std::span<const double> power, int channel) {
    DrawSpectrumLine(dc, p, r, edges, power, channel, p.ch[channel].dbOffset);
}

QString HzLabel(double hz) {
    if (hz >= 1000) return QString::number(hz / 1000, 'g', 3) + QLatin1Char('k');
    return QString::number(hz, 'g', 3);
}

// The axes of one spectrum description copied into another (a plot and its
// still part hold the same axis fields).
template <class To, class From>
To WithAxesOf(const From& f) {
    To t;
    t.width = f.width;
    t.height = f.height;
    t.scale = f.scale;
    t.logFrequency = f.logFrequency;
    t.loHz = f.loHz;
    t.hiHz = f.hiHz;
    t.db = f.db;
    t.axis[0] = f.axis[0];
    t.axis[1] = f.axis[1];
    return t;
}

// The axes of a plot with no lines, for the geometry helpers.
SpectrumPlot AxesOf(const SpectrumStill& s) { return WithAxesOf<SpectrumPlot>(s); }

// The frequencies of the grid lines, the ones to label first in front.
std::vector<double> FrequencyLines(const SpectrumPlot& p) {
    std::vector<double> lines;
    if (p.logFrequency) {
        for (int m : {1, 2, 5})
            for (double decade = 1; decade * m <= p.hiHz; decade *= 10) lines.push_back(decade * m);
    } else {
        const double span = p.hiHz - p.loHz;
        const double raw = span / 10;
        const double mag = std::pow(10.0, std::floor(std::log10(raw)));
        const double step = raw / mag < 2 ? 2 * mag : raw / mag < 5 ? 5 * mag : 10 * mag;
        for (double hz = std::ceil(p.loHz / step) * step; hz <= p.hiHz; hz += step) lines.push_back(hz);
    }
    return lines;
}

// The levels of the grid lines of a scale, top first.
std::vector<double> LevelLines(const SpectrumPlot& p, int channel) {
    std::vector<double> levels;
    const LevelAxis& a = p.axis[channel];
    if (p.db) {
        const double bottom = a.dbTop - a.dbRange;
        const double step = a.dbRange > 100 ? 20 : 10;
        for (double v = a.dbTop; v >= bottom - 1e-9; v -= step) levels.push_back(v);
    } else {
        for (int i = 5; i >= 0; --i) levels.push_back(a.linearTop * i / 5);
    }
    return levels;
}

QString LevelText(const SpectrumPlot& p, double v) {
    return p.db ? QString::number(v, 'f', 0) : QString::number(v, 'g', 3);
}

// The unit of an amplitude on a linear scale: the dB unit without "dB".
QString LinearUnit(const QString& unit) { return unit.startsWith(QLatin1String("dB")) ? unit.mid(2) : unit; }

}  // namespace

SpectrumStill SpectrumStillOf(const SpectrumPlot& p) { return WithAxesOf<SpectrumStill>(p); }

std::vector<PlotLabel> SpectrumStillLabels(const SpectrumStill& s) {
    const SpectrumPlot p = AxesOf(s);
    const PlotRect r = SpectrumRect(p);
    const int h = PlotTextHeight(s.scale), gap = Px(4, s.scale);
    Placer placer(0, 0, s.width, s.height, gap);

    // Level scales: the left one at the left, a second one at the right;
    // the top label carries the unit. The tops with their units go first,
    // then the frequency axis's unit at the right end of its row, then the
    // other levels and frequencies where they find room.
    const bool two = p.TwoScales();
    const int rowY = r.bottom + Px(4, s.scale);
    auto level = [&](int c, size_t i, double v) {
        QString text = LevelText(p, v);
        if (i == 0) text += QLatin1Char(' ') + p.axis[c].unit;
        const int w = PlotTextWidth(text, s.scale);
        const int y = std::clamp(int(std::lround(ValueToY(p, r, v, c))) - h / 2, 0, s.height - h);
        const int x = c == 0 ? std::max(0, r.left - Px(4, s.scale) - w) : r.right + Px(4, s.scale);
        placer.Place(PlotLabel{text, x, y, w, h, two ? kChannelColor[c] : kText});
    };
    for (int c = 0; c < (two ? 2 : 1); ++c) level(c, 0, LevelLines(p, c).front());
    const QString hz = QStringLiteral("Hz");
    const int hzW = PlotTextWidth(hz, s.scale);
    placer.Place(PlotLabel{hz, s.width - hzW - Px(2, s.scale), rowY, hzW, h, kText});
    for (int c = 0; c < (two ? 2 : 1); ++c) {
        const std::vector<double> levels = LevelLines(p, c);
        for (size_t i = 1; i < levels.size(); ++i) level(c, i, levels[i]);
    }
    for (double f : FrequencyLines(p)) {
        const double x = SpectrumHzToX(p, f);
        if (x < r.left - 0.5 || x > r.right + 0.5) continue;
        const QString text = HzLabel(f);
        const int w = PlotTextWidth(text, s.scale);
        placer.Place(PlotLabel{text, int(std::lround(x)) - w / 2, rowY, w, h, kText});
    }
    return std::move(placer.placed);
}

void DrawSpectrumStill(PaneSurface& dc, const SpectrumStill& s) {
    const SpectrumPlot p = AxesOf(s);
    const Font oldFont = BeginPlot(dc, p.width, p.height, p.scale, true);
    const PlotRect r = SpectrumRect(p);

    Pen old = dc.SelectPen(Thin(kGrid, PenStyle::Dot));
    for (double hz : FrequencyLines(p)) {
        const double x = SpectrumHzToX(p, hz);
        if (x < r.left || x > r.right) continue;
        dc.MoveTo(int(std::lround(x)), r.top);
        dc.LineTo(int(std::lround(x)), r.bottom);
    }
    for (double v : LevelLines(p, 0)) {
        const int y = int(std::lround(ValueToY(p, r, v, 0)));
        dc.MoveTo(r.left, y);
        dc.LineTo(r.right, y);
    }
    Border(dc, r);
    for (const PlotLabel& l : SpectrumStillLabels(s)) Text(dc, l.x, l.y, l.text, l.colour);
    dc.SelectPen(old);
    dc.SelectFont(oldFont);
}

namespace {

// The markers' readouts, one line each at the top right, each marker's
// number beside its point, and the math trace's name at the top left.
void PlaceToolLabels(Placer& placer, const SpectrumPlot& p, const PlotRect& r) {
    const int h = PlotTextHeight(p.scale), m = Px(5, p.scale);
    int row = 0;
    for (int i = int(p.references.size()) - 1; i >= 0; --i) {
        const SpectrumPlot::Reference& ref = p.references[size_t(i)];
        if (!ref.on) continue;
        placer.Place(Label(ref.name, r.left + Px(4, p.scale), r.bottom - Px(3, p.scale) - ++row * h, ref.colour, p.scale));
    }
    if (!p.mathPower.empty())
        placer.Place(Label(p.mathName, r.left + Px(4, p.scale), r.top + Px(3, p.scale), kMath, p.scale));
    int line = 0;
    for (size_t i = 0; i < p.markers.size(); ++i) {
        const SpectrumPlot::Marker& mk = p.markers[i];
        if (!mk.on) continue;
        const QString text = (mk.selected ? QStringLiteral("\u25b8") : QString()) + mk.text;
        const int w = PlotTextWidth(text, p.scale);
        PlotLabel l{text, std::max(r.left + 1, r.right - w - Px(4, p.scale)), r.top + Px(3, p.scale) + line++ * h, w, h,
                    kChannelColor[mk.channel]};
        l.boxed = true;  // over the lines: read on a box of the background
        placer.Place(l);
    }
    for (size_t i = 0; i < p.markers.size(); ++i) {
        if (!p.markers[i].on) continue;
        const QPointF at = SpectrumMarkerPoint(p, int(i));
        const QString n = QString::number(i + 1);
        const int w = PlotTextWidth(n, p.scale);
        const int x = int(std::lround(at.x())) + m, y = int(std::lround(at.y())) - m - h;
        for (int yy : {y, y + h + 2 * m})
            if (placer.Place(PlotLabel{n, std::min(x, r.right - w), std::clamp(yy, r.top + 1, r.bottom - h), w, h, kCursor})) break;
    }
}

}  // namespace

std::vector<PlotLabel> SpectrumMovingLabels(const SpectrumPlot& p) {
    const PlotRect r = SpectrumRect(p);
    const int h = PlotTextHeight(p.scale), m = Px(5, p.scale);
    Placer placer(r.left + 1, r.top + 1, r.right, r.bottom, Px(3, p.scale));
    PlaceToolLabels(placer, p, r);

    // The highest peak of each channel: its marker (a mark), then its label
    // in the first free place around it, shortened to the frequency when
    // the whole does not fit anywhere.
    struct Peak {
        int c, x, y;
    };
    std::vector<Peak> peaks;
    for (int c = 0; c < 2; ++c) {
        const auto& ch = p.ch[c];
        if (!ch.shown || !ch.markHz || !ch.markDb) continue;
        if (*ch.markHz < p.loHz || *ch.markHz > p.hiHz) continue;  // outside the shown range
        const double value = p.db ? *ch.markDb : std::pow(10.0, *ch.markDb / 20);
        const int x = Clamp(SpectrumHzToX(p, *ch.markHz), r.left, r.right);
        const int y = Clamp(ValueToY(p, r, value, c), r.top, r.bottom);
        peaks.push_back({c, x, y});
    }
    // A marker points down at its peak from above, or up from below where
    // there is no room above; where the two channels' markers would meet,
    // the other ways round are tried.
    auto mark = [&](const Peak& k, bool up) {
        PlotLabel l{{}, k.x - m, up ? k.y + m / 2 : k.y - 2 * m - 1, 2 * m + 2, 2 * m - m / 2 + 2, kChannelColor[k.c]};
        l.up = up;
        return l;
    };
    auto prefersUp = [&](const Peak& k) { return k.y - 2 * m - 1 < r.top; };
    if (peaks.size() == 2) {
        const bool pref[2] = {prefersUp(peaks[0]), prefersUp(peaks[1])};
        const bool tries[4][2] = {{pref[0], pref[1]}, {pref[0], !pref[1]}, {!pref[0], pref[1]}, {!pref[0], !pref[1]}};
        int pick = 0;
        for (int t = 0; t < 4; ++t)
            if (!mark(peaks[0], tries[t][0]).Meets(mark(peaks[1], tries[t][1]))) {
                pick = t;
                break;
            }
        placer.Mark(mark(peaks[0], tries[pick][0]));
        placer.Mark(mark(peaks[1], tries[pick][1]));
    } else if (peaks.size() == 1) {
        placer.Mark(mark(peaks[0], prefersUp(peaks[0])));
    }
    for (const Peak& k : peaks) {
        const auto& ch = p.ch[k.c];
        const QString freq = SiText(*ch.markHz, QStringLiteral("Hz"), 5);
        const QString level = p.db ? QString::number(*ch.markDb, 'f', 1) + QLatin1Char(' ') + p.axis[k.c].unit
                                   : SiText(std::pow(10.0, *ch.markDb / 20), LinearUnit(p.axis[k.c].unit), 4);
        for (const QString& text : {freq + QStringLiteral("  ") + level, freq}) {
            const int w = PlotTextWidth(text, p.scale);
            const int xs[] = {k.x + 2 * m, k.x - 2 * m - w, std::clamp(k.x - w / 2, r.left + 1, std::max(r.left + 1, r.right - w))};
            // Just above or below the marker first, then ever farther.
            const int above = k.y - 2 * m - 1 - h, below = k.y + 2 * m + 2;
            std::vector<int> ys = {above, below, k.y - h / 2};
            for (int step = h / 2; above - step >= r.top || below + step + h <= r.bottom; step += std::max(1, h / 2)) {
                ys.push_back(above - step);
                ys.push_back(below + step);
            }
            bool placed = false;
            for (int y : ys) {
                for (int x : xs)
                    if ((placed = placer.Place(PlotLabel{text, x, y, w, h, kChannelColor[k.c]}))) break;
                if (placed) break;
            }
            if (placed) break;
        }
    }
    // The mouse cursor's readout above the plot, shortened to its width.
    if (p.cursorX && *p.cursorX >= r.left && *p.cursorX <= r.right && !p.cursorText.isEmpty()) {
        const int room = r.right - r.left - Px(4, p.scale);
        const QString text = PlotMetrics(p.scale).elidedText(p.cursorText, Qt::ElideRight, room - Px(2, p.scale));
        placer.SetBounds(r.left, 0, r.right, r.top);
        placer.Place(PlotLabel{text, r.left + Px(4, p.scale), Px(3, p.scale), std::min(room, PlotTextWidth(text, p.scale)), h,
                               kCursor});
    }
    return std::move(placer.placed);
}

void DrawSpectrumMoving(PaneSurface& dc, const SpectrumPlot& p) {
    const Font oldFont = BeginPlot(dc, p.width, p.height, p.scale, false);
    const PlotRect r = SpectrumRect(p);
    Pen old = dc.SelectPen(Thin(kGrid));

    static thread_local std::vector<long> edges;  // kept: no allocation per drawing
    for (const SpectrumPlot::Reference& ref : p.references) {
        if (!ref.on || ref.power.empty()) continue;
        ColumnEdges(p, r, edges, ref.rate, ref.size);  // its own bins
        dc.SelectPen(Thin(ref.colour));
        DrawSpectrumLine(dc, p, r, edges, ref.power, ref.channel, ref.dbOffset);
    }
    edges.clear();
    if (!p.mathPower.empty()) {
        ColumnEdges(p, r, edges);
        dc.SelectPen(Thin(kMath));
        DrawSpectrumLine(dc, p, r, edges, p.mathPower, 0);
    }
    for (int c = 1; c >= 0; --c) {
        const auto& ch = p.ch[c];
        if (!ch.shown || ch.power.empty()) continue;
        if (edges.empty()) ColumnEdges(p, r, edges);
        if (!ch.peak.empty()) {
            dc.SelectPen(Thin(Rgb{uint8_t(kChannelColor[c].r / 2), uint8_t(kChannelColor[c].g / 2),
                                  uint8_t(kChannelColor[c].b / 2)}));
            DrawSpectrumLine(dc, p, r, edges, ch.peak, c);
        }
        dc.SelectPen(Thin(kChannelColor[c]));
        DrawSpectrumLine(dc, p, r, edges, ch.power, c);
    }

    if (p.cursorX && *p.cursorX >= r.left && *p.cursorX <= r.right) {
        dc.SelectPen(Thin(kCursor, PenStyle::Dot));
        const int x = int(std::lround(*p.cursorX));
        dc.MoveTo(x, r.top);
        dc.LineTo(x, r.bottom);
    }
    // The spectrum markers: a diamond on each point, filled for the
    // selected one.
    const int d = Px(5, p.scale);
    for (size_t i = 0; i < p.markers.size(); ++i) {
        if (!p.markers[i].on) continue;
        const QPointF at = SpectrumMarkerPoint(p, int(i));
        const int x = int(std::lround(at.x())), y = int(std::lround(at.y()));
        dc.SelectPen(Thin(kCursor));
        dc.MoveTo(x - d, y);
        dc.LineTo(x, y - d);
        dc.LineTo(x + d, y);
        dc.LineTo(x, y + d);
        dc.LineTo(x - d, y);
        if (p.markers[i].selected)
            for (int k = 0; k < d; ++k) {
                dc.MoveTo(x - (d - k), y - k);
                dc.LineTo(x + (d - k) + 1, y - k);
                dc.MoveTo(x - (d - k), y + k);
                dc.LineTo(x + (d - k) + 1, y + k);
            }
    }
    // The peak markers in their channel's colour, and all texts.
    const int m = Px(5, p.scale);
    for (const PlotLabel& l : SpectrumMovingLabels(p)) {
        if (l.text.isEmpty()) {
            // The marked point at the box's bottom (pointing down) or top.
            const int x = l.x + m;
            const int tip = l.up ? l.y : l.y + l.h - 1, far = l.up ? l.y + l.h - 1 : l.y;
            dc.SelectPen(Thin(l.colour));
            dc.MoveTo(x - m, far);
            dc.LineTo(x, tip);
            dc.LineTo(x + m + 1, far);
        } else {
            DrawLabel(dc, l, p.scale);
        }
    }
    dc.SelectPen(old);
    dc.SelectFont(oldFont);
}

void DrawSpectrumPlot(PaneSurface& dc, const SpectrumPlot& p) {
    DrawSpectrumStill(dc, SpectrumStillOf(p));
    DrawSpectrumMoving(dc, p);
}

}  // namespace analyzer
