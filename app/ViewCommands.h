// What the main frame asks of the scope form: the commands the form answers
// and the two moments of the document's life it hears about.
//
// The frame finds these on its central widget (the widget made by the view
// factory) when that widget also derives from ViewCommands, or they are
// plugged with CMainFrame::SetViewCommands. Every hook has an empty body here:
// a command whose hook is not overridden is routed and enabled but does
// nothing yet.
#pragma once

#include <QString>

class ScopePrinting;

class ViewCommands {
public:
    virtual ~ViewCommands() = default;

    // Once, when the first document is in place (before the frame is shown):
    // give the controls their ranges and positions, open the sound devices.
    virtual void OnInitialUpdate() {}
    // Every later New or Open: only the document's title changed
    // (`title` is the new one). The form keeps its settings and devices.
    virtual void OnNewOrOpen(const QString& title) { (void)title; }
    // Once, right after the form is made: the application's printing (the
    // printer kept between prints, its dialogs), which the print commands
    // use. It outlives the form.
    virtual void UsePrinting(ScopePrinting& printing) { (void)printing; }

    virtual void OnFilePrint() {}         // 57607, print dialog then one page
    virtual void OnFilePrintDirect() {}   // 57608, default printer, no dialog
    virtual void OnFilePrintPreview() {}  // 57609
    // The print switches (--print, --print-to, -p, -pt): one page on the
    // printer named `printerName` (empty: the default printer), no dialog,
    // with the frame never shown. False when no page went out, with the
    // message in `error`; the program then ends with a non-zero code. Until
    // a form answers there is nothing to print.
    virtual bool OnFilePrintTo(const QString& printerName, QString* error) {
        (void)printerName;
        if (error) *error = QStringLiteral("There is no view to print.");
        return false;
    }
    virtual void OnHelpRequirement() {}   // 32771, System Requirement dialog
    virtual void OnHelpHowToInput() {}    // 32772, How to input signal dialog

    // The Sound menu, before acquisition starts: take the input from a WAV
    // file (32800), write the monitor output into one (32801), or use the
    // sound card for both again (32802).
    virtual void OnSoundInputFile() {}
    virtual void OnSoundMonitorFile() {}
    virtual void OnSoundCard() {}
    // One side back to the sound card (32804 input, 32805 monitor output).
    virtual void OnSoundInputCard() {}
    virtual void OnSoundMonitorCard() {}
    // The Sound Devices dialog (32803): which of the sound server's inputs
    // and outputs the card sides use, from the next Start.
    virtual void OnSoundDevices() {}

    // View > Analyzer (32810): opens (or raises) the analyzer window.
    virtual void OnViewAnalyzer() {}
    virtual void OnViewGenerator() {}
    // Measure > Response (32812): opens (or raises) the response window.
    virtual void OnMeasureResponse() {}

    // File > Export (cmd::ExportPanesPng ... cmd::ExportSpectrumCsv): asks
    // for a file name and writes what command `id` names.
    virtual void OnFileExport(int id) { (void)id; }
};
