/*
 * Drives the shell's document commands on a started program and checks what reaches the disk, the
 * window title, the form and the error list. Each test queues the fixture's `ui` with file-dialog
 * answers, triggers a menu command or calls `OpenDocumentFile`, then reads back `ui`'s recorded
 * proposals and errors and the `view`'s counters. Together the tests pin down four things. Save
 * writes an empty file and asks for a name only while the document has no path of its own. Open
 * records a path without reading the file. Failed opens and saves leave the document unchanged.
 */
#include <QFileInfo>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

#include "ShellFixture.h"
#include "app/MainFrame.h"

namespace {
// Returns a marker instead of empty bytes when the file cannot be opened, so a failed read never
// matches an expected empty file.
QByteArray Contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}
}  // namespace

using DocumentTest = ShellTest;

// A new document has no path, so the first Save proposes its title as the name; the second finds a
// path and writes there directly.
TEST_F(DocumentTest, SaveWritesAnEmptyFileAndAsksForTheNameOnlyOnce) {
    ASSERT_TRUE(Start());
    const QString path = FilePath(QStringLiteral("scope.zdr"));
    ui.saveAnswers = {path};
    app->MainFrame()->Command(57603)->trigger();
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_EQ(ui.saveProposals, QStringList{"Zendra.exe"});  // the new document's title
    EXPECT_EQ(app->MainFrame()->windowTitle(), QStringLiteral("scope.zdr - Ondulix"));

    // The second Save writes to the same file without asking.
    MakeFile(QStringLiteral("scope.zdr"), "something");
    app->MainFrame()->Command(57603)->trigger();
    EXPECT_EQ(ui.saveProposals.size(), 1);
    // Size back to 0 proves the second Save rewrote the file rather than skipping it.
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_TRUE(ui.errors.isEmpty());
    // Still 1: the form's initial update ran at start-up and saving does not run it again.
    EXPECT_EQ(view->initialUpdates, 1);
    EXPECT_TRUE(view->newOrOpenTitles.isEmpty());  // saving is no New or Open
}

TEST_F(DocumentTest, CancelledOrFailedSaveWritesNothingAndKeepsTheTitle) {
    ASSERT_TRUE(Start());
    // No answer is queued, so the question returns an empty name, which counts as a cancel and
    // raises no error.
    app->MainFrame()->Command(57603)->trigger();  // cancelled
    EXPECT_TRUE(ui.errors.isEmpty());
    // The folder does not exist, so writing fails.
    const QString bad = FilePath(QStringLiteral("no/such/folder/x.zdr"));
    ui.saveAnswers = {bad};
    app->MainFrame()->Command(57603)->trigger();
    EXPECT_FALSE(QFileInfo::exists(bad));
    ASSERT_EQ(ui.errors.size(), 1);
    // The error names the path in the platform's native separators.
    EXPECT_TRUE(ui.errors[0].contains(QDir::toNativeSeparators(bad))) << ui.errors[0].toStdString();
    EXPECT_EQ(app->MainFrame()->windowTitle(), QStringLiteral("Zendra.exe - Ondulix"));
    // The path stays empty, so the next Save still asks for a name.
    EXPECT_EQ(app->Document()->GetPathName(), QString());
}

TEST_F(DocumentTest, OpenChangesOnlyTheTitleAndReadsNothing) {
    ASSERT_TRUE(Start());
    const QString path = MakeFile(QStringLiteral("take 1.wav"), "RIFF....WAVE");
    ui.openAnswers = {path};
    app->MainFrame()->Command(57601)->trigger();
    EXPECT_EQ(app->MainFrame()->windowTitle(), QStringLiteral("take 1.wav - Ondulix"));
    // The document keeps the absolute path, not the name as typed.
    EXPECT_EQ(app->Document()->GetPathName(), QFileInfo(path).absoluteFilePath());
    EXPECT_EQ(Contents(path), QByteArray("RIFF....WAVE"));
    // The form hears of the title only; its initial update is not run again.
    EXPECT_EQ(view->initialUpdates, 1);
    EXPECT_EQ(view->newOrOpenTitles, QStringList{"take 1.wav"});
    EXPECT_TRUE(ui.errors.isEmpty());

    // New puts the default title back and tells the form. The form is neither rebuilt (`viewsMade`
    // stays 1) nor initialised again.
    app->MainFrame()->Command(57600)->trigger();
    EXPECT_EQ(app->MainFrame()->windowTitle(), QStringLiteral("Zendra.exe - Ondulix"));
    EXPECT_EQ(view->newOrOpenTitles, (QStringList{"take 1.wav", "Zendra.exe"}));
    EXPECT_EQ(view->initialUpdates, 1);
    EXPECT_EQ(viewsMade, 1);
}

TEST_F(DocumentTest, SaveAfterOpenAsksForANameInsteadOfEmptyingTheOpenedFile) {
    ASSERT_TRUE(Start());
    const QString opened = MakeFile(QStringLiteral("precious.dat"), "keep me");
    ASSERT_TRUE(app->OpenDocumentFile(opened));
    // The proposal is the opened file's own absolute path; cancelling here must leave its contents
    // alone.
    app->MainFrame()->Command(57603)->trigger();  // cancelled at the question
    EXPECT_EQ(ui.saveProposals, QStringList{QFileInfo(opened).absoluteFilePath()});
    EXPECT_EQ(Contents(opened), QByteArray("keep me"));

    const QString copy = FilePath(QStringLiteral("copy.zdr"));
    ui.saveAnswers = {copy};
    // Saving under a new name writes an empty copy, and the opened file keeps its bytes.
    app->MainFrame()->Command(57603)->trigger();
    EXPECT_EQ(QFileInfo(copy).size(), 0);
    EXPECT_EQ(Contents(opened), QByteArray("keep me"));
    EXPECT_EQ(app->MainFrame()->windowTitle(), QStringLiteral("copy.zdr - Ondulix"));
}

TEST_F(DocumentTest, UnreadableFileLeavesTheDocumentAndSaysWhichFile) {
    ASSERT_TRUE(Start());
    struct Case {
        const char* name;
        QString path;
    };
    std::vector<Case> cases = {
        {"missing", FilePath(QStringLiteral("missing.wav"))},
        {"folder", QDir::tempPath()},
    };
    // Permission bits do not stop root, so the unreadable case is only added for other users.
    if (geteuid() != 0) {  // root reads anything
        const QString locked = MakeFile(QStringLiteral("locked.wav"), "x");
        // Leaves only the owner's write bit, so the file cannot be read.
        QFile::setPermissions(locked, QFileDevice::WriteOwner);
        cases.push_back({"no read permission", locked});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared each round so the size check counts only this attempt's error.
        ui.errors.clear();
        ui.openAnswers = {c.path};
        app->MainFrame()->Command(57601)->trigger();
        ASSERT_EQ(ui.errors.size(), 1);
        EXPECT_TRUE(ui.errors[0].startsWith(QStringLiteral("Cannot open \"%1\"").arg(QDir::toNativeSeparators(c.path))))
            << ui.errors[0].toStdString();
        // The message must fit on one line.
        EXPECT_FALSE(ui.errors[0].contains(QLatin1Char('\n')));
        EXPECT_EQ(app->MainFrame()->windowTitle(), QStringLiteral("Zendra.exe - Ondulix"));
        EXPECT_TRUE(view->newOrOpenTitles.isEmpty());
    }
    // Failed opens are not added to the recent-files list.
    EXPECT_TRUE(app->RecentFiles().isEmpty());
}

// A FIFO is opened without waiting for a writer (the document reads nothing),
// and saving onto it never replaces it: with nobody reading, Save fails.
TEST_F(DocumentTest, AFifoIsOpenedAtOnceAndNeverReplacedBySave) {
    ASSERT_TRUE(Start());
    const QString fifo = FilePath(QStringLiteral("fifo"));
    // Mode 0600 makes the FIFO readable and writable by the owner only.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Returns at once even though no process writes to the FIFO.
    ASSERT_TRUE(app->OpenDocumentFile(fifo));
    EXPECT_EQ(app->MainFrame()->windowTitle(), QStringLiteral("fifo - Ondulix"));

    // Answers the question with the FIFO itself as the target.
    ui.saveAnswers = {fifo};
    app->MainFrame()->Command(57603)->trigger();
    ASSERT_EQ(ui.errors.size(), 1);
    EXPECT_EQ(ui.errors[0], QStringLiteral("Cannot save \"%1\": no program reads from the FIFO.").arg(fifo));
    struct stat st{};
    // `lstat` inspects the directory entry itself, so a regular file left in its place would fail
    // the check.
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}
