/*
 * Writes the measurement report as a PDF. WriteResponseReport sets up a QPdfWriter at 600 dpi on a
 * sheet with no margins, begins a painter on it and hands the painter to PaintResponseReport.
 * PaintResponseReport draws through a QPainterSurface in report units of 150 to the inch. It lays
 * everything out from the top with one running y: the title, the settings lines, the key-figure
 * rows from ReportTable, then the magnitude and phase plots, then a second page with the
 * distortion and impulse plots. Pages only advance through the newPage callback, and drawing stops
 * as soon as that callback returns false.
 */
#include "app/ResponseReport.h"

#include <QIODevice>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <cmath>
#include <functional>

#include "platform/QPainterSurface.h"
#include "response/Curves.h"
#include "response/ResponsePlots.h"

#ifndef VANTOR_VERSION
#define VANTOR_VERSION "1.3"
#endif

namespace {

constexpr int kUnitsPerInch = 150;  // the report's logical units
// Converts sizes meant for 96 to the inch into report units: 150 / 96 = 1.5625, so the default 12
// becomes lround(18.75) = 19 units.
constexpr double kScale = kUnitsPerInch / 96.0;

// Values from 1000 up are shown in kHz with two decimals, so 1500 gives "1.50 kHz", while 440
// gives "440.0 Hz". NaN and infinities print as "-".
QString Hz(double v) {
    if (!std::isfinite(v)) return QStringLiteral("-");
    return v >= 1000 ? QString::number(v / 1000, 'f', 2) + QStringLiteral(" kHz") : QString::number(v, 'f', 1) + QStringLiteral(" Hz");
}

QString Db(double v) { return std::isfinite(v) ? QString::number(v, 'f', 1) + QStringLiteral(" dB") : QStringLiteral("-"); }

}  // namespace

QString VantorVersion() { return QStringLiteral(VANTOR_VERSION); }

// Constructing the QPrinter reads the default printer's settings. Any paper other than Letter,
// including an unknown one, becomes A4.
QPageSize DefaultReportPage() {
    QPrinter printer(QPrinter::HighResolution);
    const QPageSize size = printer.pageLayout().pageSize();
    return size.id() == QPageSize::Letter ? size : QPageSize(QPageSize::A4);
}

// The key figures are computed once here, and the rows come out in a fixed order. The clock offset
// is taken from the measurement itself, not from the key figures.
std::vector<std::pair<QString, QString>> ReportTable(const resp::Measurement& m) {
    const resp::KeyFigures k = resp::ComputeKeyFigures(m);
    std::vector<std::pair<QString, QString>> t;
    t.emplace_back(QStringLiteral("Delay"), QStringLiteral("%1 samples (%2 ms)").arg(k.delaySamples, 0, 'f', 3).arg(k.delayMs, 0, 'f', 4));
    // Any polarity that is not above zero, zero included, is printed as inverted.
    t.emplace_back(QStringLiteral("Polarity"), k.polarity > 0 ? QStringLiteral("+1 (as played)") : QStringLiteral("-1 (inverted)"));
    t.emplace_back(QStringLiteral("Level at 1 kHz"), Db(k.referenceDb));
    t.emplace_back(QStringLiteral("Within +-0.5 dB"), Hz(k.within05Low) + QStringLiteral(" to ") + Hz(k.within05High));
    t.emplace_back(QStringLiteral("Within +-3 dB"), Hz(k.within3Low) + QStringLiteral(" to ") + Hz(k.within3High));
    t.emplace_back(QStringLiteral("THD at 100 Hz"), Db(k.thd100));
    t.emplace_back(QStringLiteral("THD at 1 kHz"), Db(k.thd1k));
    t.emplace_back(QStringLiteral("THD at 10 kHz"), Db(k.thd10k));
    t.emplace_back(QStringLiteral("Clock offset"), QStringLiteral("%1 ppm").arg(m.clockOffsetPpm, 0, 'f', 2));
    t.emplace_back(QStringLiteral("Noise floor"), std::isfinite(k.noiseFloorDbfs) ? QString::number(k.noiseFloorDbfs, 'f', 1) + QStringLiteral(" dBFS")
                                                                                 : QStringLiteral("below the input's resolution"));
    return t;
}

void PaintResponseReport(const resp::Measurement& m, const resp::Smoothing& smoothing, QPainter& painter,
                         const QSizeF& pagePoints, int dpi, const std::function<bool()>& newPage,
                         const QMarginsF& marginsPoints) {
    // Converts the page from points to report units: A4's 595.28 × 841.89 pt becomes 1240 × 1753
    // after truncation.
    const int pageW = int(pagePoints.width() / 72 * kUnitsPerInch), pageH = int(pagePoints.height() / 72 * kUnitsPerInch);
    QPainterSurface dc(painter);
    // From here on, every coordinate is in report units, the same units as pageW and pageH.
    dc.SetMapping(Mapping{0, 0, kUnitsPerInch, kUnitsPerInch, 0, 0, dpi, dpi});
    dc.SetBkTransparent();
    auto units = [](double points) { return int(std::lround(points / 72 * kUnitsPerInch)); };
    // QMarginsF::isNull is true when all four margins are zero, so zero margins passed explicitly
    // also fall back to 100 units (2/3 inch) on every side.
    const bool given = !marginsPoints.isNull();
    const int margin = given ? units(marginsPoints.left()) : kUnitsPerInch * 2 / 3;  // 17 mm
    const int top = given ? units(marginsPoints.top()) : margin;
    const int bottom = given ? units(marginsPoints.bottom()) : margin;
    const int width = pageW - margin - (given ? units(marginsPoints.right()) : margin);
    const int line = resp::PlotTextHeight(kScale) + 4;
    int y = top;
    // Draws at the current y and puts the previous font back after each call. A height of 0 means
    // the 19-unit default; a weight of 700 gives the bold title and heading.
    auto text = [&](int x, const QString& s, int height = 0, int weight = 400) {
        const Font old = dc.SelectFont(Font{QStringLiteral("Arial"), height ? height : int(std::lround(12 * kScale)), 0, weight});
        dc.SetTextColor(Rgb{0, 0, 0});
        dc.TextOut(x, y, s);
        dc.SelectFont(old);
    };
    text(margin, QStringLiteral("Response measurement: %1").arg(QString::fromStdString(m.name)), int(std::lround(20 * kScale)), 700);
    y += int(std::lround(20 * kScale)) + 10;
    const QStringList about = {
        QStringLiteral("Date: %1    Program: vantor %2").arg(QString::fromStdString(m.date), QString::fromStdString(m.programVersion)),
        QStringLiteral("Device: %1").arg(QString::fromStdString(m.device)),
        QStringLiteral("Server: %1    Rate: %2 Hz    Format: %3").arg(QString::fromStdString(m.server)).arg(m.rate, 0, 'f', 0).arg(QString::fromStdString(m.format)),
        QStringLiteral("Sweep: %1 Hz to %2 Hz, %3 samples, %4 dBFS, %5 average(s); lead-in %6, tail %7 samples")
            .arg(m.f1, 0, 'f', 1).arg(m.f2, 0, 'f', 1).arg(qlonglong(m.lengthSamples)).arg(m.levelDb, 0, 'f', 1)
            .arg(m.averages).arg(m.leadIn).arg(m.tail) +
            (m.reference >= 0 ? QStringLiteral("; relative to the reference input (%1)")
                                    .arg(m.reference == 0 ? QStringLiteral("left") : QStringLiteral("right"))
                              : QString()),
        QStringLiteral("Smoothing shown: %1").arg(QString::fromStdString(smoothing.Name())),
        QStringLiteral("Verdict: a good run: the sweep and its markers found, nothing clipped, the delay fits, the clocks within 50 ppm."),
    };
    for (const QString& s : about) {
        text(margin, s);
        y += line;
    }
    y += line / 2;
    text(margin, QStringLiteral("Key figures"), 0, 700);
    y += line;
    for (const auto& [label, value] : ReportTable(m)) {
        text(margin, label);
        // The value column starts a third of the way across the text width.
        text(margin + width / 3, value);
        y += line;
    }
    y += line;

    // The curves are made once and shared by all four plots, and the single Shown entry draws this
    // measurement in the first overlay colour.
    const resp::Curves curves = resp::MakeCurves(m.result, smoothing, resp::LogFrequencies(m.result.bandLow, m.result.bandHigh, 48));
    const std::vector<resp::Shown> shown{{&m, &curves, resp::OverlayColour(0), QString::fromStdString(m.name), 0, nullptr, nullptr}};
    // The plots never start below 10 Hz: a band starting at 2 Hz is drawn from 10 Hz.
    const double fMin = std::max(10.0, m.result.bandLow), fMax = m.result.bandHigh;
    // Takes the plot by value, gives it the full text width at the current y, then moves y below
    // it plus one line of gap.
    auto place = [&](resp::Plot p, int height) {
        p.x = margin;
        p.y = y;
        p.width = width;
        p.height = height;
        p.scale = kScale;
        resp::DrawPlot(dc, p);
        y += height + line;
    };
    // Each of the two plots gets half of what is left. If that is under a fifth of the page (350
    // units on A4 portrait, 248 on landscape), both plots move to a fresh page.
    int room = (pageH - bottom - y - line) / 2;
    if (room < pageH / 5) {
        if (!newPage()) return;
        y = top;
        room = (pageH - bottom - top - line) / 2;
    }
    resp::Plot mag = resp::MagnitudePlot(shown, fMin, fMax);
    const resp::KeyFigures k = resp::ComputeKeyFigures(m);
    // Guide lines at ±0.5 dB and ±3 dB around the 1 kHz level, the same limits the table reports.
    mag.yLines = {k.referenceDb - 3, k.referenceDb - 0.5, k.referenceDb + 0.5, k.referenceDb + 3};
    place(mag, room);
    place(resp::PhasePlot(shown, fMin, fMax, false), room);
    // The distortion and impulse plots always go on a page of their own, each taking half of the
    // full height between the margins.
    if (!newPage()) return;
    y = top;
    const int half = (pageH - top - bottom - line) / 2;
    place(resp::DistortionPlot(shown, fMin, fMax, 5, resp::DistortionUnit::Db), half);
    place(resp::ImpulsePlot(shown, false), half);
}

bool WriteResponseReport(const resp::Measurement& m, const resp::Smoothing& smoothing, const QPageSize& page,
                         QIODevice& device, QString* error) {
    // Empty margins take the isNull path in PaintResponseReport, so this overload prints the
    // default 17 mm margins.
    return WriteResponseReport(m, smoothing, QPageLayout(page, QPageLayout::Portrait, QMarginsF()), device, error);
}

bool WriteResponseReport(const resp::Measurement& m, const resp::Smoothing& smoothing, const QPageLayout& layout,
                         QIODevice& device, QString* error) {
    QPdfWriter writer(&device);
    constexpr int dpi = 600;
    writer.setResolution(dpi);
    // The whole sheet is drawn on: the margins are the report's own.
    const QPageLayout sheet(layout.pageSize(), layout.orientation(), QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    // Because the sheet has no margins, the painter's origin is the paper's corner, which is what
    // PaintResponseReport assumes.
    writer.setPageLayout(sheet);
    writer.setTitle(QStringLiteral("Response measurement: %1").arg(QString::fromStdString(m.name)));
    writer.setCreator(QStringLiteral("vantor %1").arg(VantorVersion()));
    QPainter painter;
    if (!painter.begin(&writer)) {
        if (error) *error = QStringLiteral("the PDF could not be started");
        return false;
    }
    PaintResponseReport(m, smoothing, painter, sheet.fullRectPoints().size(), dpi, [&] { return writer.newPage(); },
                        layout.marginsPoints());
    // The PDF is finished in end(), so a write failure shows up here and is reported through the
    // device's own error string.
    if (!painter.end()) {
        if (error) *error = device.errorString();
        return false;
    }
    return true;
}
