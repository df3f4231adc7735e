#include <gtest/gtest.h>

#include "frequency/FrequencyPane.h"
#include "frequency/Spectrum.h"
#include "timedomain/TimePane.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <functional>
#include <unistd.h>
#include <vector>

#include "ShellFixture.h"
#include "app/MainFrame.h"
#include "app/Printing.h"
#include "support/TestScope.h"

namespace {

using Line = RecordingSurface::Line;

const Font kDeviceFont{QStringLiteral("System"), 16, 0, 700};
const Font kArial{QStringLiteral("Arial"), 14, 0, 400};
const Pen kDefaultPen{};
const Pen kTimeTrace{PenStyle::Solid, 1, {255, 0, 0}};
const Pen kFreqTrace{PenStyle::Solid, 1, {0, 0, 255}};

bool HasLine(const std::vector<Line>& lines, int x1, int y1, int x2, int y2) {
    for (const Line& l : lines)
        if (l.x1 == x1 && l.y1 == y1 && l.x2 == x2 && l.y2 == y2) return true;
    return false;
}

// A scope with a signal in both arrays: a 100-unit sine on a mean of 30 on
// the left, a constant -40 on the right.
void FillSignal(ScopeState& s) {
    for (int n = 0; n < ScopeState::kSampleCount; ++n) {
        s.m_model.m_left[n] = 30.0 + 100.0 * std::sin(2 * M_PI * 40 * n / 512.0);
        s.m_model.m_right[n] = -40.0;
    }
}

// ---- The page on the recording surface -----------------------------------------

class PrintedPage : public ::testing::Test {
protected:
    void SetUp() override { FillSignal(s); }
    TestScope s;
    RecordingSurface dc{kDeviceFont};
};

TEST_F(PrintedPage, UsesThePrinterMappingAndPutsThePanesAtTheirOrigins) {
    PrintScopePage(s.m_model, dc);
    EXPECT_EQ(dc.CurrentMapping(), Mapping::Printer());
    EXPECT_EQ(Mapping::Printer(), (Mapping{0, 0, 100, 50, 300, 300, 500, 250}));

    // Pane borders, drawn with the surface's own pen.
    const auto border = dc.LinesWithPen(kDefaultPen);
    ASSERT_EQ(border.size(), 8u);
    struct Edge {
        int x1, y1, x2, y2;
    };
    const Edge edges[] = {
        {0, 0, 360, 0},     {0, 100, 360, 100}, {0, 0, 0, 100},     {360, 0, 360, 100},    // time pane
        {0, 200, 360, 200}, {0, 300, 360, 300}, {0, 200, 0, 300},   {360, 200, 360, 300},  // frequency pane
    };
    for (const Edge& e : edges)
        EXPECT_TRUE(HasLine(border, e.x1, e.y1, e.x2, e.y2)) << e.x1 << "," << e.y1 << " " << e.x2 << "," << e.y2;

    // The labels of both panes, relative to their origins.
    struct Label {
        const char* text;
        int x, y;
    };
    const Label labels[] = {{"0.0 ms", 2, 102}, {"Mono", 280, 5}, {"Input", 310, 5},
                            {"Mono", 280, 205}, {"Input", 310, 205}};
    for (const Label& l : labels) {
        bool found = false;
        for (const auto& t : dc.texts) found |= t.text == QLatin1String(l.text) && t.x == l.x && t.y == l.y;
        EXPECT_TRUE(found) << l.text << " at " << l.x << "," << l.y;
    }
    // Nothing is filled: the page keeps its paper.
    EXPECT_TRUE(dc.fills.empty());
}

TEST_F(PrintedPage, DrawsTheAxisValuesEvenWhenTheFormFieldsShowThem) {
    // Every axis control used: on screen the renderers leave the axis values
    // to the form's fields.
    s.m_model.m_time.m_timeXRangeTouched = s.m_model.m_time.m_timeYRangeTouched = s.m_model.m_time.m_timeYShiftTouched =
        1;
    s.m_model.m_freq.m_freqXRangeTouched = s.m_model.m_freq.m_freqXShiftTouched = s.m_model.m_freq.m_freqYRangeTouched =
        s.m_model.m_freq.m_freqYShiftTouched = 1;
    RecordingSurface screen;
    timedomain::DrawTimePane(screen, 0, 0, s.m_model.TimeView(), s.m_model.m_left);
    frequency::DrawFrequencyPane(screen, 0, 0, s.m_model.FreqView(), s.m_model.m_spectrum);

    PrintScopePage(s.m_model, dc);
    struct Place {
        int x, y;    // in the pane
        int paneY;   // the pane's origin on the page
    };
    // Time pane: right, top and bottom values; frequency pane: right, left,
    // top and bottom values.
    const Place places[] = {{335, 104, 0},   {-40, -5, 0},    {-40, 93, 0},   {330, 105, 200},
                            {0, 105, 200},   {-40, -5, 200},  {-40, 93, 200}};
    for (const Place& p : places) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y << " in the pane at y " << p.paneY);
        int onPage = 0, onScreen = 0;
        for (const auto& t : dc.texts) onPage += t.x == p.x && t.y == p.paneY + p.y;
        for (const auto& t : screen.texts) onScreen += t.x == p.x && t.y == p.y;
        EXPECT_EQ(onPage, 1);
        EXPECT_EQ(onScreen, 0);
    }
    EXPECT_NE(dc.FindText(QStringLiteral("   50")), nullptr);
    EXPECT_NE(dc.FindText(QStringLiteral("  -50")), nullptr);
}

TEST_F(PrintedPage, CaptionComesLastAtItsPlaceInThePrintingFont) {
    PrintScopePage(s.m_model, dc);
    ASSERT_FALSE(dc.texts.empty());
    const auto& caption = dc.texts.back();
    EXPECT_EQ(caption.text, PageCaption());
    EXPECT_TRUE(caption.text.startsWith(QStringLiteral("Ondulix ")));
    EXPECT_GT(caption.text.size(), 12);  // followed by a by-line
    EXPECT_EQ(caption.x, 50);
    EXPECT_EQ(caption.y, 350);
    // The device's font, copied with height 12 and width 7.
    EXPECT_EQ(caption.font, (Font{QStringLiteral("System"), 12, 7, 700}));
    // The panes' own texts are in the renderers' font.
    for (size_t i = 0; i + 1 < dc.texts.size(); ++i) EXPECT_EQ(dc.texts[i].font, kArial) << i;
    // And the surface has its own font back.
    EXPECT_EQ(dc.CurrentFont(), kDeviceFont);
}

// Printing is a parameter of the page's drawing: the screen's panes drawn
// after a page still leave the used controls' axis values to the form.
TEST_F(PrintedPage, TheScreenDrawnAfterAPageKeepsItsOwnAxisValues) {
    s.m_model.m_time.m_timeXRangeTouched = s.m_model.m_time.m_timeYRangeTouched = s.m_model.m_time.m_timeYShiftTouched =
        1;
    s.m_model.m_freq.m_freqXRangeTouched = s.m_model.m_freq.m_freqXShiftTouched = s.m_model.m_freq.m_freqYRangeTouched =
        s.m_model.m_freq.m_freqYShiftTouched = 1;
    PrintScopePage(s.m_model, dc);
    EXPECT_NE(dc.FindText(QStringLiteral("   50")), nullptr);
    s.OnRefreshView();
    for (int pane : {ctl::TimePane, ctl::FreqPane}) {
        SCOPED_TRACE(pane);
        ASSERT_NE(s.Drawing(pane), nullptr);
        for (const auto& t : s.Drawing(pane)->texts) EXPECT_NE(t.x, -40) << t.text.toStdString();
    }
}

TEST_F(PrintedPage, ShowsTheArraysAsTheyStandWithoutTriggerOrCoupling) {
    // AC coupling and the trigger are on, with a trigger point found earlier.
    s.m_model.m_acCoupling = 1;
    s.m_model.m_time.m_triggerEnabled = 1;
    s.m_model.m_triggerLevel = 50;
    s.m_model.m_time.m_triggerIndex = 17;
    s.m_model.m_time.m_triggerFound = 1;
    s.m_model.m_dcMean = 12.5;
    double left[ScopeState::kSampleCount], right[ScopeState::kSampleCount];
    std::memcpy(left, s.m_model.m_left, sizeof left);
    std::memcpy(right, s.m_model.m_right, sizeof right);

    PrintScopePage(s.m_model, dc);

    EXPECT_EQ(std::memcmp(left, s.m_model.m_left, sizeof left), 0);
    EXPECT_EQ(std::memcmp(right, s.m_model.m_right, sizeof right), 0);
    EXPECT_EQ(s.m_model.m_time.m_triggerIndex, 17);
    EXPECT_EQ(s.m_model.m_time.m_triggerFound, 1);
    EXPECT_EQ(s.m_model.m_dcMean, 12.5);
    EXPECT_EQ(s.m_model.ShownSamples(), s.m_model.m_left);  // no coupled copy was made
    // Nothing of the form was touched: no pane opened, no timer armed.
    EXPECT_TRUE(s.paneOpens.empty());
    EXPECT_TRUE(s.timerArms.empty());
    // The trace starts at the stored trigger point: sample 17 of the left
    // array is the first point.
    const auto trace = dc.LinesWithPen(kTimeTrace);
    ASSERT_FALSE(trace.empty());
    const int first = 50 + static_cast<int>(0 - std::trunc(100 * s.m_model.m_left[17] * 0.5 / 50));
    EXPECT_EQ(trace.front().y1, std::clamp(first, 0, 100));
}

TEST_F(PrintedPage, DrawsAndAnalysesTheShownChannel) {
    struct Case {
        int channel;
        const double* shown;
    };
    const Case cases[] = {{0, s.m_model.m_left}, {1, s.m_model.m_right}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        s.m_model.m_signal.m_channel = c.channel;
        std::fill(std::begin(s.m_model.m_spectrum), std::end(s.m_model.m_spectrum), -1.0);  // stale
        double expected[ScopeState::kSpectrumSize];
        frequency::ComputeSpectrum(std::span(c.shown, ScopeState::kSpectrumSize).first<ScopeState::kSpectrumSize>(), expected);

        RecordingSurface page(kDeviceFont);
        PrintScopePage(s.m_model, page);

        // The page's spectrum trace is the shown array's spectrum drawn where
        // the page puts the frequency pane (x 0, y 200); the form's own
        // spectrum is left as it was.
        RecordingSurface drawn(kDeviceFont);
        frequency::DrawFrequencyPane(drawn, 0, 200, s.m_model.FreqView(true), expected);
        const auto want = drawn.LinesWithPen(kFreqTrace), got = page.LinesWithPen(kFreqTrace);
        ASSERT_EQ(got.size(), want.size());
        ASSERT_FALSE(got.empty());
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].x1, want[k].x1) << k;
            EXPECT_EQ(got[k].y1, want[k].y1) << k;
            EXPECT_EQ(got[k].x2, want[k].x2) << k;
            EXPECT_EQ(got[k].y2, want[k].y2) << k;
        }
        EXPECT_EQ(s.m_model.m_spectrum[0], -1.0);
        // The first time-trace point: the sine's 30 on the left (range 50:
        // 30 units up), the constant -40 on the right.
        const auto trace = page.LinesWithPen(kTimeTrace);
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(trace.front().y1, c.channel == 0 ? 50 - 30 : 50 + 40);
    }
}

// ---- The PDF page --------------------------------------------------------------

struct PdfWord {
    QString text;
    double x, y;  // top-left corner in 600-dpi device units
};

// Words of a PDF's first page through pdftotext -bbox, with the page size in
// points. Empty when pdftotext is missing or fails.
std::vector<PdfWord> PdfWords(const QString& pdf, double* width = nullptr, double* height = nullptr) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    const QRegularExpression page(QStringLiteral("<page width=\"([\\d.]+)\" height=\"([\\d.]+)\""));
    const auto pm = page.match(html);
    if (pm.hasMatch()) {
        if (width) *width = pm.captured(1).toDouble();
        if (height) *height = pm.captured(2).toDouble();
    }
    const QRegularExpression word(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"[\\d.]+\" yMax=\"[\\d.]+\">([^<]*)</word>"));
    std::vector<PdfWord> words;
    constexpr double kUnitsPerPoint = 600.0 / 72.0;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        words.push_back({m.captured(3), m.captured(1).toDouble() * kUnitsPerPoint,
                         m.captured(2).toDouble() * kUnitsPerPoint});
    }
    return words;
}

bool HavePdfToText() { return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(); }

// A scope with a signal to print, and a folder for the files.
class FilledScope : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        FillSignal(s);
    }
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
    TestScope s;
};

class PdfPage : public FilledScope {};

TEST_F(PdfPage, TextsLandWhereThePageNumbersSay) {
    if (!HavePdfToText()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const QString pdf = Path("page.pdf");
    QString error;
    ASSERT_TRUE(WritePagePdf(s.m_model, pdf, &error)) << error.toStdString();

    double width = 0, height = 0;
    const std::vector<PdfWord> words = PdfWords(pdf, &width, &height);
    ASSERT_FALSE(words.empty());
    EXPECT_NEAR(width, 595.3, 0.5);  // A4 in points
    EXPECT_NEAR(height, 841.9, 0.5);

    // Logical (x, y) is device (300 + 5x, 300 + 5y). Words with a place of
    // their own: no leading spaces in their text. "Mono" and "Input" touch
    // on the page, so pdftotext reads them as one word.
    struct Expect {
        const char* word;
        int occurrence;  // 0 = first on the page (top to bottom)
        double x, y;
    };
    const Expect expected[] = {
        {"MonoInput", 0, 300 + 5 * 280, 300 + 5 * 5},    // time pane channel label
        {"0.0", 0, 300 + 5 * 2, 300 + 5 * 102},          // time pane left time label
        {"MonoInput", 1, 300 + 5 * 280, 300 + 5 * 205},  // frequency pane channel label
        {"Ondulix", 0, 300 + 5 * 50, 300 + 5 * 350},     // caption at (550, 2050)
    };
    constexpr double kTolerance = 4.0;
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.word);
        int seen = 0;
        const PdfWord* found = nullptr;
        for (const PdfWord& w : words)
            if (w.text == QLatin1String(e.word) && seen++ == e.occurrence) {
                found = &w;
                break;
            }
        ASSERT_NE(found, nullptr);
        EXPECT_NEAR(found->x, e.x, kTolerance);
        EXPECT_NEAR(found->y, e.y, kTolerance);
    }
    // Right-aligned axis values ("%5d" and the like) start with spaces: their
    // line is exact, their first digit lies between the text's start and the
    // next thing on the right.
    struct Value {
        const char* word;
        double y, xFrom, xTo;
    };
    const Value values[] = {
        {"50", 300 + 5 * -5, 300 + 5 * -40, 300},           // time pane top (range 50)
        {"-50", 300 + 5 * 93, 300 + 5 * -40, 300},          // time pane bottom
        {"32.653", 300 + 5 * 104, 300 + 5 * 335, 300 + 5 * 360},  // time pane right: 360 samples at 11025 Hz
        {"5513", 300 + 5 * 305, 300 + 5 * 330, 300 + 5 * 360},    // frequency pane right edge
    };
    for (const Value& v : values) {
        SCOPED_TRACE(v.word);
        const PdfWord* found = nullptr;
        for (const PdfWord& w : words)
            if (w.text == QLatin1String(v.word)) {
                found = &w;
                break;
            }
        ASSERT_NE(found, nullptr);
        EXPECT_NEAR(found->y, v.y, kTolerance);
        EXPECT_GT(found->x, v.xFrom);
        EXPECT_LT(found->x, v.xTo);
    }
}

TEST_F(PdfPage, ReplacesAnExistingFileAndLeavesNoTemporaryFile) {
    const QString pdf = Path("scope.pdf");
    {
        QFile old(pdf);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents");
    }
    QString error;
    ASSERT_TRUE(WritePagePdf(s.m_model, pdf, &error)) << error.toStdString();
    QFile written(pdf);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.read(5) == "%PDF-");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("scope.pdf")});
}

TEST_F(PdfPage, FailureSaysWhyAndCreatesNothing) {
    const QString missing = Path("no-such-folder/scope.pdf");
    QString error;
    EXPECT_FALSE(WritePagePdf(s.m_model, missing, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("cannot write %1: ").arg(missing)))
        << error.toStdString();
    EXPECT_FALSE(QFile::exists(missing));
}

TEST_F(PdfPage, FailureLeavesTheOldFileAsItWas) {
    // A folder that cannot take the temporary file.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
    QString error;
    const QString locked = Path("locked");
    ASSERT_TRUE(QDir().mkdir(locked));
    const QString pdf = locked + QStringLiteral("/scope.pdf");
    {
        QFile old(pdf);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents");
    }
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    error.clear();
    EXPECT_FALSE(WritePagePdf(s.m_model, pdf, &error));
    EXPECT_FALSE(error.isEmpty());
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile old(pdf);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old contents"));
    EXPECT_EQ(QDir(locked).entryList(QDir::Files), QStringList{QStringLiteral("scope.pdf")});
}

TEST(PageOnImage, ScalesThePageToTheImageResolution) {
    // At 60 dpi the page is a tenth of its 600-dpi size: the time pane's top
    // border runs from (30, 30) to (210, 30).
    TestScope s;
    QImage image(496, 702, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        PaintScopePage(s.m_model, painter, 60);
    }
    auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 128; };
    EXPECT_TRUE(dark(120, 30));
    EXPECT_TRUE(dark(120, 80));   // bottom border, y 800 / 10
    EXPECT_TRUE(dark(120, 130));  // frequency pane top, y 1300 / 10
    EXPECT_FALSE(dark(120, 100));  // between the panes
    EXPECT_FALSE(dark(220, 60));  // right of the panes
}

// ---- Print commands --------------------------------------------------------------

class ScriptedDialogs : public PrintDialogs {
public:
    std::function<bool(QPrinter&)> print = [](QPrinter&) { return false; };
    std::function<bool(QPrinter&)> setup = [](QPrinter&) { return false; };
    std::function<void(QPrintPreviewDialog&)> preview = [](QPrintPreviewDialog&) {};
    int printQuestions = 0, setupQuestions = 0, previews = 0;

    bool AskPrint(QPrinter& printer, QWidget*) override {
        ++printQuestions;
        return print(printer);
    }
    bool AskPrinterSetup(QPrinter& printer, QWidget*) override {
        ++setupQuestions;
        return setup(printer);
    }
    void RunPreview(QPrintPreviewDialog& dialog) override {
        ++previews;
        preview(dialog);
    }
};

// A script answer that chooses a PDF file as the printer.
std::function<bool(QPrinter&)> ChoosePdf(const QString& path) {
    return [path](QPrinter& p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(path);
        return true;
    };
}

bool PdfHasCaption(const QString& path) {
    for (const PdfWord& w : PdfWords(path))
        if (w.text == QLatin1String("Ondulix")) return true;
    return false;
}

class PrintCommands : public FilledScope {
protected:
    ScriptedUi ui;
    ScriptedDialogs dialogs;
    ScopePrinting printing{&ui, &dialogs};
};

TEST_F(PrintCommands, PrintDialogDecidesWhetherAPageGoesOut) {
    struct Case {
        bool accept;
        PrintResult result;
    };
    for (const Case c : {Case{false, PrintResult::Cancelled}, Case{true, PrintResult::Printed}}) {
        SCOPED_TRACE(c.accept);
        const QString pdf = Path(c.accept ? "accepted.pdf" : "cancelled.pdf");
        // The dialog's answer: a PDF file as printer, then print or cancel.
        dialogs.print = [&](QPrinter& p) { return ChoosePdf(pdf)(p) && c.accept; };
        std::fill(std::begin(s.m_model.m_spectrum), std::end(s.m_model.m_spectrum), -1.0);

        EXPECT_EQ(printing.Print(s.m_model, nullptr), c.result);

        EXPECT_EQ(QFile::exists(pdf), c.accept);
        // Printed or not, the form's own spectrum stays as the display left it.
        EXPECT_EQ(s.m_model.m_spectrum[0], -1.0);
            EXPECT_TRUE(ui.errors.isEmpty());
        if (c.accept && HavePdfToText()) {
            EXPECT_TRUE(PdfHasCaption(pdf));
        }
    }
    EXPECT_EQ(dialogs.printQuestions, 2);
}

TEST_F(PrintCommands, ChosenPrinterIsKeptForLaterPrintsWithoutDialog) {
    const QString pdf = Path("kept.pdf");
    dialogs.setup = ChoosePdf(pdf);
    ASSERT_TRUE(printing.PrinterSetup(nullptr));
    EXPECT_FALSE(QFile::exists(pdf));  // set-up prints nothing

    EXPECT_EQ(printing.PrintDirect(s.m_model), PrintResult::Printed);
    EXPECT_TRUE(QFile::exists(pdf));
    EXPECT_EQ(dialogs.printQuestions, 0);
    EXPECT_TRUE(ui.errors.isEmpty());

    // So does the print dialog's choice.
    const QString chosen = Path("chosen.pdf");
    dialogs.print = ChoosePdf(chosen);
    EXPECT_EQ(printing.Print(s.m_model, nullptr), PrintResult::Printed);
    QFile::remove(chosen);
    EXPECT_EQ(printing.PrintDirect(s.m_model), PrintResult::Printed);
    EXPECT_TRUE(QFile::exists(chosen));
}

TEST_F(PrintCommands, JobThatCannotStartSaysSo) {
    const QString nowhere = Path("no-such-folder/page.pdf");
    struct Case {
        const char* name;
        std::function<PrintResult(QString* error)> run;
        bool messageInError;  // else through the message sink
    };
    const Case cases[] = {
        {"print dialog, printer that cannot open its output",
         [&](QString*) {
             dialogs.print = ChoosePdf(nowhere);
             return printing.Print(s.m_model, nullptr);
         },
         false},
        {"without dialog, kept printer that cannot open its output",
         [&](QString*) {
             ChoosePdf(nowhere)(printing.Printer());
             return printing.PrintDirect(s.m_model);
         },
         false},
        {"named printer that is not installed",
         [&](QString* error) { return printing.PrintDirect(s.m_model, QStringLiteral("No Such Printer 7"), error); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.errors.clear();
        QString error;
        EXPECT_EQ(c.run(&error), PrintResult::Failed);
        if (c.messageInError) {
            // The job failure text, and why.
            EXPECT_TRUE(error.startsWith(QStringLiteral("印刷ｼﾞｮﾌﾞを開始できませんでした。 (")))
                << error.toStdString();
            EXPECT_TRUE(error.contains(QStringLiteral("No Such Printer 7"))) << error.toStdString();
            EXPECT_TRUE(ui.errors.isEmpty());
        } else {
            EXPECT_EQ(ui.errors, QStringList{QStringLiteral("印刷ｼﾞｮﾌﾞを開始できませんでした。")});
        }
            EXPECT_FALSE(QFile::exists(nowhere));
    }
}

TEST_F(PrintCommands, NoPrinterInstalledMeansTheDefaultJobCannotStart) {
    if (!QPrinterInfo::availablePrinters().isEmpty()) GTEST_SKIP() << "a printer is installed here";
    QString error;
    EXPECT_EQ(printing.PrintDirect(s.m_model, QString(), &error), PrintResult::Failed);
    EXPECT_EQ(error, JobCannotStartText() + QStringLiteral(" (no printer is installed)"));
}

// Shows the preview without a modal loop, lets `check` look at it, closes it.
void ShowPreview(QPrintPreviewDialog& dialog, const std::function<void(QPrintPreviewWidget&)>& check) {
    dialog.show();
    QApplication::processEvents();
    auto* view = dialog.findChild<QPrintPreviewWidget*>();
    ASSERT_NE(view, nullptr);
    check(*view);
    dialog.close();
}

TEST_F(PrintCommands, PreviewShowsTheOneSamePage) {
    int pages = -1;
    dialogs.preview = [&](QPrintPreviewDialog& d) {
        ShowPreview(d, [&](QPrintPreviewWidget& v) { pages = v.pageCount(); });
    };
    std::fill(std::begin(s.m_model.m_spectrum), std::end(s.m_model.m_spectrum), -1.0);
    printing.Preview(s.m_model, nullptr);
    EXPECT_EQ(dialogs.previews, 1);
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(s.m_model.m_spectrum[0], -1.0);  // the page makes its own spectrum
    EXPECT_TRUE(ui.errors.isEmpty());

    // Printing from the preview prints that page on the printer.
    if (!HavePdfToText()) return;
    const QString pdf = Path("from-preview.pdf");
    ChoosePdf(pdf)(printing.Printer());
    dialogs.preview = [&](QPrintPreviewDialog& d) { ShowPreview(d, [](QPrintPreviewWidget& v) { v.print(); }); };
    printing.Preview(s.m_model, nullptr);
    EXPECT_TRUE(PdfHasCaption(pdf));
}

TEST_F(PrintCommands, PreviewOpensWithTheKeptPageCountAndKeepsAChange) {
    struct Case {
        int stored;
        QPrintPreviewWidget::ViewMode opensIn;
        const char* userPicks;  // action the user triggers, or nullptr
        int keptAfter;
    };
    const Case cases[] = {
        {0, QPrintPreviewWidget::SinglePageView, nullptr, 0},
        {1, QPrintPreviewWidget::SinglePageView, nullptr, 1},
        {2, QPrintPreviewWidget::FacingPagesView, nullptr, 2},
        {0, QPrintPreviewWidget::SinglePageView, "facingModeAction", 2},
        {2, QPrintPreviewWidget::FacingPagesView, "singleModeAction", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " " << (c.userPicks ? c.userPicks : "-"));
        printing.SetPreviewPages(c.stored);
        QPrintPreviewWidget::ViewMode opened{};
        dialogs.preview = [&](QPrintPreviewDialog& d) {
            ShowPreview(d, [&](QPrintPreviewWidget& v) {
                opened = v.viewMode();
                if (c.userPicks) {
                    auto* action = d.findChild<QAction*>(QString::fromLatin1(c.userPicks));
                    ASSERT_NE(action, nullptr);
                    action->trigger();
                }
            });
        };
        printing.Preview(s.m_model, nullptr);
        EXPECT_EQ(opened, c.opensIn);
        EXPECT_EQ(printing.PreviewPages(), c.keptAfter);
    }
}

// ---- The shell's use of printing -------------------------------------------------

// A form that prints its scope for the print switches, as the scope form does.
class PrintingView : public QWidget, public TestScope, public ViewCommands {
public:
    using QWidget::QWidget;
    ScopePrinting* printing = nullptr;
    void UsePrinting(ScopePrinting& p) override { printing = &p; }
    bool OnFilePrintTo(const QString& printerName, QString* error) override {
        return printing && printing->PrintDirect(m_model, printerName, error) == PrintResult::Printed;
    }
};

class PrintingShell : public ShellTest {
protected:
    bool StartPrinting(const QStringList& args) {
        app = std::make_unique<CVantorApp>([](QWidget* parent) { return new PrintingView(parent); }, &ui);
        return app->InitInstance(args);
    }
};

TEST_F(PrintingShell, PrintSwitchesWithoutAPrinterEndWithTheMessageOnStderr) {
    if (!QPrinterInfo::availablePrinters().isEmpty()) GTEST_SKIP() << "a printer is installed here";
    // The job failure text and why, on one line.
    const std::pair<QStringList, std::string> cases[] = {
        {{"--print"}, "no printer is installed"},
        {{"--print-to", "No Such Printer 7"}, "no printer is installed, No Such Printer 7 neither"},
        {{"-p"}, "no printer is installed"},
    };
    for (const auto& [args, why] : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(StartPrinting(args));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(app->StartupExitCode(), 1);
        EXPECT_EQ(err, "vantor: 印刷ｼﾞｮﾌﾞを開始できませんでした。 (" + why + ")\n");
        EXPECT_FALSE(app->MainFrame()->isVisible());
        EXPECT_TRUE(ui.errors.isEmpty());
    }
}

TEST_F(PrintingShell, PrinterSetUpCommandKeepsThePrinterForTheFormsPrints) {
    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("setup.pdf"));
    ASSERT_TRUE(StartPrinting({}));
    ScriptedDialogs dialogs;
    dialogs.setup = ChoosePdf(pdf);
    app->Printing().SetDialogs(&dialogs);

    app->MainFrame()->Command(cmd::FilePrintSetup)->trigger();
    EXPECT_EQ(dialogs.setupQuestions, 1);

    auto* form = dynamic_cast<PrintingView*>(app->MainFrame()->View());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->printing, &app->Printing());  // the form prints on the application's printing
    EXPECT_EQ(form->printing->PrintDirect(form->m_model), PrintResult::Printed);
    EXPECT_TRUE(QFile::exists(pdf));
    EXPECT_TRUE(ui.errors.isEmpty());

    // The preview's page count goes to the profile like the recent files.
    app->Printing().SetPreviewPages(2);
    app->ExitInstance();
    EXPECT_EQ(Stored(QStringLiteral("Settings/PreviewPages")).toInt(), 2);
}

}  // namespace

// ---- Printer Settings and an existing PDF file ---------------------------------

namespace {

// Accepts `dialog` with its OK button; returns the texts of the message boxes
// that came up meanwhile (each answered No).
QStringList AcceptCountingQuestions(QPrintDialog& dialog) {
    QStringList questions;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&questions] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible()) continue;
            questions.append(box->text());
            if (QAbstractButton* no = box->button(QMessageBox::No))
                no->click();
            else
                box->reject();
        }
    });
    watcher.start(10);
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    EXPECT_NE(buttons, nullptr);
    if (buttons) buttons->button(QDialogButtonBox::Ok)->click();
    QTest::qWait(50);
    return questions;
}

}  // namespace

TEST(PrinterSetupDialog, KeepsAnExistingPdfChoiceWithoutAskingToOverwrite) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
    {
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kept");
    }
    struct Case {
        const char* name;
        bool setup;
        int questions;       // overwrite questions expected
        bool accepted;
    };
    // Printing asks (and No keeps the dialog open); set-up does not ask.
    for (const Case& c : {Case{"print", false, 1, false}, Case{"set-up", true, 0, true}}) {
        SCOPED_TRACE(c.name);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        QPrintDialog dialog(&printer);
        if (c.setup) MakePrinterSetupDialog(dialog);
        const QStringList questions = AcceptCountingQuestions(dialog);
        EXPECT_EQ(questions.size(), c.questions) << questions.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
        dialog.hide();
        if (c.accepted) {
            EXPECT_EQ(printer.outputFormat(), QPrinter::PdfFormat);
            EXPECT_EQ(printer.outputFileName(), pdf);
        }
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("kept"));
    }
}

TEST(PrinterSetupDialog, StillRefusesADirectory) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.path());
    QPrintDialog dialog(&printer);
    MakePrinterSetupDialog(dialog);
    const QStringList messages = AcceptCountingQuestions(dialog);
    EXPECT_EQ(messages.size(), 1);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    dialog.hide();
}
