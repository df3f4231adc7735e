// The spectrogram, bands and meters window, fed through the analyzer's model
// and ticked by hand.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPaintEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSettings>
#include <QSpinBox>
#include <QFile>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QLabel>
#include <QMenuBar>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <memory>

#include "analyzer/AnalyzerModel.h"
#include "analyzer/ViewSettings.h"
#include "app/AnalyzerViews.h"
#include "app/AnalyzerWindow.h"
#include "support/AllocCounter.h"
#include "support/SynthSignals.h"

using namespace analyzer;

namespace {

constexpr double kRate = 44100;

void Feed(AnalyzerModel& m, double hz, double amplitude, uint64_t& first, double seconds) {
    const uint64_t end = first + uint64_t(seconds * kRate);
    const PcmFormat format = PcmFormat::Make(uint32_t(kRate), 2, 16);
    for (; first < end; first += 2205) {
        const auto block = synth::Pcm([&](int, uint64_t i) { return synth::Sine(amplitude, hz, kRate, i); }, first,
                                      2205, 2, 16);
        m.OnBlock(block.data(), uint32_t(block.size()), format);
    }
}

// The views (shown off screen) of a model whose 16384-point Hann spectrum,
// half overlapped, has seen 3.1 s of a 1 kHz tone at -20 dBFS, ticked after
// the first 0.1 s and at the end.
struct ToneViews {
    AnalyzerModel model;
    std::unique_ptr<AnalyzerViewsWindow> views;
    ToneViews() {
        model.SetSpectrum({.size = 16384, .window = frequency::WindowKind::Hann, .overlap = 0.5});
        views = std::make_unique<AnalyzerViewsWindow>(model);
        views->setAttribute(Qt::WA_DontShowOnScreen);
        views->show();
        uint64_t first = 0;
        const double a = std::pow(10.0, -20.0 / 20);
        Feed(model, 1000, a, first, 0.1);
        views->Tick();
        Feed(model, 1000, a, first, 3.0);
        views->Tick();
    }
};

double Luma(QRgb c) { return 0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c); }

}  // namespace

TEST(AnalyzerViews, SpectrogramDrawsOnlyNewColumnsAndATonesLine) {
    AnalyzerModel model;
    model.SetSpectrum({.size = 2048, .window = frequency::WindowKind::Hann, .overlap = 0.5});
    AnalyzerViewsWindow views(model);
    views.resize(900, 560);
    views.setAttribute(Qt::WA_DontShowOnScreen);
    views.show();
    uint64_t first = 0;
    Feed(model, 5000, 0.5, first, 0.2);
    views.Tick();
    SpectrogramPane* s = views.Spectrogram();
    const int before = s->ColumnsDrawn();
    Feed(model, 5000, 0.5, first, 1.0);
    views.Tick();
    // 1 s of hops of 1024 frames: about 43 new columns, each drawn once; the
    // 30 s of history (1292 columns) fit the plot at two to a pixel column.
    EXPECT_EQ(s->ColumnsPerPixel(), (s->Ring().Capacity() + s->Image().width() - 1) / s->Image().width());
    EXPECT_EQ(s->ColumnsPerPixel(), 2);
    EXPECT_NEAR(s->ColumnsDrawn() - before, 43, 2);
    const QImage& img = s->Image();
    ASSERT_FALSE(img.isNull());
    const int want = int(std::lround(s->Rows().HzToRow(5000)));
    for (int x = img.width() - 20; x < img.width(); ++x) {
        int best = 0;
        for (int y = 1; y < img.height(); ++y)
            if (Luma(img.pixel(x, y)) > Luma(img.pixel(x, best))) best = y;
        EXPECT_NEAR(best, want, 1) << x;
    }
    EXPECT_TRUE(s->ReadoutAt(img.width() - 1, want).contains(QStringLiteral("kHz")));
    EXPECT_TRUE(s->ReadoutAt(0, want).isEmpty());  // no column there yet

    // A tick with new frames allocates nothing.
    Feed(model, 5000, 0.5, first, 0.1);
    alloccount::Begin();
    views.Spectrogram()->Flush();
    const int64_t allocations = alloccount::End();
    if (alloccount::Counting()) {
        EXPECT_EQ(allocations, 0);
    }
}

// A tick repaints the shown view alone, and in it only what changed: the
// spectrogram's plot (its picture scrolled by the new columns, the columns
// before them left as they were), the bands' plot when a bar moved, the
// meters' rows. A view not shown draws nothing, yet the spectrogram keeps
// its history behind another tab.
namespace {

struct PaintLog : QObject {
    std::vector<std::pair<QObject*, QRect>> paints;  // each rectangle of each paint event's region
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            for (const QRect& r : static_cast<QPaintEvent*>(e)->region()) paints.emplace_back(o, r);
        return false;
    }
};

// Layouts, resizes and the repaints they ask for, done.
void Settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

}  // namespace

TEST(AnalyzerViews, ATickRepaintsOnlyTheShownViewWhereItChanged) {
    AnalyzerModel model;
    model.SetSpectrum({.size = 2048, .window = frequency::WindowKind::Hann, .overlap = 0.5});
    AnalyzerViewsWindow views(model);
    views.resize(900, 560);
    views.show();  // painted on the offscreen platform as on a screen
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&views));
    uint64_t first = 0;
    Feed(model, 5000, 0.5, first, 1.0);
    views.Tick();
    Settle();
    PaintLog log;
    views.installEventFilter(&log);
    for (QWidget* w : views.findChildren<QWidget*>()) w->installEventFilter(&log);
    auto paintedOnlyWithin = [&](QObject* pane, std::vector<QRect> rects) {
        for (const auto& [w, rect] : log.paints) {
            const bool inside = std::any_of(rects.begin(), rects.end(), [&](const QRect& r) { return r.contains(rect); });
            EXPECT_TRUE(w == pane && inside) << w->metaObject()->className() << " painted at " << rect.x() << ","
                                             << rect.y() << " " << rect.width() << "x" << rect.height();
        }
    };

    SpectrogramPane* s = views.Spectrogram();
    const QImage before = s->Image().copy();
    const int drawn = s->ColumnsDrawn();
    Feed(model, 5000, 0.5, first, 0.2);
    views.Tick();
    Settle();
    const int fresh = (s->ColumnsDrawn() - drawn) / s->ColumnsPerPixel();
    ASSERT_GT(fresh, 0);
    EXPECT_FALSE(log.paints.empty());
    paintedOnlyWithin(s, {s->PlotRect()});
    const QImage& after = s->Image();
    int moved = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x + fresh < after.width(); ++x) moved += after.pixel(x, y) != before.pixel(x + fresh, y);
    EXPECT_EQ(moved, 0) << "old columns drawn again";
    log.paints.clear();
    views.Tick();  // no new hop
    Settle();
    EXPECT_TRUE(log.paints.empty());

    // The bands: a change of level moves their bars; bars that stay, nothing.
    views.Tabs()->setCurrentWidget(views.Bands());
    Settle();
    log.paints.clear();
    const uint64_t columns = s->Ring().Total();
    const int columnsDrawn = s->ColumnsDrawn();
    Feed(model, 5000, 0.05, first, 0.5);
    views.Tick();
    Settle();
    EXPECT_FALSE(log.paints.empty());
    paintedOnlyWithin(views.Bands(), {views.Bands()->PlotRect()});
    EXPECT_GT(s->Ring().Total(), columns) << "the spectrogram keeps its history behind another tab";
    EXPECT_EQ(s->ColumnsDrawn(), columnsDrawn) << "and does not draw it there";
    for (int i = 0; i < 3; ++i) {  // silence, until every bar is below the plot
        Feed(model, 5000, 0.0, first, 1.0);
        views.Tick();
    }
    Settle();
    log.paints.clear();
    Feed(model, 5000, 0.0, first, 0.5);
    alloccount::Begin();
    views.Tick();  // transforms the new hops, moves no bar
    const int64_t allocations = alloccount::End();
    if (alloccount::Counting()) {
        EXPECT_EQ(allocations, 0);
    }
    Settle();
    EXPECT_TRUE(log.paints.empty()) << "bars that do not move are not drawn again";

    // The meters: their rows and the loudness line, nothing of the bands.
    views.Tabs()->setCurrentWidget(views.Meters());
    Settle();
    log.paints.clear();
    Feed(model, 5000, 0.5, first, 0.5);
    views.Tick();
    Settle();
    EXPECT_FALSE(log.paints.empty());
    MetersPane* m = views.Meters();
    paintedOnlyWithin(m, {m->ChannelRect(0), m->ChannelRect(1), m->LoudnessRect()});
    // Back on the spectrogram, the columns that came meanwhile are drawn.
    const int hidden = s->ColumnsDrawn();
    views.Tabs()->setCurrentWidget(s);
    EXPECT_GT(s->ColumnsDrawn(), hidden);
}

TEST(AnalyzerViews, BandsAndMetersReadTheTone) {
    ToneViews tone;
    AnalyzerModel& model = tone.model;
    AnalyzerViewsWindow& views = *tone.views;
    const auto& bands = views.Bands()->Analyzer();
    ASSERT_FALSE(bands.Bands().empty());
    size_t at = 0;
    for (size_t i = 0; i < bands.Bands().size(); ++i)
        if (bands.Levels()[i] > bands.Levels()[at]) at = i;
    EXPECT_NEAR(bands.Bands()[at].midHz, 1000.0, 1.0);
    EXPECT_NEAR(frequency::PowerDb(bands.Levels()[at]), -20.0, 0.1);
    const double integrated = model.Levels().Loudness().Integrated();
    EXPECT_NEAR(integrated, -20.0, 0.1);
    // The meters follow the stream while their tab is shown, and are brought
    // up to date when it is chosen.
    views.Tabs()->setCurrentWidget(views.Meters());
    EXPECT_TRUE(views.Meters()->LoudnessText().contains(
        QStringLiteral("Integrated %1 LUFS").arg(integrated, 0, 'f', 1)))
        << views.Meters()->LoudnessText().toStdString();
}

TEST(AnalyzerViews, EachViewExportsPngSvgAndCsv) {
    ToneViews tone;
    AnalyzerViewsWindow& views = *tone.views;
    QTemporaryDir dir;
    QString error;
    for (int tab = 0; tab < 3; ++tab) {
        views.Tabs()->setCurrentIndex(tab);
        const QString png = dir.filePath(QStringLiteral("v%1.png").arg(tab));
        const QString csv = dir.filePath(QStringLiteral("v%1.csv").arg(tab));
        ASSERT_TRUE(views.ExportPng(png, &error)) << error.toStdString();
        ASSERT_TRUE(views.ExportCsv(csv, &error)) << error.toStdString();
        EXPECT_FALSE(QImage(png).isNull());
        const QString svg = dir.filePath(QStringLiteral("v%1.svg").arg(tab));
        ASSERT_TRUE(views.ExportSvg(svg, &error)) << error.toStdString();
        QSvgRenderer drawing(svg);
        EXPECT_TRUE(drawing.isValid()) << tab;
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
        ASSERT_GT(lines.size(), 1) << tab;
        if (tab == 1) {  // bands: the 1 kHz band reads -20 dB
            EXPECT_EQ(lines[0], "mid_hz,low_hz,high_hz,level_db,peak_db");
            bool found = false;
            for (const QByteArray& line : lines) {
                const QList<QByteArray> f = line.split(',');
                if (f[0] == "1000") {
                    found = true;
                    EXPECT_NEAR(f[3].toDouble(), -20.0, 0.1);
                }
            }
            EXPECT_TRUE(found);
        } else if (tab == 2) {  // meters: each channel's peak, the programme's loudness
            EXPECT_TRUE(lines[0].startsWith("channel,rms_dbfs,sample_peak_dbfs,true_peak_dbtp"));
            EXPECT_NEAR(lines[1].split(',')[2].toDouble(), -20.0, 0.01);
            EXPECT_NEAR(lines[3].split(',')[8].toDouble(), -20.0, 0.1);
        } else {  // spectrogram: a row per column held, a level per image row
            EXPECT_TRUE(lines[0].startsWith("time_s,"));
            EXPECT_EQ(lines[1].split(',').size(), lines[0].split(',').size());
        }
    }
    // An output that cannot be written: a reason, nothing there.
    EXPECT_FALSE(views.ExportCsv(dir.filePath(QStringLiteral("none/x.csv")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("none/x.csv"))) << error.toStdString();
}

TEST(AnalyzerViews, TheAnalyzerWindowOpensThemFromItsViewMenu) {
    AnalyzerModel model;
    AnalyzerWindow window(model);
    QAction* open = nullptr;
    for (QAction* menu : window.menuBar()->actions())
        if (menu->menu())
            for (QAction* a : menu->menu()->actions())
                if (a->text().startsWith(QStringLiteral("Spectrogram"))) open = a;
    ASSERT_NE(open, nullptr);
    open->trigger();
    auto* views = window.findChild<AnalyzerViewsWindow*>();
    ASSERT_NE(views, nullptr);
    EXPECT_TRUE(views->isVisible());
    open->trigger();
    EXPECT_EQ(window.findChildren<AnalyzerViewsWindow*>().size(), 1);
    views->close();
}

// Each view's settings are rows of the analyzer's settings table: set through
// the views' own controls, they are the analyzer window's settings, remembered
// when it is closed and shown (and used) again when it is opened; a stored
// value out of range, not a number or not among a list's entries keeps the
// default.
namespace {

struct ViewSettingsTest : ::testing::Test {
    QTemporaryDir dir;
    AnalyzerModel model;

    std::unique_ptr<AnalyzerWindow> Open() {
        auto w = std::make_unique<AnalyzerWindow>(
            model, std::make_unique<QSettings>(dir.filePath(QStringLiteral("a.ini")), QSettings::IniFormat));
        w->setAttribute(Qt::WA_DontShowOnScreen);
        w->show();
        for (QAction* menu : w->menuBar()->actions())
            if (menu->menu())
                for (QAction* a : menu->menu()->actions())
                    if (a->text().startsWith(QStringLiteral("Spectrogram"))) a->trigger();
        return w;
    }
    static AnalyzerViewsWindow& Views(AnalyzerWindow& w) { return *w.findChild<AnalyzerViewsWindow*>(); }
    // What each view row's control shows.
    static std::vector<double> Shown(AnalyzerViewsWindow& views) {
        std::vector<double> shown;
        for (const SettingRow& row : SettingRows()) {
            if (!InViewsWindow(row)) continue;
            QWidget* c = views.findChild<QWidget*>(QLatin1String(row.key));
            if (auto* combo = qobject_cast<QComboBox*>(c)) shown.push_back(combo->currentIndex());
            else if (auto* box = qobject_cast<QDoubleSpinBox*>(c)) shown.push_back(box->value());
            else if (auto* box = qobject_cast<QSpinBox*>(c)) shown.push_back(box->value());
            else ADD_FAILURE() << row.key << ": no control in the views window";
        }
        return shown;
    }
};

}  // namespace

TEST_F(ViewSettingsTest, EveryViewSettingIsRememberedFromItsControl) {
    std::vector<double> set;
    {
        auto w = Open();
        AnalyzerViewsWindow& views = Views(*w);
        const std::vector<double> defaults = Shown(views);
        int rows = 0;
        for (const SettingRow& row : SettingRows()) {
            if (!InViewsWindow(row)) continue;
            SCOPED_TRACE(row.key);
            ++rows;
            // Another list entry, or the other end of a number's range, as the user would set it.
            QWidget* c = views.findChild<QWidget*>(QLatin1String(row.key));
            ASSERT_NE(c, nullptr);
            if (auto* combo = qobject_cast<QComboBox*>(c)) combo->setCurrentIndex(combo->count() - 1 - combo->currentIndex());
            else if (auto* box = qobject_cast<QDoubleSpinBox*>(c)) box->setValue(box->value() == box->maximum() ? box->minimum() : box->maximum());
            else if (auto* box = qobject_cast<QSpinBox*>(c)) box->setValue(box->value() == box->maximum() ? box->minimum() : box->maximum());
        }
        EXPECT_EQ(rows, 8);
        set = Shown(views);
        for (size_t i = 0; i < set.size(); ++i) EXPECT_NE(set[i], defaults[i]) << i;
        EXPECT_TRUE(w->Settings() == views.Settings()) << "the views' settings are the window's";
    }
    auto w = Open();
    AnalyzerViewsWindow& views = Views(*w);
    EXPECT_EQ(Shown(views), set);
    const WindowSettings& s = w->Settings();
    // The views use them.
    EXPECT_EQ(views.Spectrogram()->View().topDb, s.spectrogramTopDb);
    EXPECT_EQ(views.Spectrogram()->View().rangeDb, s.spectrogramRangeDb);
    EXPECT_EQ(views.Spectrogram()->View().logarithmic, s.spectrogramLogFrequency);
    EXPECT_EQ(model.Levels().MeterSettings().rmsTimeConstantS, frequency::kSlowS);
    // The bands and the history's ring are made once the stream's rate is known.
    uint64_t first = 0;
    Feed(model, 1000, 0.5, first, 0.2);
    views.Tick();
    EXPECT_TRUE(views.Bands()->Analyzer().Settings() == BandSettingsOf(s));
    const auto& sp = model.Spectrum();
    const double hop = std::lround(sp.size * (1 - sp.overlap));
    EXPECT_NEAR(views.Spectrogram()->Ring().Capacity(), s.spectrogramHistoryS * kRate / hop, 1.0);
}

TEST_F(ViewSettingsTest, StoredValuesOutOfRangeKeepTheDefaults) {
    {
        QSettings store(dir.filePath(QStringLiteral("a.ini")), QSettings::IniFormat);
        const std::pair<const char*, QVariant> bad[] = {
            {"spectrogramTop", 500},          {"spectrogramRange", QStringLiteral("deep")},
            {"spectrogramAxis", QStringLiteral("sideways")}, {"spectrogramHistory", 100000},
            {"bandFraction", 5},              {"bandWeighting", -1},
            {"bandTimeWeighting", 2},         {"meterBallistics", QStringLiteral("nan")},
        };
        for (const auto& [key, value] : bad) store.setValue(QStringLiteral("Analyzer/%1").arg(QLatin1String(key)), value);
        store.setValue(QStringLiteral("Analyzer/fftSize"), 4096);
    }
    auto w = Open();
    const WindowSettings d;
    const WindowSettings& s = w->Settings();
    EXPECT_EQ(s.fftSize, 4096) << "the other settings are still read";
    for (const SettingRow& row : SettingRows())
        if (InViewsWindow(row)) EXPECT_EQ(row.field.get(s), row.field.get(d)) << row.key;
    EXPECT_EQ(Shown(Views(*w)), Shown(Views(*Open())));
}
