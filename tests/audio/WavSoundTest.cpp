// The engine over the WAV-file sound layer: a file as input, a file as the
// monitor output, and either mixed with a (virtual) sound card.
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>

#include "audio/Engine.h"
#include "audio/VirtualSound.h"
#include "audio/WavSound.h"
#include "SoundFiles.h"

using namespace sndtest;

namespace {

// `n` bytes of `source` from `offset` on, looping.
std::vector<uint8_t> Loop(const std::vector<uint8_t>& source, size_t offset, size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = source[(offset + i) % source.size()];
    return out;
}

// Raw PCM that never holds the silence byte 0x80, so where sound starts in
// a recording is plain to see.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = uint8_t(i * 13 + i / 251);
        if (b[i] == 0x80) b[i] = 0x81;
    }
    return b;
}

struct Selection {
    int rateIndex, stereo, sixteenBit;
    PcmFormat Format() const { return PcmFormat::FromSelection(rateIndex, stereo, sixteenBit); }
};

class WavSoundEngine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine->NotifyEvent().Create()); }
    void TearDown() override {
        engine->ReleaseSoundDevices();
    }

    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // An input file in `format` holding `frames` frames of Pattern bytes.
    std::vector<uint8_t> MakeInput(const PcmFormat& format, size_t frames) {
        std::vector<uint8_t> raw = Pattern(frames * format.blockAlign);
        EXPECT_TRUE(WriteRawWav(Path("in.wav"), int(format.rate), format.channels, format.bits, raw));
        return raw;
    }

    static WavSound::Tuning HandClock() {
        WavSound::Tuning t;
        t.ownClock = false;
        t.commitOutputOnRelease = false;
        return t;
    }

    // Installs the layer, opens the devices, applies `sel`, creates the
    // rings and starts the streams at clock 0 (the first Start press).
    void Start(std::shared_ptr<WavSound> layer, Selection sel) {
        sound = std::move(layer);
        engine->SetSoundLayer(sound);
        const PcmFormat selection = PcmFormat::FromSelection(sel.rateIndex, sel.stereo, sel.sixteenBit);
        ASSERT_EQ(engine->InitSoundDevices(), S_OK32) << engine->ErrorText().toStdString();
        ASSERT_EQ(engine->ApplySoundFormat(selection), S_OK32) << engine->ErrorText().toStdString();
        ASSERT_EQ(engine->CreateOutputBuffers(), S_OK32) << engine->ErrorText().toStdString();
        sound->Tick(0);
        ASSERT_EQ(engine->StartStreams(), S_OK32) << engine->ErrorText().toStdString();
    }

    // Starts a layer from in.wav to out.wav on the hand clock with `sel`.
    std::shared_ptr<WavSound> StartFileToFile(Selection sel) {
        auto layer = std::make_shared<WavSound>(Path("in.wav"), Path("out.wav"), nullptr, HandClock());
        Start(layer, sel);
        return layer;
    }

    // Moves the hand clock on by `ms` in 10 ms ticks; after each tick,
    // `beforeWake` runs, then one block transfer when the event woke (as the
    // run loop does). Answers the clock times of the wakes, in ms.
    std::vector<int64_t> Run(int ms, const std::function<void(int64_t)>& beforeWake = {}) {
        std::vector<int64_t> wakes;
        for (int t = 0; t < ms; t += 10) {
            nowMs += 10;
            sound->Tick(nowMs * 1000);
            if (beforeWake) beforeWake(nowMs);
            if (engine->NotifyEvent().Take()) {
                EXPECT_EQ(engine->TransferBlock(), S_OK32) << engine->ErrorText().toStdString();
                wakes.push_back(nowMs);
                if (onTransfer) onTransfer();
            }
        }
        return wakes;
    }

    QTemporaryDir dir;
    std::shared_ptr<DuplexEngine> engine = std::make_shared<DuplexEngine>();
    std::shared_ptr<WavSound> sound;
    int64_t nowMs = 0;
    std::function<void()> onTransfer;
};

}  // namespace

// Each block end of the capture ring wakes the engine once, in real time at
// the format's byte rate, and the blocks carry the file, looping over it.
TEST_F(WavSoundEngine, BlocksArriveAtTheFormatsRateAndCarryTheFileLooping) {
    const Selection selections[] = {{0, 0, 0}, {1, 0, 1}, {2, 1, 1}};
    for (const Selection& sel : selections) {
        const PcmFormat f = sel.Format();
        SCOPED_TRACE(testing::Message() << f.rate << " Hz " << f.bits << "-bit " << f.channels << " ch");
        const std::vector<uint8_t> raw = MakeInput(f, 10007);  // not a whole number of blocks
        nowMs = 0;
        std::vector<std::vector<uint8_t>> blocks;
        onTransfer = [&] { blocks.emplace_back(engine->Sink().m_rawBlock, engine->Sink().m_rawBlock + engine->BlockBytes()); };
        StartFileToFile(sel);

        const std::vector<int64_t> wakes = Run(3000);
        const uint32_t block = BlockBytesFor(f);
        ASSERT_EQ(wakes.size(), size_t(3 * f.avgBytesPerSec / block));
        for (size_t k = 0; k < wakes.size(); ++k) {
            // Block k + 1 ends at this time; the wake comes with the first
            // tick at or after it.
            const double endMs = double(k + 1) * block * 1000.0 / f.avgBytesPerSec;
            EXPECT_GE(double(wakes[k]), endMs) << "block " << k;
            EXPECT_LT(double(wakes[k]), endMs + 10.0) << "block " << k;
            EXPECT_EQ(blocks[k], Loop(raw, k * block, block)) << "block " << k;
        }
        EXPECT_EQ(engine->Counters().blocksTransferred, wakes.size());
        EXPECT_EQ(sound->CapturedBytes(), 3 * f.avgBytesPerSec);
        engine->ReleaseSoundDevices();
    }
}

// The output file holds what the monitor ring played: silence until the
// first block (and the playout's lead) and from then on the blocks in order,
// in the selected format, for as long as the monitor played.
TEST_F(WavSoundEngine, OutputFileHoldsWhatTheMonitorPlayed) {
    const Selection sel{0, 0, 0};
    const PcmFormat f = sel.Format();
    const std::vector<uint8_t> raw = MakeInput(f, 10007);
    auto layer = StartFileToFile(sel);
    const std::vector<int64_t> wakes = Run(3000);
    ASSERT_EQ(wakes.size(), 8u);
    engine->ReleaseSoundDevices();
    EXPECT_FALSE(QFile::exists(Path("out.wav"))) << "the file is put in place only by the commit";
    QString error;
    ASSERT_TRUE(layer->CommitOutput(&error)) << error.toStdString();

    const RawWav out = ReadRawWav(Path("out.wav"));
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.info.samplerate, 11025);
    EXPECT_EQ(out.info.channels, 1);
    EXPECT_EQ(out.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    ASSERT_EQ(out.bytes.size(), size_t(3 * 11025));  // the monitor played from clock 0 to 3 s

    size_t start = 0;
    while (start < out.bytes.size() && out.bytes[start] == 0x80) ++start;
    const size_t firstWakeBytes = size_t(wakes[0]) * 11025 / 1000;
    const size_t lead = size_t(layer->tuning().playoutMarginMs) * 11025 / 1000;
    EXPECT_NEAR(double(start), double(firstWakeBytes + lead), 11025 * 0.011);
    const size_t heard = out.bytes.size() - start;
    EXPECT_GE(heard, 6u * 4096);
    EXPECT_EQ(std::vector<uint8_t>(out.bytes.begin() + long(start), out.bytes.end()), Loop(raw, 0, heard));
}

// Sound On/Off stops the monitor: the file goes on in time, with silence.
TEST_F(WavSoundEngine, StoppedMonitorWritesSilence) {
    const Selection sel{1, 1, 1};
    MakeInput(sel.Format(), 20000);
    auto layer = StartFileToFile(sel);
    Run(1000);
    ASSERT_EQ(engine->StopMonitor(), S_OK32);  // Sound On/Off: off
    const uint64_t before = engine->Counters().blocksTransferred;
    Run(1000);
    EXPECT_GT(engine->Counters().blocksTransferred, before) << "capture and transfers go on";
    engine->ReleaseSoundDevices();
    QString error;
    ASSERT_TRUE(layer->CommitOutput(&error)) << error.toStdString();
    const RawWav out = ReadRawWav(Path("out.wav"));
    ASSERT_EQ(out.bytes.size(), size_t(2 * 88200));
    // The second half is silent, the first had sound.
    const size_t half = 88200;
    EXPECT_TRUE(std::all_of(out.bytes.begin() + long(half), out.bytes.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_FALSE(std::all_of(out.bytes.begin(), out.bytes.begin() + long(half), [](uint8_t b) { return b == 0; }));
}

// The file playout's own gaps reach the engine's monitor counters (and so
// --stats): a steady run has none; with the transfers held up for a second
// the file runs dry (an underrun), and the blocks that then arrive at once
// lie too far ahead of it, so it skips on to the newest (a skip).
TEST_F(WavSoundEngine, FilePlayoutGapsAreCounted) {
    const Selection sel{0, 0, 0};
    MakeInput(sel.Format(), 10007);
    StartFileToFile(sel);
    Run(3000);
    EXPECT_EQ(engine->MonitorStats().underruns, 0u);
    EXPECT_EQ(engine->MonitorStats().skips, 0u);

    for (int t = 0; t < 1000; t += 10) {  // the UI thread held up: the clock goes on
        nowMs += 10;
        sound->Tick(nowMs * 1000);
    }
    EXPECT_EQ(engine->MonitorStats().underruns, 1u) << "the file ran dry once";
    ASSERT_TRUE(engine->NotifyEvent().Take());
    ASSERT_EQ(engine->TransferBlock(), S_OK32);
    Run(500);
    EXPECT_GE(engine->MonitorStats().skips, 1u) << "the late blocks were skipped to the newest";
    engine->ReleaseSoundDevices();
}

// A file as input with the (virtual) card as output: blocks go to the card's
// monitor ring; a failure of the card reaches the engine's error text.
TEST_F(WavSoundEngine, FileInputPlaysOnTheCard) {
    const Selection sel{0, 0, 0};
    const std::vector<uint8_t> raw = MakeInput(sel.Format(), 10007);
    auto card = std::make_shared<VirtualSound>();
    Start(std::make_shared<WavSound>(Path("in.wav"), QString(), card, HandClock()), sel);
    EXPECT_EQ(card->Count("layer.OpenPlaybackDevice"), 1);
    EXPECT_EQ(card->Count("layer.OpenCaptureDevice"), 0);
    ASSERT_NE(card->output(0), nullptr);
    EXPECT_TRUE(card->output(0)->playing());

    ASSERT_EQ(Run(400).size(), 1u);
    // The first block went two blocks on in the card's monitor ring.
    const auto& monitor = card->output(0)->bytes();
    EXPECT_EQ(std::vector<uint8_t>(monitor.begin() + 8192, monitor.begin() + 8192 + 4096), Loop(raw, 0, 4096));

    card->FailNext("out1.Lock", E_FAIL32, QStringLiteral("The card went away"));
    nowMs += 400;
    sound->Tick(nowMs * 1000);
    ASSERT_TRUE(engine->NotifyEvent().Take());
    EXPECT_LT(engine->TransferBlock(), 0);
    EXPECT_EQ(engine->ErrorText(), QStringLiteral("The card went away"));
    engine->ReleaseSoundDevices();
    EXPECT_FALSE(card->initialized());
    EXPECT_EQ(card->liveObjects(), 0);
}

// The (virtual) card as input with a file as output: what the card captured
// ends up in the file.
TEST_F(WavSoundEngine, CardInputGoesToTheFile) {
    const Selection sel{0, 0, 0};
    auto card = std::make_shared<VirtualSound>();
    auto layer = std::make_shared<WavSound>(QString(), Path("out.wav"), card, HandClock());
    Start(layer, sel);
    EXPECT_EQ(card->Count("layer.OpenCaptureDevice"), 1);
    EXPECT_EQ(card->Count("layer.OpenPlaybackDevice"), 0);

    const std::vector<uint8_t> fed = Pattern(4 * 11025);
    size_t fedBytes = 0;
    // The card delivers 10 ms of sound per tick, as a device would.
    Run(3000, [&](int64_t) {
        const size_t n = 110;
        if (fedBytes + n <= fed.size()) {
            card->capture()->Feed(fed.data() + fedBytes, n);
            fedBytes += n;
        }
    });
    ASSERT_GE(engine->Counters().blocksTransferred, 7u);
    engine->ReleaseSoundDevices();
    QString error;
    ASSERT_TRUE(layer->CommitOutput(&error)) << error.toStdString();
    const RawWav out = ReadRawWav(Path("out.wav"));
    size_t start = 0;
    while (start < out.bytes.size() && out.bytes[start] == 0x80) ++start;
    const size_t heard = out.bytes.size() - start;
    ASSERT_GE(heard, 5u * 4096);
    EXPECT_EQ(std::vector<uint8_t>(out.bytes.begin() + long(start), out.bytes.end()),
              std::vector<uint8_t>(fed.begin(), fed.begin() + long(heard)));
}

// Failures name the file and leave nothing half-written behind.
TEST_F(WavSoundEngine, FileFailuresNameTheFileAndLeaveNothingBehind) {
    const Selection sel{0, 0, 0};
    MakeInput(sel.Format(), 10007);

    // An output folder that does not exist: the output rings cannot be made.
    {
        const QString out = Path("missing/out.wav");
        sound = std::make_shared<WavSound>(Path("in.wav"), out, nullptr, HandClock());
        engine->SetSoundLayer(sound);
        ASSERT_EQ(engine->InitSoundDevices(), S_OK32);
        ASSERT_EQ(engine->ApplySoundFormat(sel.Format()), S_OK32);
        EXPECT_LT(engine->CreateOutputBuffers(), 0);
        EXPECT_TRUE(engine->ErrorText().startsWith(QStringLiteral("cannot write ") + out))
            << engine->ErrorText().toStdString();
        engine->ReleaseSoundDevices();
    }
    // An unreadable input: the devices cannot be opened.
    {
        sound = std::make_shared<WavSound>(Path("nothing.wav"), Path("out.wav"), nullptr, HandClock());
        engine->SetSoundLayer(sound);
        EXPECT_LT(engine->InitSoundDevices(), 0);
        EXPECT_TRUE(engine->ErrorText().startsWith(QStringLiteral("cannot read ") + Path("nothing.wav")))
            << engine->ErrorText().toStdString();
        engine->ReleaseSoundDevices();
    }
    // A run whose output is discarded leaves only the input in the folder.
    {
        auto layer = StartFileToFile(sel);
        Run(1000);
        engine->ReleaseSoundDevices();
        layer->DiscardOutput();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("in.wav")});
    }
}

// Choosing the layer for a route of files and card.
TEST_F(WavSoundEngine, MakeSoundLayerForEachRoute) {
    MakeInput(PcmFormat::Make(11025, 1, 8), 100);
    int cardsMade = 0;
    auto makeCard = [&cardsMade]() -> std::shared_ptr<SoundLayer> {
        ++cardsMade;
        return std::make_shared<VirtualSound>();
    };
    struct Case {
        SoundRoute route;
        bool made;
        int cards;
        QString errorStart;
    };
    const Case cases[] = {
        {{QString(), QString()}, true, 1, {}},
        {{Path("in.wav"), QString()}, true, 1, {}},
        {{QString(), Path("out.wav")}, true, 1, {}},
        {{Path("in.wav"), Path("out.wav")}, true, 0, {}},
        {{Path("none.wav"), QString()}, false, 1, QStringLiteral("cannot read ") + Path("none.wav") + ": "},
        {{Path("in.wav"), Path("no/out.wav")}, false, 0,
         QStringLiteral("cannot write ") + Path("no/out.wav") + ": the folder "},
        {{Path("in.wav"), dir.path()}, false, 0, QStringLiteral("cannot write ") + dir.path() + ": it is a folder"},
        {{Path("in.wav"), dir.path() + "/./in.wav"}, false, 0,
         QStringLiteral("cannot write ") + dir.path() + "/./in.wav: it is the input file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.route.inputFile + " -> " + c.route.outputFile).toStdString());
        cardsMade = 0;
        QString error;
        auto layer = MakeSoundLayer(c.route, &error, makeCard);
        EXPECT_EQ(layer != nullptr, c.made) << error.toStdString();
        EXPECT_EQ(cardsMade, c.cards);
        if (!c.made) {
            EXPECT_TRUE(error.startsWith(c.errorStart)) << error.toStdString();
        } else if (!c.route.UsesFiles()) {
            EXPECT_EQ(layer->Name(), QStringLiteral("virtual"));
        }
    }
}

// With its own clock the layer keeps real time: about eight blocks a second
// at 44100 Hz 16-bit stereo, and the file is put in place at release.
TEST_F(WavSoundEngine, OwnClockKeepsRealTime) {
    const Selection sel{2, 1, 1};
    MakeInput(sel.Format(), 44100);
    sound = std::make_shared<WavSound>(Path("in.wav"), Path("out.wav"), nullptr);
    engine->SetSoundLayer(sound);
    const PcmFormat selection = PcmFormat::FromSelection(sel.rateIndex, sel.stereo, sel.sixteenBit);
    ASSERT_EQ(engine->InitSoundDevices(), S_OK32);
    ASSERT_EQ(engine->ApplySoundFormat(selection), S_OK32);
    ASSERT_EQ(engine->CreateOutputBuffers(), S_OK32);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(engine->StartStreams(), S_OK32);
    const auto end = t0 + std::chrono::milliseconds(1060);
    for (auto now = t0; now < end; now = std::chrono::steady_clock::now()) {
        pollfd p{engine->NotifyEvent().Fd(), POLLIN, 0};
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
        if (poll(&p, 1, std::max(left, 1)) > 0 && engine->NotifyEvent().Take())
            ASSERT_EQ(engine->TransferBlock(), S_OK32);
    }
    // Blocks, not wakes: on a busy machine two block ends can come before
    // one wake, which then moves both.
    const uint64_t blocks = engine->Counters().blocksTransferred;
    EXPECT_GE(blocks, 7u);
    EXPECT_LE(blocks, 9u);
    engine->ReleaseSoundDevices();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(sound->OutputError().isEmpty()) << sound->OutputError().toStdString();
    const RawWav out = ReadRawWav(Path("out.wav"));
    ASSERT_TRUE(out.ok);
    EXPECT_NEAR(double(out.bytes.size()) / 176400.0, seconds, 0.1);
}
