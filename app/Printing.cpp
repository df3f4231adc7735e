#include "app/Printing.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>

#include "app/ShellUi.h"
#include "frequency/Spectrum.h"
#include "platform/OutputFile.h"
#include "platform/PaneSurface.h"
#include "platform/QPainterSurface.h"
#include "resources/ShellResources.h"
#include "scope/ScopeModel.h"

namespace {

// Where the two panes and the caption sit, in the page's logical units.
constexpr int kTimePaneX = 0, kTimePaneY = 0;
constexpr int kFreqPaneX = 0, kFreqPaneY = 200;
constexpr int kCaptionX = 50, kCaptionY = 350;
// The printing font: the surface's current font at this cell height and
// average width, in logical units.
constexpr int kPrintFontHeight = 12, kPrintFontWidth = 7;

}  // namespace

QString PageCaption() { return QStringLiteral("Ondulix  -  sound-card oscilloscope by Tessaryn"); }

QString JobCannotStartText() { return QStringLiteral("印刷ｼﾞｮﾌﾞを開始できませんでした。"); }

void PrintScopePage(const ScopeModel& scope, PaneSurface& dc) {
    dc.SetMapping(Mapping::Printer());

    Font printFont = dc.CurrentFont();
    printFont.height = kPrintFontHeight;
    printFont.width = kPrintFontWidth;
    const Font previousFont = dc.SelectFont(printFont);

    // On paper the renderers draw their axis values whatever the form's
    // fields show.
    const std::span<const double> shown(scope.ShownSamples(), ScopeModel::kSampleCount);
    timedomain::DrawTimePane(dc, kTimePaneX, kTimePaneY, scope.TimeView(true), shown);
    // The spectrum of what the page shows, made for the page: the form's
    // own stays as the display tick left it.
    double spectrum[ScopeModel::kSpectrumSize];
    frequency::ComputeSpectrum(shown.first<frequency::kSpectrumSize>(), spectrum);
    frequency::DrawFrequencyPane(dc, kFreqPaneX, kFreqPaneY, scope.FreqView(true), spectrum);
    // Each renderer selected the printing font back when it was done.
    dc.TextOut(kCaptionX, kCaptionY, PageCaption());

    dc.SelectFont(previousFont);
}

void PaintScopePage(const ScopeModel& scope, QPainter& painter, int deviceDpi) {
    painter.save();
    if (deviceDpi > 0 && deviceDpi != kPageDpi) {
        const double scale = double(deviceDpi) / kPageDpi;
        painter.scale(scale, scale);
    }
    {
        QPainterSurface surface(painter);
        PrintScopePage(scope, surface);
    }
    painter.restore();
}

bool PrintPage(const ScopeModel& scope, QPrinter& printer) {
    if (printer.resolution() != kPageDpi) printer.setResolution(kPageDpi);
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    // A printer may not offer the asked resolution: scale from the one it has.
    PaintScopePage(scope, painter, printer.resolution());
    painter.end();
    return true;
}

bool WritePagePdf(const ScopeModel& scope, QIODevice& device, QString* error) {
    QPdfWriter writer(&device);
    writer.setResolution(kPageDpi);
    writer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    writer.setTitle(res::TemplateField(res::DocField::WindowTitle));
    writer.setCreator(res::AppTitle());
    QPainter painter;
    if (!painter.begin(&writer)) {
        if (error) *error = JobCannotStartText();
        return false;
    }
    PaintScopePage(scope, painter, writer.resolution());
    // The PDF engine ignores write errors; the device keeps them, and the
    // caller's OutputFile reports them when the file is finished.
    if (!painter.end()) {
        if (error) *error = device.errorString();
        return false;
    }
    return true;
}

bool WritePagePdf(const ScopeModel& scope, const QString& path, QString* error) {
    // The file is written aside and put in place complete (OutputFile).
    OutputFile file(path);
    if (!file.Open(error)) return false;
    QString why;
    if (!WritePagePdf(scope, *file.Device(), &why)) {
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, why);
        return false;
    }
    return file.Commit(error);
}

namespace {

// A print job on `printer`, which is no preview's. Qt falls back to a PDF
// printer when no printer is installed; without a file name it has nowhere
// to print, and QPainter::begin would fail after a warning on stderr.
bool StartJob(const ScopeModel& scope, QPrinter& printer) {
    if (printer.outputFormat() == QPrinter::PdfFormat && printer.outputFileName().isEmpty()) return false;
    return PrintPage(scope, printer);
}

}  // namespace

// ---- Dialogs ----------------------------------------------------------------

bool PrintDialogs::AskPrint(QPrinter& printer, QWidget* parent) {
    if (!QtShellUi::HasDisplay()) return false;
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

void MakePrinterSetupDialog(QPrintDialog& dialog) {
    // Qt has no separate set-up dialog that chooses the printer: the print
    // dialog does, with its paper and orientation properties. Here it only
    // keeps the choices, so it offers no page range or copies and its
    // accepting button says OK.
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    dialog.setWindowTitle(res::CommandToolTip(cmd::FilePrintSetup));
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    if (!buttons) return;
    if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok)) ok->setText(QStringLiteral("OK"));

    // Accepting runs the dialog's own checks of the choices, which end in a
    // question whether to overwrite the chosen PDF file when it exists.
    // Nothing is printed here, so that question belongs to printing: while
    // the checks run, a file that exists and could be written is not shown
    // to them (a directory or a file that cannot be written is still
    // refused with the dialog's own message).
    auto* fileName = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
    if (!fileName ||
        !QObject::disconnect(buttons, SIGNAL(accepted()), &dialog, SLOT(_q_checkFields())))
        return;
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&dialog, fileName] {
        const QFileInfo file(fileName->text());
        const bool hide = fileName->isEnabled() && file.exists() && file.isFile() && file.isWritable();
        if (hide) fileName->setEnabled(false);
        QMetaObject::invokeMethod(&dialog, "_q_checkFields", Qt::DirectConnection);
        if (hide) fileName->setEnabled(true);
    });
}

bool PrintDialogs::AskPrinterSetup(QPrinter& printer, QWidget* parent) {
    if (!QtShellUi::HasDisplay()) return false;
    QPrintDialog dialog(&printer, parent);
    MakePrinterSetupDialog(dialog);
    return dialog.exec() == QDialog::Accepted;
}

void PrintDialogs::RunPreview(QPrintPreviewDialog& dialog) {
    if (!QtShellUi::HasDisplay()) return;
    dialog.exec();
}

// ---- ScopePrinting -------------------------------------------------------------

ScopePrinting::ScopePrinting(ShellUi* ui, PrintDialogs* dialogs) {
    SetUi(ui);
    SetDialogs(dialogs);
}

ScopePrinting::~ScopePrinting() = default;

void ScopePrinting::SetUi(ShellUi* ui) { m_ui = ui; }

void ScopePrinting::SetDialogs(PrintDialogs* dialogs) { m_dialogs = dialogs ? dialogs : &m_ownDialogs; }

ShellUi& ScopePrinting::Ui() {
    if (m_ui) return *m_ui;
    if (!m_ownUi) m_ownUi = std::make_unique<QtShellUi>();
    return *m_ownUi;
}

PrintDialogs& ScopePrinting::Dialogs() { return *m_dialogs; }

QPrinter& ScopePrinting::Printer() {
    if (!m_printer) {
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        m_printer->setResolution(kPageDpi);
        m_printer->setDocName(res::TemplateField(res::DocField::WindowTitle));
    }
    return *m_printer;
}

PrintResult ScopePrinting::Print(const ScopeModel& scope, QWidget* parent) {
    QPrinter& printer = Printer();
    if (!Dialogs().AskPrint(printer, parent)) return PrintResult::Cancelled;
    if (!StartJob(scope, printer)) {
        Ui().ShowError(parent, JobCannotStartText());
        return PrintResult::Failed;
    }
    return PrintResult::Printed;
}

namespace {

// Why a job sent without a dialog did not start, for the one line of the
// print switches: the job failure text alone does not say.
QString WhyNoJob(const QString& printerName, const QPrinter& kept) {
    const QStringList installed = QPrinterInfo::availablePrinterNames();
    if (printerName.isEmpty()) {
        if (kept.outputFormat() == QPrinter::PdfFormat && !kept.outputFileName().isEmpty())
            return QStringLiteral("its output file %1 could not be written").arg(kept.outputFileName());
        if (installed.isEmpty()) return QStringLiteral("no printer is installed");
        if (QPrinterInfo::defaultPrinter().isNull()) return QStringLiteral("no default printer is set");
        return QStringLiteral("the printer %1 did not take the job").arg(QPrinterInfo::defaultPrinter().printerName());
    }
    if (installed.isEmpty()) return QStringLiteral("no printer is installed, %1 neither").arg(printerName);
    if (!installed.contains(printerName))
        return QStringLiteral("no printer named %1 is installed; the installed ones are: %2")
            .arg(printerName, installed.join(QStringLiteral(", ")));
    return QStringLiteral("the printer %1 did not take the job").arg(printerName);
}

}  // namespace

PrintResult ScopePrinting::PrintDirect(const ScopeModel& scope, const QString& printerName, QString* error) {
    bool printed;
    if (printerName.isEmpty()) {
        printed = StartJob(scope, Printer());
    } else {
        // Never another printer than the one named: a name that is not
        // installed means the job cannot start.
        QPrinter named(QPrinter::HighResolution);
        if (!QPrinterInfo::printerInfo(printerName).isNull()) named.setPrinterName(printerName);
        named.setDocName(res::TemplateField(res::DocField::WindowTitle));
        printed = named.printerName() == printerName && StartJob(scope, named);
    }
    if (printed) return PrintResult::Printed;
    if (error)
        *error = QStringLiteral("%1 (%2)").arg(JobCannotStartText(), WhyNoJob(printerName, Printer()));
    else
        Ui().ShowError(nullptr, JobCannotStartText());
    return PrintResult::Failed;
}

void ScopePrinting::Preview(const ScopeModel& scope, QWidget* parent) {
    QPrinter& printer = Printer();
    if (printer.resolution() != kPageDpi) printer.setResolution(kPageDpi);
    QPrintPreviewDialog dialog(&printer, parent);
    // Drawing the preview and printing from it both come here, the latter
    // with the real printer.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [this, &scope, &dialog](QPrinter* p) {
        if (!PrintPage(scope, *p)) Ui().ShowError(&dialog, JobCannotStartText());
    });

    // Pages side by side as last chosen: two shows facing pages.
    auto* view = dialog.findChild<QPrintPreviewWidget*>();
    const bool facing = m_previewPages == 2;
    if (facing) {
        if (auto* action = dialog.findChild<QAction*>(QStringLiteral("facingModeAction")))
            action->trigger();
        else if (view)
            view->setFacingPagesViewMode();
    }

    Dialogs().RunPreview(dialog);

    // A changed choice between one and two pages is kept for the profile.
    if (view) {
        const QPrintPreviewWidget::ViewMode mode = view->viewMode();
        if (mode == QPrintPreviewWidget::FacingPagesView && !facing) m_previewPages = 2;
        if (mode == QPrintPreviewWidget::SinglePageView && facing) m_previewPages = 1;
    }
}

bool ScopePrinting::PrinterSetup(QWidget* parent) { return Dialogs().AskPrinterSetup(Printer(), parent); }

