// The response window with real widgets: a full run of the simulated device
// with its progress, a cancel midway, spoiled runs told in words; the plots
// (units, labels that never meet at the smallest size, sharp at pixel ratio
// 2, the cursor, zoom by drag); overlays (show, hide, remove, normalise,
// difference); the files (save, open, refuse, exports); and the menu.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QProcess>
#include <QPrinter>
#include <QPageLayout>
#include <cmath>
#include <gtest/gtest.h>

#include "FormApp.h"
#include "app/MainFrame.h"
#include "app/Printing.h"
#include "app/ResponseWindow.h"
#include "app/ScopeViewHost.h"
#include "app/ShellUi.h"
#include "app/VantorApp.h"
#include "audio/Engine.h"
#include "audio/VirtualSound.h"
#include "platform/RecordingSurface.h"
#include "resources/ShellResources.h"
#include "response/MeasurementFile.h"
#include "scope/VantorView.h"

namespace {

const char* kDevice = "delay=123.37,highpass=40,peak=1000:2:6,a2=0.01,a3=0.003,noise=-100";

// Runs the window's measurement to its end: whether one was kept.
bool RunToEnd(ResponseWindow& w, int timeoutMs = 60000) {
    // The spy is made before the click, so a RunFinished sent while the click is still running is
    // caught too. In that case the spy is already non-empty and no wait happens.
    QSignalSpy done(&w, &ResponseWindow::RunFinished);
    w.StartButton()->click();
    if (done.isEmpty() && !done.wait(timeoutMs)) return false;
    // The signal's first argument says whether the run was kept. A timeout also returns false, so
    // a run that never ends looks the same as a spoiled or cancelled one.
    return done.takeFirst().at(0).toBool();
}

// Runs the script's simulated measurement with default settings and fails the test on any error
// text. The measurement is named after its chain, which is why curve names and readouts below
// compare against the chain. The date is fixed rather than taken from the clock.
resp::Measurement Simulated(const std::string& chain) {
    resp::RunSettings s;
    s.chain = chain;
    resp::Measurement m;
    EXPECT_EQ(resp::RunSimulated(s, m), "");
    m.name = chain;
    m.date = "2026-12-14T00:00:00Z";
    return m;
}

// Interpolates linearly in log frequency between the two points that bracket x. For points at 800
// and 1250 Hz, x = 1000 gives t = log(1.25)/log(1.5625) = 0.5, the midpoint. It needs x ascending
// and positive. Below the first point it extrapolates with a negative t. Past the last point, or
// with fewer than two points, it returns NaN.
double At(const resp::PlotCurve& c, double x) {
    for (size_t i = 1; i < c.x.size(); ++i)
        if (c.x[i] >= x) {
            const double t = std::log(x / c.x[i - 1]) / std::log(c.x[i] / c.x[i - 1]);
            return c.y[i - 1] * (1 - t) + c.y[i] * t;
        }
    return NAN;
}

// Draws the page at device-pixel size through DrawPage and returns the plots it laid out. For
// example, 800x600 at ratio 2 draws 1600x1200. When the caller asks for no recording, a local
// surface takes the drawing. Labels are filled only when a vector is passed.
std::vector<resp::Plot> Plots(ResponseWindow& w, QSize size = {800, 600}, double dpr = 1,
                              std::vector<resp::PlotLabel>* labels = nullptr, RecordingSurface* rec = nullptr) {
    RecordingSurface local;
    RecordingSurface& dc = rec ? *rec : local;
    std::vector<resp::Plot> plots;
    w.DrawPage(dc, int(size.width() * dpr), int(size.height() * dpr), dpr, labels, &plots);
    return plots;
}

TEST(ResponseWindow, MeasuresTheSimulatedDeviceShowingItsProgress) {
    ResponseWindow w;
    w.show();
    w.DeviceEdit()->setText(QString::fromLatin1(kDevice));
    QStringList stages;
    std::vector<int> percents;
    // Checked on each progress signal while the run is under way: the bar already shows the sent
    // percent, Start is off and Cancel is on. Repeated signals of one stage add that stage only
    // once.
    QObject::connect(&w, &ResponseWindow::ProgressChanged, [&](int percent, const QString& stage) {
        percents.push_back(percent);
        if (stages.isEmpty() || stages.back() != stage) stages.push_back(stage);
        EXPECT_EQ(w.ProgressBar()->value(), percent);
        EXPECT_FALSE(w.StartButton()->isEnabled());
        EXPECT_TRUE(w.CancelButton()->isEnabled());
    });
    // ASSERT rather than EXPECT, so nothing below reads a measurement that was never kept.
    ASSERT_TRUE(RunToEnd(w));
    EXPECT_EQ(stages, (QStringList{"lead-in", "sweep", "tail", "analysis"}));
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100);
    ASSERT_EQ(w.Count(), 1);
    EXPECT_NEAR(w.MeasurementAt(0).result.delaySamples, 123.38, 0.05);
    EXPECT_TRUE(w.Verdict()->text().startsWith("A good run: delay 123.3")) << w.Verdict()->text().toStdString();
    EXPECT_EQ(w.OverlayList()->count(), 1);
    EXPECT_TRUE(w.OverlayList()->item(0)->text().startsWith("Measurement 1\n"));
    EXPECT_TRUE(w.StartButton()->isEnabled());
    EXPECT_FALSE(w.CancelButton()->isEnabled());
    // The window paints what it measured.
    const QImage shot = w.PlotView()->grab().toImage();
    EXPECT_FALSE(shot.isNull());
}

// The window's run is the script's: with the reference input chosen it gives
// the very figures RunSimulated (the run behind --measure-response) gives.
TEST(ResponseWindow, TheReferenceChannelGivesTheScriptsFigures) {
    const char* chain = "delay=50.25,lowpass=16000:0.8,ppm=10,noise=-100,channel=right,delay=123.37,gain=-6";
    ResponseWindow w;
    w.DeviceEdit()->setText(QString::fromLatin1(chain));
    // The box's second entry is "left", which the script settings name as reference 0 at the
    // settings below.
    ASSERT_EQ(w.ReferenceBox()->itemText(1), "left");
    w.ReferenceBox()->setCurrentIndex(1);
    ASSERT_TRUE(RunToEnd(w)) << w.Verdict()->text().toStdString();
    resp::RunSettings s;  // the window's sweep: 20 Hz to 20 kHz, 2^18 samples, -12 dBFS
    s.f2 = 20000;
    s.chain = chain;
    s.reference = 0;
    resp::Measurement m;
    ASSERT_EQ(resp::RunSimulated(s, m), "");
    const resp::Measurement& shown = w.MeasurementAt(0);
    EXPECT_NEAR(shown.result.delaySamples, 123.37, 0.05);
    EXPECT_NEAR(shown.clockOffsetPpm, 10, 0.05);
    EXPECT_EQ(shown.reference, 0);
    // Exact equality, not a tolerance. Any difference between the window's sweep settings and
    // these RunSettings shows up as a mismatch here or in the table below.
    EXPECT_EQ(shown.result.delaySamples, m.result.delaySamples);
    EXPECT_EQ(shown.clockOffsetPpm, m.clockOffsetPpm);
    EXPECT_EQ(shown.referenceDelaySamples, m.referenceDelaySamples);
    ASSERT_EQ(shown.result.table.size(), m.result.table.size());
    for (size_t i = 0; i < m.result.table.size(); ++i) {
        EXPECT_EQ(shown.result.table[i].magnitudeDb, m.result.table[i].magnitudeDb) << i;
        EXPECT_EQ(shown.result.table[i].phaseDeg, m.result.table[i].phaseDeg) << i;
    }
}

TEST(ResponseWindow, CancelMidwayLeavesNothingAndTheNextRunWorks) {
    ResponseWindow w;
    w.show();
    w.DeviceEdit()->setText(QString::fromLatin1(kDevice));
    QTemporaryDir dir;
    // The run happens inside an empty temporary directory, so the listing further down can show
    // that the cancelled run left no file behind there. Only EXPECTs follow, so the old directory
    // is always restored at the end.
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    bool clicked = false;
    // The handle is kept so the second run can go ahead without this handler. The flag alone
    // already stops a second cancel.
    auto connection = QObject::connect(&w, &ResponseWindow::ProgressChanged, [&](int, const QString& stage) {
        if (stage == "sweep" && !clicked) {
            clicked = true;
            // Cancel is clicked from inside the progress handler, so the cancel lands while the
            // sweep stage is running.
            w.CancelButton()->click();
        }
    });
    EXPECT_FALSE(RunToEnd(w));
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(w.Running());
    EXPECT_EQ(w.Count(), 0);
    EXPECT_EQ(w.OverlayList()->count(), 0);
    EXPECT_EQ(w.ProgressBar()->value(), 0);
    EXPECT_EQ(w.Verdict()->text(), "Cancelled: nothing was kept.");
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    // After the cancel the same window must measure normally: one kept run.
    QObject::disconnect(connection);
    EXPECT_TRUE(RunToEnd(w));
    EXPECT_EQ(w.Count(), 1);
    QDir::setCurrent(cwd);
}

TEST(ResponseWindow, ClosingDuringARunStopsIt) {
    auto w = std::make_unique<ResponseWindow>();
    w->DeviceEdit()->setText(QString::fromLatin1(kDevice));
    bool destroyed = false;
    // The handler destroys the very window that is sending the signal. The test passes only if
    // that does not crash or hang.
    QObject::connect(w.get(), &ResponseWindow::ProgressChanged, [&](int, const QString& stage) {
        if (stage == "sweep" && !destroyed) {
            destroyed = true;
            w.reset();  // joins the worker, which must not wait for an answer any more
        }
    });
    w->StartButton()->click();
    // Polls for at most 200 times 50 ms, ten seconds, for the sweep stage to arrive.
    for (int i = 0; i < 200 && !destroyed; ++i) QTest::qWait(50);
    EXPECT_TRUE(destroyed);
    // The unique_ptr is empty once reset has run inside the handler.
    EXPECT_FALSE(w);
}

TEST(ResponseWindow, SpoiledRunsAreToldInWords) {
    struct Case {
        const char* device;
        // Index 2 is used for most cases. The "Choose a longer sweep" case uses index 0.
        int length;  // index of the length box
        const char* words;
    } cases[] = {
        {"gain=-200,noise=-40", 2, "Check the cable from the output to the input"},
        {"peak=1000:2:20", 2, "Lower the sweep's level"},
        {"delay=30000", 2, "delays more than the capture allows"},
        {"delay=1", 0, "Choose a longer sweep"},
        {"delay=10,ppm=100", 2, "use one sound card for both"},
        {"delay=10,drop=100000", 2, "close what loads the system"},
        // A dropout that took a timing marker with it: the whole reason, and
        // the load named rather than the clocks.
        {"delay=10,mute=343000:1500", 2,
         "a timing marker with it: the sound server or the device dropped sound (a busy machine can hold the server "
         "up); measure again on a quieter system. Something held up the sound streams"},
    };
    // One window serves every case, so each spoiled run must leave it ready for the next one.
    ResponseWindow w;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        w.DeviceEdit()->setText(QString::fromLatin1(c.device));
        w.LengthBox()->setCurrentIndex(c.length);
        EXPECT_FALSE(RunToEnd(w));
        EXPECT_TRUE(w.Verdict()->text().startsWith("Spoiled run, nothing was kept: ")) << w.Verdict()->text().toStdString();
        EXPECT_TRUE(w.Verdict()->text().contains(QLatin1String(c.words))) << w.Verdict()->text().toStdString();
        // A spoiled run adds no measurement.
        EXPECT_EQ(w.Count(), 0);
    }
}

// Without a server the window says so in words and gives the card back.
TEST(ResponseWindow, ThroughTheCardAMissingServerIsToldInWordsAndTheCardGivenBack) {
    // The current value and whether it was set at all are kept apart, so an unset variable is
    // unset again at the end rather than left empty.
    const QByteArray previous = qgetenv("PULSE_SERVER");
    const bool had = qEnvironmentVariableIsSet("PULSE_SERVER");
    // Points the sound client at a socket that does not exist, so opening the card fails.
    qputenv("PULSE_SERVER", "unix:/nonexistent/vantor-no-server");
    ResponseWindow w;
    int taken = 0, given = 0;
    ResponseCardAccess access;
    // Taking the card always succeeds and counts its calls. Giving it back only counts.
    access.take = [&](QString*) { return ++taken > 0; };
    access.giveBack = [&] { ++given; };
    w.SetCardAccess(access);
    w.SetThrough(ResponseWindow::Through::Card);
    QSignalSpy done(&w, &ResponseWindow::RunFinished);
    w.StartButton()->click();
    ASSERT_TRUE(done.wait(20000));
    EXPECT_FALSE(done.takeFirst().at(0).toBool());
    EXPECT_TRUE(w.Verdict()->text().startsWith("Could not measure: the sound devices could not be opened"))
        << w.Verdict()->text().toStdString();
    EXPECT_TRUE(w.Verdict()->text().contains("Check that the sound server runs"));
    EXPECT_EQ(w.Count(), 0);
    // The card is taken once and given back once, even though the run failed.
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(given, 1);
    EXPECT_TRUE(w.StartButton()->isEnabled());
    if (had)
        qputenv("PULSE_SERVER", previous);
    else
        qunsetenv("PULSE_SERVER");
}


// Two simulated measurements are made once for the whole suite and shared. Each test copies them
// into its own window through AddMeasurement, so no test changes them. They are allocated raw in
// SetUpTestSuite and deleted in TearDownTestSuite.
class ShownWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        a = new resp::Measurement(Simulated(kDevice));
        b = new resp::Measurement(Simulated("delay=20,lowshelf=200:0.7:-4,gain=-2,noise=-90"));
    }
    static void TearDownTestSuite() {
        delete a;
        delete b;
    }
    static resp::Measurement *a, *b;
};
resp::Measurement* ShownWindow::a = nullptr;
resp::Measurement* ShownWindow::b = nullptr;

TEST_F(ShownWindow, EveryPageCarriesUnitsAndNoLabelsMeetAtTheSmallestSize) {
    ResponseWindow w;
    w.AddMeasurement(*a);
    w.AddMeasurement(*b);
    // The smallest plot size is the hardest case for labels that must not overlap.
    const QSize smallest = ResponseWindow::MinimumPlotSize();
    for (auto page : {ResponseWindow::Page::Response, ResponseWindow::Page::Distortion, ResponseWindow::Page::Impulse,
                      ResponseWindow::Page::Noise}) {
        w.ShowPage(page);  // the cursor is left behind with the page
        // The impulse page reads its cursor in milliseconds, hence 3. The other pages take 1000
        // Hz. The readout check below accepts either form.
        w.SetCursor(page == ResponseWindow::Page::Impulse ? 3 : 1000);
        for (double dpr : {1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << "page " << int(page) << " at " << dpr);
            std::vector<resp::PlotLabel> labels;
            RecordingSurface rec;
            const std::vector<resp::Plot> plots = Plots(w, smallest, dpr, &labels, &rec);
            ASSERT_FALSE(plots.empty());
            // The picture is saved to the temporary folder for a person to look at; nothing reads
            // it back.
            w.Render(smallest, dpr).save(QDir::temp().filePath(QStringLiteral("vantor-response-smallest-%1-%2.png").arg(int(page)).arg(dpr)));
            // The boxes are those of texts actually drawn there.
            for (const resp::PlotLabel& l : labels) {
                bool drawn = false;
                // A label counts as drawn only if the recording holds a text at the same position
                // with the same words.
                for (const auto& t : rec.texts) drawn |= t.x == l.x && t.y == l.y && t.text == l.text;
                EXPECT_TRUE(drawn) << l.text.toStdString();
                EXPECT_GE(l.x, 0);
                EXPECT_LE(l.x + l.w, int(smallest.width() * dpr));
            }
            // Every pair of labels is checked, so each overlap is reported by name.
            for (size_t i = 0; i < labels.size(); ++i)
                for (size_t j = i + 1; j < labels.size(); ++j)
                    EXPECT_FALSE(labels[i].Meets(labels[j])) << labels[i].text.toStdString() << " meets " << labels[j].text.toStdString();
            // The cursor's readout is there, in one form or the other.
            bool readout = false;
            for (const resp::PlotLabel& l : labels) readout |= l.text.contains("Hz   ") || l.text.contains("ms   ");
            EXPECT_TRUE(readout);
            // Each plot names both units and carries at least three values on each axis.
            for (const resp::Plot& p : plots) {
                int xValues = 0, yValues = 0;
                // A plot without a y unit needs none, so its check starts as passed.
                bool xUnit = false, yUnit = p.yUnit.isEmpty();
                const resp::PlotArea area = resp::AreaOf(p);
                for (const resp::PlotLabel& l : labels) {
                    // Only labels within this plot's vertical band count, so other plots on the
                    // page do not lend it their units or values.
                    if (l.y < p.y || l.y >= p.y + p.height) continue;
                    xUnit |= l.text == p.xUnit && l.y >= area.bottom;
                    yUnit |= l.text == p.yUnit && l.x < area.left;
                    bool number = false;
                    // Removing 'k' lets axis labels such as "1k" and "10k" parse as numbers. A
                    // number below the area counts for x, and one that ends left of the area
                    // counts for y.
                    QString(l.text).remove(QLatin1Char('k')).toDouble(&number);
                    if (number && l.y >= area.bottom) ++xValues;
                    if (number && l.x + l.w <= area.left) ++yValues;
                }
                EXPECT_TRUE(xUnit) << p.title.toStdString();
                EXPECT_TRUE(yUnit) << p.title.toStdString();
                EXPECT_GE(xValues, 3) << p.title.toStdString();
                EXPECT_GE(yValues, 3) << p.title.toStdString() << " from " << p.yMin << " to " << p.yMax;
            }
        }
    }
}

TEST_F(ShownWindow, FrequencyAxisHasDecadeAnd125LinesAndLabels) {
    ResponseWindow w;
    w.AddMeasurement(*a);
    std::vector<resp::PlotLabel> labels;
    RecordingSurface rec;
    const std::vector<resp::Plot> plots = Plots(w, {1000, 700}, 1, &labels, &rec);
    const resp::Plot& mag = plots.front();
    QStringList texts;
    for (const auto& l : labels)
        if (l.y < mag.y + mag.height) texts << l.text;
    for (const char* want : {"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "Hz", "dB", "Magnitude"})
        EXPECT_TRUE(texts.contains(QLatin1String(want))) << want << " in " << texts.join(' ').toStdString();
    // A grid line at every 1..9 step of each decade inside the range: 20..90, 100..900, 1k..9k, 10k..
    const resp::PlotArea area = resp::AreaOf(mag);
    int vertical = 0;
    const resp::PlotTheme theme;
    // Counts vertical lines that span exactly the plot area in either grid colour. Lines from
    // other plots are excluded by the height test.
    for (const auto& line : rec.lines)
        if (line.x1 == line.x2 && line.y1 == area.top && line.y2 == area.bottom && line.y1 < mag.y + mag.height &&
            (line.pen.color == theme.grid || line.pen.color == theme.gridMajor))
            ++vertical;
    int expected = 0;
    // One line for each m times d inside the range. For a range of 20 Hz to 20 kHz this is 8 + 9 +
    // 9 + 2 = 28.
    for (double d = 10; d <= 10000; d *= 10)
        for (int m = 1; m <= 9; ++m) expected += m * d >= mag.xMin && m * d <= mag.xMax;
    EXPECT_EQ(vertical, expected);
}

TEST_F(ShownWindow, ScreenshotAtPixelRatioTwoIsDrawnInDevicePixels) {
    ResponseWindow w;
    w.AddMeasurement(*a);
    const QImage shot = w.Render({800, 600}, 2);
    // 800x600 at ratio 2 gives a 1600x1200 image.
    ASSERT_EQ(shot.size(), QSize(1600, 1200));
    EXPECT_EQ(shot.devicePixelRatio(), 2);
    shot.save(QDir::temp().filePath("vantor-response-dpr2.png"));
    // A vertical grid line is one device pixel wide: the columns beside it
    // are background all along (a picture drawn at 1 and scaled up would
    // show it two pixels wide, or blurred).
    const resp::Plot mag = Plots(w, {800, 600}, 2).front();
    // The 100 Hz line's column in device pixels, since the plots were laid out at ratio 2.
    const int x = int(std::lround(resp::XToPixel(mag, 100)));
    const resp::PlotArea area = resp::AreaOf(mag);
    // Pixels are compared exactly, so these must match the theme's grid and background colours.
    const QRgb grid = qRgb(180, 180, 180), background = qRgb(255, 255, 255);
    int gridRows = 0, sideRows = 0, rows = 0;
    // Every third row is sampled, with two rows skipped at each end of the area.
    for (int y = area.top + 2; y < area.bottom - 2; y += 3) {
        ++rows;
        gridRows += shot.pixel(x, y) == grid;
        sideRows += shot.pixel(x - 1, y) == background && shot.pixel(x + 1, y) == background;
    }
    // Over 80% of the sampled rows must show grid in the line's column and background on both
    // sides.
    EXPECT_GT(gridRows, rows * 8 / 10);
    EXPECT_GT(sideRows, rows * 8 / 10);
    // Text is drawn at twice the size.
    const QImage one = w.Render({800, 600}, 1);
    EXPECT_EQ(one.size(), QSize(800, 600));
    // The text at ratio 2 must be at least twice as tall as at 1, with 2 pixels left for rounding.
    EXPECT_GE(resp::PlotTextHeight(2), 2 * resp::PlotTextHeight(1) - 2) << "fonts scale with the ratio";
}

TEST_F(ShownWindow, CursorReadsEveryCurveAndADragZooms) {
    ResponseWindow w;
    w.resize(1100, 720);
    w.show();
    // The window must be exposed before its plot widget has a real size and pixel ratio.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.AddMeasurement(*a);
    w.AddMeasurement(*b);
    w.SetCursor(1000);
    RecordingSurface rec;
    Plots(w, {800, 600}, 1, nullptr, &rec);
    bool readout = false;
    // The measurement's magnitude at 1 kHz in dB, which the readout must show to two decimals.
    const double magA = 20 * std::log10(std::abs(a->result.Response(1000)));
    for (const auto& t : rec.texts)
        if (t.text.startsWith("1k Hz") && t.text.contains(QString::fromStdString(a->name) + ": " + QString::number(magA, 'f', 2) + " dB") &&
            t.text.contains(QString::fromStdString(b->name) + ": "))
            readout = true;
    EXPECT_TRUE(readout);

    // A drag across the magnitude plot from 100 Hz to 1 kHz zooms all the page to it.
    w.PlotView()->update();
    QApplication::processEvents();
    // Plots are laid out in device pixels, while mouse events use logical ones. This is why the
    // positions below are divided by the ratio.
    const double dpr = w.PlotView()->Ratio();
    std::vector<resp::Plot> drawn = Plots(w, w.PlotView()->size(), dpr);
    const resp::Plot& mag = drawn.front();
    // The press goes at 100 Hz, halfway down the magnitude plot.
    const QPoint from(int(resp::XToPixel(mag, 100) / dpr), int((mag.y + mag.height / 2) / dpr));
    const QPoint to(int(resp::XToPixel(mag, 1000) / dpr), from.y());
    QTest::mousePress(w.PlotView(), Qt::LeftButton, {}, from);
    // The move in between lets the view see a drag rather than a jump.
    QTest::mouseMove(w.PlotView(), (from + to) / 2);
    QTest::mouseMove(w.PlotView(), to);
    QTest::mouseRelease(w.PlotView(), Qt::LeftButton, {}, to);
    drawn = Plots(w, w.PlotView()->size(), dpr);
    // Both ends must land within 0.02 decades, about 5%, of 100 Hz and 1 kHz.
    EXPECT_NEAR(std::log10(drawn[0].xMin), 2, 0.02);
    EXPECT_NEAR(std::log10(drawn[0].xMax), 3, 0.02);
    EXPECT_EQ(drawn[1].xMin, drawn[0].xMin);  // phase shares the frequency axis
    // A double click undoes the zoom, bringing the range back to start at 20 Hz.
    QTest::mouseDClick(w.PlotView(), Qt::LeftButton, {}, to);
    drawn = Plots(w, w.PlotView()->size(), dpr);
    EXPECT_NEAR(drawn[0].xMin, 20, 0.01);
}

TEST_F(ShownWindow, OverlaysHideRemoveNormaliseAndDifference) {
    ResponseWindow w;
    w.AddMeasurement(*a);
    w.AddMeasurement(*b);
    // Redraws on each call, so every check sees the window's current state.
    auto mag = [&] { return Plots(w).front(); };
    ASSERT_EQ(mag().curves.size(), 2u);
    EXPECT_NE(mag().curves[0].colour, mag().curves[1].colour);
    EXPECT_TRUE(mag().legend);

    // Hidden through the list's check: one curve left; shown again: two.
    w.OverlayList()->item(0)->setCheckState(Qt::Unchecked);
    ASSERT_EQ(mag().curves.size(), 1u);
    EXPECT_EQ(mag().curves[0].name.toStdString(), b->name);
    w.SetShown(0, true);
    ASSERT_EQ(mag().curves.size(), 2u);

    // 0 dB at 1 kHz for both.
    w.SetNormalise(true, 1000);
    // Normalising at 1000 Hz puts every curve at 0 dB there, checked through At's interpolation.
    for (const resp::PlotCurve& c : mag().curves) EXPECT_NEAR(At(c, 1000), 0, 1e-9) << c.name.toStdString();
    w.SetNormalise(false, 1000);
    // Turning normalising off brings the first curve's level back above 5 dB at 1 kHz.
    EXPECT_GT(At(mag().curves[0], 1000), 5);

    // The difference of the two, as a third curve.
    w.SetDifference(true, 0, 1);
    const resp::Plot d = mag();
    ASSERT_EQ(d.curves.size(), 3u);
    for (double f : {100.0, 1000.0, 5000.0})
        EXPECT_NEAR(At(d.curves[2], f), At(d.curves[0], f) - At(d.curves[1], f), 0.05) << f;
    EXPECT_EQ(d.curves[2].name.toStdString(), a->name + " - " + b->name);
    w.SetDifference(false, 0, 1);

    // Removing index 0 leaves only the second measurement, in both the list and the plot.
    w.Remove(0);
    EXPECT_EQ(w.Count(), 1);
    EXPECT_EQ(w.OverlayList()->count(), 1);
    ASSERT_EQ(mag().curves.size(), 1u);
    EXPECT_EQ(mag().curves[0].name.toStdString(), b->name);
}

TEST_F(ShownWindow, SmoothingChangesTheCurvesShown) {
    ResponseWindow w;
    w.AddMeasurement(*a);
    w.SetSmoothing(resp::Smoothing::None());
    const resp::PlotCurve none = Plots(w).front().curves[0];
    w.SetSmoothing(resp::Smoothing::Octave(1));
    const resp::PlotCurve octave = Plots(w).front().curves[0];
    // The smoothing box follows SetSmoothing; its data for one octave is "1/1".
    EXPECT_EQ(w.SmoothingBox()->currentData().toString(), "1/1");
    // The +6 dB peak of Q 2 is flattened by a whole-octave window.
    EXPECT_GT(At(none, 1000) - At(octave, 1000), 1);
    // Smoothing changes only what is shown. The measurement's saved form stays the same as the
    // original's.
    EXPECT_EQ(resp::SaveMeasurement(w.MeasurementAt(0)), resp::SaveMeasurement(*a));
}

TEST_F(ShownWindow, DistortionInPercentWithTheHigherHarmonicsAndUnwrappedPhase) {
    ResponseWindow w;
    w.AddMeasurement(*a);
    w.SetSmoothing(resp::Smoothing::None());
    w.ShowPage(ResponseWindow::Page::Distortion);
    const resp::Plot db = Plots(w).front();
    // The dB view shows THD and H2 to H5. The percent view with the higher harmonics checked shows
    // THD and H2 to H9.
    ASSERT_EQ(db.curves.size(), 5u);  // THD, H2..H5
    EXPECT_EQ(db.yUnit, "dB");
    // The controls are found by object name, so renaming them breaks this test.
    auto* unit = w.findChild<QComboBox*>("distortionUnit");
    ASSERT_TRUE(unit);
    ASSERT_EQ(unit->itemText(1), "%");
    unit->setCurrentIndex(1);
    auto* more = w.findChild<QCheckBox*>("higherHarmonics");
    ASSERT_TRUE(more);
    more->setChecked(true);
    const resp::Plot percent = Plots(w).front();
    ASSERT_EQ(percent.curves.size(), 9u);  // THD, H2..H9
    EXPECT_EQ(percent.yUnit, "%");
    EXPECT_EQ(percent.curves[8].name, "H9");
    const double h2 = a->result.HarmonicDb(2, 1000);
    // Percent is 100 * 10^(dB/20); for example, -40 dB gives 1%.
    EXPECT_NEAR(At(percent.curves[1], 1000), 100 * std::pow(10.0, h2 / 20), 1e-3);
    EXPECT_NEAR(At(db.curves[1], 1000), h2, 1e-6);

    // Unwrapped phase runs on where the wrapped one jumps.
    w.ShowPage(ResponseWindow::Page::Response);
    auto* phase = w.findChild<QComboBox*>("phase");
    ASSERT_TRUE(phase);
    ASSERT_EQ(phase->itemText(1), "unwrapped");
    const resp::Plot wrapped = Plots(w)[1];
    phase->setCurrentIndex(1);
    const resp::Plot unwrapped = Plots(w)[1];
    EXPECT_EQ(wrapped.yMin, -180);
    // Wherever the wrapped phase is finite, the unwrapped one differs from it by a whole number of
    // turns. Non-finite points are skipped.
    for (size_t i = 0; i < unwrapped.curves[0].y.size(); ++i)
        if (std::isfinite(wrapped.curves[0].y[i]))
            EXPECT_NEAR(std::remainder(unwrapped.curves[0].y[i] - wrapped.curves[0].y[i], 360.0), 0, 1e-6);
}

TEST_F(ShownWindow, FilesSaveOpenRefuseAndExport) {
    QTemporaryDir dir;
    ResponseWindow w;
    w.AddMeasurement(*a);
    QString error;
    const QString saved = dir.filePath("a.vrm");
    // Saving and then opening the same file adds a second measurement, whose saved form must match
    // the first.
    ASSERT_TRUE(w.SaveFile(0, saved, &error)) << error.toStdString();
    ASSERT_TRUE(w.OpenFile(saved, &error)) << error.toStdString();
    ASSERT_EQ(w.Count(), 2);
    EXPECT_EQ(resp::SaveMeasurement(w.MeasurementAt(1)), resp::SaveMeasurement(*a));

    QFile bad(dir.filePath("bad.vrm"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    QFile good(saved);
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    QByteArray bytes = good.readAll();
    // Flipping the low bit of the middle byte must trip the checksum. The count stays at 2, so a
    // failed open adds nothing.
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 1);
    bad.write(bytes);
    bad.close();
    EXPECT_FALSE(w.OpenFile(bad.fileName(), &error));
    EXPECT_TRUE(error.contains("checksum does not match")) << error.toStdString();
    EXPECT_EQ(w.Count(), 2);

    struct Out {
        ResponseWindow::Export what;
        const char* name;
        const char* holds;
    } outs[] = {
        {ResponseWindow::Export::Frd, "a.frd", "* Frequency response measured by vantor"},
        {ResponseWindow::Export::Csv, "a.csv", "# smoothing: 1/24 octave"},
        {ResponseWindow::Export::Wav, "a.wav", "WAVEfmt "},
        {ResponseWindow::Export::Png, "a.png", "PNG"},
        {ResponseWindow::Export::Svg, "a.svg", "<svg"},
        {ResponseWindow::Export::Report, "a.pdf", "%PDF"},
    };
    for (const Out& o : outs) {
        const QString path = dir.filePath(o.name);
        ASSERT_TRUE(w.ExportFile(o.what, path, &error)) << o.name << ": " << error.toStdString();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Only the first 4000 bytes are read, so each mark must sit near the start of its file.
        EXPECT_TRUE(f.read(4000).contains(o.holds)) << o.name;
    }
    QImage png(dir.filePath("a.png"));
    // The PNG export is 1000x700, whatever the window's size.
    EXPECT_EQ(png.size(), QSize(1000, 700));
    QFile svg(dir.filePath("a.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const QByteArray text = svg.readAll();
    // The unit must be an SVG text element, not drawn as paths.
    EXPECT_TRUE(text.contains(">Hz<") || text.contains(">Hz </")) << "the unit as text";
    EXPECT_GT(text.count("<polyline") + text.count("<path"), 20);
    // A file that cannot be written leaves nothing and says why.
    EXPECT_FALSE(w.ExportFile(ResponseWindow::Export::Csv, dir.filePath("no/such/a.csv"), &error));
    EXPECT_TRUE(error.contains("no/such/a.csv")) << error.toStdString();
}

// The whole window after a run, on a screen of pixel ratio 2 (the ctest
// entry response_window_at_scale_2 sets QT_SCALE_FACTOR=2): the plots are
// drawn at the screen's ratio. The picture is kept in the temporary folder.
TEST(ResponseWindow, WholeWindowScreenshot) {
    ResponseWindow w;
    w.DeviceEdit()->setText(QString::fromLatin1(kDevice));
    w.resize(1100, 720);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(RunToEnd(w));
    for (auto page : {ResponseWindow::Page::Response, ResponseWindow::Page::Distortion, ResponseWindow::Page::Impulse,
                      ResponseWindow::Page::Noise}) {
        w.ShowPage(page);
        QApplication::processEvents();
        const QImage shot = w.grab().toImage();
        // The grab's width is the window's width times the ratio, rounded. For example, 1100 at
        // ratio 2 gives 2200.
        const double dpr = w.devicePixelRatioF();
        EXPECT_EQ(shot.devicePixelRatio(), dpr);
        EXPECT_EQ(shot.width(), int(std::lround(w.width() * dpr)));
        EXPECT_EQ(w.PlotView()->Ratio(), dpr) << "the plots are drawn in the screen's pixels";
        shot.save(QDir::temp().filePath(QStringLiteral("vantor-response-window-%1-page%2.png").arg(dpr).arg(int(page))));
    }
}

TEST(ResponseMenu, MeasureResponseOpensTheWindowOnce) {
    FormApp program;
    ASSERT_TRUE(program.Start());
    ScopeViewHost* host = program.host;
    CVantorApp& app = *program.app;
    QAction* command = app.MainFrame()->Command(cmd::MeasureResponse);
    ASSERT_NE(command, nullptr);
    EXPECT_TRUE(command->isEnabled());
    command->trigger();
    ResponseWindow* window = host->Response();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // Triggering the command again shows the same window rather than making a second one.
    command->trigger();
    EXPECT_EQ(host->Response(), window);
    app.ExitInstance();
}

// Each page's MediaBox in a PDF: width and height in points.
std::vector<std::pair<double, double>> MediaBoxes(const QByteArray& pdf) {
    std::vector<std::pair<double, double>> boxes;
    // Only boxes that start at 0 0 are matched. The PDF is decoded as Latin-1, so its binary parts
    // cannot spoil the match.
    const QRegularExpression box(QStringLiteral("/MediaBox \\[\\s*0\\s+0\\s+([\\d.]+)\\s+([\\d.]+)\\s*\\]"));
    for (auto it = box.globalMatch(QString::fromLatin1(pdf)); it.hasNext();) {
        const auto m = it.next();
        boxes.emplace_back(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    return boxes;
}

// Where pdftotext puts the first page's first word (points from the top
// left corner); nothing without pdftotext.
std::optional<QPointF> FirstWord(const QString& pdf) {
    // Runs pdftotext with word boxes for page 1 only, written to standard output.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-l"), QStringLiteral("1"), pdf,
                                          QStringLiteral("-")});
    // There is no position if the program does not finish within 30 s, exits with an error, or
    // prints no word.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return std::nullopt;
    const QRegularExpression word(QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\""));
    const auto m = word.match(QString::fromUtf8(p.readAllStandardOutput()));
    if (!m.hasMatch()) return std::nullopt;
    return QPointF(m.captured(1).toDouble(), m.captured(2).toDouble());
}

// The window's report is on the paper the printer settings keep (paper,
// orientation, margins); before any are kept, on the default printer's
// A4 or Letter, upright, 17 mm in.
TEST(ResponseMenu, TheReportIsOnTheKeptPrinterSettingsPaper) {
    FormApp program;
    ASSERT_TRUE(program.Start());
    ScopeViewHost* host = program.host;
    CVantorApp& app = *program.app;
    app.MainFrame()->Command(cmd::MeasureResponse)->trigger();
    ResponseWindow* w = host->Response();
    ASSERT_NE(w, nullptr);
    w->AddMeasurement(Simulated(kDevice));
    QTemporaryDir dir;
    // The position checks run only when pdftotext is installed. The paper checks run either way.
    const bool pdftotext = !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty();
    auto report = [&](const QString& name) {
        QString error;
        EXPECT_TRUE(w->ExportFile(ResponseWindow::Export::Report, dir.filePath(name), &error)) << error.toStdString();
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    };
    // No printer settings are kept yet, so the report must use the default paper.
    ASSERT_EQ(app.Printing().KeptPrinter(), nullptr);
    const auto plain = MediaBoxes(report(QStringLiteral("default.pdf")));
    ASSERT_EQ(plain.size(), 2u);
    // The default page is upright: taller than it is wide.
    EXPECT_GT(plain[0].second, plain[0].first);
    EXPECT_TRUE(plain[0].first == QPageSize(QPageSize::A4).sizePoints().width() ||
                plain[0].first == QPageSize(QPageSize::Letter).sizePoints().width())
        << plain[0].first;
    // 17 mm is 17/25.4*72, about 48.2 points from the left edge.
    if (pdftotext) EXPECT_NEAR(FirstWord(dir.filePath(QStringLiteral("default.pdf")))->x(), 17 / 25.4 * 72, 1.5);

    // Keeps A5 landscape with margins of 10 mm left and right and 12 mm top and bottom.
    app.Printing().Printer().setPageLayout(QPageLayout(QPageSize(QPageSize::A5), QPageLayout::Landscape,
                                                       QMarginsF(10, 12, 10, 12), QPageLayout::Millimeter));
    const QByteArray a5 = report(QStringLiteral("a5.pdf"));
    const auto boxes = MediaBoxes(a5);
    ASSERT_GE(boxes.size(), 2u);
    const QSize a5Points = QPageSize(QPageSize::A5).sizePoints();  // 420 x 595
    for (const auto& [width, height] : boxes) {
        // Landscape swaps the sides: each page is as wide as upright A5 is tall.
        EXPECT_EQ(width, a5Points.height());
        EXPECT_EQ(height, a5Points.width());
    }
    if (pdftotext) {
        const std::optional<QPointF> at = FirstWord(dir.filePath(QStringLiteral("a5.pdf")));
        ASSERT_TRUE(at);
        // 10 mm is about 28.3 points in from the left. The top, 12 mm or about 34 points, is
        // allowed a looser 6 points.
        EXPECT_NEAR(at->x(), 10 / 25.4 * 72, 1.5);
        EXPECT_NEAR(at->y(), 12 / 25.4 * 72, 6);
    }
    app.ExitInstance();
}

}  // namespace
