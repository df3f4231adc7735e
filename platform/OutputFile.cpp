#include "platform/OutputFile.h"

#include "platform/FileNames.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Native(const QString& path) { return EncodeFileName(path); }

// A name as messages show it: whole, on one line.
QString Shown(const QString& path) { return PrintableText(path); }

QByteArray FolderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return QByteArrayLiteral(".");
    if (slash == 0) return QByteArrayLiteral("/");
    return path.left(slash);
}

QByteArray BaseNameOf(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

// The folder a name is in, as an absolute path (the name's bytes kept:
// QFileInfo would turn those that are not UTF-8 into U+FFFD).
QByteArray AbsoluteFolderOf(const QByteArray& path) {
    QByteArray folder = FolderOf(path);
    if (!folder.startsWith('/')) {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd)) folder = QByteArray(cwd) + '/' + folder;
    }
    return EncodeFileName(QDir::cleanPath(DecodeFileName(folder)));
}

// The path with every link followed; empty when that fails.
QByteArray Resolved(const QByteArray& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.constData(), resolved) ? QByteArray(resolved) : QByteArray();
}

// Anyone may plant a link in a sticky world-writable folder (/tmp): such a
// link is followed only when its owner is the folder's owner or the user
// running, as the kernel's protected_symlinks has it. Looks at every link on
// the way to the final name; true with `why` for one that is not followed.
bool PlantedLink(const QByteArray& path, QString* why) {
    QByteArray at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat link{};
        if (::lstat(at.constData(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
        const QByteArray folder = FolderOf(at);
        struct stat dir{};
        if (::stat(folder.constData(), &dir) == 0 && (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0 &&
            link.st_uid != dir.st_uid && link.st_uid != ::geteuid()) {
            *why = QStringLiteral("it is a symbolic link in the sticky world-writable folder %1 owned by another "
                                  "user (uid %2), and such links are not followed")
                       .arg(Shown(DecodeFileName(folder)))
                       .arg(link.st_uid);
            return true;
        }
        char target[PATH_MAX];
        const ssize_t n = ::readlink(at.constData(), target, sizeof target - 1);
        if (n <= 0) return false;
        const QByteArray next(target, n);
        at = next.startsWith('/') ? next : folder + '/' + next;
    }
    return false;
}

QString ErrnoText(int code) { return qt_error_string(code); }

// How long Commit waits for a program to open a FIFO for reading.
constexpr int kFifoReaderWaitMs = 3000;

unsigned NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666u & ~unsigned(mask);
}

bool IsFolderWritable(const QString& folder, QString* why) {
    struct stat st{};
    if (::stat(Native(folder).constData(), &st) != 0) {
        *why = QStringLiteral("the folder %1 does not exist").arg(Shown(folder));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = QStringLiteral("%1 is not a folder").arg(Shown(folder));
        return false;
    }
    if (::access(Native(folder).constData(), W_OK | X_OK) != 0) {
        *why = QStringLiteral("the folder %1 is not writable").arg(Shown(folder));
        return false;
    }
    return true;
}

enum class Kind { Missing, Regular, InPlace, Refused };

// What `path` is, with its links followed: `target` is the name to write
// (the link's final target for a link). `why` tells a refusal.
Kind Classify(const QString& path, QString* target, struct stat* st, QString* why) {
    *target = path;
    struct stat own{};
    if (::lstat(Native(path).constData(), &own) != 0) {
        if (errno != ENOENT) {
            *why = ErrnoText(errno);
            return Kind::Refused;
        }
        QString folderWhy;
        if (!IsFolderWritable(DecodeFileName(AbsoluteFolderOf(Native(path))), &folderWhy)) {
            *why = folderWhy;
            return Kind::Refused;
        }
        return Kind::Missing;
    }
    *st = own;
    if (S_ISLNK(own.st_mode)) {
        if (PlantedLink(Native(path), why)) return Kind::Refused;
        if (::stat(Native(path).constData(), st) != 0) {
            *why = QStringLiteral("it is a link to nothing");
            return Kind::Refused;
        }
        *target = DecodeFileName(Resolved(Native(path)));
    }
    if (S_ISREG(st->st_mode)) {
        QString folderWhy;
        if (!IsFolderWritable(DecodeFileName(AbsoluteFolderOf(Native(*target))), &folderWhy)) {
            *why = folderWhy;
            return Kind::Refused;
        }
        if (::access(Native(*target).constData(), W_OK) != 0) {
            *why = QStringLiteral("the file is not writable");
            return Kind::Refused;
        }
        return Kind::Regular;
    }
    if (S_ISDIR(st->st_mode)) *why = QStringLiteral("it is a folder");
    else if (S_ISCHR(st->st_mode) || S_ISFIFO(st->st_mode)) return Kind::InPlace;
    else if (S_ISBLK(st->st_mode)) *why = QStringLiteral("it is a block device, whose contents would be overwritten");
    else if (S_ISSOCK(st->st_mode)) *why = QStringLiteral("it is a socket");
    else *why = QStringLiteral("it is not a file");
    return Kind::Refused;
}

// Writes all of `n` bytes; false with errno set.
bool WriteAll(int fd, const char* data, size_t n) {
    while (n != 0) {
        const ssize_t wrote = ::write(fd, data, n);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += wrote;
        n -= size_t(wrote);
    }
    return true;
}

// ---- Temporary files removed when a signal ends the process ----------------
//
// A signal handler can only use what is already there, so the names live in
// fixed slots of this process-wide table (the one mutable global here: the
// handler has no other way to reach them). A slot is filled and emptied with
// a sequence count, odd while it changes; the handler copies a name only
// when the count was even and unchanged around the copy, so it never acts
// on a half-written name, whichever thread the signal arrives on.
constexpr int kTempSlots = 64;
struct TempSlot {
    std::atomic<unsigned> sequence{0};
    std::atomic<bool> used{false};  // taken by an OutputFile
    char path[PATH_MAX] = {};
};
TempSlot g_tempSlots[kTempSlots];
// Every signal whose default action ends the process (but SIGKILL, which
// cannot be caught). The faults raised by an instruction (SIGSEGV and the
// like) are among them: the files go before the process dumps its core.
constexpr int kCleanupSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,
                                   SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM,
                                   SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR, SIGSYS};
// Those raised by an instruction cannot be held back: they are never blocked.
bool IsFault(int signal) {
    return signal == SIGILL || signal == SIGTRAP || signal == SIGBUS || signal == SIGFPE || signal == SIGSEGV ||
           signal == SIGSYS;
}

void RemoveTempsOnSignal(int signal) {
    const int savedErrno = errno;
    for (TempSlot& slot : g_tempSlots) {
        const unsigned before = slot.sequence.load(std::memory_order_acquire);
        if ((before & 1u) != 0 || slot.path[0] == 0) continue;
        char path[PATH_MAX];
        std::memcpy(path, slot.path, sizeof path);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.sequence.load(std::memory_order_relaxed) != before) continue;
        path[PATH_MAX - 1] = 0;
        if (path[0] != 0) ::unlink(path);
    }
    // Then the signal does what it would have done: end the process.
    struct sigaction action{};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);  // delivered when this handler returns
    errno = savedErrno;
}

// Puts RemoveTempsOnSignal on `signal` when it still has its default action;
// `others` are blocked while the handler runs.
void TakeOverDefault(int signal, const sigset_t& others) {
    struct sigaction current{};
    if (::sigaction(signal, nullptr, &current) != 0) return;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction action{};
    action.sa_handler = RemoveTempsOnSignal;
    action.sa_mask = others;
    ::sigaction(signal, &action, nullptr);
}

// Takes over the cleanup signals the program leaves at their default
// action; a signal the program handles itself (the window closing on
// SIGTERM) or ignores stays as it is, and its handler lets the run end
// through the usual paths, which remove the files.
void InstallCleanupHandler() {
    sigset_t others;
    sigemptyset(&others);
    for (int other : kCleanupSignals)
        if (!IsFault(other)) sigaddset(&others, other);
    for (int signal : kCleanupSignals) TakeOverDefault(signal, others);
    // The real-time signals end the process too by default.
    sigset_t none;
    sigemptyset(&none);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) TakeOverDefault(signal, none);
}

void WriteSlot(TempSlot& slot, const char* path) {
    slot.sequence.fetch_add(1, std::memory_order_acq_rel);  // odd: changing
    std::atomic_thread_fence(std::memory_order_release);
    std::strncpy(slot.path, path, sizeof slot.path - 1);
    slot.path[sizeof slot.path - 1] = 0;
    slot.sequence.fetch_add(1, std::memory_order_release);  // even: settled
}

// A slot holding `path`; -1 when the table is full or the name too long (the
// file then stays behind if the process is killed, as before).
int RememberTemp(const QByteArray& path) {
    if (path.size() >= PATH_MAX) return -1;
    InstallCleanupHandler();
    for (int i = 0; i < kTempSlots; ++i) {
        bool expected = false;
        if (!g_tempSlots[i].used.compare_exchange_strong(expected, true)) continue;
        WriteSlot(g_tempSlots[i], path.constData());
        return i;
    }
    return -1;
}

void ForgetSlot(int slot) {
    if (slot < 0) return;
    WriteSlot(g_tempSlots[slot], "");
    g_tempSlots[slot].used.store(false, std::memory_order_release);
}

// Creates the temporary file `name` (a mkostemp pattern) and remembers it,
// with the cleanup signals held back in between, so a signal on this thread
// finds either no file or a remembered one.
int CreateTemp(QByteArray& name, int* slot) {
    sigset_t held, previous;
    sigemptyset(&held);
    for (int signal : kCleanupSignals)
        if (!IsFault(signal)) sigaddset(&held, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous);
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    const int savedErrno = errno;
    *slot = fd >= 0 ? RememberTemp(name) : -1;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = savedErrno;
    return fd;
}

// The mkostemp pattern of the temporary file beside `target`: hidden, named
// after it, ".NAME.XXXXXX". Where that is longer than the folder allows a
// name to be, NAME is shortened: the random part keeps it unique.
QByteArray TempPattern(const QByteArray& target) {
    const QByteArray folder = FolderOf(target);
    QByteArray base = BaseNameOf(target);
    const long max = ::pathconf(folder.constData(), _PC_NAME_MAX);
    const qsizetype room = (max > 0 ? max : NAME_MAX) - 8;  // the dot before, ".XXXXXX" after
    if (base.size() > room) base.truncate(std::max<qsizetype>(room, 1));
    return folder + "/." + base + ".XXXXXX";
}

}  // namespace

// The temporary file as a random-access device: every write goes straight to
// the file (no buffer to lose), the first failure is kept.
class OutputFile::StagingDevice final : public QIODevice {
public:
    explicit StagingDevice(int fd) : m_fd(fd) {}
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_extent; }
    qint64 Extent() const { return m_extent; }
    bool Failed() const { return m_failed; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        for (;;) {
            const ssize_t got = ::pread(m_fd, data, size_t(maxSize), off_t(pos()));
            if (got >= 0) return got;
            if (errno != EINTR) return -1;
        }
    }
    qint64 writeData(const char* data, qint64 size) override {
        if (m_failed) return -1;
        qint64 done = 0;
        while (done < size) {
            const ssize_t wrote = ::pwrite(m_fd, data + done, size_t(size - done), off_t(pos() + done));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) {
                m_failed = true;
                setErrorString(wrote < 0 ? ErrnoText(errno) : QStringLiteral("nothing could be written"));
                return -1;
            }
            done += wrote;
        }
        m_extent = std::max(m_extent, pos() + done);
        return done;
    }

private:
    int m_fd;
    qint64 m_extent = 0;
    bool m_failed = false;
};

// Whether two paths name the same file: the same file after following links
// when both exist, else the same name in the same (resolved) folder.
bool SameFile(const QString& a, const QString& b) {
    struct stat sa{}, sb{};
    const bool aExists = ::stat(Native(a).constData(), &sa) == 0;
    const bool bExists = ::stat(Native(b).constData(), &sb) == 0;
    if (aExists && bExists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (aExists != bExists) return false;
    const QByteArray na = Native(a), nb = Native(b);
    const QByteArray folderA = AbsoluteFolderOf(na), folderB = AbsoluteFolderOf(nb);
    const QByteArray resolvedA = Resolved(folderA), resolvedB = Resolved(folderB);
    const QByteArray dirA = resolvedA.isEmpty() ? folderA : resolvedA;
    const QByteArray dirB = resolvedB.isEmpty() ? folderB : resolvedB;
    return dirA == dirB && BaseNameOf(na) == BaseNameOf(nb);
}

bool CheckOutputPath(const QString& path, QString* error) {
    if (path.isEmpty()) {
        if (error) *error = QStringLiteral("cannot write: no file name");
        return false;
    }
    QString target, why;
    struct stat st{};
    const Kind kind = Classify(path, &target, &st, &why);
    if (kind != Kind::Refused) {
        // What Open itself does first, tried now, so a failure there is told
        // with its own cause before anything starts: the temporary file is
        // made and removed; a device is opened and closed.
        int fd = -1;
        int slot = -1;
        QByteArray name;
        if (kind == Kind::InPlace && S_ISFIFO(st.st_mode)) return true;  // opened on Commit, when a reader is there
        if (kind == Kind::InPlace) {
            fd = ::open(Native(target).constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        } else {
            name = TempPattern(Native(target));
            fd = CreateTemp(name, &slot);
        }
        if (fd >= 0) {
            if (!name.isEmpty()) ::unlink(name.constData());
            ForgetSlot(slot);
            ::close(fd);
            return true;
        }
        why = ErrnoText(errno);
    }
    if (error) *error = QStringLiteral("cannot write %1: %2").arg(Shown(path), why);
    return false;
}

OutputFile::OutputFile(QString path) : m_path(std::move(path)) {}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::SetPath(const QString& path) {
    Discard();
    m_path = path;
}

bool OutputFile::IsOpen() const { return m_fd >= 0 || m_finished; }

QIODevice* OutputFile::Device() { return m_device.get(); }

qint64 OutputFile::BytesWritten() const { return m_device ? m_device->Extent() : 0; }

bool OutputFile::Fail(const QString& why, QString* error) {
    if (error) *error = QStringLiteral("cannot write %1: %2").arg(Shown(m_path), why);
    Discard();
    return false;
}

bool OutputFile::Open(QString* error) {
    Discard();
    if (m_path.isEmpty()) return Fail(QStringLiteral("no file name"), error);
    QString why;
    struct stat st{};
    const Kind kind = Classify(m_path, &m_target, &st, &why);
    if (kind == Kind::Refused) return Fail(why, error);
    m_inPlace = kind == Kind::InPlace;
    m_existed = kind == Kind::Regular;
    m_targetId = m_existed ? FileId{st.st_dev, st.st_ino} : FileId{};
    m_finished = false;

    if (m_inPlace) {
        // The staged bytes need no name: they vanish with the descriptor.
        const QByteArray tmp = Native(QDir::tempPath());
        m_fd = ::open(tmp.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            QByteArray name = tmp + "/vantor-XXXXXX";
            m_fd = ::mkostemp(name.data(), O_CLOEXEC);
            if (m_fd >= 0) ::unlink(name.constData());
        }
        if (m_fd < 0) return Fail(QStringLiteral("no temporary file: %1").arg(ErrnoText(errno)), error);
        if (S_ISCHR(st.st_mode)) {
            m_placeFd = ::open(Native(m_target).constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (m_placeFd < 0) return Fail(ErrnoText(errno), error);
        }
        // A FIFO is opened on Commit: its reader may come later.
    } else {
        QByteArray name = TempPattern(Native(m_target));
        m_fd = CreateTemp(name, &m_tempSlot);
        if (m_fd < 0) return Fail(ErrnoText(errno), error);
        m_temp = name;
        if (m_existed) {
            // The new file keeps the old one's permissions and, where allowed, its owner.
            ::fchmod(m_fd, st.st_mode & 07777);
            if (::geteuid() == 0 && ::fchown(m_fd, st.st_uid, st.st_gid) != 0) { /* stays the user's own */ }
        } else {
            ::fchmod(m_fd, NewFileMode());
        }
    }
    m_device = std::make_unique<StagingDevice>(m_fd);
    m_device->open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    return true;
}

bool OutputFile::Finish(QString* error) {
    if (m_finished) return true;
    if (m_fd < 0) return Fail(QStringLiteral("the file was never started"), error);
    if (m_device->Failed()) return Fail(m_device->errorString(), error);
    if (::fsync(m_fd) != 0 && errno != EINVAL) return Fail(ErrnoText(errno), error);
    struct stat st{};
    if (::fstat(m_fd, &st) != 0) return Fail(ErrnoText(errno), error);
    if (st.st_size != m_device->Extent())
        return Fail(QStringLiteral("%1 of %2 bytes reached the disk").arg(qint64(st.st_size)).arg(m_device->Extent()),
                    error);
    m_device->close();
    if (!m_inPlace) {
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) {
            m_fd = -1;
            return Fail(ErrnoText(errno), error);
        }
    }
    m_finished = true;
    return true;
}

bool OutputFile::Commit(QString* error) { return CommitOutputs({this}, error); }

bool OutputFile::Place(QString* error) {
    if (m_placeFd < 0) {
        // A FIFO: a reader has to be there; wait a little for one.
        for (int waited = 0;; waited += 50) {
            m_placeFd = ::open(Native(m_target).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (m_placeFd >= 0 || errno != ENXIO || waited >= kFifoReaderWaitMs) break;
            QThread::msleep(50);
        }
        if (m_placeFd < 0)
            return Fail(errno == ENXIO ? QStringLiteral("no program reads from the FIFO") : ErrnoText(errno), error);
        ::fcntl(m_placeFd, F_SETFL, ::fcntl(m_placeFd, F_GETFL) & ~O_NONBLOCK);
    }
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(m_fd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Fail(ErrnoText(errno), error);
        if (got == 0) break;
        if (!WriteAll(m_placeFd, buffer, size_t(got))) return Fail(ErrnoText(errno), error);
        at += got;
    }
    const int fd = m_placeFd;
    m_placeFd = -1;
    if (::close(fd) != 0) return Fail(ErrnoText(errno), error);
    ::close(m_fd);
    m_fd = -1;
    m_device.reset();
    return true;
}

bool OutputFile::RenameIn(bool* exchanged, QString* error) {
    *exchanged = false;
    const QByteArray temp = m_temp, target = Native(m_target);
    // What lies at the name now must still be what Open saw: a regular file,
    // or nothing.
    struct stat st{};
    const bool exists = ::lstat(target.constData(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return Fail(QStringLiteral("it is no longer a regular file"), error);
    if (exists && !m_existed) return Fail(QStringLiteral("another program created it meanwhile"), error);
    if (exists && (st.st_dev != m_targetId.device || st.st_ino != m_targetId.inode))
        return Fail(QStringLiteral("another program replaced it meanwhile"), error);
    m_existed = exists;  // removed meanwhile: simply created again
    int rc;
    if (exists) {
        // Swapped in, the old file lies at the temporary name until all
        // outputs are in place, so it can be swapped back.
        rc = ::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE);
        if (rc == 0) *exchanged = true;
        else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) rc = ::rename(temp.constData(), target.constData());
    } else {
        rc = ::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            rc = ::link(temp.constData(), target.constData());
            if (rc == 0) ::unlink(temp.constData());
        }
    }
    if (rc != 0) return Fail(errno == EEXIST ? QStringLiteral("another program created it meanwhile") : ErrnoText(errno),
                             error);
    if (!*exchanged) ForgetTemp();  // the name is the target's now
    return true;
}

void OutputFile::Discard() {
    m_device.reset();
    if (m_fd >= 0) ::close(m_fd);
    if (m_placeFd >= 0) ::close(m_placeFd);
    m_fd = m_placeFd = -1;
    if (!m_temp.isEmpty()) ::unlink(m_temp.constData());
    ForgetTemp();
    m_finished = false;
}

void OutputFile::ForgetTemp() {
    ForgetSlot(m_tempSlot);
    m_tempSlot = -1;
    m_temp.clear();
}

bool CommitOutputs(const std::vector<OutputFile*>& files, QString* error) {
    auto discardAll = [&] {
        for (OutputFile* f : files) f->Discard();
    };
    for (OutputFile* f : files)
        if (!f->Finish(error)) {
            discardAll();
            return false;
        }
    // Devices and FIFOs first: they cannot be taken back, but nothing else
    // has changed yet if one of them fails.
    for (OutputFile* f : files)
        if (f->m_inPlace && !f->Place(error)) {
            discardAll();
            return false;
        }
    struct Placed {
        OutputFile* file;
        bool exchanged;  // the old file lies at the temporary name
        bool created;    // the name was new
    };
    std::vector<Placed> placed;
    for (OutputFile* f : files) {
        if (f->m_inPlace) continue;
        bool exchanged = false;
        if (!f->RenameIn(&exchanged, error)) {
            // Back as it was: swapped files swapped back, new names removed.
            for (auto p = placed.rbegin(); p != placed.rend(); ++p) {
                const QByteArray target = Native(p->file->m_target);
                if (p->exchanged)
                    ::renameat2(AT_FDCWD, p->file->m_temp.constData(), AT_FDCWD, target.constData(),
                                RENAME_EXCHANGE);
                else if (p->created)
                    ::unlink(target.constData());
            }
            discardAll();
            return false;
        }
        placed.push_back({f, exchanged, !f->m_existed});
    }
    // The old contents, kept at the temporary names, go now.
    discardAll();
    return true;
}
