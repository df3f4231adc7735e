// A sound layer whose input, output or both are WAV files instead of the
// sound card.
//
// Input from a file: the file is opened (and checked to hold sound) when the
// layer is made ready; when the capture ring is created, conversion into its
// format starts from the file's start (see WavConvert.h). Once started, the
// ring is fed from the file, read and converted piece by piece on the clock
// thread at the format's real-time rate, looping over the file, and the
// notification event is set for every notification position passed, as the
// PulseAudio back end does.
//
// Monitor to a file: the played output ring is read out through a
// MonitorPlayout at the format's rate (silence while stopped, the play
// cursor following the engine's writes) and appended to a WAV file in the
// ring's format. The staging ring is never played and writes nothing.
//
// A side without a file is served by `card` (normally PulseSound), so file
// input + card output, card input + file output and file + file all work;
// without any file there is no reason for this layer (see MakeSoundLayer).
//
// The clock: one thread of this layer moves the file sides' bytes every
// `tickMs`; byte counts follow a monotonic clock from the moment capture
// started (or the output first played), so late ticks catch up. Tests can
// drive the clock by hand instead (Tuning::ownClock = false, Tick).
// Per tick nothing is allocated; file writes happen on the clock thread.
//
// The output file is written beside its name and put in place by
// CommitOutput; with commitOutputOnRelease (the default) Uninitialize does
// that, else the caller decides with CommitOutput or DiscardOutput.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "audio/SoundLayer.h"
#include "audio/WavConvert.h"
#include "audio/WavFileWriter.h"

class WavCaptureBuffer;
class WavOutputBuffer;

class WavSound final : public SoundLayer {
public:
    struct Tuning {
        int tickMs = 10;               // how often the clock thread moves bytes
        int playoutMarginMs = 150;     // lead kept between the engine's writes and the file's cursor
        bool ownClock = true;          // false: the caller drives the clock with Tick
        bool commitOutputOnRelease = true;
    };

    // `inputPath` empty: capture comes from `card`; `outputPath` empty: the
    // monitor plays on `card`. `card` may be null when both are files.
    WavSound(QString inputPath, QString outputPath, std::shared_ptr<SoundLayer> card);
    WavSound(QString inputPath, QString outputPath, std::shared_ptr<SoundLayer> card,
             const Tuning& tuning);
    ~WavSound() override;

    // Opens the input file now (Initialize does it otherwise). False with
    // the reason, which names the file.
    bool LoadInput(QString* error);
    // What the input file's header tells; nullptr before LoadInput or
    // without an input file.
    const SoundFileInfo* Input() const { return m_inputLoaded ? &m_reader.Info() : nullptr; }
    const SoundFileInfo* InputFile() const override { return Input(); }
    const QString& InputPath() const { return m_inputPath; }
    // Why reading the input file failed during the run, naming the file
    // ("cannot read PATH: ..."); empty while it has not. Once it has, the
    // capture ring stops and its GetCapturedBytes fails with this text.
    QString InputFailure() const override;
    const QString& OutputPath() const { return m_outputPath; }

    QString Name() const override;
    // The card's input device when the input is the card; a file input has
    // no server between it and the engine (the file is converted here).
    PcmFormat InputDeviceFormat() const override;
    HRESULT32 Initialize() override;
    void Uninitialize() override;
    HRESULT32 OpenPlaybackDevice(std::unique_ptr<SoundPlaybackDevice>& device) override;
    HRESULT32 OpenCaptureDevice(std::unique_ptr<SoundCaptureDevice>& device) override;

    // The output file (with commitOutputOnRelease false, after Uninitialize).
    // CommitOutput is false, with the reason, when no output was ever played
    // or the file could not be written; it leaves no file behind then.
    bool CommitOutput(QString* error);
    // The output file completed and checked but not yet in place, for
    // committing it together with other files (CommitOutputs); nullptr with
    // the reason, as for CommitOutput.
    OutputFile* FinishOutput(QString* error) override;
    void DiscardOutput() override;
    // Why the commit at Uninitialize failed; empty when it did not.
    const QString& OutputError() const { return m_outputError; }
    // The same, once: for telling the user about it a single time.
    QString TakeOutputError() override { return std::exchange(m_outputError, QString()); }

    // The clock: moves the bytes due at `nowUs` (microseconds of a monotonic
    // clock). The own clock thread calls it; with ownClock false the caller
    // does, and ClockUs answers the last `nowUs` given.
    void Tick(int64_t nowUs);
    int64_t ClockUs() const;

    // For statistics and tests.
    uint64_t CapturedBytes() const { return m_capturedBytes.load(std::memory_order_relaxed); }
    uint64_t PlayedBytes() const { return m_playedBytes.load(std::memory_order_relaxed); }
    const Tuning& tuning() const { return m_tuning; }

private:
    friend class WavCaptureBuffer;
    friend class WavOutputBuffer;
    friend class WavPlaybackDevice;
    friend class WavCaptureDevice;

    void ClockThread();
    void StopClock();
    // Opens the output file in `format` unless it is open; UI thread.
    HRESULT32 EnsureOutputFile(const PcmFormat& format);

    Tuning m_tuning;
    QString m_inputPath, m_outputPath;
    std::shared_ptr<SoundLayer> m_card;
    bool m_initialized = false;
    bool m_cardInitialized = false;

    SoundFileReader m_reader;  // read by the capture ring under m_mutex
    bool m_inputLoaded = false;

    WavFileWriter m_writer;
    QString m_outputError;

    // Shared with the clock thread.
    mutable std::mutex m_mutex;
    WavCaptureBuffer* m_capture = nullptr;         // the capture ring fed from the file
    std::vector<WavOutputBuffer*> m_outputs;       // every file-side output ring
    WavOutputBuffer* m_fileFeeder = nullptr;       // the first one played: it goes to the file
    std::vector<uint8_t> m_pullBuffer;             // one tick's output, allocated with the rings
    std::atomic<int64_t> m_manualNowUs{0};
    std::atomic<uint64_t> m_capturedBytes{0};
    std::atomic<uint64_t> m_playedBytes{0};

    std::thread m_clock;
    std::mutex m_clockMutex;
    std::condition_variable m_clockWake;
    bool m_clockStop = false;  // m_clockMutex
};

// Where the sound goes: a file path for a side, empty for the sound card.
struct SoundRoute {
    QString inputFile;
    QString outputFile;
    bool UsesFiles() const { return !inputFile.isEmpty() || !outputFile.isEmpty(); }
};

// The layer for `route`: the card layer itself when neither side is a file,
// else a WavSound over it (the card is made only when a side needs it). The
// input file is read at once; nullptr with the reason (naming the file) when
// it cannot be. `makeCard` defaults to PulseSound.
std::shared_ptr<SoundLayer> MakeSoundLayer(
    const SoundRoute& route, QString* error,
    const std::function<std::shared_ptr<SoundLayer>()>& makeCard = {},
    const WavSound::Tuning& tuning = {});
