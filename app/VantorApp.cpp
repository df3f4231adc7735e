#include "app/VantorApp.h"

#include <QApplication>
#include <QFileInfo>
#include <QSettings>
#include <QStatusBar>
#include <cstdio>

#include "app/CloseOnSignal.h"
#include "app/InfoDialogs.h"
#include "app/Printing.h"
#include "app/ProgramSettings.h"
#include "app/ShellUi.h"
#include "app/VantorDoc.h"
#include "platform/FileNames.h"
#include "platform/ModalRunner.h"
#include "resources/Artwork.h"
#include "resources/ShellResources.h"

namespace {

const QString kOrganisation = QStringLiteral("Tessaryn");
const QString kRecentSection = QStringLiteral("Recent File List");
const QString kRecentEntry = QStringLiteral("File%1");
const QString kPreviewKey = QStringLiteral("Settings/PreviewPages");
const QString kPrintToEq = QStringLiteral("--print-to=");

bool IsSwitch(const QString& arg) {
    if (arg.size() > 1 && arg.startsWith(QLatin1Char('-'))) return true;
    // The short forms "/p" and "/pt"; anything else starting with "/" is a path.
    return arg.compare(QLatin1String("/p"), Qt::CaseInsensitive) == 0 ||
           arg.compare(QLatin1String("/pt"), Qt::CaseInsensitive) == 0;
}

}  // namespace

CommandLineInfo ParseCommandLine(const QStringList& arguments) {
    CommandLineInfo info;
    bool switches = true;
    bool printTo = false;
    QStringList params;
    bool printerNext = false;  // the argument after "--print-to"
    for (const QString& arg : arguments) {
        if (printerNext) {
            info.printerName = arg;
            printerNext = false;
        } else if (switches && arg == QLatin1String("--")) {
            switches = false;
        } else if (switches && arg.startsWith(kPrintToEq, Qt::CaseInsensitive)) {
            info.shell = CommandLineInfo::FilePrintTo;
            info.printerName = arg.mid(kPrintToEq.size());
        } else if (switches && IsSwitch(arg)) {
            const QString name = arg.mid(1).toLower();
            if (name == QLatin1String("-print")) {
                info.shell = CommandLineInfo::FilePrint;
            } else if (name == QLatin1String("-print-to")) {
                info.shell = CommandLineInfo::FilePrintTo;
                printerNext = true;
            } else if (name == QLatin1String("p")) {
                info.shell = CommandLineInfo::FilePrint;
            } else if (name == QLatin1String("pt")) {
                info.shell = CommandLineInfo::FilePrintTo;
                printTo = true;
            } else if (info.error.isEmpty()) {
                info.error = QStringLiteral("unknown option %1 (see --help)").arg(PrintableText(arg));
            }
        } else {
            params.append(arg);
        }
    }
    info.fileName = params.value(0);
    if (printTo) {
        info.printerName = params.value(1);
        info.driverName = params.value(2);
        info.portName = params.value(3);
    }
    // A file, and with "-pt" its printer, driver and port: nothing more.
    const int most = printTo ? 4 : 1;
    if (info.error.isEmpty() && params.size() > most)
        info.error = QStringLiteral("unexpected argument %1: only one file can be opened (see --help)")
                         .arg(PrintableText(params.value(most)));
    if (info.shell == CommandLineInfo::FileNew && !info.fileName.isEmpty()) info.shell = CommandLineInfo::FileOpen;
    return info;
}

CVantorApp::CVantorApp(CMainFrame::ViewFactory makeView, ShellUi* ui) : m_makeView(std::move(makeView)) {
    if (!ui) {
        m_ownUi = std::make_unique<QtShellUi>();
        ui = m_ownUi.get();
    }
    m_ui = ui;
    m_printing = std::make_unique<ScopePrinting>(m_ui);
}

CVantorApp::~CVantorApp() {
    m_frame.reset();  // the view goes before the document
    m_printing.reset();
}

bool CVantorApp::InitInstance(const QStringList& arguments, bool showFrame) {
    // Embedded controls and three-dimensional dialog controls need no
    // set-up with Qt widgets.

    // Settings live under the organisation "Tessaryn", application "Vantor".
    QCoreApplication::setOrganizationName(kOrganisation);
    QCoreApplication::setApplicationName(res::AppTitle());
    QGuiApplication::setWindowIcon(res::AppIcon());

    LoadStdProfileSettings();

    m_doc = std::make_unique<CVantorDoc>();
    connect(m_doc.get(), &CVantorDoc::titleChanged, this, [this](const QString& title) {
        if (m_frame) m_frame->OnUpdateFrameTitle(title);
    });
    connect(m_doc.get(), &CVantorDoc::pathNameSet, this, &CVantorApp::AddToRecentFileList);

    m_commandLine = ParseCommandLine(arguments);
    if (!ProcessShellCommand(m_commandLine)) return false;
    // Settings that cannot be saved are told once: in the status bar of the
    // shown window, else on standard error.
    const QString settingsNotice = TakeSettingsNotice();
    if (!showFrame) {
        if (!settingsNotice.isEmpty()) {
            std::fprintf(stderr, "vantor: %s\n", qPrintable(settingsNotice));
            std::fflush(stderr);
        }
        return true;
    }

    m_frame->show();
    m_frame->activateWindow();
    m_frame->update();
    if (!settingsNotice.isEmpty()) m_frame->statusBar()->showMessage(settingsNotice);
    return true;
}

bool CVantorApp::ProcessShellCommand(const CommandLineInfo& info) {
    switch (info.shell) {
    case CommandLineInfo::FileNew:
        OnFileNew();
        return true;
    case CommandLineInfo::FileOpen:
        if (OpenDocumentFile(info.fileName)) return true;
        m_startupExitCode = 1;
        return false;
    case CommandLineInfo::FilePrint:
    case CommandLineInfo::FilePrintTo:
        m_startupExitCode = PrintFromCommandLine(info) ? 0 : 1;
        return false;
    }
    return false;
}

// The print switches: start up as usual (the form's initial update included)
// without showing the frame, print one page, then end.
bool CVantorApp::PrintFromCommandLine(const CommandLineInfo& info) {
    if (info.shell == CommandLineInfo::FilePrintTo && info.printerName.isEmpty()) {
        StartupFailed(QStringLiteral("No printer was named to print to."));
        return false;
    }
    if (info.fileName.isEmpty())
        OnFileNew();
    else if (!OpenDocumentFile(info.fileName))
        return false;
    if (!m_frame) return false;
    QString error;
    if (m_frame->ViewCommandTarget().OnFilePrintTo(info.printerName, &error)) return true;
    StartupFailed(error);
    return false;
}

void CVantorApp::CreateFrame() {
    m_frame = std::make_unique<CMainFrame>(m_makeView);
    CMainFrame* frame = m_frame.get();
    frame->ViewCommandTarget().UsePrinting(*m_printing);
    frame->SetCommandHandler(cmd::FileNew, [this] { OnFileNew(); });
    frame->SetCommandHandler(cmd::FileOpen, [this] { OnFileOpen(); });
    frame->SetCommandHandler(cmd::FileSave, [this, frame] { m_doc->DoFileSave(*m_ui, frame); });
    frame->SetCommandHandler(cmd::FilePrintSetup, [this] { OnFilePrintSetup(); });
    frame->SetCommandHandler(cmd::AppAbout, [this] { OnAppAbout(); });
}

// The document has just been made new or opened. The first time, the frame
// and its form are created and the form runs its initial update; every later
// time the form only hears of the new title: its settings and the open sound
// devices stay as they are.
void CVantorApp::DocumentReady() {
    if (!m_frame) CreateFrame();
    m_frame->OnUpdateFrameTitle(m_doc->GetTitle());
    if (!m_initialUpdateDone) {
        m_initialUpdateDone = true;
        m_frame->ViewCommandTarget().OnInitialUpdate();
    } else {
        m_frame->ViewCommandTarget().OnNewOrOpen(m_doc->GetTitle());
    }
}

void CVantorApp::OnFileNew() {
    if (!m_doc->OnNewDocument()) return;
    DocumentReady();
}

void CVantorApp::OnFileOpen() {
    const QString path = m_ui->AskOpenFileName(m_frame.get());
    if (!path.isEmpty()) OpenDocumentFile(path);
}

bool CVantorApp::OpenDocumentFile(const QString& path) {
    QString error;
    if (!m_doc->OnOpenDocument(path, &error)) {
        if (m_frame)
            m_ui->ShowError(m_frame.get(), error);
        else
            StartupFailed(error);
        return false;
    }
    m_doc->SetPathName(path, true);
    DocumentReady();
    return true;
}

void CVantorApp::StartupFailed(const QString& message) {
    std::fprintf(stderr, "vantor: %s\n", EncodeFileName(PrintableText(message)).constData());  // whole, one line
    std::fflush(stderr);
    if (QtShellUi::HasDisplay()) m_ui->ShowError(nullptr, message);
}

void CVantorApp::OnFilePrintSetup() { m_printing->PrinterSetup(m_frame.get()); }

void CVantorApp::OnAppAbout() {
    AboutDialog about(m_frame.get());
    RunModal(about);
}

int CVantorApp::Run() {
    int code = 0;
    {
        // SIGTERM, SIGINT and SIGHUP close the window as a close does.
        CloseOnSignal closeOnSignal(m_frame.get());
        code = QApplication::exec();
    }
    ExitInstance();
    return code;
}

void CVantorApp::ExitInstance() { SaveStdProfileSettings(); }

void CVantorApp::LoadStdProfileSettings() {
    const std::unique_ptr<QSettings> store = OpenProgramSettings();
    QSettings& settings = *store;
    m_recentFiles.clear();
    for (int i = 1; i <= kRecentFiles; ++i) {
        const QString path = settings.value(kRecentSection + QLatin1Char('/') + kRecentEntry.arg(i)).toString();
        if (!path.isEmpty()) m_recentFiles.append(path);
    }
    // 0 (never chosen), 1 or 2 pages; anything else is as never chosen.
    bool ok = false;
    const int pages = settings.value(kPreviewKey, 0).toString().trimmed().toInt(&ok);
    m_printing->SetPreviewPages(ok && pages >= 0 && pages <= 2 ? pages : 0);
}

void CVantorApp::SaveStdProfileSettings() const {
    const std::unique_ptr<QSettings> store = OpenProgramSettings();
    QSettings& settings = *store;
    // The list is written whole: entries beyond its length are removed.
    if (!m_recentFiles.isEmpty() || settings.childGroups().contains(kRecentSection)) {
        settings.remove(kRecentSection);
        for (int i = 0; i < m_recentFiles.size(); ++i)
            settings.setValue(kRecentSection + QLatin1Char('/') + kRecentEntry.arg(i + 1), m_recentFiles[i]);
    }
    // Only a valid choice is stored: a value that was not one goes.
    if (PreviewPages() != 0) settings.setValue(kPreviewKey, PreviewPages());
    else if (settings.contains(kPreviewKey)) settings.remove(kPreviewKey);
}

int CVantorApp::PreviewPages() const { return m_printing->PreviewPages(); }

void CVantorApp::SetPreviewPages(int pages) { m_printing->SetPreviewPages(pages); }

void CVantorApp::AddToRecentFileList(const QString& path) {
    const QString full = QFileInfo(path).absoluteFilePath();
    m_recentFiles.removeAll(full);
    m_recentFiles.prepend(full);
    while (m_recentFiles.size() > kRecentFiles) m_recentFiles.removeLast();
}
