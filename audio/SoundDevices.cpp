/*
 * Keeps a list of sound inputs and outputs current from a PulseAudio server and offers it to other
 * threads, along with helpers that search, print and resolve names in such a list. A threaded
 * mainloop runs the server connection, and each method ending in Locked runs with the mainloop
 * lock held, either inside a callback on that thread or after an explicit lock. Once the context
 * is ready, sink, source and server events start a refresh of three asynchronous queries whose
 * completions are counted down in RefreshDoneLocked, which then builds the list. Results are
 * published under m_mutex with a condition variable for WaitForList, and devicesChanged is queued
 * to the object's thread; a failure publishes an error and schedules Retry.
 */
#include "audio/SoundDevices.h"

#include <QMetaObject>
#include <QTimer>
#include <chrono>
#include <optional>

#include <pulse/pulseaudio.h>

using Kind = SoundDeviceInfo::Kind;

QString DeviceKindText(Kind kind) {
    return kind == Kind::Input ? QStringLiteral("input") : QStringLiteral("output");
}

// The result points into `devices` and stays valid only while that list is unchanged; it is null
// when no device of that kind has the name.
const SoundDeviceInfo* FindDevice(const SoundDeviceList& devices, Kind kind, const QString& name) {
    for (const SoundDeviceInfo& d : devices)
        if (d.kind == kind && d.name == name) return &d;
    return nullptr;
}

const SoundDeviceInfo* DefaultDevice(const SoundDeviceList& devices, Kind kind) {
    for (const SoundDeviceInfo& d : devices)
        if (d.kind == kind && d.isDefault) return &d;
    return nullptr;
}

QString DeviceNames(const SoundDeviceList& devices, Kind kind) {
    QStringList names;
    for (const SoundDeviceInfo& d : devices)
        if (d.kind == kind) names.append(d.name);
    return names.join(QStringLiteral(", "));
}

// One line per device, inputs before outputs whatever the list's order: kind, name and description
// separated by tabs, plus a trailing "default" field for the default device.
QString DeviceListText(const SoundDeviceList& devices) {
    QString text;
    for (Kind kind : {Kind::Input, Kind::Output})
        for (const SoundDeviceInfo& d : devices) {
            if (d.kind != kind) continue;
            text += DeviceKindText(kind) + QLatin1Char('\t') + d.name + QLatin1Char('\t') + d.description;
            if (d.isDefault) text += QStringLiteral("\tdefault");
            text += QLatin1Char('\n');
        }
    return text;
}

// An empty choice gives an empty result, a known name is kept, and a name not found among devices
// of that kind gives an empty name with the second member true.
DeviceChoice ResolveDevice(const SoundDeviceList& devices, Kind kind, const QString& chosen) {
    if (chosen.isEmpty()) return {};
    if (FindDevice(devices, kind, chosen)) return {chosen, false};
    return {QString(), true};
}

// ---- The watcher ------------------------------------------------------------------

struct DeviceWatchCallbacks {
    static void OnContextState(pa_context* c, void* userdata) {
        auto* self = static_cast<SoundDeviceWatcher*>(userdata);
        const pa_context_state_t state = pa_context_get_state(c);
        if (state == PA_CONTEXT_READY) {
            // The event callback is installed before the subscription request, and a first refresh
            // then reads the current devices.
            pa_context_set_subscribe_callback(c, &OnEvent, self);
            const auto mask = static_cast<pa_subscription_mask_t>(
                PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
            // The operation is released at once; releasing it does not cancel the subscription.
            if (pa_operation* op = pa_context_subscribe(c, mask, nullptr, nullptr)) pa_operation_unref(op);
            self->RefreshLocked();
        } else if (!PA_CONTEXT_IS_GOOD(state)) {
            // A failed or terminated context publishes its error, and FailedLocked schedules a
            // retry.
            self->FailedLocked(QString::fromUtf8(pa_strerror(pa_context_errno(c))));
        }
    }

    static void OnEvent(pa_context*, pa_subscription_event_type_t type, uint32_t, void* userdata) {
        // Only the facility is checked, so new, change and remove events of sinks, sources and the
        // server all cause a full refresh.
        const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SOURCE ||
            facility == PA_SUBSCRIPTION_EVENT_SERVER)
            static_cast<SoundDeviceWatcher*>(userdata)->RefreshLocked();
    }

    static void OnServer(pa_context*, const pa_server_info* info, void* userdata) {
        auto* self = static_cast<SoundDeviceWatcher*>(userdata);
        // A null info keeps the previous default names; either way the call counts as one of the
        // three completions of a refresh.
        if (info) {
            self->m_defaultSink = QString::fromUtf8(info->default_sink_name ? info->default_sink_name : "");
            self->m_defaultSource = QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
        }
        self->RefreshDoneLocked();
    }

    // A sink's or a source's kind, name and description; none at the list's
    // end, which completes the refresh.
    template <class Info>
    static std::optional<SoundDeviceInfo> Entry(SoundDeviceWatcher* self, const Info* info, int eol, Kind kind) {
        // The list callback runs once more after the last entry with eol set (negative on error),
        // and that call is the list's completion for the pending count.
        if (eol != 0 || info == nullptr) {
            self->RefreshDoneLocked();
            return std::nullopt;
        }
        SoundDeviceInfo device;
        device.kind = kind;
        device.name = QString::fromUtf8(info->name);
        // A missing description falls back to the device name.
        device.description = QString::fromUtf8(info->description ? info->description : info->name);
        return device;
    }

    static void OnSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto* self = static_cast<SoundDeviceWatcher*>(userdata);
        const std::optional<SoundDeviceInfo> device = Entry(self, info, eol, Kind::Output);
        if (!device) return;
        SoundDeviceWatcher::RawSink sink;
        sink.info = *device;
        sink.index = info->index;
        self->m_rawSinks.push_back(sink);
    }

    static void OnSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto* self = static_cast<SoundDeviceWatcher*>(userdata);
        const std::optional<SoundDeviceInfo> device = Entry(self, info, eol, Kind::Input);
        if (!device) return;
        SoundDeviceWatcher::RawSource source;
        source.info = *device;
        source.monitorOfSink = info->monitor_of_sink;
        // PA_INVALID_INDEX marks a real input; any other value is the index of the monitored sink,
        // which is matched against RawSink::index when the list is built.
        source.info.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
        self->m_rawSources.push_back(source);
    }
};

SoundDeviceWatcher::SoundDeviceWatcher(QObject* parent) : SoundDeviceWatcher(Tuning{}, parent) {}

SoundDeviceWatcher::SoundDeviceWatcher(const Tuning& tuning, QObject* parent)
    : QObject(parent), m_tuning(tuning) {}

SoundDeviceWatcher::~SoundDeviceWatcher() { Stop(); }

void SoundDeviceWatcher::Start() {
    // A second Start while the loop is running does nothing.
    if (m_mainloop != nullptr) return;
    m_stopping = false;
    m_mainloop = pa_threaded_mainloop_new();
    if (m_mainloop == nullptr) {
        Publish({}, false, QStringLiteral("Cannot start the sound thread"));
        return;
    }
    m_api = pa_threaded_mainloop_get_api(m_mainloop);
    if (pa_threaded_mainloop_start(m_mainloop) < 0) {
        // The loop could not start, so it is freed here and the failure is published directly,
        // with no retry.
        pa_threaded_mainloop_free(m_mainloop);
        m_mainloop = nullptr;
        Publish({}, false, QStringLiteral("Cannot start the sound thread"));
        return;
    }
    // The mainloop thread is already running, so ConnectLocked must take the lock.
    pa_threaded_mainloop_lock(m_mainloop);
    ConnectLocked();
    pa_threaded_mainloop_unlock(m_mainloop);
}

void SoundDeviceWatcher::Stop() {
    if (m_mainloop == nullptr) return;
    pa_threaded_mainloop_lock(m_mainloop);
    // This is set before the context is dropped so that no later failure report queues a signal or
    // a retry.
    m_stopping = true;
    DropContextLocked();
    // The lock is released before pa_threaded_mainloop_stop, which must not be called while
    // holding it.
    pa_threaded_mainloop_unlock(m_mainloop);
    pa_threaded_mainloop_stop(m_mainloop);
    pa_threaded_mainloop_free(m_mainloop);
    m_mainloop = nullptr;
    m_api = nullptr;
}

void SoundDeviceWatcher::ConnectLocked() {
    // Any earlier context is dropped first, and the refresh bookkeeping is reset because that
    // context's queries will no longer complete.
    DropContextLocked();
    m_refreshing = false;
    m_dirty = false;
    m_context = pa_context_new(m_api, "Vantor devices");
    if (m_context == nullptr) {
        FailedLocked(QStringLiteral("Cannot create a sound server connection"));
        return;
    }
    pa_context_set_state_callback(m_context, &DeviceWatchCallbacks::OnContextState, this);
    // PA_CONTEXT_NOAUTOSPAWN starts no server if none is running, and a null server name means the
    // default one.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        FailedLocked(QString::fromUtf8(pa_strerror(pa_context_errno(m_context))));
}

void SoundDeviceWatcher::DropContextLocked() {
    if (m_context == nullptr) return;
    // The callbacks are cleared before disconnecting so that the state change from the disconnect
    // does not reach FailedLocked.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

// Reads sinks, sources and the defaults again; an event during a read makes
// one more read once it is done.
void SoundDeviceWatcher::RefreshLocked() {
    if (m_context == nullptr) return;
    // Only one refresh runs at a time; m_dirty records that an event arrived during it.
    if (m_refreshing) {
        m_dirty = true;
        return;
    }
    m_refreshing = true;
    m_dirty = false;
    m_rawSinks.clear();
    m_rawSources.clear();
    m_pendingOps = 0;
    if (pa_operation* op = pa_context_get_server_info(m_context, &DeviceWatchCallbacks::OnServer, this)) {
        ++m_pendingOps;
        pa_operation_unref(op);
    }
    if (pa_operation* op = pa_context_get_sink_info_list(m_context, &DeviceWatchCallbacks::OnSink, this)) {
        ++m_pendingOps;
        pa_operation_unref(op);
    }
    if (pa_operation* op = pa_context_get_source_info_list(m_context, &DeviceWatchCallbacks::OnSource, this)) {
        ++m_pendingOps;
        pa_operation_unref(op);
    }
    // If any query failed to start, the completions of the others return early in
    // RefreshDoneLocked because m_refreshing is now false.
    if (m_pendingOps < 3) {
        // The context is failing; its state callback reports it.
        m_refreshing = false;
    }
}

void SoundDeviceWatcher::RefreshDoneLocked() {
    // Each of the three completions decrements the count, and only the one that reaches 0 goes on;
    // completions of an abandoned refresh return here.
    if (!m_refreshing || --m_pendingOps > 0) return;
    m_refreshing = false;
    // An event arrived during the read, so the collected data is dropped and a new read starts
    // instead of publishing.
    if (m_dirty) {
        RefreshLocked();
        return;
    }

    SoundDeviceList list;
    // Real inputs first, then the monitors of the outputs, then the outputs.
    for (bool monitors : {false, true})
        for (const RawSource& s : m_rawSources) {
            if (s.info.isMonitor != monitors) continue;
            SoundDeviceInfo d = s.info;
            // The description becomes "Monitor of " followed by the monitored sink's description,
            // e.g. "Monitor of Speakers"; without a matching sink, the source's own description
            // gets the prefix unless it already has it.
            if (d.isMonitor) {
                for (const RawSink& k : m_rawSinks)
                    if (k.index == s.monitorOfSink) d.description = QStringLiteral("Monitor of ") + k.info.description;
                if (!d.description.startsWith(QStringLiteral("Monitor of ")))
                    d.description = QStringLiteral("Monitor of ") + d.description;
            }
            d.isDefault = d.name == m_defaultSource;
            list.push_back(d);
        }
    for (const RawSink& k : m_rawSinks) {
        SoundDeviceInfo d = k.info;
        d.isDefault = d.name == m_defaultSink;
        list.push_back(d);
    }

    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_devices = list;
        m_connected = true;
        m_haveAnswer = true;
        // A successful list also clears any previous error.
        m_error.clear();
    }
    // Called after releasing m_mutex; it wakes the WaitForList callers.
    m_settled.notify_all();
    // Queued, so devicesChanged is emitted on the watcher's thread rather than on the mainloop
    // thread.
    QMetaObject::invokeMethod(this, [this] { emit devicesChanged(); }, Qt::QueuedConnection);
}

void SoundDeviceWatcher::FailedLocked(const QString& error) {
    // Ends any refresh, so later completions of its queries are ignored.
    m_refreshing = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_devices.clear();
        m_connected = false;
        m_haveAnswer = true;
        m_error = QStringLiteral("Cannot reach the sound server: %1").arg(error);
    }
    m_settled.notify_all();
    // During Stop, waiters are still woken, but no signal or retry is queued.
    if (m_stopping) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            emit devicesChanged();
            // The retry runs on the object's thread, m_tuning.retryMs after the signal.
            QTimer::singleShot(m_tuning.retryMs, this, &SoundDeviceWatcher::Retry);
        },
        Qt::QueuedConnection);
}

void SoundDeviceWatcher::Retry() {
    if (m_mainloop == nullptr) return;
    pa_threaded_mainloop_lock(m_mainloop);
    // A reconnect happens only when the context is gone or has failed; a context that is still
    // connecting or has recovered is left alone.
    const bool away = m_context == nullptr || !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context));
    if (away && !m_stopping) ConnectLocked();
    pa_threaded_mainloop_unlock(m_mainloop);
}

bool SoundDeviceWatcher::WaitForList(int timeoutMs, QString* error) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Waits until any answer, success or failure, or the timeout; an answer that is already
    // present returns at once.
    m_settled.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_haveAnswer; });
    // m_connected may come from an earlier answer, so true does not mean this call saw a new list.
    if (m_connected) return true;
    if (error)
        *error = m_haveAnswer ? m_error : QStringLiteral("The sound server does not answer");
    return false;
}

SoundDeviceList SoundDeviceWatcher::Devices() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so the caller can use it while the mainloop thread replaces m_devices.
    return m_devices;
}

bool SoundDeviceWatcher::Connected() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connected;
}

QString SoundDeviceWatcher::ErrorText() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

// Called from Start's failure paths on the caller's thread, so the signal is emitted directly
// rather than queued.
void SoundDeviceWatcher::Publish(SoundDeviceList devices, bool connected, const QString& error) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_devices = std::move(devices);
        m_connected = connected;
        m_haveAnswer = true;
        m_error = error;
    }
    m_settled.notify_all();
    emit devicesChanged();
}
