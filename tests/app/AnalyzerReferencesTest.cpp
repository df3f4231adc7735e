// Reference traces in the analyzer window: a spectrum and a trace stored
// from the live stream stay as they were while the signal changes, are
// drawn beside the live ones, deleted from the References menu, and come
// back from a saved file.
#include <gtest/gtest.h>

#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "AnalyzerWindowFixture.h"
#include "support/SynthSignals.h"

using namespace analyzer;

namespace {

// The signal reads hz each time it is called, so changing hz between runs changes the live tone.
// The left channel is 0.5 and the right 0.25.
struct AnalyzerReferencesTest : AnalyzerWindowFixture {
    double hz = 1000;
    AnalyzerReferencesTest() {
        signal = [this](int c, uint64_t i) { return synth::Sine(c ? 0.25 : 0.5, hz, kRate, i); };
    }
    void Run(AnalyzerWindow& w, double seconds) { AnalyzerWindowFixture::Run(w, seconds, kScope | kSpectrum); }
    // Mnemonic ampersands are stripped and only a prefix is compared, because the names go on past
    // the text sought. Returns the first match, or null.
    static QAction* Find(QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text().remove(QLatin1Char('&')).startsWith(text)) return a;
        return nullptr;
    }
};

}  // namespace

TEST_F(AnalyzerReferencesTest, StoredFromTheLiveStreamDrawnBesideItDeletedAndLoadedAgain) {
    auto w = Open();
    Run(*w, 1.0);
    // The spectrum and trace are copied before storing, since the live ones change after the
    // signal moves.
    const std::vector<double> taken(model.Analyzer(0).Power().begin(), model.Analyzer(0).Power().end());
    const std::vector<float> trace = model.Trace(1);
    ASSERT_TRUE(w->StoreReference(Reference::Kind::Spectrum, 0));
    ASSERT_TRUE(w->StoreReference(Reference::Kind::Trace, 1));
    hz = 2500;  // the live signal moves on; the references stay
    Run(*w, 1.0);
    const SpectrumPlot& sp = w->LastSpectrumPlot();
    ASSERT_TRUE(sp.references[0].on);
    EXPECT_TRUE(std::equal(sp.references[0].power.begin(), sp.references[0].power.end(), taken.begin(), taken.end()));
    // A single bin where the live and reference spectra must now differ.
    EXPECT_NE(sp.ch[0].power[186], sp.references[0].power[186]) << "1 kHz: the reference's tone, not the live one";
    EXPECT_TRUE(sp.references[0].name.startsWith(QStringLiteral("R1 L spectrum ")));
    // Slots are numbered alike in both views: slot 1 holds the trace, so the spectrum shows it
    // off.
    EXPECT_FALSE(sp.references[1].on) << "a trace is not drawn in the spectrum";
    const ScopePlot& scope = w->LastScopePlot();
    ASSERT_TRUE(scope.references[1].on);
    EXPECT_TRUE(std::equal(scope.references[1].trace.begin(), scope.references[1].trace.end(), trace.begin(), trace.end()));
    EXPECT_EQ(scope.references[1].channel, 1);

    EXPECT_TRUE(SaveShot(*w, "references.png"));

    // The menu lists both; deleting the first frees its slot and its line.
    QMenu* menu = nullptr;
    for (QAction* a : w->menuBar()->actions())
        if (a->text() == QStringLiteral("&References")) menu = a->menu();
    ASSERT_TRUE(menu);
    // The menu's actions are searched only after aboutToShow, the signal a menu sends before it
    // opens.
    emit menu->aboutToShow();
    QAction* first = Find(menu, QStringLiteral("R1 L spectrum"));
    ASSERT_TRUE(first && first->menu());
    EXPECT_TRUE(Find(menu, QStringLiteral("R2 R trace")));
    const QString path = dir.filePath(QStringLiteral("refs.vref"));
    QString error;
    // Saved while both references exist, so the file holds both.
    ASSERT_TRUE(w->SaveReferences(path, &error)) << error.toStdString();
    Find(first->menu(), QStringLiteral("Delete"))->trigger();
    // LastSpectrumPlot is read only after a repaint, here and after the load.
    w->SpectrumView()->repaint();
    EXPECT_FALSE(w->LastSpectrumPlot().references[0].on);
    EXPECT_EQ(w->References().Count(), 1);

    // Loading the saved file brings the count back to two, and slot 0 matches the copy taken
    // before the change.
    ASSERT_TRUE(w->LoadReferences(path, &error)) << error.toStdString();
    w->SpectrumView()->repaint();
    EXPECT_EQ(w->References().Count(), 2);
    EXPECT_TRUE(std::equal(w->LastSpectrumPlot().references[0].power.begin(), w->LastSpectrumPlot().references[0].power.end(),
                           taken.begin(), taken.end()));
}

TEST_F(AnalyzerReferencesTest, WheelZoomsTheSpectrumAroundThePointerRememberedUntilFullSpan) {
    auto w = Open();
    Run(*w, 0.5);
    PlotWidget* view = w->SpectrumView();
    const double dpr = view->LastRatio();
    const SpectrumPlot before = w->LastSpectrumPlot();
    EXPECT_EQ(before.loHz, 10);
    EXPECT_EQ(before.hiHz, kRate / 2);
    const double x = SpectrumHzToX(before, 1000);
    // The plot works in device pixels and the event in logical ones, hence the division by the
    // ratio.
    const QPointF at(x / dpr, before.height / 2.0 / dpr);
    // An angle delta of 240 is two notches of 120. The expectation below needs the log span to
    // shrink by 0.8 per notch, so 0.64 for two, while 1 kHz stays under the pointer.
    QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QCoreApplication::sendEvent(view, &wheel);
    view->repaint();
    // A copy, so its values can still be compared after w is destroyed.
    const SpectrumPlot zoomed = w->LastSpectrumPlot();  // a copy: the window goes below
    EXPECT_NEAR(std::log10(zoomed.hiHz / zoomed.loHz), std::log10(kRate / 2 / 10) * 0.64, 1e-9) << "two notches of 0.8";
    EXPECT_NEAR(SpectrumHzToX(zoomed, 1000), x, 1.0) << "1 kHz under the pointer still";
    // Remembered with the settings: a window opened again shows the same span.
    w->close();
    w.reset();
    auto again = Open();
    Run(*again, 0.2);
    EXPECT_NEAR(again->LastSpectrumPlot().loHz, zoomed.loHz, 1e-6);
    EXPECT_NEAR(again->LastSpectrumPlot().hiHz, zoomed.hiHz, 1e-6);
    QAction* full = nullptr;
    for (QAction* a : again->findChildren<QAction*>())
        if (a->text() == QStringLiteral("Full &Span")) full = a;
    ASSERT_TRUE(full);
    // Full Span must restore the default 10 Hz to half the rate.
    full->trigger();
    again->SpectrumView()->repaint();
    EXPECT_EQ(again->LastSpectrumPlot().loHz, 10);
    EXPECT_EQ(again->LastSpectrumPlot().hiHz, kRate / 2);
}
