/*
 * Zooms the spectrum and scope plots of an AnalyzerWindow three ways: the mouse wheel, a dragged
 * box, and menu actions. A Zoomer event filter sits on each plot view and swallows the wheel and
 * box events it handles, so the plot never sees them. Positions arrive in logical pixels and are
 * scaled by the view's LastRatio to device pixels. They are then mapped through the window's last
 * drawn plot to hertz, seconds or dB. Each zoom builds new settings from the current ones and
 * hands them to ApplySettings.
 */
#include "app/PlotZoom.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QRubberBand>
#include <QWheelEvent>
#include <cmath>

#include "analyzer/SpectrumSpan.h"
#include "app/AnalyzerWindow.h"

namespace analyzer {

namespace {

// One wheel notch (120 eighths of a degree), or a zoom key, zooms in or out
// by this.
constexpr double kNotchFactor = 0.8;
// A box narrower than this (logical pixels) is a click, not a box; one
// less tall than kLevelBoxPx leaves the level axis as it is.
constexpr int kBoxPx = 4, kLevelBoxPx = 8;

// Falls back to 44100 when the model reports no positive rate, so spans and full span stay defined
// before any audio arrives.
double RateOf(AnalyzerWindow& w) { return w.Model().Rate() > 0 ? w.Model().Rate() : 44100; }

// A factor below 1 narrows the span around `hz`; the result stays inside the full span for the
// current axis kind.
void ZoomSpectrum(AnalyzerWindow& w, double hz, double factor) {
    const WindowSettings& s = w.Settings();
    const double rate = RateOf(w);
    const Span zoomed = ZoomAround(ShownSpan(s, rate), hz, factor, s.logFrequency, FullSpan(rate, s.logFrequency));
    w.ApplySettings(WithSpan(s, zoomed, rate));
}

// The zoomed time is kept within the sweep and never narrower than its minimum span.
void ZoomScope(AnalyzerWindow& w, double seconds, double factor) {
    const WindowSettings& s = w.Settings();
    const Span sweep = SweepOf(s);
    w.ApplySettings(WithTimeZoom(s, ZoomTime(ShownTime(s), seconds, factor, sweep, MinTimeSpan(sweep))));
}

// The level in dB from the top of the left channel's own scale at device y.
double LevelAt(const SpectrumPlot& p, const WindowSettings& s, double y) {
    const LevelAxis& a = p.axis[0];
    // Maps y linearly between the pixel rows of the axis top and of its bottom (top minus range).
    // For example, top 0 dB, range 120 dB and y midway give -60 dB.
    const double y0 = SpectrumValueToY(p, a.dbTop, 0), y1 = SpectrumValueToY(p, a.dbTop - a.dbRange, 0);
    const double db = a.dbTop - (y - y0) / (y1 - y0) * a.dbRange;
    // Shifts the value from the axis's own top to the level zoom's top. With an axis top of -10
    // and a zoom top of 0, -70 becomes -60.
    return db - (a.dbTop - LevelZoomOf(s).topDb);
}

// The wheel and the box on one plot. The events it takes do not reach the
// plot (no marker placed, no cursor dragged by them).
class Zoomer : public QObject {
public:
    Zoomer(AnalyzerWindow& w, PlotWidget* view, bool spectrum)
        : QObject(view), m_w(w), m_view(view), m_spectrum(spectrum) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        // Returning true consumes the event; anything not for this view, or not handled, passes
        // on.
        if (watched != m_view) return false;
        switch (e->type()) {
        case QEvent::Wheel: return Wheel(static_cast<QWheelEvent*>(e));
        case QEvent::MouseButtonPress: {
            auto* m = static_cast<QMouseEvent*>(e);
            const bool box = m->button() == Qt::RightButton ||
                             (m->button() == Qt::LeftButton && (m->modifiers() & Qt::ShiftModifier));
            // A box starts on a right press or a shift-left press, but not on the scope in XY
            // mode, where presses reach the plot as usual.
            if (!box || (!m_spectrum && m_w.Settings().xy)) return false;
            m_from = m->position().toPoint();
            // The band is created once, as a child of the view, and then reused for every box.
            if (!m_band) m_band = new QRubberBand(QRubberBand::Rectangle, m_view);
            m_band->setGeometry(QRect(m_from, QSize()));
            m_band->show();
            m_boxing = true;
            return true;
        }
        case QEvent::MouseMove:
            if (!m_boxing) return false;
            // Normalised so dragging up or left still gives a positive size.
            m_band->setGeometry(QRect(m_from, static_cast<QMouseEvent*>(e)->position().toPoint()).normalized());
            return true;
        case QEvent::MouseButtonRelease: {
            if (!m_boxing) return false;
            m_boxing = false;
            m_band->hide();
            Box(QRectF(QPointF(m_from), static_cast<QMouseEvent*>(e)->position()).normalized());
            return true;
        }
        default: return false;
        }
    }

private:
    bool Wheel(QWheelEvent* wheel) {
        // 120 units make one notch. The factor 0.8^notches gives 0.8 for one notch forward (in)
        // and 1.25 for one back (out).
        const double notches = wheel->angleDelta().y() / 120.0;
        const double x = wheel->position().x() * m_view->LastRatio();
        // A zero vertical delta, or a position outside the plot, returns false so the event passes
        // on.
        if (notches == 0) return false;
        const double factor = std::pow(kNotchFactor, notches);
        if (m_spectrum) {
            const SpectrumPlot& p = m_w.LastSpectrumPlot();
            const PlotRect r = SpectrumRect(p);
            if (p.width == 0 || x < r.left || x > r.right) return false;
            ZoomSpectrum(m_w, SpectrumXToHz(p, x), factor);
            return true;
        }
        const ScopePlot& p = m_w.LastScopePlot();
        const PlotRect r = ScopeRect(p.width, p.height, p.scale);
        if (p.width == 0 || p.xy || x < r.left || x > r.right) return false;
        ZoomScope(m_w, ScopeXToTime(p, x), factor);
        return true;
    }

    // `box` in logical pixels.
    void Box(const QRectF& box) {
        // A narrow box is a click: nothing changes, though the press and release were still
        // consumed.
        if (box.width() < kBoxPx) return;
        const double dpr = m_view->LastRatio();
        const WindowSettings& s = m_w.Settings();
        if (!m_spectrum) {
            const ScopePlot& p = m_w.LastScopePlot();
            // The scope's box edges map to times directly, without clamping to the plot rectangle.
            m_w.ApplySettings(WithTimeZoom(s, {ScopeXToTime(p, box.left() * dpr), ScopeXToTime(p, box.right() * dpr)}));
            return;
        }
        const SpectrumPlot& p = m_w.LastSpectrumPlot();
        const PlotRect r = SpectrumRect(p);
        // Edges that reach into the margins are clamped to the plot's left and right.
        auto inside = [&](double x) { return std::clamp(x * dpr, double(r.left), double(r.right)); };
        const double rate = RateOf(m_w);
        WindowSettings next = WithSpan(
            s, SpanBetween(SpectrumXToHz(p, inside(box.left())), SpectrumXToHz(p, inside(box.right())), s.logFrequency,
                           FullSpan(rate, s.logFrequency)),
            rate);
        // The level axis zooms only in dB mode and only for a box at least kLevelBoxPx tall.
        if (s.db && box.height() >= kLevelBoxPx) {
            auto y = [&](double v) { return std::clamp(v * dpr, double(r.top), double(r.bottom)); };
            next = WithLevelZoom(next, LevelBetween(LevelAt(p, s, y(box.top())), LevelAt(p, s, y(box.bottom()))));
        }
        m_w.ApplySettings(next);
    }

    AnalyzerWindow& m_w;
    PlotWidget* m_view;
    bool m_spectrum;
    QRubberBand* m_band = nullptr;
    QPoint m_from;
    bool m_boxing = false;
};

}  // namespace

// Matches the exact title, ampersand included; with no match no zoom actions are added to that
// menu.
QMenu* MenuTitled(AnalyzerWindow& w, const char* text) {
    for (QAction* a : w.menuBar()->actions())
        if (a->menu() && a->text() == QLatin1String(text)) return a->menu();
    return nullptr;
}

void InstallPlotZoom(AnalyzerWindow& w) {
    // Each Zoomer is parented to its view, so it is destroyed with it.
    w.SpectrumView()->installEventFilter(new Zoomer(w, w.SpectrumView(), true));
    w.ScopeView()->installEventFilter(new Zoomer(w, w.ScopeView(), false));
    // The keys zoom around the middle of what is shown.
    if (QMenu* spectrum = MenuTitled(w, "&Spectrum")) {
        spectrum->addSeparator();
        auto middle = [&w] {
            const Span span = ShownSpan(w.Settings(), RateOf(w));
            // On a log axis the middle is the geometric mean: 100 Hz and 10000 Hz give 1000 Hz.
            return w.Settings().logFrequency ? std::sqrt(span.lo * span.hi) : CentreOf(span);
        };
        spectrum->addAction(QStringLiteral("Zoom &In"), &w, [&w, middle] { ZoomSpectrum(w, middle(), kNotchFactor); });
        spectrum->addAction(QStringLiteral("Zoom &Out"), &w, [&w, middle] { ZoomSpectrum(w, middle(), 1 / kNotchFactor); });
        spectrum->addAction(QStringLiteral("Full &Span"), &w, [&w] {
            // Full span also clears the level zoom.
            const WindowSettings s = WithLevelZoom(w.Settings(), {});
            w.ApplySettings(WithSpan(s, FullSpan(RateOf(w), s.logFrequency), RateOf(w)));
        });
    }
    if (QMenu* scope = MenuTitled(w, "S&cope")) {
        scope->addSeparator();
        auto middle = [&w] { return CentreOf(ShownTime(w.Settings())); };
        scope->addAction(QStringLiteral("&Zoom In"), &w, [&w, middle] { ZoomScope(w, middle(), kNotchFactor); });
        scope->addAction(QStringLiteral("Zoom &Out"), &w, [&w, middle] { ZoomScope(w, middle(), 1 / kNotchFactor); });
        scope->addAction(QStringLiteral("&Full Sweep"), &w,
                         [&w] { w.ApplySettings(WithTimeZoom(w.Settings(), SweepOf(w.Settings()))); });
    }
}

}  // namespace analyzer
