// The printed page and the print commands.
//
// The page carries the time pane, the frequency pane and a caption line,
// drawn by the same renderers as the screen at a fixed scale: logical units
// are mapped to device units of a 600-dpi page (window extent 100 x 50,
// viewport origin (300, 300), viewport extent 500 x 250), so the time pane
// covers device x 300..2100, y 300..800, the frequency pane y 1300..1800, and
// the caption starts at device (550, 2050), all from the corner of the
// printable area.
//
// The scope form answers its print commands on the ScopePrinting the
// application hands it (ViewCommands::UsePrinting): the printer kept between
// prints, the dialogs and the message sink.
//   OnFilePrint()          printing.Print(scope, parent);
//   OnFilePrintDirect()    printing.PrintDirect(scope);
//   OnFilePrintPreview()   printing.Preview(scope, parent);
//   OnFilePrintTo(name, error)   printing.PrintDirect(scope, name, error) == PrintResult::Printed
#pragma once

#include <QString>
#include <memory>

class PaneSurface;
class QIODevice;
class QPainter;
class QPrinter;
class QPrintDialog;
class QPrintPreviewDialog;
class QWidget;
struct ScopeModel;
class ShellUi;

// Dots per inch of the page's device units.
constexpr int kPageDpi = 600;

// The caption line under the panes: the product name and a by-line.
QString PageCaption();
// Shown when a print job cannot be started.
QString JobCannotStartText();

// Draws the page on `dc`: sets the printer mapping, selects the surface's
// current font at height 12 and width 7, draws both panes from the shown
// samples as they stand (the coupled copy the last tick or redraw made in AC
// mode; the renderers in their printing mode, which always draws the axis
// values; the spectrum is recomputed from them into m_spectrum) and the
// caption, then selects the surface's font back. Runs no trigger search and
// no coupling.
void PrintScopePage(const ScopeModel& scope, PaneSurface& dc);

// Draws the page with an active painter. Its device units are taken as
// pixels of a `deviceDpi` page and scaled so that one page unit is 1/600 inch
// (no scaling at 600 dpi). Works on a QPrinter, a QPdfWriter or a QImage.
void PaintScopePage(const ScopeModel& scope, QPainter& painter, int deviceDpi = kPageDpi);

// One page on `printer`: asks it for 600 dpi, begins, draws, ends. False
// when the job could not start (QPainter::begin failed); nothing is shown.
bool PrintPage(const ScopeModel& scope, QPrinter& printer);

// Writes the page as an A4 PDF at 600 dpi without margins, so device units
// are 1/600 inch from the page's corner. The path form writes through an
// OutputFile: a failure leaves no partial file and an existing file as it
// was. False with the reason in `error` on failure ("cannot write PATH: ...").
bool WritePagePdf(const ScopeModel& scope, const QString& path, QString* error);
// The same into `device` (write errors are the device's to keep).
bool WritePagePdf(const ScopeModel& scope, QIODevice& device, QString* error);

enum class PrintResult { Printed, Cancelled, Failed };

// Makes Qt's print dialog the printer set-up dialog: printer, paper and
// orientation, an OK button, and no question whether to overwrite an
// existing PDF file (nothing is printed yet; the print dialog asks).
void MakePrinterSetupDialog(QPrintDialog& dialog);

// The dialogs of the print commands. Without a display nobody can answer a
// dialog: the print and set-up dialogs count as cancelled and the preview
// closes at once. Tests replace them with a script.
class PrintDialogs {
public:
    virtual ~PrintDialogs() = default;
    // The print dialog on `printer`; true when the user chose to print (the
    // printer then carries the choices, which are kept for later prints).
    virtual bool AskPrint(QPrinter& printer, QWidget* parent);
    // Printer set-up: choice of printer, paper and orientation; true when
    // accepted (the printer then carries the choices).
    virtual bool AskPrinterSetup(QPrinter& printer, QWidget* parent);
    // Runs the preview dialog modally until the user closes it.
    virtual void RunPreview(QPrintPreviewDialog& dialog);
};

// The printing context of an application: the printer kept between prints
// (the default printer until a print or set-up dialog chooses another), the
// dialogs, the message sink for failures and the number of pages the preview
// shows side by side (the "Settings/PreviewPages" profile value; 0 = never
// chosen, shown as one).
class ScopePrinting {
public:
    // `ui` shows failure messages, `dialogs` the dialogs; nullptr = the Qt ones.
    explicit ScopePrinting(ShellUi* ui = nullptr, PrintDialogs* dialogs = nullptr);
    ~ScopePrinting();
    ScopePrinting(const ScopePrinting&) = delete;
    ScopePrinting& operator=(const ScopePrinting&) = delete;

    void SetUi(ShellUi* ui);
    void SetDialogs(PrintDialogs* dialogs);

    // The kept printer, made on first use.
    QPrinter& Printer();
    // The kept printer when there is one yet (its paper, orientation and
    // margins are the ones chosen for printing), else nullptr.
    const QPrinter* KeptPrinter() const { return m_printer.get(); }

    // Print (57607): the print dialog, then one page on the chosen printer.
    // A cancelled dialog prints nothing and changes nothing.
    PrintResult Print(const ScopeModel& scope, QWidget* parent);
    // Print without dialog (57608) and the print switches: one page on the
    // printer named `printerName`, or on the kept printer when it is empty.
    // A failure's message goes to `error` when it is given, else to the
    // message sink.
    PrintResult PrintDirect(const ScopeModel& scope, const QString& printerName = {}, QString* error = nullptr);
    // Print preview (57609) of the same single page, on the kept printer.
    void Preview(const ScopeModel& scope, QWidget* parent);
    // Printer set-up (57606); true when accepted.
    bool PrinterSetup(QWidget* parent);

    int PreviewPages() const { return m_previewPages; }
    void SetPreviewPages(int pages) { m_previewPages = pages; }

private:
    ShellUi& Ui();
    PrintDialogs& Dialogs();

    std::unique_ptr<ShellUi> m_ownUi;
    ShellUi* m_ui = nullptr;
    PrintDialogs m_ownDialogs;
    PrintDialogs* m_dialogs = nullptr;
    std::unique_ptr<QPrinter> m_printer;
    int m_previewPages = 0;
};

