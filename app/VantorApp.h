// The application object: starts everything in a fixed order, answers the
// application's commands (New, Open, printer set-up, About) and keeps the
// profile settings (recent-file list and preview page count; nothing else).
//
//   QApplication qt(argc, argv);
//   CVantorApp app([](QWidget* parent) { return new CVantorView(parent); });
//   if (!app.InitInstance(qt.arguments().mid(1))) return app.StartupExitCode();
//   return app.Run();
#pragma once

#include <QObject>
#include <QStringList>
#include <memory>

#include "app/MainFrame.h"

class CVantorDoc;
class ScopePrinting;
class ShellUi;

// What the command line asks for.
struct CommandLineInfo {
    enum Shell { FileNew, FileOpen, FilePrint, FilePrintTo };
    Shell shell = FileNew;
    QString fileName;
    QString printerName, driverName, portName;  // FilePrintTo only
    QString error;  // a usage error (an unknown switch, an argument too many); empty when none
};
// The usual single-document rules: no argument is a new document, the first
// plain argument a file to open; "-p file" prints the file, "-pt file printer
// driver port" prints it to that printer ("/p" and "/pt" work too); "--" ends
// the switches; any other switch, and a plain argument beyond those, is a
// usage error (`error`, one line). "--print" prints the view on the
// default printer and "--print-to PRINTER" (or "--print-to=PRINTER") on the
// named one; both work with or without a file argument.
CommandLineInfo ParseCommandLine(const QStringList& arguments);
// True when the command line only prints: the frame is never shown.
inline bool PrintsOnly(const CommandLineInfo& info) {
    return info.shell == CommandLineInfo::FilePrint || info.shell == CommandLineInfo::FilePrintTo;
}

class CVantorApp : public QObject {
    Q_OBJECT
public:
    static constexpr int kRecentFiles = 4;

    // `ui` answers file dialogs and shows errors; nullptr means the Qt dialogs.
    explicit CVantorApp(CMainFrame::ViewFactory makeView = {}, ShellUi* ui = nullptr);
    ~CVantorApp() override;

    // Start-up with the arguments after the program name. False when the
    // program should end at once, with StartupExitCode(): a file that cannot
    // be opened (message on stderr, and in a box when there is a display)
    // gives 1; a print switch gives 0 once the page went to the printer and
    // 1 when it did not (the view's message likewise on stderr).
    // `showFrame` false starts everything without showing the frame (a
    // scripted run, which only writes files).
    bool InitInstance(const QStringList& arguments, bool showFrame = true);
    int StartupExitCode() const { return m_startupExitCode; }
    // The parsed command line: a print hook reads the printer of "-pt" here.
    const CommandLineInfo& CommandLine() const { return m_commandLine; }
    // Runs the event loop, then ExitInstance; returns the loop's exit code.
    // Meanwhile SIGTERM, SIGINT and SIGHUP close the frame as a close does.
    int Run();
    // Saves the profile settings.
    void ExitInstance();

    CMainFrame* MainFrame() const { return m_frame.get(); }
    CVantorDoc* Document() const { return m_doc.get(); }
    ShellUi& Ui() const { return *m_ui; }

    // Commands.
    void OnFileNew();
    void OnFileOpen();
    bool OpenDocumentFile(const QString& path);
    // The printer set-up dialog; the chosen printer is kept for later prints.
    virtual void OnFilePrintSetup();
    // The About dialog, modally (RunModal) over the frame.
    virtual void OnAppAbout();

    // Profile settings (organisation "Tessaryn", application "Vantor").
    void LoadStdProfileSettings();
    void SaveStdProfileSettings() const;
    const QStringList& RecentFiles() const { return m_recentFiles; }  // newest first
    void AddToRecentFileList(const QString& path);
    int PreviewPages() const;
    void SetPreviewPages(int pages);

    // The printing context the form's print commands use while this
    // application exists (handed to the form, ViewCommands::UsePrinting).
    ScopePrinting& Printing() const { return *m_printing; }

private:
    bool ProcessShellCommand(const CommandLineInfo& info);
    bool PrintFromCommandLine(const CommandLineInfo& info);
    void CreateFrame();
    void DocumentReady();
    void StartupFailed(const QString& message);

    CMainFrame::ViewFactory m_makeView;
    std::unique_ptr<ShellUi> m_ownUi;
    ShellUi* m_ui;
    std::unique_ptr<CVantorDoc> m_doc;
    std::unique_ptr<CMainFrame> m_frame;
    bool m_initialUpdateDone = false;
    int m_startupExitCode = 0;
    CommandLineInfo m_commandLine;
    QStringList m_recentFiles;
    std::unique_ptr<ScopePrinting> m_printing;
};
