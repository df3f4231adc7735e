// SIGTERM, SIGINT and SIGHUP close a window as the user would: the program
// then ends through its usual path (acquisition ended, the monitor's WAV file
// written, the settings saved). The handler only writes a byte into a pipe;
// a notifier on the other end closes the window. While an instance lives,
// those signals are its own; afterwards they are back at their default.
#pragma once

#include <QSocketNotifier>
#include <memory>

class QWidget;

class CloseOnSignal {
public:
    explicit CloseOnSignal(QWidget* window);
    ~CloseOnSignal();
    CloseOnSignal(const CloseOnSignal&) = delete;
    CloseOnSignal& operator=(const CloseOnSignal&) = delete;

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};
