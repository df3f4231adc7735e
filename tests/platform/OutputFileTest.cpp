// Output files: nothing visible before Commit, the whole file after it, and
// never a device, FIFO or other thing that is not ours replaced.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <chrono>
#include <thread>
#include <unistd.h>

#include "platform/OutputFile.h"
#include "../frequency/QStringPrinter.h"

namespace {

class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override {
        if (!mounted.isEmpty()) ::umount2(QFile::encodeName(mounted).constData(), MNT_DETACH);
    }

    QString Path(const QString& name) const { return dir.filePath(name); }
    QStringList Entries(const QString& folder = {}) const {
        return QDir(folder.isEmpty() ? dir.path() : folder)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    static QByteArray Contents(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    static void Put(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    static mode_t Kind(const QString& path) {
        struct stat st{};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
    }
    // Writes `bytes` into a new OutputFile at `path`, open but not committed.
    static bool Stage(OutputFile& out, const QByteArray& bytes, QString* error) {
        if (!out.Open(error)) return false;
        return out.Device()->write(bytes) == bytes.size();
    }
    // A tmpfs of `kib` KiB inside the scratch folder; empty when mounting is
    // not permitted here.
    QString SmallDisk(int kib) {
        const QString at = Path(QStringLiteral("small"));
        QDir().mkdir(at);
        const QByteArray options = "size=" + QByteArray::number(kib) + "k";
        if (::mount("tmpfs", QFile::encodeName(at).constData(), "tmpfs", 0, options.constData()) != 0) return {};
        mounted = at;
        return at;
    }

    QTemporaryDir dir;
    QString mounted;
};

}  // namespace

TEST_F(OutputFileTest, NothingIsVisibleBeforeCommitThenTheWholeFile) {
    const QString fresh = Path(QStringLiteral("new.pdf")), old = Path(QStringLiteral("old.pdf"));
    Put(old, "old contents");
    ASSERT_EQ(::chmod(QFile::encodeName(old).constData(), 0640), 0);
    OutputFile a(fresh), b(old);
    QString error;
    ASSERT_TRUE(Stage(a, "new file", &error)) << error.toStdString();
    ASSERT_TRUE(Stage(b, "replacement", &error)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(fresh));
    EXPECT_EQ(Contents(old), QByteArray("old contents"));

    ASSERT_TRUE(CommitOutputs({&a, &b}, &error)) << error.toStdString();
    EXPECT_EQ(Contents(fresh), QByteArray("new file"));
    EXPECT_EQ(Contents(old), QByteArray("replacement"));
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(old).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file keeps its permissions";
    EXPECT_EQ(Entries(), (QStringList{"new.pdf", "old.pdf"})) << "no temporary file is left";
}

TEST_F(OutputFileTest, ALinkStaysALinkAndItsTargetIsReplaced) {
    const QString target = Path(QStringLiteral("target.wav")), link = Path(QStringLiteral("link.wav"));
    Put(target, "old");
    ASSERT_EQ(::symlink("target.wav", QFile::encodeName(link).constData()), 0);
    OutputFile out(link);
    QString error;
    ASSERT_TRUE(Stage(out, "new", &error) && out.Commit(&error)) << error.toStdString();
    EXPECT_EQ(Kind(link), mode_t(S_IFLNK));
    EXPECT_EQ(Contents(target), QByteArray("new"));
    EXPECT_EQ(Entries(), (QStringList{"link.wav", "target.wav"}));
}

// A character device (the null device, made here) and a FIFO with a reader
// get the bytes written into them and stay what they were.
TEST_F(OutputFileTest, DevicesAndFifosAreWrittenIntoNeverReplaced) {
    const QString fifo = Path(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QByteArray received;
    std::thread reader([&] {
        QFile in(fifo);
        if (in.open(QIODevice::ReadOnly)) received = in.readAll();
    });
    const QByteArray page(200000, 'p');  // more than a pipe holds at once
    OutputFile out(fifo);
    QString error;
    EXPECT_TRUE(Stage(out, page, &error) && out.Commit(&error)) << error.toStdString();
    reader.join();
    EXPECT_EQ(received, page);
    EXPECT_EQ(Kind(fifo), mode_t(S_IFIFO));

    const QString null = Path(QStringLiteral("null"));
    if (::mknod(QFile::encodeName(null).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here (needs root): " << std::strerror(errno);
    OutputFile device(null);
    ASSERT_TRUE(Stage(device, page, &error) && device.Commit(&error)) << error.toStdString();
    EXPECT_EQ(Kind(null), mode_t(S_IFCHR));
    EXPECT_EQ(Entries(), (QStringList{"fifo", "null"}));
}

TEST_F(OutputFileTest, AFifoNobodyReadsIsRefusedAfterAShortWait) {
    const QString fifo = Path(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    OutputFile out(fifo);
    QString error;
    ASSERT_TRUE(Stage(out, "page", &error)) << error.toStdString();
    EXPECT_FALSE(out.Commit(&error));
    EXPECT_EQ(error, QStringLiteral("cannot write %1: no program reads from the FIFO").arg(fifo));
    EXPECT_EQ(Kind(fifo), mode_t(S_IFIFO));
}

TEST_F(OutputFileTest, ThingsThatAreNotOursToWriteAreRefused) {
    QDir().mkdir(Path(QStringLiteral("folder")));
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(Path(QStringLiteral("dangling"))).constData()), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray sockPath = QFile::encodeName(Path(QStringLiteral("sock")));
    ASSERT_LT(size_t(sockPath.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sockPath.constData(), size_t(sockPath.size()));
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const bool blockDevice =
        ::mknod(QFile::encodeName(Path(QStringLiteral("disk"))).constData(), S_IFBLK | 0600, makedev(7, 250)) == 0;

    struct Case {
        const char* name;
        QString reason;
    };
    std::vector<Case> cases = {
        {"folder", QStringLiteral("it is a folder")},
        {"dangling", QStringLiteral("it is a link to nothing")},
        {"sock", QStringLiteral("it is a socket")},
        {"missing/out.pdf", QStringLiteral("the folder %1 does not exist").arg(Path(QStringLiteral("missing")))},
    };
    if (blockDevice) cases.push_back({"disk", QStringLiteral("it is a block device, whose contents would be overwritten")});
    const QStringList before = Entries();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path(QString::fromLatin1(c.name));
        const QString expected = QStringLiteral("cannot write %1: %2").arg(path, c.reason);
        QString error;
        EXPECT_FALSE(CheckOutputPath(path, &error));
        EXPECT_EQ(error, expected);
        OutputFile out(path);
        error.clear();
        EXPECT_FALSE(out.Open(&error));
        EXPECT_EQ(error, expected);
        EXPECT_EQ(Entries(), before);
    }
    ::close(sock);
    if (!blockDevice) GTEST_SKIP() << "block device case not run: cannot make a device node here (needs root)";
}

// A full disk: the write fails, the old file stays and no temporary file is
// left; the other output committed with it is not put in place either.
TEST_F(OutputFileTest, FullDiskKeepsTheOldFilesOfEveryOutput) {
    const QString disk = SmallDisk(64);
    if (disk.isEmpty()) GTEST_SKIP() << "mounting a small tmpfs is not permitted here: " << std::strerror(errno);
    const QString full = disk + QStringLiteral("/page.pdf"), other = Path(QStringLiteral("shot.png"));
    Put(full, "old page");
    Put(other, "old shot");
    Put(disk + QStringLiteral("/filler"), QByteArray(40 * 1024, 'f'));

    OutputFile shot(other), page(full);
    QString error;
    ASSERT_TRUE(Stage(shot, "new shot", &error)) << error.toStdString();
    ASSERT_TRUE(page.Open(&error)) << error.toStdString();
    page.Device()->write(QByteArray(100 * 1024, 'p'));  // more than the disk holds
    EXPECT_FALSE(CommitOutputs({&shot, &page}, &error));
    EXPECT_EQ(error, QStringLiteral("cannot write %1: %2").arg(full, qt_error_string(ENOSPC)));
    EXPECT_EQ(Contents(full), QByteArray("old page"));
    EXPECT_EQ(Contents(other), QByteArray("old shot"));
    EXPECT_EQ(Entries(disk), (QStringList{"filler", "page.pdf"}));
    EXPECT_EQ(Entries(), (QStringList{"shot.png", "small"}));
}

// When one output cannot be put in place after others were, those are put
// back: a replaced file gets its old contents back, a new name goes again.
TEST_F(OutputFileTest, OutputsPlacedBeforeAFailureArePutBack) {
    for (const bool firstExisted : {true, false}) {
        SCOPED_TRACE(firstExisted ? "the first output replaced a file" : "the first output was new");
        const QString first = Path(QStringLiteral("first.pdf")), second = Path(QStringLiteral("second.png"));
        QFile::remove(first);
        QFile::remove(second);
        if (firstExisted) Put(first, "old first");
        OutputFile a(first), b(second);
        QString error;
        ASSERT_TRUE(Stage(a, "new first", &error)) << error.toStdString();
        ASSERT_TRUE(Stage(b, "new second", &error)) << error.toStdString();
        // Meanwhile another program puts a FIFO at the second name.
        ASSERT_EQ(::mkfifo(QFile::encodeName(second).constData(), 0600), 0);
        EXPECT_FALSE(CommitOutputs({&a, &b}, &error));
        EXPECT_EQ(error, QStringLiteral("cannot write %1: it is no longer a regular file").arg(second));
        if (firstExisted)
            EXPECT_EQ(Contents(first), QByteArray("old first"));
        else
            EXPECT_FALSE(QFile::exists(first));
        EXPECT_EQ(Kind(second), mode_t(S_IFIFO));
        EXPECT_EQ(Entries(), firstExisted ? (QStringList{"first.pdf", "second.png"}) : QStringList{"second.png"});
    }
}

// A process killed while its outputs are staged leaves no temporary file:
// the named paths stay as they were (an old file whole, a new name absent)
// and the process still ends by the signal. A signal the program handles
// itself is left to it.
TEST_F(OutputFileTest, ASignalThatEndsTheProcessRemovesTheTemporaryFiles) {
    struct Case {
        int signal;
        bool programHandlesIt;  // the program set its own handler before
    };
    for (const Case c : {Case{SIGTERM, false}, Case{SIGINT, false}, Case{SIGHUP, false}, Case{SIGTERM, true}}) {
        SCOPED_TRACE(::strsignal(c.signal) + std::string(c.programHandlesIt ? ", handled by the program" : ""));
        const QString fresh = Path(QStringLiteral("new.csv")), old = Path(QStringLiteral("old.svg"));
        QFile::remove(fresh);
        Put(old, "old contents");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (c.programHandlesIt) {
                struct sigaction own{};
                own.sa_handler = [](int) { ::_exit(7); };
                sigemptyset(&own.sa_mask);
                ::sigaction(c.signal, &own, nullptr);
            }
            OutputFile a(fresh), b(old);
            QString error;
            const bool staged = Stage(a, "new", &error) && Stage(b, "replacement", &error);
            const char byte = staged ? 1 : 0;
            [[maybe_unused]] const ssize_t n = ::write(ready[1], &byte, 1);
            for (int i = 0; i < 500; ++i) ::usleep(10000);  // killed well before this ends
            ::_exit(3);
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ASSERT_EQ(byte, 1) << "the child could not stage its outputs";
        EXPECT_EQ(Entries().size(), 3) << "both temporary files exist while the child runs: "
                                        << Entries().join(QLatin1Char(' ')).toStdString();
        ASSERT_EQ(::kill(child, c.signal), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (c.programHandlesIt) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "the program's own handler ran";
        } else {
            EXPECT_TRUE(WIFSIGNALED(status)) << "status " << status;
            if (WIFSIGNALED(status)) {
                EXPECT_EQ(WTERMSIG(status), c.signal);
            }
            EXPECT_EQ(Entries(), QStringList{"old.svg"});
        }
        EXPECT_EQ(Contents(old), QByteArray("old contents"));
        // Leftovers of the handled case are not this test's concern.
        for (const QString& name : Entries())
            if (name != QLatin1String("old.svg")) QFile::remove(Path(name));
    }
}

// A file another program puts at the name between Open and Commit, where
// there was none or in place of the old one, is theirs: it is left as it is
// and the commit fails saying so.
TEST_F(OutputFileTest, AFileAnotherProgramPutsAtTheNameMeanwhileIsLeftAlone) {
    struct Case {
        const char* name;
        bool existed;  // a file was there when the output was opened
        QString reason;
    };
    const Case cases[] = {
        {"created.pdf", false, QStringLiteral("another program created it meanwhile")},
        {"replaced.pdf", true, QStringLiteral("another program replaced it meanwhile")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path(QString::fromLatin1(c.name));
        if (c.existed) Put(path, "old");
        OutputFile out(path);
        QString error;
        ASSERT_TRUE(Stage(out, "ours", &error)) << error.toStdString();
        // The other program writes its own file and renames it in.
        const QString theirs = Path(QStringLiteral("theirs.tmp"));
        Put(theirs, "theirs");
        ASSERT_EQ(::rename(QFile::encodeName(theirs).constData(), QFile::encodeName(path).constData()), 0);
        EXPECT_FALSE(out.Commit(&error));
        EXPECT_EQ(error, QStringLiteral("cannot write %1: %2").arg(path, c.reason));
        EXPECT_EQ(Contents(path), QByteArray("theirs"));
        QFile::remove(path);
    }
    EXPECT_EQ(Entries(), QStringList{}) << "no temporary file is left";
}

// A FIFO's reader that opens it, waits before reading and then reads slowly
// gets everything, however much more than a pipe holds: the writer waits for
// room instead of giving up when the pipe is full.
TEST_F(OutputFileTest, ASlowFifoReaderGetsTheWholeOutput) {
    const QString fifo = Path(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QByteArray page(1 << 20, '\0');  // 16 pipes' worth
    for (int i = 0; i < page.size(); ++i) page[i] = char(i * 7 + i / 4096);
    QByteArray received;
    std::thread reader([&] {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the pipe fills meanwhile
        char chunk[16384];
        for (int n = 0;; ++n) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            received.append(chunk, got);
            if (n % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::close(fd);
    });
    OutputFile out(fifo);
    QString error;
    const bool committed = Stage(out, page, &error) && out.Commit(&error);
    reader.join();
    EXPECT_TRUE(committed) << error.toStdString();
    EXPECT_EQ(received.size(), page.size());
    EXPECT_TRUE(received == page) << "the bytes arrived changed or out of order";
}
