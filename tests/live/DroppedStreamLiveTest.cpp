// A stream the program lets go of may outlive its ring: libpulse keeps it
// until the server confirms the disconnect, and dispatches the server's
// messages for it until then (an underflow of the monitor stream that has
// just stopped being fed comes about a block and the lead after the last
// block: on a busy machine, right at the release). Whatever callback the
// stream still holds then runs with the freed ring as its data.
//
// That window is a matter of timing on a real server. Here the test stands
// between the program and libpulse instead: the stream functions the program
// calls are wrapped (this executable's definitions come first; each one
// forwards to libpulse's), so the test knows every callback each stream
// holds, and after the release it delivers the messages that can still come
// (underflow, overflow) exactly as libpulse would, at once. A callback left
// in place reaches the freed ring: AddressSanitizer reports the
// use after free (the sanitizer phase of scripts/test); in every build the
// test names the callbacks a dropped stream still held.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <pulse/stream.h>
#include <string>
#include <vector>

#include "audio/Engine.h"
#include "live/OpenEngine.h"
#include "audio/PulseSound.h"
#include "platform/AutoResetEvent.h"

namespace {

enum Slot { kState, kRead, kWrite, kUnderflow, kOverflow, kStarted, kLatency, kMoved, kSuspended,
            kEvent, kBufferAttr, kSlots };
const char* const kSlotNames[kSlots] = {"state", "read", "write", "underflow", "overflow", "started",
                                        "latency update", "moved", "suspended", "event", "buffer attr"};

// What a stream holds, as the program set it.
struct Held {
    pa_stream* stream = nullptr;
    void (*callback[kSlots])() = {};
    void* userdata[kSlots] = {};
    bool underflowEverSet = false;
};

struct Registry {
    std::mutex mutex;
    std::map<pa_stream*, Held> streams;  // by address, since pa_stream_new
    std::vector<Held> earlier;           // streams whose address a newer one took
    void Reset() {
        std::lock_guard<std::mutex> lock(mutex);
        streams.clear();
        earlier.clear();
    }
    std::vector<Held> All() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Held> all = earlier;
        for (auto& [s, held] : streams) all.push_back(held);
        return all;
    }
};

Registry& Streams() {
    static Registry registry;
    return registry;
}

template <class Fn>
Fn Real(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

template <class Cb>
void Note(pa_stream* s, Slot slot, Cb cb, void* userdata) {
    Registry& r = Streams();
    std::lock_guard<std::mutex> lock(r.mutex);
    Held& held = r.streams[s];
    held.stream = s;
    held.callback[slot] = reinterpret_cast<void (*)()>(cb);
    held.userdata[slot] = userdata;
    if (slot == kUnderflow && cb != nullptr) held.underflowEverSet = true;
}

}  // namespace

extern "C" {

pa_stream* pa_stream_new(pa_context* c, const char* name, const pa_sample_spec* ss, const pa_channel_map* map) {
    static const auto real = Real<pa_stream* (*)(pa_context*, const char*, const pa_sample_spec*,
                                                 const pa_channel_map*)>("pa_stream_new");
    pa_stream* s = real(c, name, ss, map);
    if (s != nullptr) {
        Registry& r = Streams();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.streams.find(s);
        if (it != r.streams.end()) {
            r.earlier.push_back(it->second);
            r.streams.erase(it);
        }
        r.streams[s].stream = s;
    }
    return s;
}

#define VANTOR_WRAP_SETTER(fn, Cb, slot)                                                 \
    void fn(pa_stream* s, Cb cb, void* userdata) {                                      \
        static const auto real = Real<void (*)(pa_stream*, Cb, void*)>(#fn);             \
        Note(s, slot, cb, userdata);                                                     \
        real(s, cb, userdata);                                                           \
    }
VANTOR_WRAP_SETTER(pa_stream_set_state_callback, pa_stream_notify_cb_t, kState)
VANTOR_WRAP_SETTER(pa_stream_set_read_callback, pa_stream_request_cb_t, kRead)
VANTOR_WRAP_SETTER(pa_stream_set_write_callback, pa_stream_request_cb_t, kWrite)
VANTOR_WRAP_SETTER(pa_stream_set_underflow_callback, pa_stream_notify_cb_t, kUnderflow)
VANTOR_WRAP_SETTER(pa_stream_set_overflow_callback, pa_stream_notify_cb_t, kOverflow)
VANTOR_WRAP_SETTER(pa_stream_set_started_callback, pa_stream_notify_cb_t, kStarted)
VANTOR_WRAP_SETTER(pa_stream_set_latency_update_callback, pa_stream_notify_cb_t, kLatency)
VANTOR_WRAP_SETTER(pa_stream_set_moved_callback, pa_stream_notify_cb_t, kMoved)
VANTOR_WRAP_SETTER(pa_stream_set_suspended_callback, pa_stream_notify_cb_t, kSuspended)
VANTOR_WRAP_SETTER(pa_stream_set_event_callback, pa_stream_event_cb_t, kEvent)
VANTOR_WRAP_SETTER(pa_stream_set_buffer_attr_callback, pa_stream_notify_cb_t, kBufferAttr)
#undef VANTOR_WRAP_SETTER

}  // extern "C"

TEST(LiveDroppedStream, LateServerMessagesAfterTheReleaseReachNoFreedRing) {
    if (!qEnvironmentVariableIsSet("PULSE_SERVER"))
        GTEST_SKIP() << "PULSE_SERVER is not set: run the live tests through scripts/test";
    Streams().Reset();
    const PcmFormat formats[] = {PcmFormat::Make(44100, 2, 16), PcmFormat::Make(11025, 1, 8)};
    for (const PcmFormat& format : formats) {
        SCOPED_TRACE(testing::Message() << format.rate << " Hz");
        auto engine = std::make_unique<DuplexEngine>(std::make_shared<PulseSound>());
        AutoResetEvent& notify = engine->NotifyEvent();
        ASSERT_TRUE(notify.Create());
        ASSERT_NO_FATAL_FAILURE(OpenEngine(*engine, format));
        ASSERT_EQ(engine->StartStreams(), S_OK32) << engine->ErrorText().toStdString();
        QElapsedTimer clock;
        clock.start();
        while (engine->Counters().blocksTransferred < 2 && clock.elapsed() < 3000) {
            if (!notify.Wait(50)) continue;
            ASSERT_GE(engine->TransferBlock(), 0) << engine->ErrorText().toStdString();
        }
        ASSERT_GE(engine->Counters().blocksTransferred, 2u);
        engine->ReleaseSoundDevices();  // the rings, and their streams, are gone

        const std::vector<Held> held = Streams().All();
        int monitors = 0;
        for (const Held& h : held) monitors += h.underflowEverSet;
        ASSERT_GE(held.size(), 2u) << "the input's and the monitor's streams";
        ASSERT_GE(monitors, 1) << "the monitor's stream listened for underflows";
        for (const Held& h : held) {
            for (int slot = 0; slot < kSlots; ++slot)
                EXPECT_EQ(h.callback[slot], nullptr)
                    << "a dropped stream still holds its " << kSlotNames[slot] << " callback";
#ifdef __SANITIZE_ADDRESS__
            // The messages the server may still send for the stream, as
            // libpulse hands them over (only where a freed ring is caught:
            // elsewhere the write would land in freed memory unseen).
            for (Slot slot : {kUnderflow, kOverflow})
                if (h.callback[slot] != nullptr)
                    reinterpret_cast<pa_stream_notify_cb_t>(h.callback[slot])(h.stream, h.userdata[slot]);
#endif
        }
        Streams().Reset();
    }
}
