#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QDir>
#include <QImage>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <cmath>
#include <functional>
#include <random>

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
    EXPECT_EQ(Cell(*w, "Period", 0), QStringLiteral("1.00000 ms")) << "as many digits as the frequency";
    EXPECT_EQ(Cell(*w, "Peak-to-peak", 0), QStringLiteral("1.000 FS"));
    EXPECT_EQ(Cell(*w, "RMS (AC+DC)", 0), QStringLiteral("0.3536 FS"));
    EXPECT_EQ(Cell(*w, "Clipping", 0), QStringLiteral("no"));
    EXPECT_EQ(Cell(*w, "Fundamental", 1), QStringLiteral("440.000 Hz"));
    EXPECT_EQ(Cell(*w, "Fundamental level", 1), QStringLiteral("-12.0 dBFS"));

    QCoreApplication::processEvents();  // paints
    const ScopePlot& scope = w->LastScopePlot();
    ASSERT_TRUE(scope.hasTrace);
    EXPECT_EQ(scope.ch[0].trace.size(), size_t(std::lround(1e-3 * 10 * kRate)) + 1)
        << "1 ms/div: ten divisions and the sample at the right edge";
    EXPECT_TRUE(scope.ch[0].shown && scope.ch[1].shown);
    const SpectrumPlot& spectrum = w->LastSpectrumPlot();
    ASSERT_TRUE(spectrum.ch[0].markHz && spectrum.ch[1].markHz);
    EXPECT_NEAR(*spectrum.ch[0].markHz, 1000.0, 0.5);
    EXPECT_NEAR(*spectrum.ch[1].markHz, 440.0, 0.5);
    EXPECT_EQ(w->RunStateLabel()->text(), QStringLiteral("Running"));

    // The controls write what the plot writes, as the other choices are written.
    auto* time = w->findChild<QComboBox*>(QStringLiteral("timeIndex"));
    EXPECT_EQ(time->currentText(), SiText(scope.secondsPerDiv, QStringLiteral("s"), 3) + QStringLiteral("/div"));
    bool shown = false;
    for (const PlotLabel& l : ScopeStillLabels(ScopeStillOf(scope))) shown = shown || l.text == time->currentText();
    EXPECT_TRUE(shown) << time->currentText().toStdString();
    QStringList windows;
    for (QComboBox* c : w->findChildren<QComboBox*>())
        if (c->findText(QStringLiteral("Hann")) >= 0)
            for (int i = 0; i < c->count(); ++i) windows << c->itemText(i);
    EXPECT_EQ(windows, (QStringList{"Rectangular", "Hann", "Hamming", "Blackman-Harris", "Flat-Top"}));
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
    const PlotRect r = ScopeRect(p.width, p.height, p.scale);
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
    q.width = 1600;  // room for the whole readout
    DrawScopePlot(dc, q);
    // The level cursors say which channel they measure (the trigger source).
    EXPECT_TRUE(dc.FindText(QStringLiteral("\u0394t 1.000 ms")));
    EXPECT_TRUE(dc.FindText(QStringLiteral("1/\u0394t 1.000 kHz")));
    EXPECT_TRUE(dc.FindText(QStringLiteral("\u0394V L 0.5000 FS")));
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
    s.density = true;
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
    const QString picture = dir.filePath(QStringLiteral("a.png"));
    QStringList asked;
    w->SetFileAsker([&](QWidget*, const QString& suggested) {
        asked << suggested;
        return suggested == QLatin1String("spectrum.csv") ? csv : suggested == QLatin1String("measurements.csv") ? table : picture;
    });
    for (QAction* a : w->findChildren<QAction*>())
        if (a->text().startsWith(QStringLiteral("Export"))) a->trigger();
    EXPECT_EQ(asked, (QStringList{QStringLiteral("analyzer.png"), QStringLiteral("spectrum.csv"),
                                  QStringLiteral("measurements.csv")}));
    EXPECT_FALSE(QImage(picture).isNull()) << "the picture";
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
    const PlotRect r = ScopeRect(p.width, p.height, 2);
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

// The level scale in force is named: the density scale shows dBFS/Hz (dBV/Hz
// calibrated) on the axis and in the spectrum file's header, with the noise
// floor lowered by the noise bandwidth; the default stays the sine scale.
TEST_F(AnalyzerWindowTest, DensityScaleIsNamedOnTheAxisAndInTheExport) {
    auto w = Open();
    Feed(1.0);
    Run(*w, 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(w->LastSpectrumPlot().axis[0].unit, QStringLiteral("dBFS")) << "the default is unchanged";
    const double sineOffset = w->LastSpectrumPlot().ch[0].dbOffset;
    const QString csv = dir.filePath(QStringLiteral("s.csv"));
    QString error;
    ASSERT_TRUE(w->ExportSpectrumCsv(csv, &error));
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readLine(), QByteArray("frequency_hz,left_dbfs,right_dbfs\n"));
    file.close();

    auto* scale = w->findChildren<QComboBox*>()[0];
    for (QComboBox* c : w->findChildren<QComboBox*>())
        if (c->findText(QStringLiteral("dB/Hz (density)")) >= 0) scale = c;
    scale->setCurrentIndex(scale->findText(QStringLiteral("dB/Hz (density)")));
    EXPECT_TRUE(w->Settings().db && w->Settings().density);
    Run(*w, 2);
    w->SpectrumView()->repaint();
    QCoreApplication::processEvents();
    const SpectrumPlot& p = w->LastSpectrumPlot();
    EXPECT_EQ(p.axis[0].unit, QStringLiteral("dBFS/Hz"));
    const auto& a = model.Analyzer(0);
    EXPECT_NEAR(p.ch[0].dbOffset - sineOffset, -10 * std::log10(a.Window().noiseBandwidth * kRate / a.Settings().size),
                1e-9);
    ASSERT_TRUE(w->ExportSpectrumCsv(csv, &error));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readLine(), QByteArray("frequency_hz,left_dbfs_per_hz,right_dbfs_per_hz\n"));
    file.close();

    WindowSettings s = w->Settings();
    s.voltsAtFullScale[0] = 2;
    w->ApplySettings(s);
    w->SpectrumView()->repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(w->LastSpectrumPlot().axis[0].unit, QStringLiteral("dBV/Hz"));
    s.db = false;
    w->ApplySettings(s);
    EXPECT_EQ(scale->currentText(), QStringLiteral("Linear"));
}

// A peak outside the frequency axis (a sub-audio tone below the log axis's
// 10 Hz start) is not marked at the axis's edge: the mark is the highest
// peak the plot shows.
TEST_F(AnalyzerWindowTest, OnlyPeaksWithinTheAxisAreMarked) {
    signal = [](int c, uint64_t i) {
        return c ? synth::Sine(0.25, 440, kRate, i) : synth::Sine(0.5, 4.04, kRate, i) + synth::Sine(0.1, 1000, kRate, i);
    };
    auto w = Open();
    WindowSettings s = w->Settings();
    s.fftSize = 65536;
    w->ApplySettings(s);
    Feed(2.0);
    Run(*w, 3);
    w->SpectrumView()->repaint();
    QCoreApplication::processEvents();
    const SpectrumPlot& p = w->LastSpectrumPlot();
    ASSERT_TRUE(p.ch[0].markHz);
    EXPECT_NEAR(*p.ch[0].markHz, 1000.0, 0.5);
    EXPECT_NEAR(*p.ch[0].markDb, -20.0, 0.2);
    EXPECT_GE(*p.ch[0].markHz, p.loHz);
}

// Normal trigger on a steady 1 kHz sine at 0.18 FS, blocks arriving an
// eighth of a second apart and the display ticking between them: the state
// says Running throughout, never flickering to Waiting. White noise on the
// other channel has no frequency in the table.
TEST_F(AnalyzerWindowTest, NormalTriggerOnASteadySineStaysRunning) {
    std::mt19937 rng(4);
    std::normal_distribution<double> gauss(0.0, 0.1);
    signal = [&](int c, uint64_t i) { return c ? gauss(rng) : synth::Sine(0.18, 1000, kRate, i); };
    auto w = Open();
    WindowSettings s = w->Settings();
    s.triggerMode = 1;
    s.triggerLevel = 0.0;
    w->ApplySettings(s);
    const PcmFormat format = PcmFormat::Make(uint32_t(kRate), 2, 16);
    QStringList states;
    for (int block = 0; block < 16; ++block) {
        const auto pcm = synth::Pcm(signal, fed, 5512, 2, 16);
        model.OnBlock(pcm.data(), uint32_t(pcm.size()), format);
        fed += 5512;
        for (int tick = 0; tick < 3; ++tick) {
            w->Tick();
            if (block > 0) states << w->RunStateLabel()->text();
        }
    }
    EXPECT_EQ(states.count(QStringLiteral("Running")), states.size()) << states.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(Cell(*w, "Frequency", 0), QStringLiteral("1.00000 kHz"));
    EXPECT_EQ(Cell(*w, "Frequency", 1), QStringLiteral("\u2014")) << "white noise has no frequency";
}

// Typing into a number field: nothing is applied (nor the text rewritten)
// while typing; Enter applies; a number out of range is refused on Enter,
// the field keeps the text and is marked until it holds a number in range.
TEST_F(AnalyzerWindowTest, NumberFieldsApplyWhatIsTypedOnEnterAndRefuseOutOfRange) {
    auto w = Open();
    struct Case {
        const char* field;
        const char* typed;
        bool accepted;
        std::function<double(const WindowSettings&)> setting;
        double want;
    };
    const Case cases[] = {
        {"triggerLevel", "0.6", true, [](const WindowSettings& s) { return s.triggerLevel; }, 0.6},
        {"triggerLevel", "0.25", true, [](const WindowSettings& s) { return s.triggerLevel; }, 0.25},
        {"triggerLevel", "1.5", false, [](const WindowSettings& s) { return s.triggerLevel; }, 0.25},
        {"voltsAtFullScaleLeft", "2.5", true, [](const WindowSettings& s) { return s.voltsAtFullScale[0]; }, 2.5},
        // Calibrated, the level is typed in volts.
        {"triggerLevel", "1.25", true, [](const WindowSettings& s) { return s.triggerLevel; }, 0.5},
        {"triggerLevel", "3", false, [](const WindowSettings& s) { return s.triggerLevel; }, 0.5},
        {"timeConstant", "0.25", true, [](const WindowSettings& s) { return s.timeConstantS; }, 0.25},
        {"probeLeft", "0", false, [](const WindowSettings& s) { return s.probeFactor[0]; }, 1.0},
    };
    WindowSettings s = w->Settings();
    s.averaging = 1;  // the time constant is enabled
    w->ApplySettings(s);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- " + c.typed);
        auto* box = w->findChild<QDoubleSpinBox*>(QLatin1String(c.field));
        ASSERT_TRUE(box);
        QLineEdit* edit = box->findChild<QLineEdit*>();
        box->setFocus();
        edit->selectAll();
        const WindowSettings before = w->Settings();
        for (const QChar ch : QString::fromLatin1(c.typed)) {
            QTest::keyClick(box, ch.toLatin1());
            EXPECT_TRUE(w->Settings() == before) << "applied while typing";
        }
        EXPECT_EQ(box->cleanText(), QLatin1String(c.typed)) << "the text is kept as typed";
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_NEAR(c.setting(w->Settings()), c.want, 1e-9);
        if (c.accepted) {
            EXPECT_FALSE(box->property("invalidInput").toBool());
        } else {
            EXPECT_TRUE(w->Settings() == before) << "refused";
            EXPECT_TRUE(box->property("invalidInput").toBool()) << "the field is marked";
            EXPECT_EQ(box->cleanText(), QLatin1String(c.typed)) << "the refused text stays to be mended";
            edit->selectAll();
            QTest::keyClicks(box, QString::number(box->value()));  // the value it had
            EXPECT_FALSE(box->property("invalidInput").toBool()) << "in range again";
            QTest::keyClick(box, Qt::Key_Return);
        }
    }
}

// The spectrum's level range is set in the panel, drawn on its axis (the
// density scale reaching 20 dB lower) and remembered.
TEST_F(AnalyzerWindowTest, TheSpectrumsLevelRangeIsSetInThePanelAndRemembered) {
    {
        auto w = Open();
        auto* range = w->findChild<QDoubleSpinBox*>(QStringLiteral("dbRange"));
        ASSERT_TRUE(range);
        EXPECT_EQ(range->value(), 140.0);
        range->setValue(100);
        EXPECT_EQ(w->Settings().dbRange, 100.0);
        Feed(0.5);
        Run(*w, 4);
        w->SpectrumView()->repaint();
        EXPECT_EQ(w->LastSpectrumPlot().axis[0].dbRange, 100.0);
        WindowSettings s = w->Settings();
        s.density = true;
        w->ApplySettings(s);
        w->SpectrumView()->repaint();
        EXPECT_EQ(w->LastSpectrumPlot().axis[0].dbRange, 120.0);
    }
    auto w = Open();
    EXPECT_EQ(w->Settings().dbRange, 100.0);
    EXPECT_EQ(w->findChild<QDoubleSpinBox*>(QStringLiteral("dbRange"))->value(), 100.0);
}

// The wheel over the settings panel scrolls it; a field or list takes the
// wheel only while it has the keyboard focus. The panel shows a scroll bar
// where it does not fit.
TEST_F(AnalyzerWindowTest, WheelOverThePanelScrollsItUnlessAFieldHasFocus) {
    auto w = Open();
    w->resize(820, 560);
    QApplication::processEvents();
    QScrollArea* panel = nullptr;
    for (QScrollArea* a : w->findChildren<QScrollArea*>())
        if (a->widget() && a->widget()->findChild<QDoubleSpinBox*>(QStringLiteral("triggerLevel"))) panel = a;
    ASSERT_TRUE(panel);
    QScrollBar* bar = panel->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the panel does not fit at 820 x 560";
    EXPECT_TRUE(bar->isVisible()) << "a scroll bar shows that it does not fit";
    const int width = panel->widget()->width();
    EXPECT_LE(width + bar->width(), panel->width()) << "the scroll bar covers no control";

    auto* level = w->findChild<QDoubleSpinBox*>(QStringLiteral("triggerLevel"));
    auto* time = w->findChild<QComboBox*>(QStringLiteral("timeIndex"));
    panel->ensureWidgetVisible(level);
    w->ScopeView()->setFocus();
    auto wheel = [&](QWidget* target, int steps) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        // As from the window system (sendEvent would make it a programmed
        // event, which goes to the target only).
        QSpontaneKeyEvent::setSpontaneous(&e);
        qApp->notify(target, &e);
    };
    const WindowSettings before = w->Settings();
    for (QWidget* target : std::initializer_list<QWidget*>{level, time}) {
        const int scrolled = bar->value();
        wheel(target, scrolled > 0 ? 1 : -1);
        EXPECT_TRUE(w->Settings() == before) << target->objectName().toStdString() << " changed under the pointer";
        EXPECT_NE(bar->value(), scrolled) << "the panel scrolled";
    }
    level->setFocus();
    wheel(level, 1);
    EXPECT_GT(w->Settings().triggerLevel, before.triggerLevel) << "with the focus the field takes the wheel";
}

// With a calibration per channel each channel's spectrum, peak label,
// cursor readout and table level are in its own unit against its own scale;
// a channel without a calibration stays in dBFS.
TEST_F(AnalyzerWindowTest, EachChannelsSpectrumIsInItsOwnUnit) {
    auto w = Open();
    w->resize(1800, 700);  // a pixel narrower than a bin
    struct Case {
        double volts[2];
        const char* unit[2];
    };
    for (const Case& c : {Case{{2.5, 0.8}, {"dBV", "dBV"}}, Case{{2.5, 0}, {"dBV", "dBFS"}}}) {
        SCOPED_TRACE(c.volts[1]);
        WindowSettings s = w->Settings();
        s.voltsAtFullScale[0] = c.volts[0];
        s.voltsAtFullScale[1] = c.volts[1];
        w->ApplySettings(s);
        Feed(0.5);
        Run(*w, 8);
        // The spectrum cursor at the right channel's 440 Hz.
        QWidget* view = w->SpectrumView();
        view->repaint();
        const SpectrumPlot& p = w->LastSpectrumPlot();
        const double dpr = static_cast<PlotWidget*>(view)->LastRatio();
        // The mouse where the readout is nearest the bin next to 440 Hz.
        const double binHz = kRate / p.size, target = std::round(440.0 / binHz) * binHz;
        const int x0 = int(std::lround(SpectrumHzToX(p, 440.0) / dpr));
        int best = x0;
        for (int x = x0 - 3; x <= x0 + 3; ++x)
            if (std::fabs(SpectrumXToHz(p, x * dpr) - target) < std::fabs(SpectrumXToHz(p, best * dpr) - target)) best = x;
        QTest::mouseMove(view, QPoint(best, view->height() / 2));
        view->repaint();
        for (int ch = 0; ch < 2; ++ch) {
            // A sine of amplitude A FS is A * V / sqrt 2 volts RMS.
            const double amplitude = ch ? 0.25 : 0.5;
            const double want = 20 * std::log10(amplitude * (c.volts[ch] > 0 ? c.volts[ch] : 1.0) / std::sqrt(2.0)) +
                                (c.volts[ch] > 0 ? 0.0 : 20 * std::log10(std::sqrt(2.0)));
            EXPECT_EQ(p.axis[ch].unit, QLatin1String(c.unit[ch]));
            ASSERT_TRUE(p.ch[ch].markDb);
            EXPECT_NEAR(*p.ch[ch].markDb, want, 0.05) << "channel " << ch;
            EXPECT_NEAR(SpectrumValueToY(p, *p.ch[ch].markDb, ch), SpectrumValueToY(p, want, ch), 1.0);
            Feed(0.5);
            for (int i = 0; i < 4; ++i) w->Tick();
            EXPECT_EQ(Cell(*w, "Fundamental level", ch),
                      QStringLiteral("%1 %2").arg(want, 0, 'f', 1).arg(QLatin1String(c.unit[ch])));
        }
        EXPECT_TRUE(p.TwoScales()) << "the two channels' scales differ: both are drawn";
        // The cursor readout: the right channel at 440 Hz in its unit.
        const QString right = p.cursorText.mid(p.cursorText.indexOf(QStringLiteral("R ")));
        EXPECT_TRUE(right.endsWith(QLatin1String(c.unit[1]))) << p.cursorText.toStdString();
        const double read = right.mid(2).section(QLatin1Char(' '), 0, 0).toDouble();
        EXPECT_NEAR(read, *p.ch[1].markDb, 0.6) << p.cursorText.toStdString();
    }
}

// The level cursors measure the trigger source's channel; a new source
// leaves them where they are on the screen.
TEST_F(AnalyzerWindowTest, LevelCursorsStayPutWhenTheTriggerSourceChanges) {
    auto w = Open();
    WindowSettings s = w->Settings();
    s.levelCursors = true;
    s.unitsIndex[1] = s.unitsIndex[0] - 1;  // another scale
    s.position[1] = 1;
    w->ApplySettings(s);
    Run(*w, 2);
    w->ScopeView()->repaint();
    const ScopePlot before = w->LastScopePlot();
    const double y0 = ScopeLevelToY(before, 0, s.cursorV[0]), y1 = ScopeLevelToY(before, 0, s.cursorV[1]);
    auto* source = w->findChild<QComboBox*>(QStringLiteral("triggerSource"));
    source->setCurrentIndex(1);
    ASSERT_EQ(w->Settings().triggerSource, 1);
    w->ScopeView()->repaint();
    const ScopePlot& after = w->LastScopePlot();
    EXPECT_NEAR(ScopeLevelToY(after, 1, w->Settings().cursorV[0]), y0, 0.5);
    EXPECT_NEAR(ScopeLevelToY(after, 1, w->Settings().cursorV[1]), y1, 0.5);
}

// At the fastest time base the trace runs across all ten divisions.
TEST_F(AnalyzerWindowTest, TraceReachesTheRightEdgeAtTheFastestTimeBase) {
    auto w = Open();
    WindowSettings s = w->Settings();
    s.timeIndex = 0;  // 10 us/div: 4.41 samples over the view
    w->ApplySettings(s);
    Run(*w, 4);
    w->ScopeView()->repaint();
    const ScopePlot& p = w->LastScopePlot();
    ASSERT_TRUE(p.hasTrace);
    const PlotRect r = ScopeRect(p.width, p.height, p.scale);
    const double last = ScopeTimeToX(p, (double(p.ch[0].trace.size() - 1) - p.triggerOffsetFrames) / p.rate);
    EXPECT_GE(last, r.right - 0.5);
    // So few samples: each is a dot, not only a corner of the line.
    RecordingSurface dc;
    DrawScopeMoving(dc, p);
    size_t dots = 0;
    for (const auto& f : dc.fills) dots += f.color == kChannelColor[0];
    EXPECT_GE(dots, p.ch[0].trace.size() - 1);
}

// The analyzer window with two calibrated channels at 820 x 560, 1280 x 800
// and at pixel ratio 2: every text of both plots whole and apart, every
// table cell whole. The pictures are kept beside the tests
// (analyzer-shots/*.png in the build's test folder).
TEST_F(AnalyzerWindowTest, EveryLabelWholeInScreenshots) {
    signal = [](int c, uint64_t i) {
        return c ? (synth::Sine(1.0, 440, kRate, i) > 0 ? 0.5 : -0.5)  // a square
                 : synth::Sine(0.5, 1000, kRate, i) + synth::Sine(0.05, 3000, kRate, i);
    };
    auto w = Open();
    WindowSettings s = w->Settings();
    s.voltsAtFullScale[0] = 2.5;
    s.voltsAtFullScale[1] = 0.8;
    s.timeCursors = s.levelCursors = true;
    s.cursorT[0] = -1.5135e-3;
    s.cursorT[1] = 1.5135e-3;
    w->ApplySettings(s);
    Feed(1.0);
    QDir().mkpath(QStringLiteral("analyzer-shots"));
    struct Shot {
        int width, height;
        double dpr;
        const char* name;
    };
    for (const Shot& shot : {Shot{820, 560, 1, "820x560"}, Shot{1100, 720, 1, "default"}, Shot{1280, 800, 1, "1280x800"},
                             Shot{820, 560, 2, "820x560@2"},
                             Shot{w->minimumSizeHint().width(), w->minimumSizeHint().height(), 2, "smallest@2"}}) {
        SCOPED_TRACE(shot.name);
        w->resize(shot.width, shot.height);
        QApplication::processEvents();
        Run(*w, 8);
        QImage image(w->size() * shot.dpr, QImage::Format_RGB32);
        image.setDevicePixelRatio(shot.dpr);
        image.fill(Qt::white);
        w->render(&image);
        EXPECT_TRUE(image.save(QStringLiteral("analyzer-shots/%1.png").arg(QLatin1String(shot.name))));

        const ScopePlot& scope = w->LastScopePlot();
        const SpectrumPlot& spectrum = w->LastSpectrumPlot();
        ASSERT_EQ(scope.scale, shot.dpr);
        ASSERT_TRUE(spectrum.ch[0].markHz && spectrum.ch[1].markHz);
        std::vector<PlotLabel> labels[2] = {ScopeStillLabels(ScopeStillOf(scope)), SpectrumStillLabels(SpectrumStillOf(spectrum))};
        for (const PlotLabel& l : ScopeMovingLabels(scope)) labels[0].push_back(l);
        for (const PlotLabel& l : SpectrumMovingLabels(spectrum)) labels[1].push_back(l);
        const QSize sizes[2] = {{scope.width, scope.height}, {spectrum.width, spectrum.height}};
        for (int v = 0; v < 2; ++v) {
            for (size_t i = 0; i < labels[v].size(); ++i) {
                const PlotLabel& a = labels[v][i];
                EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.w <= sizes[v].width() && a.y + a.h <= sizes[v].height())
                    << a.text.toStdString();
                for (size_t j = i + 1; j < labels[v].size(); ++j)
                    EXPECT_FALSE(a.Meets(labels[v][j])) << a.text.toStdString() << " / " << labels[v][j].text.toStdString();
            }
        }
        // Each channel's peak is labelled, in its own unit.
        int peaks = 0;
        for (const PlotLabel& l : labels[1]) peaks += l.text.contains(QStringLiteral(" dBV"));
        EXPECT_GE(peaks, 2);

        QTableWidget* t = w->Table();
        const QFontMetrics fm(t->font());
        for (int r = 0; r < t->rowCount(); ++r)
            for (int c = 0; c < 2; ++c)
                EXPECT_LE(fm.horizontalAdvance(t->item(r, c)->text()) + 6, t->columnWidth(c))
                    << t->item(r, c)->text().toStdString() << " is cut";
        // From the default size up both columns are in view; narrower, the
        // table scrolls to them.
        if (shot.width >= 1100)
            EXPECT_GE(t->viewport()->width(), t->columnWidth(0) + t->columnWidth(1)) << "a column is hidden";
        else
            EXPECT_GE(t->viewport()->width() + t->horizontalScrollBar()->maximum(), t->columnWidth(0) + t->columnWidth(1));
        EXPECT_GE(t->viewport()->width(), t->columnWidth(0)) << "not even one column in view";
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(t->horizontalHeader()->sectionResizeMode(c), QHeaderView::Interactive) << "a column can be widened";
        EXPECT_FALSE(t->verticalHeaderItem(0)->toolTip().isEmpty());
    }
}

// Every control says what it does on hovering; Tab walks the controls and
// the plot with the keyboard focus shows it with a frame.
TEST_F(AnalyzerWindowTest, ControlsHaveTipsAndTheFocusedPlotShowsIt) {
    auto w = Open();
    QStringList untipped;
    for (QWidget* c : w->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractSpinBox*>(c) || qobject_cast<QComboBox*>(c) ||
                             qobject_cast<QAbstractButton*>(c) || qobject_cast<PlotWidget*>(c);
        const bool tableCorner = c->inherits("QTableCornerButton");  // the table's own
        if (control && !tableCorner && c->isVisibleTo(w.get()) && c->toolTip().isEmpty())
            untipped << (c->objectName().isEmpty() ? QString::fromLatin1(c->metaObject()->className()) : c->objectName()) +
                            QLatin1Char(' ') + (qobject_cast<QAbstractButton*>(c) ? static_cast<QAbstractButton*>(c)->text() : QString());
    }
    EXPECT_TRUE(untipped.isEmpty()) << untipped.join(QStringLiteral(", ")).toStdString();

    PlotWidget* view = w->ScopeView();
    auto frameShown = [&] {
        QImage shot(view->size(), QImage::Format_RGB32);
        view->render(&shot);
        int marked = 0;
        for (int y = 0; y < shot.height(); ++y) marked += shot.pixel(0, y) == qRgb(kCursor.r, kCursor.g, kCursor.b);
        return marked > shot.height() / 4;
    };
    w->activateWindow();
    w->findChild<QComboBox*>(QStringLiteral("timeIndex"))->setFocus();
    EXPECT_FALSE(frameShown());
    view->setFocus();
    ASSERT_TRUE(view->hasFocus());
    EXPECT_TRUE(frameShown()) << "the focused plot is framed";
}

}  // namespace
