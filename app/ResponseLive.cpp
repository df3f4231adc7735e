#include "app/ResponseLive.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

#include "audio/Engine.h"
#include "audio/PulseSound.h"
#include "audio/SampleFormat.h"
#include "platform/AutoResetEvent.h"

namespace {

// Plays the stream on both channels, then silence (never the monitor of the
// input, which would feed the capture back to the output).
class StreamSource : public OutputSource {
public:
    explicit StreamSource(const std::vector<double>& stream) : m_stream(stream) {}
    bool FillBlock(uint8_t* out, uint32_t bytes, const PcmFormat& format) override {
        // In pieces through a small buffer on the stack, each frame's value
        // on every channel, written as the format's samples.
        constexpr uint32_t kPiece = 256;
        double piece[2 * kPiece];
        const uint32_t frames = bytes / format.blockAlign;
        for (uint32_t done = 0; done < frames;) {
            const uint32_t n = std::min(kPiece, frames - done);
            for (uint32_t i = 0; i < n; ++i, ++m_next) {
                const double v = m_next < m_stream.size() ? m_stream[m_next] : 0.0;
                for (uint16_t c = 0; c < format.channels; ++c) piece[size_t(i) * format.channels + c] = v;
            }
            ConvertFromDouble(piece, size_t(n) * format.channels, format.sample, out + size_t(done) * format.blockAlign);
            done += n;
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
        // Read as the engine reads the format; a sample at either end of an
        // integer scale, or a float beyond 1.0, clips.
        const uint32_t frames = bytes / format.blockAlign;
        const size_t samples = size_t(frames) * format.channels;
        if (CheckSamples(data, samples, format.sample).clipped != 0) m_clipped = true;
        constexpr size_t kPiece = 512;
        double piece[kPiece];
        const size_t sampleBytes = size_t(SampleBytes(format.sample));
        for (size_t done = 0; done < samples;) {
            const size_t n = std::min(kPiece - kPiece % format.channels, samples - done);
            ConvertToDouble(data + done * sampleBytes, n, format.sample, piece);
            for (size_t i = 0; i < n; ++i) {
                const size_t c = (done + i) % format.channels;
                if (c < m_channels.size()) m_channels[c].push_back(piece[i]);
            }
            done += n;
        }
    }
    size_t Frames() const { return m_channels.empty() ? 0 : m_channels[0].size(); }
    std::vector<std::vector<double>> m_channels;
    bool m_clipped = false;
};

// A refused input block (a run that failed), or a gap or lost block (a
// spoiled one), told in `rec`; false when there was none.
bool TellFaults(const DuplexEngine& engine, resp::CardRecording& rec) {
    const EngineCounters counters = engine.Counters();
    const MonitorCounters monitor = engine.MonitorStats();
    if (counters.blocksRefused != 0) {
        rec.why = QStringLiteral("%1 (%2 blocks)").arg(engine.InputRefusal()).arg(counters.blocksRefused).toStdString();
        return true;
    }
    const uint64_t lost = counters.blocksLost + counters.restarts;
    const uint64_t gaps = monitor.underruns + monitor.skips + monitor.serverUnderflows;
    if (lost == 0 && gaps == 0) return false;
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
    return true;
}

}  // namespace

resp::CardRecording PlayAndRecord(const std::vector<double>& played, const PcmFormat& format, const QString& inputDevice,
                                  const QString& outputDevice, size_t extraFrames, const std::function<bool(size_t)>& moved) {
    resp::CardRecording rec;
    // The output is written as the input's blocks come in, a lead ahead of
    // the server. The monitor's usual lead (120 ms, kept short for the scope)
    // ran dry on PipeWire whenever this process was held off the processor
    // that long (a busy machine: 7 of 12 float runs beside two busy loops
    // lost whole quanta of the sweep, the server underflowing). A measurement
    // waits for its delay anyway: half a second of lead rides that out, and
    // the run's layout takes delays up to two seconds.
    PulseSound::Tuning tuning;
    tuning.playoutLeadMs = 500;
    auto pulse = std::make_shared<PulseSound>(tuning);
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
    const bool faults = TellFaults(engine, rec);
    engine.SetOutputSource(nullptr);
    engine.RemoveBlockObserver(&recorder);
    engine.ReleaseSoundDevices();
    if (faults) return rec;
    rec.clipped = recorder.m_clipped;
    rec.channels = std::move(recorder.m_channels);
    for (auto& c : rec.channels) c.resize(wanted);
    return rec;
}
