#include "app/ResponseLive.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

#include "audio/Engine.h"
#include "audio/PulseSound.h"
#include "platform/AutoResetEvent.h"

namespace {

// Plays the stream on both channels, then silence (never the monitor of the
// input, which would feed the capture back to the output).
class StreamSource : public OutputSource {
public:
    explicit StreamSource(const std::vector<double>& stream) : m_stream(stream) {}
    bool FillBlock(uint8_t* out, uint32_t bytes, const PcmFormat& format) override {
        const uint32_t frames = bytes / format.blockAlign;
        for (uint32_t i = 0; i < frames; ++i) {
            const double v = m_next < m_stream.size() ? m_stream[m_next] : 0.0;
            ++m_next;
            for (uint16_t c = 0; c < format.channels; ++c) {
                uint8_t* at = out + size_t(i) * format.blockAlign + size_t(c) * format.bits / 8;
                if (format.bits == 8) {
                    *at = uint8_t(std::lround(std::clamp(v * 128, -128.0, 127.0)) + 128);
                } else {
                    const auto q = int16_t(std::lround(std::clamp(v * 32768, -32768.0, 32767.0)));
                    std::memcpy(at, &q, 2);
                }
            }
        }
        return true;
    }
    size_t Given() const { return m_next; }

private:
    const std::vector<double>& m_stream;
    size_t m_next = 0;
};

class Recorder : public BlockObserver {
public:
    explicit Recorder(size_t channels, size_t frames) : m_channels(channels) {
        for (auto& c : m_channels) c.reserve(frames);
    }
    void OnBlock(const uint8_t* data, uint32_t bytes, const PcmFormat& format) override {
        const uint32_t frames = bytes / format.blockAlign;
        for (uint32_t i = 0; i < frames; ++i)
            for (uint16_t c = 0; c < format.channels && c < m_channels.size(); ++c) {
                const uint8_t* at = data + size_t(i) * format.blockAlign + size_t(c) * format.bits / 8;
                double v;
                if (format.bits == 8) {
                    v = (double(*at) - 128) / 128;
                    if (*at == 0 || *at == 255) m_clipped = true;
                } else {
                    int16_t q;
                    std::memcpy(&q, at, 2);
                    v = double(q) / 32768;
                    if (q == 32767 || q == -32768) m_clipped = true;
                }
                m_channels[c].push_back(v);
            }
    }
    size_t Frames() const { return m_channels.empty() ? 0 : m_channels[0].size(); }
    std::vector<std::vector<double>> m_channels;
    bool m_clipped = false;
};

}  // namespace

resp::CardRecording PlayAndRecord(const std::vector<double>& played, const PcmFormat& format, const QString& inputDevice,
                                  const QString& outputDevice, size_t extraFrames, const std::function<bool(size_t)>& moved) {
    resp::CardRecording rec;
    auto pulse = std::make_shared<PulseSound>();
    pulse->SetDevices(inputDevice, outputDevice);
    std::shared_ptr<SoundLayer> layer = pulse;
    rec.server = layer->Name().toStdString();
    DuplexEngine engine(layer);
    AutoResetEvent& notify = engine.NotifyEvent();
    const size_t wanted = played.size() + extraFrames;
    StreamSource source(played);
    Recorder recorder(format.channels, wanted + size_t(format.rate));
    auto failed = [&](const QString& what) {
        rec.why = (what + QStringLiteral(": ") + engine.ErrorText()).toStdString();
        engine.SetOutputSource(nullptr);
        engine.RemoveBlockObserver(&recorder);
        engine.ReleaseSoundDevices();
        return rec;
    };
    if (engine.InitSoundDevices() < 0) return failed(QStringLiteral("the sound devices could not be opened"));
    if (engine.ApplySoundFormat(format) < 0) return failed(QStringLiteral("the sound format could not be applied"));
    if (!notify.Create()) return failed(QStringLiteral("no notification event"));
    if (engine.CreateOutputBuffers() < 0) return failed(QStringLiteral("the output could not be made"));
    engine.SetOutputSource(&source);
    engine.AddBlockObserver(&recorder);
    if (engine.StartStreams() < 0) return failed(QStringLiteral("the sound streams could not be started"));

    // Blocks move until the stream and the delay after it are in; the run
    // gives up when the input stops coming for two seconds.
    const double seconds = double(wanted) / format.rate;
    const auto start = std::chrono::steady_clock::now();
    bool asked = false;
    while (recorder.Frames() < wanted) {
        if (notify.Wait(250)) {
            if (engine.TransferBlock() < 0) return failed(QStringLiteral("acquisition stopped"));
            if (moved && !moved(recorder.Frames())) {
                engine.SetOutputSource(nullptr);
                engine.RemoveBlockObserver(&recorder);
                engine.ReleaseSoundDevices();
                rec.why = resp::kCancelled;
                return rec;
            }
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (elapsed > seconds + 2) return failed(QStringLiteral("the input stopped delivering sound"));
        if (!asked && recorder.Frames() > played.size() / 2) {
            const StreamLatencies l = layer->Latencies();
            if (l.outputKnown) rec.latency.outputMs = l.outputMs;
            if (l.inputKnown) rec.latency.inputMs = l.inputMs;
            asked = true;
        }
    }
    const EngineCounters counters = engine.Counters();
    const MonitorCounters monitor = engine.MonitorStats();
    engine.SetOutputSource(nullptr);
    engine.RemoveBlockObserver(&recorder);
    engine.ReleaseSoundDevices();
    const uint64_t lost = counters.blocksLost + counters.restarts;
    const uint64_t gaps = monitor.underruns + monitor.skips + monitor.serverUnderflows;
    if (lost != 0 || gaps != 0) {
        rec.spoiled = true;
        rec.why = QStringLiteral("%1 gap(s) or lost block(s) in the stream during the run (input: %2 lost, %3 "
                                 "restarts; output: %4 underruns, %5 skips, %6 server underflows); measure again on a "
                                 "quieter system")
                      .arg(lost + gaps)
                      .arg(counters.blocksLost)
                      .arg(counters.restarts)
                      .arg(monitor.underruns)
                      .arg(monitor.skips)
                      .arg(monitor.serverUnderflows)
                      .toStdString();
        return rec;
    }
    rec.clipped = recorder.m_clipped;
    rec.channels = std::move(recorder.m_channels);
    for (auto& c : rec.channels) c.resize(wanted);
    return rec;
}
