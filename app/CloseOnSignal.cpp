#include "app/CloseOnSignal.h"

#include <QWidget>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// The pipe's ends, process-wide because a signal handler gets no context to
// find them in; only write(2) on it is safe there. (The other such place is
// the temporary-file slots of platform/OutputFile.cpp.)
int g_pipe[2] = {-1, -1};

void WriteWakeByte(int) {
    const int savedErrno = errno;
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &c, 1);
    errno = savedErrno;
}

}  // namespace

CloseOnSignal::CloseOnSignal(QWidget* window) {
    if (!window || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, window, [window] {
        char c;
        while (::read(g_pipe[0], &c, 1) > 0) {
        }
        window->close();
    });
    struct sigaction action{};
    action.sa_handler = WriteWakeByte;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

CloseOnSignal::~CloseOnSignal() {
    if (!m_notifier) return;
    for (int signal : kSignals) std::signal(signal, SIG_DFL);
    m_notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}
