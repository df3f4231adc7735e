// The analyzer window's scope tools on a live stream: the scope markers
// dragged onto crests of a tone, and the measurements column of the math
// trace.
#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <numbers>

#include "analyzer/ScopeMarkers.h"
#include "AnalyzerWindowFixture.h"
#include "analyzer/Persistence.h"
#include "app/MeasurementTable.h"

#include <QAction>
#include "support/SynthSignals.h"

using namespace analyzer;

namespace {

// Every run feeds the StereoTone signal to the scope view only.
struct AnalyzerScopeToolsTest : AnalyzerWindowFixture {
    AnalyzerScopeToolsTest() {
        signal = StereoTone;
    }
    void Run(AnalyzerWindow& w, double seconds) { AnalyzerWindowFixture::Run(w, seconds, kScope); }
    // The row is found by its header text and the cell text is returned from the given column. An
    // empty QString is returned when no row has that header.
    static QString Cell(AnalyzerWindow& w, const char* row, int column) {
        for (int r = 0; r < w.Table()->rowCount(); ++r)
            if (w.Table()->verticalHeaderItem(r)->text() == QLatin1String(row)) return w.Table()->item(r, column)->text();
        return {};
    }
};

}  // namespace

TEST_F(AnalyzerScopeToolsTest, MarkersDraggedOntoTwoCrestsReadThePeriodAndTheCrestLevel) {
    auto w = Open();
    WindowSettings s = w->Settings();
    s.scopeMarkers = true;
    s.markerChannel = 0;
    s.triggerMode = 2;  // one trace: the markers are dragged on it
    w->ApplySettings(s);
    // The single trigger is armed before running, so the markers are dragged on one held trace.
    w->ArmSingle();
    Run(*w, 0.3);
    PlotWidget* view = w->ScopeView();
    const double dpr = view->LastRatio();
    // Converts plot device pixels to rounded widget coordinates.
    auto at = [&](double x, double y) { return QPoint(int(std::lround(x / dpr)), int(std::lround(y / dpr))); };
    // Triggered rising through zero: crests at 0.25 ms and 1.25 ms.
    for (int i = 0; i < 2; ++i) {
        // LastScopePlot is read again each time, because the previous drag and repaint moved
        // marker 0.
        const ScopePlot& p = w->LastScopePlot();
        const double y = ScopeLevelToY(p, 0, 0);
        // Each marker is pressed where it currently stands on channel 0's zero line and dropped 5
        // device pixels right of a crest. The checks below need it to end within a twentieth of a
        // frame of that crest.
        QTest::mousePress(view, Qt::LeftButton, {}, at(ScopeTimeToX(p, p.markerT[i]), y));
        QTest::mouseMove(view, at(ScopeTimeToX(p, (0.25 + i) * 1e-3) + 5 * dpr, y));
        QTest::mouseRelease(view, Qt::LeftButton, {}, at(ScopeTimeToX(p, (0.25 + i) * 1e-3) + 5 * dpr, y));
        view->repaint();
    }
    const ScopePlot& p = w->LastScopePlot();
    EXPECT_NEAR(p.markerT[0], 0.25e-3, 0.05 / kRate);
    // A 1 ms period gives the "1/Δt 1.000 kHz" in the third readout line.
    EXPECT_NEAR(p.markerT[1] - p.markerT[0], 1e-3, 0.01 / kRate) << "the period";
    const QStringList lines = ScopeMarkerReadout(p);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("M1 L 250.0 \u00b5s  0.5000 FS")) << lines[0].toStdString();
    EXPECT_TRUE(lines[2].contains(QStringLiteral("  1/\u0394t 1.000 kHz  \u0394V "))) << lines[2].toStdString();
    // The readout is drawn on its own box inside the plot.
    int boxed = 0;
    // boxed is a bool added as 0 or 1: each of the three readout lines is a boxed label of its
    // own.
    for (const PlotLabel& l : ScopeMovingLabels(p)) boxed += l.boxed;
    EXPECT_EQ(boxed, 3);

    EXPECT_TRUE(SaveShot(*w, "scope-markers.png"));
}

TEST_F(AnalyzerScopeToolsTest, MathTraceHasItsOwnMeasurementsColumn) {
    auto w = Open();
    Run(*w, 1.2);
    EXPECT_TRUE(w->Table()->isColumnHidden(MeasurementTable::kMathColumn)) << "no math trace";
    WindowSettings s = w->Settings();
    // In phase: A+B is 0.75 FS, A-B 0.25 FS, -A the left one's.
    struct Case {
        int op;
        const char* name;
        double amplitude;
    };
    // The operation numbers 1 to 3 are expected to name their column A+B, A−B and −A, with the
    // minus sign U+2212, compared as UTF-8.
    for (const Case c : {Case{1, "A+B", 0.75}, Case{2, "A\u2212B", 0.25}, Case{3, "\u2212A", 0.5}}) {
        SCOPED_TRACE(c.name);
        s.math = c.op;
        w->ApplySettings(s);
        Run(*w, 1.2);
        ASSERT_FALSE(w->Table()->isColumnHidden(MeasurementTable::kMathColumn));
        EXPECT_EQ(w->Table()->horizontalHeaderItem(MeasurementTable::kMathColumn)->text(), QString::fromUtf8(c.name));
        const int m = MeasurementTable::kMathColumn;
        // Only the number before the first space is kept: "1.000 kHz" reads as 1.0, so Frequency
        // is compared in kHz.
        auto number = [&](const char* row) { return Cell(*w, row, m).split(QLatin1Char(' '))[0].toDouble(); };
        // Peak-to-peak is twice the amplitude and RMS is amplitude/√2: for A+B at 0.75, that is
        // 1.5 and 0.5303.
        EXPECT_NEAR(number("Peak-to-peak"), 2 * c.amplitude, 2e-4);
        EXPECT_NEAR(number("RMS (AC+DC)"), c.amplitude / std::sqrt(2.0), 2e-4);
        EXPECT_NEAR(number("Frequency"), 1.0, 1e-4);  // kHz
        // The math column shows an em dash for Clipping.
        EXPECT_EQ(Cell(*w, "Clipping", m), QStringLiteral("\u2014"));
        EXPECT_TRUE(Cell(*w, "Spectrum peak", m).startsWith(QStringLiteral("1.000"))) << Cell(*w, "Spectrum peak", m).toStdString();
    }
    // Turning the math trace off must hide its column again.
    s.math = 0;
    w->ApplySettings(s);
    Run(*w, 0.3);
    EXPECT_TRUE(w->Table()->isColumnHidden(MeasurementTable::kMathColumn));
}

TEST_F(AnalyzerScopeToolsTest, PersistenceKeepsEarlierSweepsUnderTheTraceUntilCleared) {
    auto w = Open();
    Run(*w, 0.3);
    EXPECT_FALSE(w->ScopePersistence().On()) << "off by default";
    WindowSettings s = w->Settings();
    s.persistence = Persistence::kInfinite;
    w->ApplySettings(s);
    // The left tone's level steps down: the earlier, larger sweeps stay.
    double amplitude = 0.8;
    // amplitude is captured by reference, so each later Feed uses its current value.
    signal = [&amplitude](int c, uint64_t i) { return synth::Sine(c ? 0.25 : amplitude, 1000, kRate, i); };
    // Each trace drawn is a sweep.
    auto sweeps = [&](int ticks) {
        for (int t = 0; t < ticks; ++t) {
            Feed(*w);
            w->ScopeView()->repaint();
        }
    };
    sweeps(6);
    amplitude = 0.2;
    sweeps(6);
    ASSERT_TRUE(w->ScopePersistence().On());
    EXPECT_GE(w->ScopePersistence().Sweeps(), 12u);
    const ScopePlot& p = w->LastScopePlot();
    const PlotRect r = ScopeRect(p.width, p.height, p.scale);
    // The crest of the larger tone, one division above the live one's.
    auto litAt = [&](double level) {
        // Every column of the plot is scanned at the row of the given level, taken relative to the
        // rectangle's top. Any brightness above zero on channel 0 counts.
        for (int x = 0; x <= r.Width(); ++x)
            if (w->ScopePersistence().Brightness(0, x, int(std::lround(ScopeLevelToY(p, 0, level))) - r.top) > 0) return true;
        return false;
    };
    // 0.79 lies just under the larger tone's 0.8 crest, which only the kept earlier sweeps can
    // reach.
    EXPECT_TRUE(litAt(0.79));
    EXPECT_TRUE(SaveShot(*w, "persistence.png"));
    // Clear: the larger crests go, the live sweeps draw again.
    QAction* clear = nullptr;
    for (QAction* a : w->findChildren<QAction*>())
        if (a->text() == QStringLiteral("Clear &Persistence")) clear = a;
    ASSERT_TRUE(clear);
    clear->trigger();
    // Right after Clear, and again after four new sweeps, nothing is lit at 0.79, while 0.19, just
    // under the live 0.2 crest, is lit.
    EXPECT_FALSE(litAt(0.79));
    sweeps(4);
    EXPECT_FALSE(litAt(0.79));
    EXPECT_TRUE(litAt(0.19));
}
