/*
 * Adds wheel zoom and a Full Span command to an analyzer window. An event filter parented to the
 * window turns wheel events over the spectrum view into a new span. It applies that span through
 * the window's settings, and the command resets the span to the full band the same way.
 */
#include "app/SpectrumZoom.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWheelEvent>
#include <cmath>

#include "analyzer/SpectrumSpan.h"
#include "app/AnalyzerWindow.h"

namespace analyzer {

namespace {

// One wheel notch (120 eighths of a degree) zooms in or out by this.
constexpr double kNotchFactor = 0.8;

// A rate of zero or less is taken as 44100, so the full span is still defined.
double RateOf(AnalyzerWindow& w) { return w.Model().Rate() > 0 ? w.Model().Rate() : 44100; }

class WheelZoom : public QObject {
public:
    explicit WheelZoom(AnalyzerWindow& w) : QObject(&w), m_w(w) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::Wheel || watched != m_w.SpectrumView()) return false;
        auto* wheel = static_cast<QWheelEvent*>(e);
        const SpectrumPlot& p = m_w.LastSpectrumPlot();
        const double notches = wheel->angleDelta().y() / 120.0;
        // Returns false, leaving the event to the view, when no plot has been drawn or the
        // vertical wheel delta is zero.
        if (p.width == 0 || notches == 0) return false;
        const double x = wheel->position().x() * m_w.SpectrumView()->LastRatio();
        const PlotRect r = SpectrumRect(p);
        // Wheel events outside the plot's frequency area pass through.
        if (x < r.left || x > r.right) return false;
        const WindowSettings& s = m_w.Settings();
        const double rate = RateOf(m_w);
        // The factor is 0.8 raised to the notch count: one notch forward gives 0.8, one back 1.25,
        // two forward 0.64.
        const Span zoomed = ZoomAround(ShownSpan(s, rate), SpectrumXToHz(p, x), std::pow(kNotchFactor, notches),
                                       s.logFrequency, FullSpan(rate, s.logFrequency));
        m_w.ApplySettings(WithSpan(s, zoomed, rate));
        return true;
    }

private:
    AnalyzerWindow& m_w;
};

}  // namespace

void InstallSpectrumZoom(AnalyzerWindow& w) {
    w.SpectrumView()->installEventFilter(new WheelZoom(w));
    // The command is added only to a top-level menu titled exactly "&Spectrum".
    for (QAction* a : w.menuBar()->actions())
        if (a->menu() && a->text() == QStringLiteral("&Spectrum")) {
            QAction* full = a->menu()->addAction(QStringLiteral("Full &Span"), &w, [&w] {
                w.ApplySettings(WithSpan(w.Settings(), FullSpan(RateOf(w), w.Settings().logFrequency), RateOf(w)));
            });
            full->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
        }
}

}  // namespace analyzer
