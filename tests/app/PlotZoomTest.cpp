// Span and zoom on the analyzer window's plots, by the mouse as a user
// gives it (offscreen): a box dragged over the spectrum sets its span and
// level range, over the scope its time zoom; the wheel zooms the scope
// around the pointer; typed in the panel; remembered; reset from the menus.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <cmath>

#include "analyzer/SpectrumSpan.h"
#include "app/AnalyzerWindow.h"
#include "AnalyzerWindowFixture.h"
#include "support/SynthSignals.h"

using namespace analyzer;

namespace {

struct PlotZoomTest : AnalyzerWindowFixture {
    PlotZoomTest() {
        signal = StereoTone;
    }
    void Run(AnalyzerWindow& w, double seconds) { AnalyzerWindowFixture::Run(w, seconds, kScope | kSpectrum); }
    // A drag from `a` to `b` (device pixels) with `button` and `modifiers`.
    static void Drag(PlotWidget* view, QPointF a, QPointF b, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
        const double dpr = view->LastRatio();
        const QPoint from = (a / dpr).toPoint(), to = (b / dpr).toPoint();
        QTest::mousePress(view, button, modifiers, from);
        QTest::mouseMove(view, (from + to) / 2);
        QTest::mouseMove(view, to);
        QTest::mouseRelease(view, button, modifiers, to);
        view->repaint();
    }
    static QAction* Action(AnalyzerWindow& w, const QString& text, const QString& menu) {
        for (QAction* a : w.findChildren<QAction*>())
            if (a->text() == text && a->parent() && a->parent()->property("title").toString() == menu) return a;
        return nullptr;
    }
};

}  // namespace

TEST_F(PlotZoomTest, ABoxOverTheSpectrumSetsItsSpanAndLevelsRememberedUntilFullSpan) {
    auto w = Open();
    Run(*w, 0.5);
    PlotWidget* view = w->SpectrumView();
    const SpectrumPlot before = w->LastSpectrumPlot();
    ASSERT_EQ(before.loHz, 10);
    const LevelAxis axis = before.axis[0];
    // A box from 200 Hz to 5 kHz, -20 dB down to -100 dB.
    const QPointF a(SpectrumHzToX(before, 5000), SpectrumValueToY(before, -20));
    const QPointF b(SpectrumHzToX(before, 200), SpectrumValueToY(before, -100));
    Drag(view, a, b, Qt::LeftButton, Qt::ShiftModifier);
    const SpectrumPlot boxed = w->LastSpectrumPlot();
    const double dpr = view->LastRatio();
    // Within a pixel's worth of the asked ends (the box is in logical pixels).
    const double hzPerPx = std::log10(before.hiHz / before.loHz) / SpectrumRect(before).Width() * dpr;
    EXPECT_NEAR(std::log10(boxed.loHz / 200), 0, hzPerPx);
    EXPECT_NEAR(std::log10(boxed.hiHz / 5000), 0, hzPerPx);
    const double dbPerPx = axis.dbRange / SpectrumRect(before).Height() * dpr;
    EXPECT_NEAR(boxed.axis[0].dbTop, -20, dbPerPx);
    EXPECT_NEAR(boxed.axis[0].dbTop - boxed.axis[0].dbRange, -100, dbPerPx);
    EXPECT_TRUE(w->Model().Analyzer(0).Count() > 0);
    for (const auto& m : boxed.markers) EXPECT_FALSE(m.on) << "the box places no marker";
    // The span typed in the panel shows it.
    auto* width = w->findChild<QDoubleSpinBox*>(QStringLiteral("spanWidth"));
    ASSERT_TRUE(width);
    EXPECT_NEAR(width->value(), boxed.hiHz - boxed.loHz, 0.1);

    // A box with the right button too; a second box is inside the first.
    const QPointF c(SpectrumHzToX(boxed, 900), SpectrumValueToY(boxed, -30));
    const QPointF d(SpectrumHzToX(boxed, 1100), SpectrumValueToY(boxed, -60));
    Drag(view, c, d, Qt::RightButton, Qt::NoModifier);
    const SpectrumPlot inner = w->LastSpectrumPlot();
    EXPECT_NEAR(inner.loHz, 900, 900 * hzPerPx * 3);
    EXPECT_NEAR(inner.hiHz, 1100, 1100 * hzPerPx * 3);
    EXPECT_NEAR(inner.axis[0].dbTop, -30, 1);
    EXPECT_NEAR(inner.axis[0].dbTop - inner.axis[0].dbRange, -60, 1);

    // A click with Shift (no box) changes nothing.
    Drag(view, c, c + QPointF(1, 1), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(w->LastSpectrumPlot().loHz, inner.loHz);

    // Remembered.
    w->close();
    w.reset();
    auto again = Open();
    Run(*again, 0.2);
    EXPECT_NEAR(again->LastSpectrumPlot().loHz, inner.loHz, 1e-6);
    EXPECT_NEAR(again->LastSpectrumPlot().axis[0].dbRange, inner.axis[0].dbRange, 1e-9);
    QAction* full = Action(*again, QStringLiteral("Full &Span"), QStringLiteral("&Spectrum"));
    ASSERT_TRUE(full);
    full->trigger();
    again->SpectrumView()->repaint();
    EXPECT_EQ(again->LastSpectrumPlot().loHz, 10);
    EXPECT_EQ(again->LastSpectrumPlot().hiHz, kRate / 2);
    EXPECT_EQ(again->LastSpectrumPlot().axis[0], axis) << "the level axis back to its own";
}

TEST_F(PlotZoomTest, TheScopesTimeZoomByBoxWheelAndTypedAndResetByFullSweep) {
    auto w = Open();
    Run(*w, 0.3);
    PlotWidget* view = w->ScopeView();
    const ScopePlot before = w->LastScopePlot();
    ASSERT_TRUE(before.hasTrace);
    ASSERT_EQ(before.secondsPerDiv, 1e-3);
    const PlotRect r = ScopeRect(before.width, before.height, before.scale);
    const double sPerPx = before.secondsPerDiv * ScopePlot::kDivX / r.Width() * view->LastRatio();
    // A box from -1 ms to +2 ms.
    Drag(view, QPointF(ScopeTimeToX(before, 2e-3), r.top + 40), QPointF(ScopeTimeToX(before, -1e-3), r.bottom - 40),
         Qt::RightButton, Qt::NoModifier);
    const ScopePlot boxed = w->LastScopePlot();
    EXPECT_NEAR(ScopeXToTime(boxed, r.left), -1e-3, sPerPx);
    EXPECT_NEAR(ScopeXToTime(boxed, r.right), 2e-3, sPerPx);
    EXPECT_NEAR(boxed.secondsPerDiv, 0.3e-3, sPerPx / 10);
    EXPECT_EQ(w->Settings().triggerLevel, before.triggerLevel) << "the box drags no trigger marker";
    // The trace drawn is the part of the sweep the view shows: a sample at
    // the trigger point sits at its time.
    EXPECT_NEAR(ScopeTimeToX(boxed, 0), r.left + r.Width() / 3.0, 1.5 * view->LastRatio());

    // The wheel: two notches in around +1 ms keep it where it is.
    const double x = ScopeTimeToX(boxed, 1e-3);
    const QPointF at(x / view->LastRatio(), 100);
    QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &wheel);
    view->repaint();
    const ScopePlot wheeled = w->LastScopePlot();
    EXPECT_NEAR(wheeled.secondsPerDiv, boxed.secondsPerDiv * 0.64, 1e-12);
    EXPECT_NEAR(ScopeTimeToX(wheeled, 1e-3), x, 1.0);

    EXPECT_TRUE(SaveShot(*w, "time-zoom.png"));

    // Typed: the ends in milliseconds.
    auto* from = w->findChild<QDoubleSpinBox*>(QStringLiteral("timeFrom"));
    auto* to = w->findChild<QDoubleSpinBox*>(QStringLiteral("timeTo"));
    ASSERT_TRUE(from && to);
    to->setValue(4);
    from->setValue(-2);
    view->repaint();
    EXPECT_NEAR(ScopeXToTime(w->LastScopePlot(), r.left), -2e-3, 1e-12);
    EXPECT_NEAR(ScopeXToTime(w->LastScopePlot(), r.right), 4e-3, 1e-12);

    // Remembered, then the whole sweep again.
    w->close();
    w.reset();
    auto again = Open();
    Run(*again, 0.2);
    EXPECT_NEAR(again->LastScopePlot().secondsPerDiv, 0.6e-3, 1e-12);
    QAction* full = Action(*again, QStringLiteral("&Full Sweep"), QStringLiteral("S&cope"));
    ASSERT_TRUE(full);
    full->trigger();
    again->ScopeView()->repaint();
    EXPECT_EQ(again->LastScopePlot().secondsPerDiv, 1e-3);
    EXPECT_EQ(again->LastScopePlot().viewStartFrames, 0);
}
