/*
 * Tests how the application starts. It parses the command line into a `CommandLineInfo`, and on
 * the `ShellTest` fixture it checks what `Start` or `InitInstance` then does: open a new or named
 * document, print without showing the frame, or stop with one line on stderr and an exit code.
 * Other cases check which settings `ExitInstance` stores and reads back, and how start-up behaves
 * when the settings file is a FIFO. Each fixture test builds `app` (and through it `view`) fresh
 * with `Start`, so a loop that starts more than once clears `view` at the end of each pass.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStatusBar>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "ShellFixture.h"
#include "app/MainFrame.h"

// Each row gives the arguments and the shell command, file, printer and usage error expected. The
// rows show that switches match with one dash, two dashes or a slash, in either case. `--` makes
// the next word a file name even when it looks like a switch. `-pt` takes four words but keeps
// only the first two. An error still leaves the fields that were parsed before it.
TEST(CommandLine, FollowsTheSingleDocumentRules) {
    struct Case {
        QStringList args;
        CommandLineInfo::Shell shell;
        QString file, printer;
        QString error;  // the usage error; empty: none
    };
    const Case cases[] = {
        {{}, CommandLineInfo::FileNew, "", ""},
        {{"/home/u/take.wav"}, CommandLineInfo::FileOpen, "/home/u/take.wav", ""},
        {{"-p", "a.wav"}, CommandLineInfo::FilePrint, "a.wav", ""},
        {{"/P", "a.wav"}, CommandLineInfo::FilePrint, "a.wav", ""},
        {{"-pt", "a.wav", "Office", "drv", "port"}, CommandLineInfo::FilePrintTo, "a.wav", "Office"},
        {{"--", "-p"}, CommandLineInfo::FileOpen, "-p", ""},
        {{"/p"}, CommandLineInfo::FilePrint, "", ""},
        {{"--print"}, CommandLineInfo::FilePrint, "", ""},
        {{"--print", "a.wav"}, CommandLineInfo::FilePrint, "a.wav", ""},
        {{"--print-to", "Office Laser"}, CommandLineInfo::FilePrintTo, "", "Office Laser"},
        {{"--print-to", "Office", "a.wav"}, CommandLineInfo::FilePrintTo, "a.wav", "Office"},
        {{"--print-to=Lab-2"}, CommandLineInfo::FilePrintTo, "", "Lab-2"},
        {{"--print-to"}, CommandLineInfo::FilePrintTo, "", ""},
        {{"--", "--print"}, CommandLineInfo::FileOpen, "--print", ""},
        // Usage errors: unknown switches wherever they stand, arguments too many.
        {{"-unknown", "a.wav"}, CommandLineInfo::FileOpen, "a.wav", "", "unknown option -unknown (see --help)"},
        {{"--print", "--bogus"}, CommandLineInfo::FilePrint, "", "", "unknown option --bogus (see --help)"},
        {{"a.wav", "b.wav"}, CommandLineInfo::FileOpen, "a.wav", "",
         "unexpected argument b.wav: only one file can be opened (see --help)"},
        {{"--print-to", "Office", "a.wav", "b.wav"}, CommandLineInfo::FilePrintTo, "a.wav", "Office",
         "unexpected argument b.wav: only one file can be opened (see --help)"},
        {{"-pt", "a.wav", "Office", "drv", "port", "more"}, CommandLineInfo::FilePrintTo, "a.wav", "Office",
         "unexpected argument more: only one file can be opened (see --help)"},
        {{"--", "a.wav", "-x"}, CommandLineInfo::FileOpen, "a.wav", "",
         "unexpected argument -x: only one file can be opened (see --help)"},
    };
    for (const Case& c : cases) {
        // The joined arguments label any failure, so a failing row can be found in the table.
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CommandLineInfo info = ParseCommandLine(c.args);
        EXPECT_EQ(info.shell, c.shell);
        EXPECT_EQ(info.fileName, c.file);
        EXPECT_EQ(info.printerName, c.printer);
        // Compared as std::string so that a mismatch prints readable text.
        EXPECT_EQ(info.error.toStdString(), c.error.toStdString());
    }
}

using StartupTest = ShellTest;

// With no arguments a new, untitled document is made. The form gets exactly one initial update and
// nothing through the new-or-open path, and the organization and application names are set for the
// settings store.
TEST_F(StartupTest, NoArgumentStartsANewDocumentAndShowsTheFrame) {
    ASSERT_TRUE(Start());
    ASSERT_NE(app->MainFrame(), nullptr);
    EXPECT_TRUE(app->MainFrame()->isVisible());
    EXPECT_EQ(app->Document()->GetTitle(), QStringLiteral("Zendra.exe"));
    EXPECT_EQ(view->initialUpdates, 1);
    EXPECT_TRUE(view->newOrOpenTitles.isEmpty());
    EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("Tessaryn"));
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Vantor"));
}

TEST_F(StartupTest, FileArgumentOpensThatFile) {
    const QString path = MakeFile(QStringLiteral("input.raw"), "abc");
    ASSERT_TRUE(Start({path}));
    EXPECT_EQ(app->MainFrame()->windowTitle(), QStringLiteral("input.raw - Ondulix"));
    EXPECT_TRUE(app->MainFrame()->isVisible());
    EXPECT_EQ(view->initialUpdates, 1);
    EXPECT_TRUE(view->newOrOpenTitles.isEmpty());
}

// FilePath only builds a path and, unlike MakeFile, creates no file, so opening it must fail.
TEST_F(StartupTest, UnreadableFileArgumentEndsStartUpWithOneLineOnStderr) {
    const QString missing = FilePath(QStringLiteral("gone.wav"));
    ::testing::internal::CaptureStderr();
    const bool started = Start({missing});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(started);
    EXPECT_NE(app->StartupExitCode(), 0);
    const std::string expected =
        QStringLiteral("vantor: Cannot open \"%1\": ").arg(QDir::toNativeSeparators(missing)).toStdString();
    EXPECT_NE(err.find(expected), std::string::npos) << err;
    // Exactly one newline means the whole report is a single line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // Nothing was created: no frame, no form, no initial update.
    EXPECT_EQ(app->MainFrame(), nullptr);
    EXPECT_EQ(viewsMade, 0);
    EXPECT_TRUE(ui.errors.isEmpty());  // no display here, so no message box
}

// Each print switch makes Start return false while the exit code stays 0. The form prints once to
// the named printer, or to "" for the default, and the frame stays hidden.
TEST_F(StartupTest, PrintSwitchesPrintOnTheirPrinterWithoutShowingTheFrameAndEnd) {
    const QString path = MakeFile(QStringLiteral("page.raw"), "");
    struct Case {
        QStringList args;
        QString printer, title;
    };
    const Case cases[] = {
        {{"-p", path}, "", "page.raw"},
        {{"/pt", path, "Office", "drv", "port"}, "Office", "page.raw"},
        {{"--print"}, "", "Zendra.exe"},
        {{"--print-to", "Lab printer"}, "Lab printer", "Zendra.exe"},
        {{"--print-to=Lab", path}, "Lab", "page.raw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_FALSE(Start(c.args));
        EXPECT_EQ(app->StartupExitCode(), 0);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->initialUpdates, 1);  // the form is ready before it prints
        // printedTo holds one entry per print call, so this checks both the count and the printer.
        EXPECT_EQ(view->printedTo, QStringList{c.printer});
        EXPECT_EQ(view->printDirect, 0);
        EXPECT_EQ(app->Document()->GetTitle(), c.title);
        EXPECT_FALSE(app->MainFrame()->isVisible());
        // Cleared so that a view left from this case cannot satisfy the next case's checks.
        view = nullptr;
    }
}

// The second Start argument is what the form answers when asked to print. A non-empty answer is
// written after the prefix and ends the run with code 1.
TEST_F(StartupTest, FailedPrintSwitchEndsWithItsMessageOnStderrAndCodeOne) {
    struct Case {
        QStringList args;
        QString viewFailure;  // what the form answers; empty = it prints
        std::string message;
        int prints;
    };
    const Case cases[] = {
        {{"--print"}, "No paper.", "vantor: No paper.\n", 1},
        {{"--print-to", "Lab"}, "No paper.", "vantor: No paper.\n", 1},
        // No printer named: nothing is asked of the form.
        {{"--print-to"}, "", "vantor: No printer was named to print to.\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        ::testing::internal::CaptureStderr();
        const bool started = Start(c.args, c.viewFailure);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(started);
        EXPECT_EQ(app->StartupExitCode(), 1);
        EXPECT_EQ(err, c.message);
        // When no printer is named the run may end before any form is asked, so a missing view
        // counts as zero prints.
        EXPECT_EQ(view ? int(view->printedTo.size()) : 0, c.prints);
        EXPECT_TRUE(ui.errors.isEmpty());  // no display here, so no message box
        view = nullptr;
    }
}

TEST_F(StartupTest, PrintSwitchWithoutAFormHasNothingToPrint) {
    // An empty ViewFactory makes no form, so --print finds nothing to print. InitInstance is
    // called directly, without Start.
    app = std::make_unique<CVantorApp>(CMainFrame::ViewFactory{}, &ui);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(app->InitInstance({QStringLiteral("--print")}));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(app->StartupExitCode(), 1);
    EXPECT_EQ(err, "vantor: There is no view to print.\n");
}

TEST_F(StartupTest, ProfileKeepsOnlyTheRecentFilesAndPreviewPages) {
    ASSERT_TRUE(Start());
    app->ExitInstance();
    // A run that opened nothing and changed no setting stores no keys at all.
    EXPECT_TRUE(StoredKeys().isEmpty()) << StoredKeys().join(',').toStdString();

    QStringList opened;
    for (const char* name : {"1.wav", "2.wav", "3.wav", "4.wav", "5.wav"}) {
        // prepend leaves opened[0] as the newest file: after the loop opened is 5,4,3,2,1.
        opened.prepend(QFileInfo(MakeFile(QString::fromLatin1(name), "x")).absoluteFilePath());
        ASSERT_TRUE(app->OpenDocumentFile(opened.front()));
    }
    // Reopening opened[2] (3.wav) turns the list 5,4,3,2 into 3,5,4,2. Only four entries are kept,
    // so 1.wav has already dropped out.
    ASSERT_TRUE(app->OpenDocumentFile(opened[2]));  // moves to the front, no duplicate
    app->SetPreviewPages(2);
    app->ExitInstance();

    EXPECT_EQ(StoredKeys(), (QStringList{"Recent File List/File1", "Recent File List/File2",
                                         "Recent File List/File3", "Recent File List/File4",
                                         "Settings/PreviewPages"}));
    EXPECT_EQ(Stored("Recent File List/File1").toString(), opened[2]);
    EXPECT_EQ(Stored("Recent File List/File2").toString(), opened[0]);
    EXPECT_EQ(Stored("Recent File List/File3").toString(), opened[1]);
    EXPECT_EQ(Stored("Recent File List/File4").toString(), opened[3]);
    EXPECT_EQ(Stored("Settings/PreviewPages").toInt(), 2);

    // The next run starts from the stored list, and a Save adds its file.
    app.reset();
    ASSERT_TRUE(Start());
    EXPECT_EQ(app->RecentFiles(), (QStringList{opened[2], opened[0], opened[1], opened[3]}));
    EXPECT_EQ(app->PreviewPages(), 2);
    const QString saved = FilePath(QStringLiteral("saved.zdr"));
    // The triggered command takes its file name from saveAnswers. The list becomes saved,3,5,4, so
    // 2.wav (opened[3]) drops out and File4 holds opened[1].
    ui.saveAnswers = {saved};
    app->MainFrame()->Command(57603)->trigger();
    app->ExitInstance();
    EXPECT_EQ(Stored("Recent File List/File1").toString(), QFileInfo(saved).absoluteFilePath());
    EXPECT_EQ(Stored("Recent File List/File4").toString(), opened[1]);
    EXPECT_EQ(StoredKeys().size(), 5);
}

// A FIFO as the settings file: start-up does not wait on it, the window says
// once in its status bar that the settings are read-only, and nothing
// replaces the FIFO when the settings are saved.
TEST_F(StartupTest, ASettingsFileThatIsAFifoIsToldOnceAndNeverReplaced) {
    // Pointing XDG_CONFIG_HOME at a temporary folder puts the settings file at
    // organization/application.conf inside it, and a FIFO is made there instead of a file.
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    ASSERT_TRUE(QDir().mkpath(config.filePath(QStringLiteral("Tessaryn"))));
    const QString conf = config.filePath(QStringLiteral("Tessaryn/Vantor.conf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(conf).constData(), 0600), 0);

    // Start has to come back rather than block waiting for a writer on the FIFO.
    ASSERT_TRUE(Start({MakeFile(QStringLiteral("take.wav"), {})}));
    EXPECT_EQ(app->MainFrame()->statusBar()->currentMessage(),
              QStringLiteral("the settings file %1 is a FIFO; settings are read-only in this run").arg(conf));
    app->ExitInstance();  // saves the recent-file list
    struct stat st{};
    // lstat checks the path itself, so a regular file or a link put in its place would fail
    // S_ISFIFO.
    ASSERT_EQ(::lstat(QFile::encodeName(conf).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    app.reset();
    ASSERT_TRUE(Start());
    // A second start in the same process finds the same FIFO but shows no message.
    EXPECT_EQ(app->MainFrame()->statusBar()->currentMessage(), QString()) << "told once in a process";
    app->ExitInstance();
    app.reset();
    // The previous XDG_CONFIG_HOME is restored, or unset if there was none, so later tests in this
    // process do not read settings from the removed folder.
    if (previous.isNull()) qunsetenv("XDG_CONFIG_HOME");
    else qputenv("XDG_CONFIG_HOME", previous);
}
