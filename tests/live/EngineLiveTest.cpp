// The duplex engine on a real PulseAudio server (the private one that
// scripts/test starts): a known signal is played into the default source,
// the engine moves blocks as the run loop would, and what the monitor plays
// is recorded from the default sink.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>

#include "LiveSupport.h"
#include "audio/Engine.h"
#include "audio/PulseSound.h"

// Heap allocations made on the UI thread during a transfer are counted.
#include "support/AllocCounter.h"

namespace {

#define SKIP_WITHOUT_SERVER()                                                              \
    if (!qEnvironmentVariableIsSet("PULSE_SERVER"))                                        \
    GTEST_SKIP() << "PULSE_SERVER is not set: run the live tests through scripts/test, "   \
                    "which starts a private sound server"

int transfersProbe() { return static_cast<int>(std::rand() % 1000) + 123456; }

// Elapsed wall time in seconds since the first call.
double Now() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

class LiveEngine : public ::testing::Test {
protected:
    void SetUp() override {
        layer = std::make_shared<PulseSound>();
        engine->SetSoundLayer(layer);
        ASSERT_TRUE(engine->NotifyEvent().Create());
    }
    void TearDown() override {
        engine->ReleaseSoundDevices();
    }
    // Opens the devices, applies the format, creates the rings, starts.
    void Start(int rateIndex, int stereo, int sixteenBit) {
        const PcmFormat selection = PcmFormat::FromSelection(rateIndex, stereo, sixteenBit);
        ASSERT_EQ(engine->InitSoundDevices(), S_OK32) << engine->ErrorText().toStdString();
        ASSERT_EQ(engine->ApplySoundFormat(selection), S_OK32) << engine->ErrorText().toStdString();
        ASSERT_EQ(engine->CreateOutputBuffers(), S_OK32) << engine->ErrorText().toStdString();
        ASSERT_EQ(engine->StartStreams(), S_OK32) << engine->ErrorText().toStdString();
    }
    // Bytes captured since the last call, from the capture cursor.
    uint32_t CapturedSinceLast() {
        uint32_t cursor = 0;
        engine->CaptureBuffer()->GetCurrentPosition(cursor);
        const uint32_t moved = (cursor + engine->CaptureBufferBytes() - m_lastCursor) % engine->CaptureBufferBytes();
        m_lastCursor = cursor;
        return moved;
    }

    std::shared_ptr<PulseSound> layer;
    std::shared_ptr<DuplexEngine> engine = std::make_shared<DuplexEngine>();
    uint32_t m_lastCursor = 0;
};

struct LiveFormat {
    const char* name;
    int rateIndex, stereo, sixteenBit;
    uint32_t rate;
    int channels, bits;
    double hz[2];  // per output channel (mono hears the left one)
};

void PrintTo(const LiveFormat& f, std::ostream* os) { *os << f.name; }

class LiveSignal : public LiveEngine, public ::testing::WithParamInterface<LiveFormat> {};

constexpr double kAmplitude = 16384;  // half of full scale in the feed
constexpr double kGapAt = 3.0, kGapLength = 0.05;  // a silent gap in the feed, as a marker
constexpr double kRunSeconds = 5.0;

// Wall times at which the server skipped cycles of the feed, from its
// recording `file` begun at `recordStart` (see live::ServerSkips), each told
// as an info line.
std::vector<double> FeedSkips(const QString& file, double recordStart, int ownFrames, const char* name,
                              double runStart) {
    std::vector<double> skips;
    for (double t : live::ServerSkips(live::ReadAll(file), ownFrames)) {
        skips.push_back(recordStart + t);
        std::printf("[ info     ] %s: the server skipped cycles of the feed %.2f s into the run; "
                    "that stretch is not judged\n", name, recordStart + t - runStart);
    }
    return skips;
}

// Stretches (seconds into the run) longer than 100 ms in which no captured
// sound arrived, from the sampled arrivals, each told as an info line.
std::vector<std::pair<double, double>> InputHoldUps(const std::vector<std::pair<double, uint64_t>>& arrivals,
                                                    const char* name) {
    std::vector<std::pair<double, double>> held;
    for (size_t i = 1; i < arrivals.size(); ++i) {
        const double from = arrivals[i - 1].first, to = arrivals[i].first;
        if (to - from <= 0.1) continue;
        held.emplace_back(from, to);
        std::printf("[ info     ] %s: no input arrived from %.3f to %.3f s into the run; "
                    "that stretch is not judged\n", name, from, to);
    }
    return held;
}

// Whether a skip lies within half a second of the stretch [from, to].
bool NearSkip(const std::vector<double>& skips, double from, double to) {
    for (double t : skips)
        if (t > from - 0.5 && t < to + 0.5) return true;
    return false;
}

// A stretch of `minLength` samples or more below `level` starting at or
// after `from`; answers its start or -1.
long FindGap(const std::vector<double>& x, double level, size_t minLength, size_t from = 0) {
    size_t run = 0;
    for (size_t i = from; i < x.size(); ++i) {
        run = std::fabs(x[i]) < level ? run + 1 : 0;
        if (run == minLength) return static_cast<long>(i + 1 - minLength);
    }
    return -1;
}

// The monitor output as the default sink plays it (played.raw) and the feed
// as the source plays it (fed.raw, where the server's skips of the feed
// show), recorded beside the program while `signal` is fed.
struct Recorded {
    QTemporaryDir dir;
    QProcess recorder, reference, feeder;
    double playedStart = 0, fedStart = 0;  // when each recording began

    bool Start(const QByteArray& signal) {
        if (!dir.isValid() || !live::StartRecording(recorder, dir.filePath("played.raw"))) return false;
        playedStart = Now();
        if (!live::StartRecording(reference, dir.filePath("fed.raw"), QStringLiteral("srcsink"))) return false;
        fedStart = Now();
        return live::StartFeed(feeder, dir.filePath("feed.raw"), signal);
    }
    void Stop() {
        live::Stop(recorder);
        live::Stop(reference);
        live::Stop(feeder);
    }
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // With VANTOR_LIVE_KEEP naming a folder, a failed run (every run with
    // VANTOR_LIVE_KEEP_ALL set too) leaves its recordings there, with the
    // blocks the engine moved, when each was moved and when the captured
    // sound reached the ring (seconds into the run), to find where the
    // signal broke.
    void KeepFor(const char* run, const uint8_t* blocks, size_t bytes, const std::vector<double>& blockEnds,
                 const std::vector<std::pair<double, uint64_t>>& arrivals, double runStart) {
        const QString keep = qEnvironmentVariable("VANTOR_LIVE_KEEP");
        if (keep.isEmpty()) return;
        const QString to = QDir(keep).filePath(
            QStringLiteral("%1-%2").arg(QString::fromLatin1(run).replace(' ', '_')).arg(QDateTime::currentMSecsSinceEpoch()));
        if (!QDir().mkpath(to)) return;
        for (const char* name : {"played.raw", "fed.raw"}) QFile::copy(Path(name), QDir(to).filePath(QLatin1String(name)));
        QFile moved(QDir(to).filePath(QStringLiteral("moved.raw")));
        if (moved.open(QIODevice::NewOnly)) moved.write(reinterpret_cast<const char*>(blocks), static_cast<qint64>(bytes));
        QFile times(QDir(to).filePath(QStringLiteral("times.txt")));
        if (times.open(QIODevice::NewOnly | QIODevice::Text)) {
            times.write(QStringLiteral("played recording began %1 s, feed recording %2 s into the run\n")
                            .arg(playedStart - runStart).arg(fedStart - runStart).toLatin1());
            for (double t : blockEnds) times.write(QByteArray::number(t - runStart, 'f', 4) + '\n');
        }
        QFile arrived(QDir(to).filePath(QStringLiteral("arrivals.txt")));
        if (arrived.open(QIODevice::NewOnly | QIODevice::Text))
            for (auto [t, total] : arrivals)
                arrived.write(QByteArray::number(t, 'f', 4) + ' ' + QByteArray::number(total) + '\n');
        std::printf("[ info     ] the recordings of this run are kept in %s\n", qPrintable(to));
    }
};

// A sine of `amplitude` arrives at the input; the engine moves every block
// while the streams run; blocks reach m_rawBlock carrying the sine, one per
// captured block; the monitor plays the sine back without a glitch and with
// a delay of about one block.
TEST_P(LiveSignal, BlocksCarryTheInputAndTheMonitorRepeatsIt) {
    SKIP_WITHOUT_SERVER();
    const LiveFormat f = GetParam();
    // The feed: the sines, with a short silent gap as a marker.
    QByteArray signal = live::StereoSine(f.hz[0], f.channels == 2 ? f.hz[1] : f.hz[0], kAmplitude,
                                         kRunSeconds + 4);
    std::memset(signal.data() + static_cast<int>(kGapAt * live::kFeedRate) * 4, 0,
                static_cast<size_t>(kGapLength * live::kFeedRate) * 4);
    Recorded rec;
    ASSERT_TRUE(rec.Start(signal));
    const double recordStart = rec.playedStart;

    Start(f.rateIndex, f.stereo, f.sixteenBit);
    const uint32_t B = engine->BlockBytes();
    const int frames = static_cast<int>(B / (f.channels * f.bits / 8));
    const double blockSeconds = static_cast<double>(frames) / f.rate;
    const double units = f.bits == 8 ? kAmplitude / 256 : kAmplitude;  // the sine's peak in samples

    // The allocation counter sees what it should.
    alloccount::Begin();
    const QString probe = QString::number(transfersProbe());
    const int64_t probeAllocations = alloccount::End();
    if (alloccount::Counting()) {
        ASSERT_GT(probeAllocations, 0);
    }

    // Every block the engine moves, kept in storage made before the run so
    // the transfers stay free of allocations.
    struct Keeper : BlockObserver {
        std::vector<uint8_t> storage;
        uint32_t blockBytes = 0;
        size_t count = 0, capacity = 0;
        void OnBlock(const uint8_t* data, uint32_t bytes, const PcmFormat&) override {
            if (count < capacity && bytes == blockBytes) std::memcpy(&storage[count * blockBytes], data, bytes);
            ++count;
        }
    } keeper;
    keeper.blockBytes = B;
    keeper.capacity = static_cast<size_t>(kRunSeconds / blockSeconds) + 16;
    keeper.storage.resize(keeper.capacity * B);
    engine->AddBlockObserver(&keeper);

    int signalBlocks = 0, goodBlocks = 0, skippedBlocks = 0, wakes = 0;
    size_t checked = 0;
    uint64_t captured = 0;
    int64_t allocations = 0;
    std::vector<double> blockEnds(keeper.capacity);  // wall time each block was moved
    const double start = Now();
    // When captured sound reached the ring, sampled apart from the wakes,
    // to tell a late delivery from a late wake in a failed run's record.
    std::vector<std::pair<double, uint64_t>> arrivals;
    arrivals.reserve(4096);
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        uint64_t last = 0;
        while (sampling.load()) {
            uint64_t total = 0;
            if (engine->CaptureBuffer()->GetCapturedBytes(total) >= 0 && total != last &&
                arrivals.size() < arrivals.capacity())
                arrivals.emplace_back(Now() - start, last = total);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    while (Now() - start < kRunSeconds) {
        if (!engine->NotifyEvent().Wait(1000)) continue;
        captured += CapturedSinceLast();
        alloccount::Begin();
        const HRESULT32 hr = engine->TransferBlock();
        allocations += alloccount::End();
        const double wake = Now();
        ASSERT_EQ(hr, S_OK32) << engine->ErrorText().toStdString();
        ++wakes;
        ASSERT_LE(keeper.count, keeper.capacity);
        if (keeper.count > checked) {  // the newest block reached the scope
            EXPECT_EQ(std::memcmp(engine->Sink().m_rawBlock, &keeper.storage[(keeper.count - 1) * B], B), 0);
        }
        // Every block moved on this wake, oldest first.
        for (; checked < keeper.count; ++checked)
            blockEnds[checked] = wake - static_cast<double>(keeper.count - 1 - checked) * blockSeconds;
    }
    sampling = false;
    sampler.join();
    engine->RemoveBlockObserver(&keeper);
    // However the checks below end (a failed assertion returns early).
    const std::shared_ptr<void> keep(nullptr, [&](void*) {
        if (HasFailure() || qEnvironmentVariableIsSet("VANTOR_LIVE_KEEP_ALL"))
            rec.KeepFor(f.name, keeper.storage.data(), checked * B, blockEnds, arrivals, start);
    });
    const int transfers = static_cast<int>(engine->Counters().blocksTransferred);
    EXPECT_EQ(engine->Counters().blocksLost, 0u);
    const MonitorCounters monitorCounts = layer->monitorCounters();
    std::printf("[ info     ] %s: %d blocks in %d wakes; the monitor began again %llu times, the server ran "
                "dry %llu times\n", f.name, transfers, wakes,
                static_cast<unsigned long long>(monitorCounts.startOvers),
                static_cast<unsigned long long>(monitorCounts.serverUnderflows));
    engine->ReleaseSoundDevices();
    QThread::msleep(300);
    rec.Stop();

    // Cycles the server skipped in the feed (a stall of the machine, on
    // PipeWire): the input then holds that silence, and the program's own
    // output is skipped at the same moment. The stretches around them, and
    // a monitor delay later, are not judged; everything else is.
    std::vector<double> skips = FeedSkips(rec.Path("fed.raw"), rec.fedStart,
                                          static_cast<int>(kGapLength * live::kFeedRate), f.name, start);
    // Stretches in which no captured sound reached the ring for longer than
    // the monitor's lead covers (the server held the input back, or the
    // machine held up its delivery): the monitor cannot play what has not
    // arrived, so the server may run dry then, and the playout begin again.
    // When it did, they are not judged either.
    const std::vector<std::pair<double, double>> heldInput = InputHoldUps(arrivals, f.name);
    if (monitorCounts.serverUnderflows != 0 || monitorCounts.startOvers != 0) {
        for (auto [from, to] : heldInput) {
            skips.push_back(start + from);
            skips.push_back(start + to);
        }
    }
    const auto nearSkip = [&](double from, double to) { return NearSkip(skips, from, to); };

    // The blocks as one stream: the marker gap is found in it as a whole,
    // since it may straddle two blocks (a block holding only a part of it
    // is not a broken one); every other block after the first with sound
    // carries the sines whole.
    const int streamFrames = static_cast<int>(checked) * frames;
    const std::vector<double> moved = live::Channel(keeper.storage.data(), streamFrames, 0, f.channels, f.bits);
    size_t inOnset = 0;
    while (inOnset < moved.size() && std::fabs(moved[inOnset]) < units / 2) ++inOnset;
    // Cycles the server skipped, as the stream itself shows them: a 1024-frame
    // cycle of the 44100 Hz server, blurred a little by its resampler and
    // within 2 steps of silence in 8 bits (the marker, 50 ms, is no whole
    // number of cycles).
    const double skipFloor = f.bits == 8 ? 3 : 2;
    const size_t quantumIn = static_cast<size_t>(std::lround(1024.0 * f.rate / live::kFeedRate));
    const auto skipsIn = live::ServerSkipRuns(moved, quantumIn, 12, skipFloor);
    // A silence of the marker's length and whole cycles more: a skip beside it.
    const auto markerAndSkip = [](double seconds, double rate) {
        const double extra = (seconds - kGapLength) * rate / (1024.0 * rate / live::kFeedRate);
        return extra > 0.5 && std::fabs(extra - std::round(extra)) * 1024.0 / live::kFeedRate <= 0.0025;
    };
    // Wall time when frame i of the stream reached the capture ring.
    const auto movedAt = [&](long i) {
        return blockEnds[i / frames] - static_cast<double>(frames - i % frames) / f.rate;
    };
    // The marker is the silence of its own length: a cycle the server
    // skipped is a whole number of 23.2 ms quanta (46.4 ms for two).
    // When a skip ran into the marker, the silence they make together is
    // the marker's place, and the delay cannot be read from it.
    long markFrom = -1, markTo = -1, mergedFrom = -1, mergedTo = -1;
    for (long from = static_cast<long>(inOnset);;) {
        markFrom = FindGap(moved, units / 10, static_cast<size_t>(0.03 * f.rate), from);
        markTo = markFrom;
        while (markTo >= 0 && markTo < streamFrames && std::fabs(moved[markTo]) < units / 10) ++markTo;
        if (markFrom < 0 || std::fabs(static_cast<double>(markTo - markFrom) / f.rate - kGapLength) <= 0.0025) break;
        if (mergedFrom < 0 && markTo - markFrom > kGapLength * f.rate &&
            (nearSkip(movedAt(markFrom), movedAt(markTo)) ||
             markerAndSkip(static_cast<double>(markTo - markFrom) / f.rate, f.rate)))
            mergedFrom = markFrom, mergedTo = markTo;
        from = markTo;  // a skipped cycle, not the marker
    }
    bool markerSkipped = markFrom < 0 && mergedFrom >= 0;
    if (markerSkipped) markFrom = mergedFrom, markTo = mergedTo;
    double gapInAt = -1;  // wall time when the gap reached the capture ring
    if (markFrom >= 0) gapInAt = movedAt(markFrom);
    for (size_t n = 0; n < checked; ++n) {
        const uint8_t* block = &keeper.storage[n * B];
        std::vector<std::vector<double>> ch;
        for (int c = 0; c < f.channels; ++c) ch.push_back(live::Channel(block, frames, c, f.channels, f.bits));
        if (live::Peak(ch[0]) < units / 2) {
            EXPECT_EQ(signalBlocks, 0) << "a silent block after the signal began";
            continue;
        }
        if (++signalBlocks == 1) continue;  // the first may be partly silent
        const long from = static_cast<long>(n) * frames;
        if (markFrom >= 0 && from <= markTo && from + frames >= markFrom) continue;  // the marker, or a part of it
        if (nearSkip(blockEnds[n] - blockSeconds, blockEnds[n]) ||
            live::Meets(skipsIn, static_cast<size_t>(from), static_cast<size_t>(from + frames))) {
            ++skippedBlocks;
            continue;
        }
        bool good = true;
        for (int c = 0; c < f.channels; ++c) {
            const double expected = f.hz[c] * blockSeconds;
            const double crossings = live::RisingCrossings(ch[c], units / 4).size();
            const double peak = live::Peak(ch[c]);
            EXPECT_NEAR(crossings, expected, 2.5) << "channel " << c << " block " << n;
            EXPECT_NEAR(peak, units, units * 0.12) << "channel " << c << " block " << n;
            good = good && std::fabs(crossings - expected) <= 2.5 && std::fabs(peak - units) <= units * 0.12;
        }
        goodBlocks += good;
    }

    // Every captured block was moved, however the wakes came.
    const uint64_t blocksCaptured = captured / B;
    EXPECT_GE(static_cast<uint64_t>(transfers), blocksCaptured);
    EXPECT_LE(static_cast<uint64_t>(transfers), blocksCaptured + 1);
    EXPECT_NEAR(transfers, kRunSeconds / blockSeconds, 2.0);
    // All but the blocks before the feed arrived, the first partial one and the gap's.
    EXPECT_GE(goodBlocks, transfers - 3 - static_cast<int>(0.6 / blockSeconds) - skippedBlocks);
    if (alloccount::Counting()) {
        EXPECT_EQ(allocations, 0) << "heap allocations during block transfers";
    }
    EXPECT_EQ(monitorCounts.underruns, 0u) << "the program gave the monitor silence";
    EXPECT_EQ(monitorCounts.skips, 0u);
    if (heldInput.empty()) {
        EXPECT_EQ(monitorCounts.serverUnderflows, 0u) << "the sound server ran out of monitor sound";
    }
    ASSERT_GT(gapInAt, 0) << "the marker gap never reached the scope";

    // The monitor output, as the sink played it.
    const QByteArray played = live::ReadAll(rec.Path("played.raw"));
    const int playedFrames = played.size() / 4;
    ASSERT_GT(playedFrames, live::kFeedRate * 2);
    const auto* pcm = reinterpret_cast<const uint8_t*>(played.constData());
    const std::vector<double> left = live::Channel(pcm, playedFrames, 0, 2, 16);
    size_t onset = 0;
    while (onset < left.size() && std::fabs(left[onset]) < kAmplitude / 2) ++onset;
    ASSERT_LT(onset, left.size()) << "the monitor played no signal";
    size_t end = left.size();
    while (end > onset && std::fabs(left[end - 1]) < kAmplitude / 2) --end;
    // Wall time when frame i of the output was played, and whether the
    // server's skips reach it (at the same moment, or through the monitor).
    const auto playedAt = [&](size_t i) { return recordStart + static_cast<double>(i) / live::kFeedRate; };
    const auto skipReaches = [&](double t) { return nearSkip(t - blockSeconds - 0.2, t); };
    // Cycles skipped on the way out (exact silence) or on the way in and
    // played back (as the input had them, brought to 44100 Hz 16-bit).
    const auto skipsOut = live::ServerSkipRuns(left, 1024, f.rate == live::kFeedRate ? 2 : 48,
                                               f.bits == 8 ? skipFloor * 256 : skipFloor);
    long gapOut = -1;
    for (size_t from = onset;;) {
        gapOut = FindGap(left, kAmplitude / 10, static_cast<size_t>(0.03 * live::kFeedRate), from);
        if (gapOut < 0) break;
        size_t gapEnd = static_cast<size_t>(gapOut);
        while (gapEnd < left.size() && std::fabs(left[gapEnd]) < kAmplitude / 10) ++gapEnd;
        const double at = playedAt(static_cast<size_t>(gapOut));
        if (std::fabs(static_cast<double>(gapEnd - gapOut) / live::kFeedRate - kGapLength) <= 0.0025 ||
            (markerSkipped && at > gapInAt && at < gapInAt + blockSeconds + 0.3))
            break;
        if (gapEnd - gapOut > kGapLength * live::kFeedRate &&
            (skipReaches(at) || markerAndSkip(static_cast<double>(gapEnd - gapOut) / live::kFeedRate, live::kFeedRate)) &&
            at > gapInAt && at < gapInAt + blockSeconds + 0.3) {
            markerSkipped = true;  // the skip ran into the marker on its way out
            break;
        }
        from = gapEnd;  // a skipped cycle, not the marker
    }
    ASSERT_GE(gapOut, 0) << "the marker gap was not played";
    const double delay = recordStart + static_cast<double>(gapOut) / live::kFeedRate - gapInAt;
    // The marker's arrival is read from when the wakes came; a server held
    // up about then holds the wakes up too.
    const bool wakesHeld = nearSkip(gapInAt - blockSeconds, gapInAt + delay);
    if (markerSkipped || wakesHeld) {
        std::printf("[ info     ] %s: a server skip %s: the delay is not read\n", f.name,
                    markerSkipped ? "ran into the marker" : "held the wakes up about the marker");
    } else {
        std::printf("[ info     ] %s: block %.1f ms, monitor delay %.0f ms\n", f.name,
                    blockSeconds * 1000, delay * 1000);
        EXPECT_GT(delay, blockSeconds - 0.05);
        EXPECT_LT(delay, blockSeconds + 0.2);  // at most a block plus 200 ms
    }

    // Every period of the played sine, away from its ends and the gap, is
    // whole: a splice, a repeat or a dropout would break one.
    const size_t margin = live::kFeedRate / 5;
    const size_t gapFrom = gapOut - margin, gapTo = gapOut + margin;
    ASSERT_GT(end, onset + 4 * margin);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const std::vector<double> x = live::Channel(pcm, playedFrames, c, 2, 16);
        const double hz = f.channels == 2 ? f.hz[c] : f.hz[0];
        const double period = live::kFeedRate / hz;
        int bad = 0, periods = 0;
        std::string where;  // each broken period: its frame, wall time into the run and length
        for (auto [from, to] : {std::pair{onset + margin, gapFrom}, std::pair{gapTo, end - margin}}) {
            const std::vector<size_t> up = live::RisingCrossings(x, kAmplitude / 4, from, to);
            double peak = 0;  // of the periods judged
            const int periodsBefore = periods;
            for (size_t i = 1; i < up.size(); ++i) {
                if (skipReaches(playedAt(up[i])) || live::Meets(skipsOut, up[i - 1], up[i] + 1)) continue;
                ++periods;
                peak = std::max(peak, live::Peak(x, up[i - 1], up[i]));
                const double length = static_cast<double>(up[i] - up[i - 1]);
                if (std::fabs(length - period) <= 3) continue;
                ++bad;
                char line[96];
                std::snprintf(line, sizeof line, "\n  frame %zu, %.3f s into the run: %.0f frames", up[i - 1],
                              playedAt(up[i - 1]) - start, length);
                where += line;
            }
            if (periods > periodsBefore) {
                EXPECT_NEAR(peak, kAmplitude, kAmplitude * 0.1);
            }
        }
        EXPECT_EQ(bad, 0) << "of " << periods << " periods, of " << period << " frames each:" << where;
        EXPECT_GT(periods, hz * 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LiveSignal,
    ::testing::Values(LiveFormat{"11025 Hz 8-bit mono", 0, 0, 0, 11025, 1, 8, {500, 500}},
                      LiveFormat{"44100 Hz 16-bit stereo", 2, 1, 1, 44100, 2, 16, {500, 1200}}),
    [](const ::testing::TestParamInfo<LiveFormat>& info) {
        return info.param.rateIndex == 0 ? std::string("Rate11025Bits8Mono")
                                         : std::string("Rate44100Bits16Stereo");
    });

// ---- No server, a lost server, a stalled input ----

TEST_F(LiveEngine, OpeningFailsQuicklyWithTextWhenNothingListens) {
    SKIP_WITHOUT_SERVER();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A socket that exists but where nobody listens.
    const QByteArray path = dir.filePath("native").toLocal8Bit();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    live::ScopedEnv server("PULSE_SERVER", "unix:" + path);

    const double start = Now();
    const HRESULT32 hr = engine->InitSoundDevices();
    const double spent = Now() - start;
    ::close(fd);
    EXPECT_LT(hr, 0);
    EXPECT_LT(spent, 1.0);
    EXPECT_EQ(engine->ErrorText(), "Cannot reach the sound server: Connection refused");
    // Everything after it is refused without touching the server.
    EXPECT_LT(engine->ApplySoundFormat(PcmFormat::FromSelection(0, 0, 0)), 0);
    EXPECT_LT(engine->CreateOutputBuffers(), 0);
    EXPECT_LT(engine->StartStreams(), 0);
    EXPECT_LT(engine->TransferBlock(), 0);
}

// Runs transfers until one fails or `seconds` pass; answers the failure
// (S_OK32 when none) and how long after `from` it came.
HRESULT32 TransferUntilFailure(DuplexEngine* engine, double seconds, double from, double* after) {
    const double start = Now();
    while (Now() - start < seconds) {
        if (!engine->NotifyEvent().Wait(100)) continue;
        const HRESULT32 hr = engine->TransferBlock();
        if (hr < 0) {
            *after = Now() - from;
            return hr;
        }
    }
    return S_OK32;
}

TEST_F(LiveEngine, LostServerEndsTheTransfersWithTextAfterTheRestoreGivesUp) {
    SKIP_WITHOUT_SERVER();
    live::PrivateServer server;
    ASSERT_TRUE(server.Start());
    live::ScopedEnv env("PULSE_SERVER", server.Address().toLocal8Bit());
    Start(2, 1, 1);
    double after = 0;
    ASSERT_EQ(TransferUntilFailure(engine.get(), 0.5, Now(), &after), S_OK32)
        << engine->ErrorText().toStdString();

    const double killed = Now();
    server.Kill();
    const HRESULT32 hr = TransferUntilFailure(engine.get(), 5.0, killed, &after);
    EXPECT_EQ(hr, DSERR_BUFFERLOST32);
    EXPECT_GT(after, 1.9);  // the restore kept trying for about two seconds
    EXPECT_LT(after, 3.5);
    EXPECT_TRUE(engine->ErrorText().startsWith(
        "The sound output could not be restored: The sound server is not available: "))
        << engine->ErrorText().toStdString();
}

TEST_F(LiveEngine, ServerThatComesBackIsReconnectedAndBlocksFlowAgain) {
    SKIP_WITHOUT_SERVER();
    live::PrivateServer server;
    ASSERT_TRUE(server.Start());
    live::ScopedEnv env("PULSE_SERVER", server.Address().toLocal8Bit());
    Start(0, 0, 0);

    server.Kill();
    // The loss wakes the run loop at once.
    ASSERT_TRUE(engine->NotifyEvent().Wait(2000));
    EXPECT_TRUE(layer->lost());
    ASSERT_TRUE(server.Start());
    QProcess feeder;
    QTemporaryDir dir;
    ASSERT_TRUE(live::StartFeed(feeder, dir.filePath("feed.raw"),
                                live::StereoSine(500, 500, kAmplitude, 6)));
    // This wake restarts the streams on the new connection.
    ASSERT_EQ(engine->TransferBlock(), S_OK32) << engine->ErrorText().toStdString();
    EXPECT_FALSE(layer->lost());

    int signalBlocks = 0;
    const uint64_t before = engine->Counters().blocksTransferred;
    const double start = Now();
    while (Now() - start < 2.5) {
        if (!engine->NotifyEvent().Wait(1000)) continue;
        ASSERT_EQ(engine->TransferBlock(), S_OK32) << engine->ErrorText().toStdString();
        signalBlocks += live::Peak(live::Channel(engine->Sink().m_rawBlock, 4096, 0, 1, 8)) > 32;
    }
    live::Stop(feeder);
    EXPECT_GE(engine->Counters().blocksTransferred - before, 5u);  // 2.5 s of 371.5 ms blocks
    EXPECT_GE(signalBlocks, 3);
}

TEST_F(LiveEngine, StalledInputIsReportedInsteadOfWaitedOn) {
    SKIP_WITHOUT_SERVER();
    live::PrivateServer server;
    // A source fed by a FIFO nobody writes: it delivers nothing, and no error.
    ASSERT_TRUE(server.Start({"module-pipe-source source_name=stalled file=" +
                              server.Path("stalled.fifo") +
                              " format=s16le rate=44100 channels=2"}));
    ASSERT_TRUE(server.Pactl({"set-default-source", "stalled"}));
    live::ScopedEnv env("PULSE_SERVER", server.Address().toLocal8Bit());
    Start(0, 0, 0);

    const double started = Now();
    double after = 0;
    const HRESULT32 hr = TransferUntilFailure(engine.get(), 4.0, started, &after);
    EXPECT_EQ(hr, E_FAIL32);
    EXPECT_EQ(engine->ErrorText(), "No sound arrives from the input device");
    EXPECT_GT(after, 0.9);
    EXPECT_LT(after, 2.0);
    EXPECT_TRUE(layer->inputStalled());
}

}  // namespace

// Sound Off silences the monitor at once; Sound On starts again with the
// newest sound, never with blocks from before or during the silence, and
// plays on without a gap or a server underflow.
TEST_F(LiveEngine, SoundOnResumesWithTheNewestSound) {
    SKIP_WITHOUT_SERVER();
    // 500 Hz first, then 1000 Hz: the change tells old sound from new.
    QByteArray signal = live::StereoSine(500, 500, kAmplitude, 2.0);
    signal += live::StereoSine(1000, 1000, kAmplitude, 5.0);
    Recorded rec;
    ASSERT_TRUE(rec.Start(signal));
    const double recordStart = rec.playedStart;
    Start(2, 1, 1);  // 44100 Hz 16-bit stereo: 125 ms blocks
    const int frames = static_cast<int>(engine->BlockBytes() / 4);

    enum class Phase { On, Off, Back } phase = Phase::On;
    double offAt = 0, highSince = 0;
    const double start = Now();
    while (Now() - start < 6.0) {
        if (!engine->NotifyEvent().Wait(1000)) continue;
        ASSERT_EQ(engine->TransferBlock(), S_OK32) << engine->ErrorText().toStdString();
        const double hz =
            live::RisingCrossings(live::Channel(engine->Sink().m_rawBlock, frames, 0, 2, 16), kAmplitude / 4).size() /
            (frames / 44100.0);
        if (phase == Phase::On && Now() - start > 1.0 && hz > 400) {
            ASSERT_EQ(engine->StopMonitor(), S_OK32);
            phase = Phase::Off;
            offAt = Now();
        } else if (phase == Phase::Off) {
            if (hz > 900 && highSince == 0) highSince = Now();
            // Well after the change, and a second of silence at least.
            if (highSince > 0 && Now() - highSince > 0.5 && Now() - offAt > 1.0) {
                ASSERT_EQ(engine->PlayMonitor(), S_OK32);
                phase = Phase::Back;
            }
        } else if (phase == Phase::Back && Now() - start > 5.0) {
            break;
        }
    }
    ASSERT_EQ(phase, Phase::Back) << "the feed's change to 1000 Hz never arrived";
    const MonitorCounters counts = layer->monitorCounters();
    engine->ReleaseSoundDevices();
    QThread::msleep(300);
    rec.Stop();
    // Periods the server's skips of the feed reach (at the same moment, or
    // through the monitor a block and the lead later) are not judged.
    const std::vector<double> skips = FeedSkips(rec.Path("fed.raw"), rec.fedStart, 0, "Sound On", start);
    const auto skipReaches = [&](size_t i) {
        const double t = recordStart + static_cast<double>(i) / 44100;
        return NearSkip(skips, t - 0.125 - 0.2, t);
    };
    EXPECT_EQ(counts.serverUnderflows, 0u);
    EXPECT_EQ(counts.skips, 0u);

    // The recording: 500 Hz, a silence of a second or so, then only 1000 Hz
    // up to the end of the run, in whole periods.
    const QByteArray played = live::ReadAll(rec.Path("played.raw"));
    const int n = played.size() / 4;
    const std::vector<double> x = live::Channel(reinterpret_cast<const uint8_t*>(played.constData()), n, 0, 2, 16);
    size_t onset = 0;
    while (onset < x.size() && std::fabs(x[onset]) < kAmplitude / 2) ++onset;
    ASSERT_LT(onset, x.size()) << "the monitor played nothing";
    const long off = FindGap(x, kAmplitude / 10, static_cast<size_t>(0.8 * 44100), onset);
    ASSERT_GE(off, 0) << "Sound Off did not silence the monitor";
    size_t back = static_cast<size_t>(off);
    while (back < x.size() && std::fabs(x[back]) < kAmplitude / 2) ++back;
    ASSERT_LT(back + 44100, x.size()) << "the monitor did not come back";
    size_t end = x.size();
    while (end > back && std::fabs(x[end - 1]) < kAmplitude / 2) --end;
    // Before the silence: the old tone, whole.
    const std::vector<size_t> before = live::RisingCrossings(x, kAmplitude / 4, onset + 2205, off - 2205);
    ASSERT_GT(before.size(), 20u);
    for (size_t i = 1; i < before.size(); ++i) {
        if (!skipReaches(before[i])) {
            EXPECT_NEAR(double(before[i] - before[i - 1]), 88.2, 3) << i;
        }
    }
    // After it: the new tone from its first period on, never the old one.
    const std::vector<size_t> after = live::RisingCrossings(x, kAmplitude / 4, back, end - 2205);
    ASSERT_GT(after.size(), 500u);
    int bad = 0;
    for (size_t i = 1; i < after.size(); ++i) {
        const double period = double(after[i] - after[i - 1]);
        if (skipReaches(after[i])) continue;
        if (std::fabs(period - 44.1) > 3 && ++bad <= 3)
            ADD_FAILURE() << "a period of " << period << " samples " << (after[i] - back) / 44.1
                          << " ms after the monitor came back (" << (end - after[i]) / 44.1 << " ms before its end)";
    }
    EXPECT_EQ(bad, 0) << "of " << after.size() << " periods after Sound On";
}

namespace {

// Wall times of the markers in a recording begun at `recordStart` (s16le
// stereo at the feed's rate): silences of the marker's length (within 5 ms)
// with the sine on both sides. Longer silences (the server ran dry, a
// start over) are not markers.
std::vector<double> MarkerTimes(const QString& file, double recordStart) {
    const QByteArray pcm = live::ReadAll(file);
    const std::vector<double> x =
        live::Channel(reinterpret_cast<const uint8_t*>(pcm.constData()), pcm.size() / 4, 0, 2, 16);
    std::vector<double> at;
    size_t run = 0;
    bool sound = false;
    for (size_t i = 0; i < x.size(); ++i) {
        if (std::fabs(x[i]) < kAmplitude / 10) {
            ++run;
            continue;
        }
        if (sound && std::fabs(static_cast<double>(run) / live::kFeedRate - kGapLength) <= 0.005)
            at.push_back(recordStart + static_cast<double>(i - run) / live::kFeedRate);
        sound = sound || std::fabs(x[i]) > kAmplitude / 2;
        run = 0;
    }
    return at;
}

}  // namespace

// The UI thread held up for more than the server holds, waking again well
// into a block (the block sizes of the lowest rates are three times the
// lead): the monitor starts over with the newest block, and the delay comes
// back to what it was before, rather than keeping how late that block was.
TEST_F(LiveEngine, HeldUpWakesComeBackToTheSameDelay) {
    SKIP_WITHOUT_SERVER();
    // A 500 Hz sine with a marker every second; the run goes on for six
    // markers after the hold-up, so that a server skip (which spoils the
    // markers within half a second of it) still leaves some to judge.
    QByteArray signal = live::StereoSine(500, 500, kAmplitude, 13.0);
    for (int s = 1; s < 13; ++s)
        std::memset(signal.data() + s * live::kFeedRate * 4, 0, static_cast<size_t>(kGapLength * live::kFeedRate) * 4);
    Recorded rec;
    ASSERT_TRUE(rec.Start(signal));
    Start(0, 0, 0);  // 11025 Hz 8-bit mono: 371.5 ms blocks
    const uint32_t B = engine->BlockBytes();
    const double blockSeconds = B / 11025.0;

    double heldFrom = 0, heldTo = 0;
    const double start = Now();
    while (Now() - start < 11.0) {
        if (!engine->NotifyEvent().Wait(1000)) continue;
        ASSERT_EQ(engine->TransferBlock(), S_OK32) << engine->ErrorText().toStdString();
        if (heldFrom == 0 && Now() - start > 3.0) {
            // Two blocks and more, up to 250-300 ms into a block.
            heldFrom = Now();
            QThread::msleep(static_cast<unsigned long>(2000 * blockSeconds));
            for (;;) {
                uint32_t cursor = 0;
                engine->CaptureBuffer()->GetCurrentPosition(cursor);
                const double into = (cursor % B) / 11025.0;
                if (into > 0.25 && into < 0.30) break;
                QThread::msleep(1);
            }
            heldTo = Now();
        }
    }
    ASSERT_GT(heldTo, 0);
    engine->ReleaseSoundDevices();
    QThread::msleep(300);
    rec.Stop();
    const std::vector<double> skips = FeedSkips(rec.Path("fed.raw"), rec.fedStart,
                                                static_cast<int>(kGapLength * live::kFeedRate), "held up", start);

    // Each played marker against the newest fed one before it (a second
    // apart, more than the delay).
    const std::vector<double> fed = MarkerTimes(rec.Path("fed.raw"), rec.fedStart);
    std::vector<double> before, after;
    for (double out : MarkerTimes(rec.Path("played.raw"), rec.playedStart)) {
        auto in = std::lower_bound(fed.begin(), fed.end(), out);
        if (in == fed.begin()) continue;
        --in;
        if (NearSkip(skips, *in - 0.1, out)) continue;
        if (out < heldFrom) before.push_back(out - *in);
        if (out > heldTo + blockSeconds + 0.5) after.push_back(out - *in);
    }
    std::string text = "delays before";
    for (double d : before) text += " " + std::to_string(static_cast<int>(d * 1000));
    text += " ms, after";
    for (double d : after) text += " " + std::to_string(static_cast<int>(d * 1000));
    std::printf("[ info     ] held up %.0f ms: %s ms\n", (heldTo - heldFrom) * 1000, text.c_str());
    ASSERT_GE(before.size(), 1u) << text;
    ASSERT_GE(after.size(), 2u) << text;
    double worst = 0;
    for (double d : after) worst = std::max(worst, std::fabs(d - before.back()));
    EXPECT_LE(worst, 0.06) << text;
}
