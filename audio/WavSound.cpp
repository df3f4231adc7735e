/*
 * Implements the file-backed sound layer: capture and output rings whose bytes are moved by a
 * clock, and the device objects that create them. WavSound holds the reader, the writer and the
 * ring pointers under m_mutex. Tick, called from the layer's own clock thread or by the caller,
 * takes that mutex and advances the capture ring, which reads from m_reader, and the first-played
 * output ring, which pulls from its MonitorPlayout into m_writer. Both rings work out the frames
 * due from the microseconds elapsed since they started, so a late tick moves more bytes. Rings
 * unregister themselves in their destructors, and devices can be opened only after Initialize
 * succeeded.
 */
#include "audio/WavSound.h"

#include "audio/CaptureRing.h"
#include "audio/PlayoutRing.h"

#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cstring>

#include "audio/MonitorPlayout.h"
#include "audio/PulseSound.h"

namespace {

int64_t SteadyUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Whole frames lasting `ms`, at least one.
uint32_t BytesFor(const PcmFormat& f, int ms) {
    // Truncates to whole frames: 44100 Hz for 100 ms with blockAlign 4 gives 4410 frames, 17640
    // bytes; a negative or tiny ms still yields one frame.
    const uint64_t frames = std::max<uint64_t>(1, uint64_t{f.rate} * uint64_t(std::max(ms, 0)) / 1000);
    return static_cast<uint32_t>(frames * f.blockAlign);
}

// Frames of `rate` due `elapsedUs` after a start.
uint64_t FramesDue(int64_t elapsedUs, uint32_t rate) {
    // 15000 us at 48000 Hz is 720 frames; a clock behind the start gives none.
    return elapsedUs <= 0 ? 0 : static_cast<uint64_t>(elapsedUs) * rate / 1000000u;
}

QString FileName(const QString& path) { return QFileInfo(path).fileName(); }

}  // namespace

// ---- Capture ring fed from the converted file ---------------------------------

class WavCaptureBuffer final : public CaptureRing<WavCaptureBuffer> {
public:
    WavCaptureBuffer(WavSound& layer, const PcmFormat& format, uint32_t bytes)
        : CaptureRing(format, bytes), m_layer(layer) {}

    // Hands out the layer's mutex, so ring access and Tick are serialised by the same lock.
    std::lock_guard<std::mutex> RingLock() { return std::lock_guard<std::mutex>(m_layer.m_mutex); }
    HRESULT32 ReportFailure(HRESULT32 code, const QString& text) { return m_layer.ReportFailure(code, text); }
    // Unregisters only while it is still the layer's capture ring, so Tick never advances a
    // destroyed ring.
    ~WavCaptureBuffer() override {
        std::lock_guard<std::mutex> lock(m_layer.m_mutex);
        if (m_layer.m_capture == this) m_layer.m_capture = nullptr;
    }

    HRESULT32 Start() override {
        std::lock_guard<std::mutex> lock(m_layer.m_mutex);
        // Only the first Start fixes the time origin; a repeated Start keeps counting from it.
        if (!m_started) {
            m_started = true;
            m_startUs = m_layer.ClockUs();
            m_deliveredFrames = 0;
        }
        return S_OK32;
    }

    HRESULT32 Lock(uint32_t offset, uint32_t length, uint8_t*& region,
                   uint32_t& regionLength) override {
        return LockRegion(offset, length, region, regionLength);
    }

    // Fails once the file could not be read: the silence after the failure
    // is not the file's sound.
    HRESULT32 GetCapturedBytes(uint64_t& total) override {
        const QString failure = m_layer.InputFailure();
        if (!failure.isEmpty()) return m_layer.ReportFailure(E_FAIL32, failure);
        return CaptureRing::GetCapturedBytes(total);
    }

    // Clock thread, layer mutex held: captures what is due at `nowUs`. When
    // more than a ring is due (the clock was held up), the oldest part is
    // lost as on a device whose reader fell behind.
    void Advance(int64_t nowUs) {
        // Before Start nothing is due. Once the reader has failed nothing more is stored, and
        // GetCapturedBytes reports the failure.
        if (!m_started || m_layer.m_reader.Failed()) return;
        const uint64_t due = FramesDue(nowUs - m_startUs, m_format.rate);
        if (due <= m_deliveredFrames) return;
        uint64_t frames = due - m_deliveredFrames;
        const uint64_t ringFrames = m_size / m_format.blockAlign;
        // With a 4800-frame ring and 6000 frames due, 1200 frames are skipped in the reader and
        // the last 4800 are stored, so the file position still matches the time.
        if (frames > ringFrames) {
            SkipSource((frames - ringFrames) * m_format.blockAlign);
            frames = ringFrames;
        }
        Store(static_cast<size_t>(frames * m_format.blockAlign));
        // Set to the full due count, skipped frames included, so they are never delivered later.
        m_deliveredFrames = due;
    }

private:
    void SkipSource(uint64_t bytes) { m_layer.m_reader.Skip(bytes); }

    // `n` bytes of the file, looping, go to the ring at the cursor; the event
    // is set for each notification position passed.
    void Store(size_t n) {
        const uint32_t from = m_cursor.load(std::memory_order_relaxed);
        uint32_t cursor = from;
        size_t left = n;
        while (left != 0) {
            // Splits at the ring's end: 1000 bytes at cursor 3500 in a 4000-byte ring go as 500
            // bytes at the end, then 500 from offset 0.
            const size_t chunk = std::min(left, size_t{m_size - cursor});
            m_layer.m_reader.Read(m_ring.get() + cursor, chunk);
            left -= chunk;
            cursor += static_cast<uint32_t>(chunk);
            if (cursor == m_size) cursor = 0;
        }
        // The release store publishes the ring bytes before the new cursor, for a reader that
        // loads it with acquire.
        m_cursor.store(cursor, std::memory_order_release);
        m_layer.m_capturedBytes.fetch_add(n, std::memory_order_relaxed);
        SignalPositionsPassed(from, n);
        // A failed read wakes the reader at once, which then hears of it.
        if (m_layer.m_reader.Failed() && m_positionCount > 0 && m_positions[0].event)
            m_positions[0].event->Set();
    }

    WavSound& m_layer;
    bool m_started = false;          // layer mutex
    int64_t m_startUs = 0;           // layer mutex
    uint64_t m_deliveredFrames = 0;  // layer mutex
};

// ---- Output ring read out into the file ----------------------------------------

class WavOutputBuffer final : public PlayoutRing<WavOutputBuffer> {
public:
    // The playout keeps playoutMarginMs of lead: the default 150 ms at 48000 Hz stereo 16-bit is
    // 7200 frames, 28800 bytes.
    WavOutputBuffer(WavSound& layer, const PcmFormat& format, uint32_t bytes)
        : PlayoutRing(format, bytes, BytesFor(format, layer.m_tuning.playoutMarginMs)), m_layer(layer) {}
    // Leaves the layer's list and, if it fed the file, stops the feeding; the next ring to Play
    // then becomes the feeder.
    ~WavOutputBuffer() override {
        std::lock_guard<std::mutex> lock(m_layer.m_mutex);
        auto& outputs = m_layer.m_outputs;
        outputs.erase(std::remove(outputs.begin(), outputs.end(), this), outputs.end());
        if (m_layer.m_fileFeeder == this) m_layer.m_fileFeeder = nullptr;
    }

    std::lock_guard<std::mutex> RingLock() { return std::lock_guard<std::mutex>(m_layer.m_mutex); }
    HRESULT32 ReportFailure(HRESULT32 code, const QString& text) { return m_layer.ReportFailure(code, text); }

    HRESULT32 Play() override {
        std::lock_guard<std::mutex> lock(m_layer.m_mutex);
        // Later Play calls, on this ring or another one, do not move the time origin.
        if (m_layer.m_fileFeeder == nullptr) {
            // The first ring played is the one the file hears from now on.
            m_layer.m_fileFeeder = this;
            m_startUs = m_layer.ClockUs();
            m_pulledFrames = 0;
        }
        m_playout.Play();
        return S_OK32;
    }

    HRESULT32 GetStatus(uint32_t& status) override {
        std::lock_guard<std::mutex> lock(m_layer.m_mutex);
        status = m_playout.playing() ? kSoundStatusPlaying | kSoundStatusLooping : 0;
        return S_OK32;
    }

    // A file is never lost.
    HRESULT32 Restore() override { return S_OK32; }

    // The playout's own account: silence given because the writes were
    // late, and sound skipped to catch up with them (the file has no
    // server of its own to tell of anything else).
    MonitorCounters GetMonitorCounters() const override {
        MonitorCounters c;
        c.underruns = m_playout.underruns();
        c.skips = m_playout.skips();
        return c;
    }

    // Clock thread, layer mutex held: what the ring plays up to `nowUs`
    // goes to the file, `scratch` at a time.
    void Advance(int64_t nowUs, std::vector<uint8_t>& scratch, WavFileWriter& writer) {
        const uint64_t due = FramesDue(nowUs - m_startUs, m_format.rate);
        // scratch is m_pullBuffer, sized for 100 ms, so each step moves at most that; a buffer
        // smaller than a frame gives zero chunk frames and nothing moves.
        const uint32_t chunkFrames = static_cast<uint32_t>(scratch.size() / m_format.blockAlign);
        // 250 ms due at 48000 Hz is 12000 frames; with 4800-frame chunks this moves 4800, 4800,
        // then 2400.
        while (m_pulledFrames < due && chunkFrames != 0) {
            const uint32_t frames = static_cast<uint32_t>(std::min<uint64_t>(due - m_pulledFrames, chunkFrames));
            const uint32_t n = frames * m_format.blockAlign;
            m_playout.Pull(scratch.data(), n);
            // A failed write is latched in the writer and reported by Finish; the played bytes are
            // still counted.
            writer.Write(scratch.data(), n);
            m_layer.m_playedBytes.fetch_add(n, std::memory_order_relaxed);
            m_pulledFrames += frames;
        }
    }

    const MonitorPlayout& playout() const { return m_playout; }

private:
    WavSound& m_layer;
    int64_t m_startUs = 0;        // layer mutex
    uint64_t m_pulledFrames = 0;  // layer mutex
};

// ---- Devices -------------------------------------------------------------------

class WavPlaybackDevice final : public SoundPlaybackDevice {
public:
    explicit WavPlaybackDevice(WavSound& layer) : m_layer(layer) {}

    HRESULT32 SetFormat(const PcmFormat& format) override {
        // Only engine formats pass; nothing is stored, as the file takes its format from the ring.
        if (!format.IsEngineFormat()) return m_layer.UnsupportedFormat();
        return S_OK32;  // the file takes the format of its ring
    }

    HRESULT32 CreateOutputBuffer(const PcmFormat& format, uint32_t bytes,
                                 std::unique_ptr<SoundOutputBuffer>& buffer) override {
        if (!SoundLayer::RingFits(format, bytes)) return m_layer.UnsupportedFormat();
        // The file is opened before the ring exists, so a bad path fails the ring's creation; this
        // also sizes m_pullBuffer.
        const HRESULT32 hr = m_layer.EnsureOutputFile(format);
        if (hr < 0) return hr;
        auto ring = std::make_unique<WavOutputBuffer>(m_layer, format, bytes);
        {
            std::lock_guard<std::mutex> lock(m_layer.m_mutex);
            // Listed in m_outputs under the layer mutex; the ring's destructor removes it.
            m_layer.m_outputs.push_back(ring.get());
        }
        buffer = std::move(ring);
        return S_OK32;
    }

private:
    WavSound& m_layer;
};

class WavCaptureDevice final : public SoundCaptureDevice {
public:
    explicit WavCaptureDevice(WavSound& layer) : m_layer(layer) {}

    HRESULT32 CreateCaptureBuffer(const PcmFormat& format, uint32_t bytes,
                                  std::unique_ptr<SoundCaptureBuffer>& buffer) override {
        if (!SoundLayer::RingFits(format, bytes)) return m_layer.UnsupportedFormat();
        {
            std::lock_guard<std::mutex> lock(m_layer.m_mutex);
            // Only one capture ring reads the file at a time, since they would share the one
            // reader.
            if (m_layer.m_capture != nullptr)
                return m_layer.ReportFailure(E_FAIL32,
                                             QStringLiteral("The input file is already being recorded"));
        }
        QString error;
        // Returns at once when Initialize has already loaded the input.
        if (!m_layer.LoadInput(&error)) return m_layer.ReportFailure(E_FAIL32, error);
        auto ring = std::make_unique<WavCaptureBuffer>(m_layer, format, bytes);
        {
            std::lock_guard<std::mutex> lock(m_layer.m_mutex);
            // From the file's start, in the ring's format.
            if (!m_layer.m_reader.Start(format, &error))
                return m_layer.ReportFailure(
                    E_FAIL32, QStringLiteral("cannot read %1: %2").arg(m_layer.m_inputPath, error));
            m_layer.m_capture = ring.get();
        }
        buffer = std::move(ring);
        return S_OK32;
    }

private:
    WavSound& m_layer;
};

// ---- Layer -----------------------------------------------------------------------

WavSound::WavSound(QString inputPath, QString outputPath, std::shared_ptr<SoundLayer> card)
    : WavSound(std::move(inputPath), std::move(outputPath), std::move(card), Tuning{}) {}

WavSound::WavSound(QString inputPath, QString outputPath, std::shared_ptr<SoundLayer> card,
                   const Tuning& tuning)
    : m_tuning(tuning), m_inputPath(std::move(inputPath)), m_outputPath(std::move(outputPath)),
      m_card(std::move(card)) {
    m_outputs.reserve(4);
    // The card's failures are forwarded to this layer until the destructor undoes it.
    if (m_card) m_card->ForwardErrorsTo(this);
}

WavSound::~WavSound() {
    // Uninitialize stops the clock and, with commitOutputOnRelease, commits; whatever is still
    // open afterwards is dropped.
    Uninitialize();
    if (m_card) m_card->ForwardErrorsTo(nullptr);
    m_writer.Discard();
}

PcmFormat WavSound::InputDeviceFormat() const {
    // A file input, or having no card, gives an empty PcmFormat.
    return m_inputPath.isEmpty() && m_card ? m_card->InputDeviceFormat() : PcmFormat{};
}

QString WavSound::Name() const {
    const QString card = m_card ? m_card->Name() : QString();
    // A file side shows only its file name, a card side the card's name, joined by an arrow.
    const QString in = m_inputPath.isEmpty() ? card : FileName(m_inputPath);
    const QString out = m_outputPath.isEmpty() ? card : FileName(m_outputPath);
    return QStringLiteral("%1 -> %2").arg(in, out);
}

bool WavSound::LoadInput(QString* error) {
    // Loaded once; a second call keeps the open reader instead of reopening it.
    if (m_inputPath.isEmpty() || m_inputLoaded) return true;
    QString why;
    if (!m_reader.Open(m_inputPath, &why)) {
        if (error) *error = QStringLiteral("cannot read %1: %2").arg(m_inputPath, why);
        return false;
    }
    m_inputLoaded = true;
    return true;
}

HRESULT32 WavSound::Initialize() {
    if (m_initialized) return S_OK32;
    QString error;
    if (!LoadInput(&error)) return ReportFailure(E_FAIL32, error);
    // The card is initialized only when one side is served by it, and is required then.
    const bool needsCard = m_inputPath.isEmpty() || m_outputPath.isEmpty();
    if (needsCard) {
        if (!m_card) return ReportFailure(E_FAIL32, QStringLiteral("No sound card layer to use"));
        const HRESULT32 hr = m_card->Initialize();
        if (hr < 0) return hr;  // its text came here through ForwardErrorsTo
        m_cardInitialized = true;
    }
    m_outputError.clear();
    // With ownClock false no thread is started, and the caller must call Tick.
    if (m_tuning.ownClock) {
        {
            std::lock_guard<std::mutex> lock(m_clockMutex);
            m_clockStop = false;
        }
        // m_clockStop was reset above, so a thread started after an earlier Uninitialize does not
        // exit at once.
        m_clock = std::thread(&WavSound::ClockThread, this);
    }
    m_initialized = true;
    return S_OK32;
}

void WavSound::Uninitialize() {
    if (!m_initialized) return;
    // The clock stops before the commit, so no tick writes into the file while it is being
    // finished.
    StopClock();
    if (m_cardInitialized) {
        m_card->Uninitialize();
        m_cardInitialized = false;
    }
    // A failed commit is kept in m_outputError for OutputError, TakeOutputError and FinishOutput.
    if (m_tuning.commitOutputOnRelease && m_writer.IsOpen()) {
        QString error;
        if (!m_writer.Commit(&error)) m_outputError = error;
    }
    m_initialized = false;
}

HRESULT32 WavSound::OpenPlaybackDevice(std::unique_ptr<SoundPlaybackDevice>& device) {
    if (!m_initialized) return ReportFailure(E_FAIL32, QStringLiteral("The sound layer is not ready"));
    // An empty output path means the card plays; Initialize refused to succeed without a card
    // then.
    if (m_outputPath.isEmpty()) return m_card->OpenPlaybackDevice(device);
    device = std::make_unique<WavPlaybackDevice>(*this);
    return S_OK32;
}

HRESULT32 WavSound::OpenCaptureDevice(std::unique_ptr<SoundCaptureDevice>& device) {
    if (!m_initialized) return ReportFailure(E_FAIL32, QStringLiteral("The sound layer is not ready"));
    if (m_inputPath.isEmpty()) return m_card->OpenCaptureDevice(device);
    device = std::make_unique<WavCaptureDevice>(*this);
    return S_OK32;
}

QString WavSound::InputFailure() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Empty without a loaded input, so a layer with card input never reports one.
    if (!m_inputLoaded || !m_reader.Failed()) return {};
    return QStringLiteral("cannot read %1: %2").arg(m_inputPath, m_reader.Failure());
}

bool WavSound::CommitOutput(QString* error) {
    OutputFile* file = FinishOutput(error);
    return file && file->Commit(error);
}

OutputFile* WavSound::FinishOutput(QString* error) {
    // After a commit, or a failed Finish, the writer is no longer open, so this gives the stored
    // error or, if there is none, that nothing was played.
    if (!m_writer.IsOpen()) {
        if (error)
            *error = m_outputError.isEmpty()
                         ? QStringLiteral("cannot write %1: nothing was played").arg(m_outputPath)
                         : m_outputError;
        return nullptr;
    }
    // Locked so Finish cannot run in the middle of a tick's writes.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writer.Finish(error) ? &m_writer.File() : nullptr;
}

void WavSound::DiscardOutput() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writer.Discard();
}

HRESULT32 WavSound::EnsureOutputFile(const PcmFormat& format) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Same format: a further ring reuses the open file. Different format before any ring played:
    // the file is reopened in the new format, dropping the old one. Once a ring feeds it, a
    // different format is refused.
    if (m_writer.IsOpen()) {
        if (m_writer.Format() == format) return S_OK32;
        if (m_fileFeeder != nullptr)
            return ReportFailure(E_FAIL32, QStringLiteral("The output file is already being written"));
    }
    QString error;
    if (!m_writer.Open(m_outputPath, format, &error)) return ReportFailure(E_FAIL32, error);
    // A tenth of a second per pull; made here, before any clock tick needs it.
    m_pullBuffer.assign(BytesFor(format, 100), format.SilenceByte());
    return S_OK32;
}

int64_t WavSound::ClockUs() const {
    // A hand-driven clock answers the last Tick value; the acquire load pairs with Tick's release
    // store.
    return m_tuning.ownClock ? SteadyUs() : m_manualNowUs.load(std::memory_order_acquire);
}

void WavSound::Tick(int64_t nowUs) {
    // Stored before locking, so a ring starting during this tick takes this value as its start
    // time.
    if (!m_tuning.ownClock) m_manualNowUs.store(nowUs, std::memory_order_release);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_capture) m_capture->Advance(nowUs);
    // Only the feeder ring reaches the file; other output rings are never read out.
    if (m_fileFeeder && m_writer.IsOpen()) m_fileFeeder->Advance(nowUs, m_pullBuffer, m_writer);
}

void WavSound::ClockThread() {
    std::unique_lock<std::mutex> lock(m_clockMutex);
    // The clock mutex is released around Tick so StopClock can set the flag meanwhile, and the
    // wait ends early once it is set.
    while (!m_clockStop) {
        lock.unlock();
        Tick(SteadyUs());
        lock.lock();
        m_clockWake.wait_for(lock, std::chrono::milliseconds(m_tuning.tickMs),
                             [this] { return m_clockStop; });
    }
}

void WavSound::StopClock() {
    // Not joinable when ownClock is false or when the thread was already stopped.
    if (!m_clock.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_clockMutex);
        m_clockStop = true;
    }
    m_clockWake.notify_all();
    m_clock.join();
}

std::shared_ptr<SoundLayer> MakeSoundLayer(const SoundRoute& route, QString* error,
                                           const std::function<std::shared_ptr<SoundLayer>()>& makeCard,
                                           const WavSound::Tuning& tuning) {
    auto card = [&]() -> std::shared_ptr<SoundLayer> {
        // A new card layer on each call, built only where a side needs one.
        return makeCard ? makeCard() : std::make_shared<PulseSound>();
    };
    if (!route.UsesFiles()) return card();
    // The output path is checked before any layer is made.
    if (!route.outputFile.isEmpty() && !CheckOutputPath(route.outputFile, error)) return nullptr;
    // Refuses a route that would write over the file being read.
    if (!route.outputFile.isEmpty() && !route.inputFile.isEmpty() && SameFile(route.outputFile, route.inputFile)) {
        if (error) *error = QStringLiteral("cannot write %1: it is the input file").arg(route.outputFile);
        return nullptr;
    }
    const bool needsCard = route.inputFile.isEmpty() || route.outputFile.isEmpty();
    auto layer = std::make_shared<WavSound>(route.inputFile, route.outputFile,
                                            needsCard ? card() : nullptr, tuning);
    // The input is opened now, so a bad input file fails here rather than later at Initialize.
    if (!layer->LoadInput(error)) return nullptr;
    return layer;
}
