#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <functional>

#include "app/AnalyzerWindow.h"
#include "platform/QPainterSurface.h"
#include "platform/RecordingSurface.h"
#include "support/SynthSignals.h"

using namespace analyzer;

namespace {

constexpr double kRate = 44100;

struct AnalyzerWindowTest : ::testing::Test {
    QTemporaryDir dir;
    AnalyzerModel model;
    uint64_t fed = 0;
    synth::Fn signal = [](int c, uint64_t i) {
        return c ? synth::Sine(0.25, 440, kRate, i) : synth::Sine(0.5, 1000, kRate, i);
    };

    std::unique_ptr<QSettings> Store() {
        return std::make_unique<QSettings>(dir.filePath(QStringLiteral("analyzer.ini")), QSettings::IniFormat);
    }
    std::unique_ptr<AnalyzerWindow> Open() {
        auto w = std::make_unique<AnalyzerWindow>(model, Store());
        w->resize(1000, 700);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        return w;
    }
    void Feed(double seconds) {
        const PcmFormat format = PcmFormat::Make(uint32_t(kRate), 2, 16);
        const uint64_t end = fed + uint64_t(seconds * kRate);
        for (; fed < end; fed += 2205) {
            const auto block = synth::Pcm(signal, fed, 2205, 2, 16);
            model.OnBlock(block.data(), uint32_t(block.size()), format);
        }
    }
    // Ticks as the display timer does, with a block between ticks.
    void Run(AnalyzerWindow& w, int ticks) {
        for (int i = 0; i < ticks; ++i) {
            Feed(0.05);
            w.Tick();
        }
    }
    static QString Cell(AnalyzerWindow& w, const char* row, int column) {
        QTableWidget* t = w.Table();
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->verticalHeaderItem(r)->text() == QLatin1String(row)) return t->item(r, column)->text();
        return QStringLiteral("(no row %1)").arg(QLatin1String(row));
    }
};

TEST_F(AnalyzerWindowTest, ShowsBothChannelsTheirMeasurementsAndSpectra) {
    auto w = Open();
    Feed(1.0);
    Run(*w, 5);
    EXPECT_EQ(Cell(*w, "Frequency", 0), QStringLiteral("1.00000 kHz"));
    EXPECT_EQ(Cell(*w, "Frequency", 1), QStringLiteral("440.000 Hz"));
    EXPECT_EQ(Cell(*w, "Peak-to-peak", 0), QStringLiteral("1.000 FS"));
    EXPECT_EQ(Cell(*w, "RMS (AC+DC)", 0), QStringLiteral("0.3536 FS"));
    EXPECT_EQ(Cell(*w, "Clipping", 0), QStringLiteral("no"));
    EXPECT_TRUE(Cell(*w, "Fundamental", 1).startsWith(QStringLiteral("440.00 Hz, -12.0 dBFS")))
        << Cell(*w, "Fundamental", 1).toStdString();

    QCoreApplication::processEvents();  // paints
    const ScopePlot& scope = w->LastScopePlot();
    ASSERT_TRUE(scope.hasTrace);
    EXPECT_EQ(scope.ch[0].trace.size(), size_t(std::lround(1e-3 * 10 * kRate))) << "1 ms/div, ten divisions";
    EXPECT_TRUE(scope.ch[0].shown && scope.ch[1].shown);
    const SpectrumPlot& spectrum = w->LastSpectrumPlot();
    ASSERT_TRUE(spectrum.ch[0].markHz && spectrum.ch[1].markHz);
    EXPECT_NEAR(*spectrum.ch[0].markHz, 1000.0, 0.5);
    EXPECT_NEAR(*spectrum.ch[1].markHz, 440.0, 0.5);
    EXPECT_EQ(w->RunStateLabel()->text(), QStringLiteral("Running"));
}

TEST_F(AnalyzerWindowTest, RunStateFollowsModeAndLevel) {
    auto w = Open();
    WindowSettings s = w->Settings();
    s.triggerMode = 1;  // normal
    s.triggerLevel = 0.8;
    w->ApplySettings(s);
    Run(*w, 4);
    EXPECT_EQ(w->RunStateLabel()->text(), QStringLiteral("Waiting for trigger"));
    s.triggerMode = 0;  // auto: a trace anyway
    w->ApplySettings(s);
    Run(*w, 4);
    EXPECT_EQ(w->RunStateLabel()->text(), QStringLiteral("Auto (no trigger)"));
    EXPECT_TRUE(model.HasTrace());
    s.triggerLevel = 0.1;
    w->ApplySettings(s);
    w->ArmSingle();
    Run(*w, 4);
    EXPECT_EQ(w->RunStateLabel()->text(), QStringLiteral("Single: stopped"));
    w->SetPaused(true);
    EXPECT_EQ(w->RunStateLabel()->text(), QStringLiteral("Paused"));
}

TEST_F(AnalyzerWindowTest, TriggerLevelAndCursorsAreDraggedWithTheMouse) {
    auto w = Open();
    WindowSettings s = w->Settings();
    s.timeCursors = true;
    s.levelCursors = true;
    w->ApplySettings(s);
    Run(*w, 3);
    QWidget* view = w->ScopeView();
    view->repaint();
    const ScopePlot& p = w->LastScopePlot();
    const double dpr = static_cast<PlotWidget*>(view)->LastRatio();
    const PlotRect r = PlotRect::For(p.width, p.height, p.scale);
    auto at = [&](double x, double y) { return QPoint(int(std::lround(x / dpr)), int(std::lround(y / dpr))); };

    // The trigger marker sits at the right edge at level 0; drag it to 0.25 FS.
    const QPoint marker = at(r.right - 2, ScopeLevelToY(p, 0, 0.0));
    QTest::mousePress(view, Qt::LeftButton, {}, marker);
    QTest::mouseMove(view, at(r.right - 2, ScopeLevelToY(p, 0, 0.25)));
    QTest::mouseRelease(view, Qt::LeftButton, {}, at(r.right - 2, ScopeLevelToY(p, 0, 0.25)));
    EXPECT_NEAR(w->Settings().triggerLevel, 0.25, 0.01);

    // The first time cursor to 1 ms after the trigger point.
    view->repaint();
    QTest::mousePress(view, Qt::LeftButton, {}, at(ScopeTimeToX(p, s.cursorT[0]), r.top + 30));
    QTest::mouseMove(view, at(ScopeTimeToX(p, 1e-3), r.top + 30));
    QTest::mouseRelease(view, Qt::LeftButton, {}, at(ScopeTimeToX(p, 1e-3), r.top + 30));
    EXPECT_NEAR(w->Settings().cursorT[0], 1e-3, 2e-5);

    // Keys: the last one dragged moves with the arrows; Space picks another.
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_NEAR(w->Settings().cursorT[0], 1.1e-3, 2e-5) << "a tenth of a division";
    QTest::keyClick(view, Qt::Key_Space);  // the second time cursor
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_NEAR(w->Settings().cursorT[1], s.cursorT[1] - 1e-4, 1e-9);
    QTest::keyClick(view, Qt::Key_Space);  // the first level cursor
    QTest::keyClick(view, Qt::Key_Up);
    EXPECT_NEAR(w->Settings().cursorV[0], s.cursorV[0] + 0.02, 1e-9) << "0.2 FS/div";
    QTest::keyClick(view, Qt::Key_Space);
    QTest::keyClick(view, Qt::Key_Space);  // round to the trigger level
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_NEAR(w->Settings().triggerLevel, 0.25 - 0.02, 0.01);

    // The readouts: dt = 2 ms - 1 ms, 1/dt = 1 kHz, dV = 0.25 - -0.25 FS.
    RecordingSurface dc;
    ScopePlot q = p;
    q.cursorT[0] = 1e-3;
    q.cursorT[1] = s.cursorT[1];
    q.cursorV[0] = s.cursorV[0];
    DrawScopePlot(dc, q);
    bool found = false;
    for (const auto& t : dc.texts)
        if (t.text.contains(QStringLiteral("\u0394t 1.000 ms")) && t.text.contains(QStringLiteral("1/\u0394t 1.000 kHz")) &&
            t.text.contains(QStringLiteral("\u0394V 0.5000 FS")))
            found = true;
    EXPECT_TRUE(found);
}

TEST_F(AnalyzerWindowTest, SettingsAreRememberedAndHiddenViewsCostNothing) {
    {
        auto w = Open();
        WindowSettings s = w->Settings();
        s.fftSize = 32768;
        s.window = int(frequency::WindowKind::FlatTop);
        s.voltsAtFullScale[0] = 2.0;
        s.showSpectrum = false;
        s.showTable = false;
        w->ApplySettings(s);
        Run(*w, 10);
        EXPECT_EQ(model.Analyzer(0).Count(), 0) << "no spectrum is taken while nobody shows it";
    }
    auto w = Open();
    EXPECT_EQ(w->Settings().fftSize, 32768);
    EXPECT_EQ(w->Settings().voltsAtFullScale[0], 2.0);
    EXPECT_FALSE(w->Settings().showSpectrum);
    EXPECT_EQ(model.Spectrum().size, 32768);
    EXPECT_EQ(model.Spectrum().window, frequency::WindowKind::FlatTop);
    EXPECT_STREQ(model.Calibration(0).Unit(), "V");

    // A tick with nothing new redraws nothing.
    Run(*w, 2);
    QCoreApplication::processEvents();
    w->SetPaused(true);
    QCoreApplication::processEvents();
    const int drawn = w->PlotsDrawn();
    for (int i = 0; i < 5; ++i) w->Tick();
    QCoreApplication::processEvents();
    EXPECT_EQ(w->PlotsDrawn(), drawn);

    // Minimised: new blocks make no new trace to draw.
    w->SetPaused(false);
    w->showMinimized();
    QCoreApplication::processEvents();
    const int minimised = w->PlotsDrawn();
    Run(*w, 5);
    QCoreApplication::processEvents();
    EXPECT_EQ(w->PlotsDrawn(), minimised);
}

TEST_F(AnalyzerWindowTest, EverySettingSurvivesSaveAndLoadAndBadValuesFallBack) {
    // Every field away from its default, each value still inside its range.
    WindowSettings s;
    s.show[0] = false;
    s.show[1] = false;
    s.timeIndex = 3;
    s.unitsIndex[0] = 4;
    s.unitsIndex[1] = 5;
    s.position[0] = -1.5;
    s.position[1] = 2.5;
    s.triggerSource = 1;
    s.triggerEdge = 1;
    s.triggerMode = 2;
    s.triggerLevel = -0.25;
    s.preTriggerPercent = 20;
    s.timeCursors = true;
    s.levelCursors = true;
    s.cursorT[0] = -0.5;
    s.cursorT[1] = 0.75;
    s.cursorV[0] = -3;
    s.cursorV[1] = 4;
    s.showScope = false;
    s.showSpectrum = false;
    s.showTable = false;
    s.fftSize = 4096;
    s.window = int(frequency::WindowKind::FlatTop);
    s.overlapIndex = 2;
    s.db = false;
    s.logFrequency = false;
    s.averaging = 2;
    s.averageCount = 16;
    s.timeConstantS = 2.5;
    s.peakHold = true;
    s.voltsAtFullScale[0] = 2;
    s.voltsAtFullScale[1] = 0.5;
    s.probeFactor[0] = 10;
    s.probeFactor[1] = 0.1;
    {
        auto store = Store();
        s.Save(*store);
    }
    WindowSettings back;
    back.Load(*Store());
    EXPECT_TRUE(back == s) << "a setting is not saved, or not read back";

    // Values out of range, values that are no number, and a transform size
    // that is no power of two keep the default.
    {
        auto store = Store();
        store->setValue(QStringLiteral("Analyzer/timeIndex"), 999);
        store->setValue(QStringLiteral("Analyzer/triggerLevel"), 7.0);
        store->setValue(QStringLiteral("Analyzer/preTrigger"), QStringLiteral("lots"));
        store->setValue(QStringLiteral("Analyzer/timeConstant"), QStringLiteral("nan"));
        store->setValue(QStringLiteral("Analyzer/fftSize"), 5000);
    }
    back.Load(*Store());
    EXPECT_EQ(back.timeIndex, WindowSettings{}.timeIndex);
    EXPECT_EQ(back.triggerLevel, WindowSettings{}.triggerLevel);
    EXPECT_EQ(back.preTriggerPercent, WindowSettings{}.preTriggerPercent);
    EXPECT_EQ(back.timeConstantS, WindowSettings{}.timeConstantS);
    EXPECT_EQ(back.fftSize, WindowSettings{}.fftSize);
    EXPECT_EQ(back.probeFactor[0], 10) << "the other settings are still read";
}

TEST_F(AnalyzerWindowTest, ExportsFromTheFileMenu) {
    auto w = Open();
    Feed(1.0);
    Run(*w, 3);
    const QString csv = dir.filePath(QStringLiteral("s.csv")), table = dir.filePath(QStringLiteral("m.csv"));
    QStringList asked;
    w->SetFileAsker([&](QWidget*, const QString& suggested) {
        asked << suggested;
        return suggested == QLatin1String("spectrum.csv") ? csv : table;
    });
    for (QAction* a : w->findChildren<QAction*>())
        if (a->text().startsWith(QStringLiteral("Export"))) a->trigger();
    EXPECT_EQ(asked, (QStringList{QStringLiteral("spectrum.csv"), QStringLiteral("measurements.csv")}));
    QFile s(csv), m(table);
    ASSERT_TRUE(s.open(QIODevice::ReadOnly));
    ASSERT_TRUE(m.open(QIODevice::ReadOnly));
    EXPECT_EQ(s.readAll().count('\n'), 1 + 8192 / 2 + 1);
    const QByteArray text = m.readAll();
    EXPECT_TRUE(text.startsWith("quantity,left,right,unit\n"));
    EXPECT_TRUE(text.contains("\nfrequency_hz,1000.0")) << text.constData();
}

TEST_F(AnalyzerWindowTest, DrawnSharpAtDevicePixelRatioTwo) {
    auto w = Open();
    Feed(0.5);
    Run(*w, 3);
    PlotWidget* view = w->ScopeView();
    // Paint the real widget into an image of twice its size, as a screen of
    // pixel ratio 2 has it painted.
    QImage shot(view->size() * 2, QImage::Format_RGB32);
    shot.setDevicePixelRatio(2);
    shot.fill(Qt::black);
    view->render(&shot);
    EXPECT_EQ(view->LastRatio(), 2.0) << "the plot was drawn at the device's ratio";
    const ScopePlot& p = w->LastScopePlot();
    EXPECT_EQ(p.width, view->width() * 2);
    // The plot's top border is one device pixel thick: drawn at the full
    // resolution, not scaled up from a half-size drawing.
    const PlotRect r = PlotRect::For(p.width, p.height, 2);
    const QRgb grid = qRgb(kGrid.r, kGrid.g, kGrid.b);
    const int x = r.left + r.Width() / 20;  // between grid lines
    EXPECT_EQ(shot.pixel(x, r.top), grid);
    EXPECT_NE(shot.pixel(x, r.top + 1), grid);
    EXPECT_NE(shot.pixel(x, r.top - 1), grid);
    // The traces are one device pixel wide where they run flat: at a peak
    // of the 1 kHz sine, a column holds a short run of trace pixels.
    const QRgb left = qRgb(kChannelColor[0].r, kChannelColor[0].g, kChannelColor[0].b);
    int pixels = 0;
    for (int y = r.top; y < r.bottom; ++y)
        if (shot.pixel(r.left + r.Width() / 2, y) == left) ++pixels;
    EXPECT_GE(pixels, 1);
    EXPECT_LE(pixels, 40);
}

// The table is refreshed only when frames arrived since the last refresh
// (or a setting changed): with the capture stopped it stays as it is.
TEST_F(AnalyzerWindowTest, TableIsRefreshedOnlyWhenFramesArrived) {
    auto w = Open();
    Run(*w, 8);
    for (int i = 0; i < 4; ++i) w->Tick();  // the refresh for the last frames
    ASSERT_EQ(Cell(*w, "Peak-to-peak", 0), QStringLiteral("1.000 FS"));
    QTableWidgetItem* item = w->Table()->item(2, 0);
    item->setText(QStringLiteral("mark"));
    for (int i = 0; i < 8; ++i) w->Tick();
    EXPECT_EQ(item->text(), QStringLiteral("mark")) << "no frame arrived";
    WindowSettings s = w->Settings();
    s.voltsAtFullScale[0] = 2.0;
    w->ApplySettings(s);
    for (int i = 0; i < 4; ++i) w->Tick();
    EXPECT_EQ(Cell(*w, "Peak-to-peak", 0), QStringLiteral("2.000 V")) << "a new calibration";
    item->setText(QStringLiteral("mark"));
    Run(*w, 4);
    EXPECT_EQ(Cell(*w, "Peak-to-peak", 0), QStringLiteral("2.000 V")) << "new frames";
}

// The plots keep their still layer (background, grid, scale texts) and draw
// only what moves over it. After every change of size, pixel ratio or a
// setting it shows, the view's picture must equal the whole plot drawn at
// once; while only the signal changes, the still layer is not drawn again.
TEST_F(AnalyzerWindowTest, KeptStillLayerIsRedrawnWhenWhatItShowsChanges) {
    auto w = Open();
    WindowSettings s = w->Settings();
    s.peakHold = true;
    w->ApplySettings(s);
    Run(*w, 12);
    PlotWidget* views[2] = {w->ScopeView(), w->SpectrumView()};
    auto expectFresh = [&](const char* what, double dpr) {
        SCOPED_TRACE(what);
        for (int v = 0; v < 2; ++v) {
            views[v]->Invalidate();
            QImage got = views[v]->Render(dpr);
            got.setDevicePixelRatio(1);
            QImage want(got.size(), QImage::Format_RGB32);
            {
                QPainter painter(&want);
                SurfaceCache cache;
                QPainterSurface dc(painter, cache);
                if (v == 0)
                    DrawScopePlot(dc, w->LastScopePlot());
                else
                    DrawSpectrumPlot(dc, w->LastSpectrumPlot());
            }
            EXPECT_TRUE(got == want) << (v ? "spectrum" : "scope") << " differs from a whole drawing";
        }
    };
    expectFresh("first drawing", 1);

    // New traces and spectra, nothing else: the still layers stay.
    const int still[2] = {views[0]->StillDrawn(), views[1]->StillDrawn()};
    const int drawn = w->PlotsDrawn();
    for (int i = 0; i < 6; ++i) {
        Run(*w, 1);
        for (PlotWidget* view : views) view->repaint();
    }
    EXPECT_GT(w->PlotsDrawn(), drawn + 6);
    EXPECT_EQ(views[0]->StillDrawn(), still[0]);
    EXPECT_EQ(views[1]->StillDrawn(), still[1]);
    expectFresh("after new traces", 1);

    w->resize(1200, 820);
    QApplication::processEvents();
    expectFresh("after a resize", 1);
    expectFresh("at pixel ratio 2", 2);
    expectFresh("back at pixel ratio 1", 1);
    struct Change {
        const char* what;
        std::function<void(WindowSettings&)> apply;
    };
    const Change changes[] = {
        {"time base", [](WindowSettings& s) { s.timeIndex += 1; }},
        {"left scale", [](WindowSettings& s) { s.unitsIndex[0] -= 1; }},
        {"right hidden", [](WindowSettings& s) { s.show[1] = false; }},
        {"cursors", [](WindowSettings& s) { s.timeCursors = s.levelCursors = true; }},
        {"a cursor moved", [](WindowSettings& s) { s.cursorT[1] += 1e-3; }},
        {"calibration", [](WindowSettings& s) { s.voltsAtFullScale[0] = 2.0; }},
        {"linear level scale", [](WindowSettings& s) { s.db = false; }},
        {"linear frequency axis", [](WindowSettings& s) { s.logFrequency = false; }},
    };
    for (const Change& c : changes) {
        WindowSettings next = w->Settings();
        c.apply(next);
        w->ApplySettings(next);
        Run(*w, 2);
        expectFresh(c.what, 1);
    }
    w->SetPaused(true);
    expectFresh("paused (the state text)", 1);
}

}  // namespace
