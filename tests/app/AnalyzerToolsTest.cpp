// The analyzer window's tools. Spectrum markers: placed by a click on the
// line nearest the pointer, stepped from peak to peak and edited with the
// keys, dragged, and following a tone that moves in the live stream. XY:
// the left channel against the right with their phase and correlation.
#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <numbers>

#include "AnalyzerWindowFixture.h"
#include "timedomain/ChannelPair.h"
#include "support/SynthSignals.h"

using namespace analyzer;

namespace {

struct AnalyzerToolsTest : AnalyzerWindowFixture {
    double upper = 3000;  // the left channel's second tone
    std::optional<double> rightLeadDeg;
    AnalyzerToolsTest() {
        signal = [this](int c, uint64_t i) {
            // XY: a 1 kHz sine in both, the right one leading by rightLeadDeg.
            if (rightLeadDeg) return synth::Sine(c ? 0.3 : 0.6, 1000, kRate, i, c ? *rightLeadDeg * std::numbers::pi / 180 : 0.0);
            return c ? synth::Sine(0.25, 440, kRate, i) : synth::Sine(0.5, 1000, kRate, i) + synth::Sine(0.05, upper, kRate, i);
        };
    }
    void Run(AnalyzerWindow& w, double seconds) { AnalyzerWindowFixture::Run(w, seconds, kSpectrum); }
};

}  // namespace

TEST_F(AnalyzerToolsTest, PlacedByClickSteppedByKeysDraggedAndFollowingTheSpectrum) {
    auto w = Open();
    Run(*w, 1.0);
    PlotWidget* view = w->SpectrumView();
    const double dpr = view->LastRatio();
    auto at = [&](double x, double y) { return QPoint(int(std::lround(x / dpr)), int(std::lround(y / dpr))); };
    auto marker = [&](int i) { return w->LastSpectrumPlot().markers[size_t(i)]; };
    // A click at `hz` on channel `channel`'s scale at `db`.
    auto clickAt = [&](double hz, double db, int channel) {
        const SpectrumPlot& p = w->LastSpectrumPlot();
        QTest::mouseClick(view, Qt::LeftButton, {}, at(SpectrumHzToX(p, hz), SpectrumValueToY(p, db, channel)));
        view->repaint();
    };
    // Beside the left channel's 1 kHz tone, on its line: marker 1 there.
    clickAt(1060, -6.0, 0);
    ASSERT_TRUE(marker(0).on);
    EXPECT_EQ(marker(0).channel, 0);
    EXPECT_NEAR(marker(0).hz, 1000, 0.5);
    EXPECT_NEAR(marker(0).db, -6.02, 0.2);
    EXPECT_TRUE(marker(0).text.startsWith(QStringLiteral("M1 1.000"))) << marker(0).text.toStdString();
    EXPECT_TRUE(marker(0).text.endsWith(QStringLiteral("dBFS  B5 +21 cents"))) << marker(0).text.toStdString();
    EXPECT_TRUE(marker(0).selected);

    // Right: the next peak, the 3 kHz tone.
    QTest::keyClick(view, Qt::Key_Right);
    view->repaint();
    EXPECT_NEAR(marker(0).hz, 3000, 0.5);
    EXPECT_NEAR(marker(0).db, -26.02, 0.2);

    // Near the right channel's line at 440 Hz: marker 2, on that channel.
    clickAt(430, -13.0, 1);
    ASSERT_TRUE(marker(1).on);
    EXPECT_EQ(marker(1).channel, 1);
    EXPECT_NEAR(marker(1).hz, 440, 0.5);
    EXPECT_TRUE(marker(1).text.endsWith(QStringLiteral("A4 0 cents"))) << marker(1).text.toStdString();
    // D: it reads against marker 1.
    QTest::keyClick(view, Qt::Key_D);
    view->repaint();
    EXPECT_TRUE(marker(1).text.startsWith(QStringLiteral("\u03942 -2.5600 kHz  +13.9"))) << marker(1).text.toStdString();

    // The tone moves: the marker on it follows.
    upper = 3020;
    Run(*w, 1.0);
    EXPECT_NEAR(marker(0).hz, 3020, 0.5);

    // Marker 1 dragged back down to the 1 kHz tone.
    {
        const SpectrumPlot& p = w->LastSpectrumPlot();
        const QPointF from = SpectrumMarkerPoint(p, 0);
        QTest::mousePress(view, Qt::LeftButton, {}, at(from.x(), from.y()));
        QTest::mouseMove(view, at(SpectrumHzToX(p, 1100), from.y()));
        QTest::mouseRelease(view, Qt::LeftButton, {}, at(SpectrumHzToX(p, 1100), from.y()));
    }
    view->repaint();
    EXPECT_NEAR(marker(0).hz, 1000, 0.5);
    EXPECT_EQ(marker(1).on, true) << "a drag places no new marker";

    EXPECT_TRUE(SaveShot(*w, "markers.png"));

    // Delete takes the selected one away; Escape all.
    QTest::keyClick(view, Qt::Key_Delete);
    view->repaint();
    EXPECT_FALSE(marker(0).on);
    EXPECT_TRUE(marker(1).on);
    QTest::keyClick(view, Qt::Key_Escape);
    view->repaint();
    EXPECT_FALSE(marker(1).on);
}

TEST_F(AnalyzerToolsTest, XyShowsTheLissajousFigureWithPhaseAndCorrelation) {
    rightLeadDeg = 30;
    auto w = Open();
    WindowSettings s = w->Settings();
    s.xy = true;
    s.timeCursors = true;
    w->ApplySettings(s);
    Run(*w, 0.5);
    w->ScopeView()->repaint();
    const ScopePlot& p = w->LastScopePlot();
    ASSERT_TRUE(p.xy);
    ASSERT_TRUE(p.phaseDeg && p.correlation);
    EXPECT_NEAR(*p.phaseDeg, 30, 0.5);
    EXPECT_NEAR(*p.correlation, std::cos(std::numbers::pi / 6), 0.01);
    const std::vector<PlotLabel> labels = ScopeMovingLabels(p);
    ASSERT_EQ(labels.size(), 1u) << "no trigger mark in XY";
    EXPECT_TRUE(ScopeStillOf(p).readout.isEmpty()) << "nor the time cursors' readout";
    EXPECT_TRUE(labels[0].text.startsWith(QStringLiteral("Phase +30.0\u00b0   Correlation 0.86"))) << labels[0].text.toStdString();
    // Nothing on the plot to grab or move with the keys.
    QTest::keyClick(w->ScopeView(), Qt::Key_Up);
    EXPECT_EQ(w->Settings().triggerLevel, s.triggerLevel);

    // The other way round: the right channel lags.
    rightLeadDeg = -30;
    Run(*w, 0.5);
    w->ScopeView()->repaint();
    ASSERT_TRUE(w->LastScopePlot().phaseDeg);
    EXPECT_NEAR(*w->LastScopePlot().phaseDeg, -30, 0.5);

    EXPECT_TRUE(SaveShot(*w, "xy.png"));
}

TEST_F(AnalyzerToolsTest, MathTraceIsDrawnOnTheLeftScaleAndNamedBelowThePlot) {
    auto w = Open();
    WindowSettings s = w->Settings();
    for (int op = 1; op <= 5; ++op) {
        s.math = op;
        w->ApplySettings(s);
        Run(*w, 0.2);
        w->ScopeView()->repaint();
        const ScopePlot& p = w->LastScopePlot();
        const auto want = timedomain::MathOp(op - 1);
        SCOPED_TRACE(timedomain::MathOpName(want));
        ASSERT_EQ(p.math.size(), p.ch[0].trace.size());
        std::vector<float> expected;
        timedomain::ApplyMath(want, p.ch[0].trace, p.ch[1].trace, expected);
        EXPECT_TRUE(std::equal(p.math.begin(), p.math.end(), expected.begin()));
        bool named = false;
        for (const PlotLabel& l : ScopeStillLabels(ScopeStillOf(p)))
            named = named || (l.text == QString::fromUtf8(timedomain::MathOpName(want)) && l.colour == kMath);
        EXPECT_TRUE(named);
    }
    // A-B: the right channel is taken away from the left one.
    s.math = 2;
    w->ApplySettings(s);
    Run(*w, 0.2);
    w->ScopeView()->repaint();
    const ScopePlot& p = w->LastScopePlot();
    EXPECT_NE(p.math[10], p.ch[0].trace[10]);
    EXPECT_FLOAT_EQ(p.math[10], p.ch[0].trace[10] - p.ch[1].trace[10]);
    EXPECT_TRUE(SaveShot(*w, "math.png"));

    s.math = 0;
    w->ApplySettings(s);
    Run(*w, 0.1);
    w->ScopeView()->repaint();
    EXPECT_TRUE(w->LastScopePlot().math.empty());
}

TEST_F(AnalyzerToolsTest, MathTraceHasItsSpectrumBesideTheChannels) {
    auto w = Open();
    WindowSettings s = w->Settings();
    // The level of the highest peak of the math spectrum between lo and hi.
    auto peak = [&](double lo, double hi) {
        const SpectrumPlot& p = w->LastSpectrumPlot();
        const auto k = frequency::HighestPeak(p.mathPower, model.Analyzer(0).Window(), kRate, lo, hi);
        return k ? std::optional<std::pair<double, double>>({k->frequencyHz, k->Dbfs()}) : std::nullopt;
    };
    struct Case {
        int op;
        double lo, hi, hz, db;
    };
    // L: 0.5 at 1 kHz and 0.05 at 3 kHz; R: 0.25 at 440 Hz. A product of
    // two sines is two at the sum and difference frequencies, each of half
    // the amplitudes' product.
    const Case cases[] = {{1, 300, 600, 440, -12.04},   {1, 600, 2000, 1000, -6.02}, {2, 300, 600, 440, -12.04},
                          {2, 2000, 5000, 3000, -26.02}, {4, 300, 600, 440, -12.04}, {5, 300, 800, 560, -24.08},
                          {5, 800, 2000, 1440, -24.08}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        s.math = c.op;
        w->ApplySettings(s);
        Run(*w, 1.0);
        const auto k = peak(c.lo, c.hi);
        ASSERT_TRUE(k);
        EXPECT_NEAR(k->first, c.hz, 1.0);
        EXPECT_NEAR(k->second, c.db, 0.3);
        EXPECT_EQ(w->LastSpectrumPlot().mathName, QString::fromUtf8(timedomain::MathOpName(timedomain::MathOp(c.op - 1))));
    }
    // -A: the left channel's own spectrum, bin for bin.
    s.math = 3;
    w->ApplySettings(s);
    Run(*w, 1.0);
    const SpectrumPlot& p = w->LastSpectrumPlot();
    ASSERT_EQ(p.mathPower.size(), p.ch[0].power.size());
    for (size_t i = 0; i < p.mathPower.size(); ++i) ASSERT_NEAR(p.mathPower[i], p.ch[0].power[i], 1e-12 + 1e-9 * p.ch[0].power[i]) << i;
    EXPECT_TRUE(SaveShot(*w, "math-spectrum.png"));

    s.math = 0;
    w->ApplySettings(s);
    Run(*w, 0.2);
    EXPECT_TRUE(w->LastSpectrumPlot().mathPower.empty());
}
