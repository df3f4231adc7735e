/*
 * Wraps a nonblocking eventfd whose counter is the event: Set writes one, and Take reads the
 * counter, which also zeroes it. Wait polls for readability and then calls Take. Every call on a
 * closed event does nothing or returns false.
 */
#include "platform/AutoResetEvent.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

AutoResetEvent::~AutoResetEvent() { Close(); }

bool AutoResetEvent::Create() {
    Close();
    m_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return m_fd >= 0;
}

void AutoResetEvent::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void AutoResetEvent::Set() const {
    if (m_fd < 0) return;
    const uint64_t one = 1;
    // A full counter (never in practice) only means it is already set.
    [[maybe_unused]] ssize_t n = ::write(m_fd, &one, sizeof one);
}

bool AutoResetEvent::Take() const {
    if (m_fd < 0) return false;
    uint64_t count = 0;
    ssize_t n;
    do {
        n = ::read(m_fd, &count, sizeof count);
    } while (n < 0 && errno == EINTR);
    return n == sizeof count && count > 0;
}

bool AutoResetEvent::Wait(int timeoutMs) const {
    if (m_fd < 0) return false;
    pollfd p{m_fd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    // Returns false if the read finds the counter already zero, such as when another reader took
    // the event between poll and read.
    return r > 0 && Take();
}
