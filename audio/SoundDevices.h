// The sound server's devices: its inputs (sources, including the monitor of
// every output) and its outputs (sinks), by name and human description, with
// the server's defaults marked.
//
// SoundDeviceWatcher keeps the list up to date over libpulse's asynchronous
// API: one context on a pa_threaded_mainloop of its own, subscribed to source,
// sink and server events; each event reads the whole list again. Listeners
// hear devicesChanged() on the thread the watcher lives on (the UI thread).
// When the server goes away the list empties and the watcher tries again
// every retryMs while an event loop runs, so a server started later is found.
// The command line uses WaitForList for one blocking read.
#pragma once

#include <QObject>
#include <QString>
#include <condition_variable>
#include <mutex>
#include <vector>

struct pa_threaded_mainloop;
struct pa_mainloop_api;
struct pa_context;

struct SoundDeviceInfo {
    enum class Kind { Input, Output };
    Kind kind = Kind::Input;
    QString name;         // the server's name, as --input-device / --output-device take it
    QString description;  // for people; a monitor reads "Monitor of <output>"
    bool isDefault = false;
    bool isMonitor = false;  // an input that carries what an output plays
    bool operator==(const SoundDeviceInfo&) const = default;
};
using SoundDeviceList = std::vector<SoundDeviceInfo>;

// "input" / "output".
QString DeviceKindText(SoundDeviceInfo::Kind kind);
// The device of `kind` named `name`; nullptr when the list has none.
const SoundDeviceInfo* FindDevice(const SoundDeviceList& devices, SoundDeviceInfo::Kind kind,
                                  const QString& name);
// The server's default device of `kind`; nullptr when it has none.
const SoundDeviceInfo* DefaultDevice(const SoundDeviceList& devices, SoundDeviceInfo::Kind kind);
// The names of every device of `kind`, comma separated (for messages).
QString DeviceNames(const SoundDeviceList& devices, SoundDeviceInfo::Kind kind);
// One line per device: kind, name, description and "default" for the
// server's default, separated by tabs; inputs first.
QString DeviceListText(const SoundDeviceList& devices);

// Which device a side opens: the chosen one while the server has it, else
// the server's default (`name` empty) with `fellBack` set. An empty choice
// is the default and never falls back.
struct DeviceChoice {
    QString name;
    bool fellBack = false;
};
DeviceChoice ResolveDevice(const SoundDeviceList& devices, SoundDeviceInfo::Kind kind,
                           const QString& chosen);

class SoundDeviceWatcher : public QObject {
    Q_OBJECT
public:
    struct Tuning {
        int retryMs = 1000;  // between connection attempts while the server is away
    };

    explicit SoundDeviceWatcher(QObject* parent = nullptr);
    SoundDeviceWatcher(const Tuning& tuning, QObject* parent = nullptr);
    ~SoundDeviceWatcher() override;

    // Connects to the server (PULSE_SERVER or the usual place; never starts
    // one) and subscribes; returns at once. The list arrives with
    // devicesChanged().
    void Start();
    void Stop();
    // Blocks until the first list is in or the connection failed, at most
    // `timeoutMs`. False with the reason in `error` when no list came.
    bool WaitForList(int timeoutMs, QString* error);

    SoundDeviceList Devices() const;
    // Whether the last list came from a connected server.
    bool Connected() const;
    // Why there is no list (the server cannot be reached ...), else empty.
    QString ErrorText() const;

    // Replaces the list and tells the listeners (the watcher's own thread).
    void Publish(SoundDeviceList devices, bool connected, const QString& error = QString());

signals:
    void devicesChanged();

private:
    friend struct DeviceWatchCallbacks;

    void ConnectLocked();
    void DropContextLocked();
    void RefreshLocked();
    void RefreshDoneLocked();
    void FailedLocked(const QString& error);
    void Retry();

    Tuning m_tuning;
    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_mainloop_api* m_api = nullptr;
    pa_context* m_context = nullptr;
    bool m_stopping = false;

    // Main-loop lock: the list being read.
    int m_pendingOps = 0;
    bool m_refreshing = false;
    bool m_dirty = false;
    struct RawSource {
        SoundDeviceInfo info;
        uint32_t monitorOfSink;
    };
    struct RawSink {
        SoundDeviceInfo info;
        uint32_t index;
    };
    std::vector<RawSource> m_rawSources;
    std::vector<RawSink> m_rawSinks;
    QString m_defaultSource, m_defaultSink;

    // m_mutex: what the other threads read.
    mutable std::mutex m_mutex;
    std::condition_variable m_settled;
    SoundDeviceList m_devices;
    bool m_connected = false;
    bool m_haveAnswer = false;  // a list came or the connection failed
    QString m_error;
};
