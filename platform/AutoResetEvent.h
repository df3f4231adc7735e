// An auto-reset event that any thread may set and the UI thread waits on.
// It is an eventfd: Set() adds one, Take() reads and clears the count, so
// several sets before a wake give a single wake. Readable() tells whether it
// is set; Fd() can be watched with a QSocketNotifier or poll().
#pragma once

class AutoResetEvent {
public:
    AutoResetEvent() = default;
    ~AutoResetEvent();
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    // Creates the event, not signalled. Returns false when the system refused.
    bool Create();
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }

    // Signals the event. Safe from any thread, never blocks or allocates.
    void Set() const;
    // Clears the event; returns true when it was set.
    bool Take() const;
    // Waits up to `timeoutMs` (-1 = forever) for the event; true when it was
    // set, and clears it.
    bool Wait(int timeoutMs) const;

private:
    int m_fd = -1;
};
