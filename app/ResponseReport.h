// The measurement report: a PDF of two pages on the printer settings' paper
// (the kept printer's paper, orientation and margins in the window; the
// default printer's A4 or Letter otherwise), drawn through the same surfaces as the screen, so the plots
// are vector lines and every figure is in the text layer.
//
//   Page 1: the title, date, program version, device, server, rate and format,
//   the sweep settings, the verdict, a table of the key figures (delay,
//   polarity, the response limits at +-0.5 dB and +-3 dB, THD at 100 Hz, 1 kHz
//   and 10 kHz, the noise floor), the magnitude and phase plots.
//   Page 2: the distortion and impulse plots.
//
//   WriteResponseReport(m, smoothing, DefaultReportPage(), *file.Device(), &why);
#pragma once

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <QStringList>

#include "response/Measurement.h"
#include "response/Smoothing.h"

class QIODevice;
class QPainter;

// The program's version, as the report and measurement files name it.
QString VantorVersion();
// The paper of the default printer's settings (A4 or Letter as the locale has it).
QPageSize DefaultReportPage();
// The key figures' table as label / value rows, as the report prints them.
std::vector<std::pair<QString, QString>> ReportTable(const resp::Measurement& m);
// The report's pages on a painter already begun on a paged device of
// `pageSize` at `dpi` (its corner the painter's origin), within
// `marginsPoints` of the edges (none: 17 mm all round); the painter's device
// is given new pages as needed through `newPage` (false: stop). A page too
// low for the plots under the table (landscape, small paper) puts them on
// a page of their own.
void PaintResponseReport(const resp::Measurement& m, const resp::Smoothing& smoothing, QPainter& painter,
                         const QSizeF& pagePoints, int dpi, const std::function<bool()>& newPage,
                         const QMarginsF& marginsPoints = {});
// Writes the report as PDF into `device`. False with the reason.
bool WriteResponseReport(const resp::Measurement& m, const resp::Smoothing& smoothing, const QPageSize& page,
                         QIODevice& device, QString* error);
// The same on the paper, orientation and margins of `layout` (a kept
// printer's: QPrinter::pageLayout()).
bool WriteResponseReport(const resp::Measurement& m, const resp::Smoothing& smoothing, const QPageLayout& layout,
                         QIODevice& device, QString* error);
