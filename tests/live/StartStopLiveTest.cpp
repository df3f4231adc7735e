// Many short runs on a real sound server, each started and ended as the
// scope does (streams started, a few blocks moved, all released), beside two
// busy loops that keep the machine loaded, so the sound server's late
// messages (an underflow of the monitor stream that has just stopped being
// fed) meet the release at every point of its course. Under AddressSanitizer
// (the sanitizer phase of scripts/test, 200 runs; 40 in the normal build) a
// callback that reaches a freed ring ends the test.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "audio/Engine.h"
#include "live/OpenEngine.h"
#include "audio/PulseSound.h"
#include "platform/AutoResetEvent.h"

TEST(LiveStartStop, ManyShortRunsBesideBusyLoopsEndCleanly) {
    if (!qEnvironmentVariableIsSet("PULSE_SERVER"))
        GTEST_SKIP() << "PULSE_SERVER is not set: run the live tests through scripts/test";
#ifdef __SANITIZE_ADDRESS__
    constexpr int kRuns = 200;  // the sanitizer phase: where a freed ring shows
#else
    constexpr int kRuns = 40;
#endif
    std::atomic<bool> done{false};
    std::vector<std::thread> busy;
    for (int i = 0; i < 2; ++i)
        busy.emplace_back([&done] {
            // Below the sound server's priority: the loops take every idle
            // moment and preempt this process's threads, but must not starve
            // the server (it would not answer a connection in time).
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
            volatile uint64_t spin = 0;
            while (!done.load(std::memory_order_relaxed)) ++spin;
        });
    struct Joiner {
        std::atomic<bool>& done;
        std::vector<std::thread>& threads;
        ~Joiner() {
            done = true;
            for (auto& t : threads) t.join();
        }
    } joiner{done, busy};

    const PcmFormat formats[] = {PcmFormat::Make(44100, 2, 16), PcmFormat::Make(22050, 1, 16),
                                 PcmFormat::Make(44100, 1, 8)};
    // The server tells of its underflow about a block and the monitor's lead
    // after the last block was sent (the same time in these three formats).
    // The first runs measure when that message comes; the later ones release
    // from 20 ms before it to 5 ms after, where a message on its way meets a
    // stream just let go.
    constexpr int kProbes = 5;
    std::vector<double> underflowAfterMs;
    std::mt19937 random(31);
    uint64_t underflows = 0, blocks = 0;
    QElapsedTimer clock;
    clock.start();
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run);
        auto engine = std::make_unique<DuplexEngine>(std::make_shared<PulseSound>());
        AutoResetEvent& notify = engine->NotifyEvent();
        ASSERT_TRUE(notify.Create());
        ASSERT_NO_FATAL_FAILURE(OpenEngine(*engine, formats[run % 3]));
        ASSERT_EQ(engine->StartStreams(), S_OK32) << engine->ErrorText().toStdString();
        // One or two blocks, then nothing more is fed.
        const int wanted = 1 + int(random() % 2);
        QElapsedTimer runClock;
        runClock.start();
        while (engine->Counters().blocksTransferred < uint64_t(wanted) && runClock.elapsed() < 2000)
            if (notify.Wait(50)) ASSERT_GE(engine->TransferBlock(), 0) << engine->ErrorText().toStdString();
        QElapsedTimer sinceLast;
        sinceLast.start();
        if (run < kProbes) {
            while (engine->MonitorStats().serverUnderflows == 0 && sinceLast.elapsed() < 1000) QThread::usleep(500);
            if (engine->MonitorStats().serverUnderflows != 0)
                underflowAfterMs.push_back(double(sinceLast.nsecsElapsed()) / 1e6);
        } else {
            std::vector<double> sorted = underflowAfterMs;
            std::sort(sorted.begin(), sorted.end());
            const double median = sorted.empty() ? 250.0 : sorted[sorted.size() / 2];
            const double at = median - std::uniform_real_distribution<double>(-5.0, 20.0)(random);
            while (double(sinceLast.nsecsElapsed()) / 1e6 < at) QThread::usleep(200);
        }
        blocks += engine->Counters().blocksTransferred;
        engine->ReleaseSoundDevices();
        underflows += engine->MonitorStats().serverUnderflows;
    }
    for (double ms : underflowAfterMs) std::printf("[ info     ] underflow told %.1f ms after the last block\n", ms);
    std::printf("[ info     ] %d runs in %.1f s: %llu blocks, %llu server underflows before a release\n", kRuns,
                clock.elapsed() / 1000.0, static_cast<unsigned long long>(blocks),
                static_cast<unsigned long long>(underflows));
    EXPECT_GE(blocks, uint64_t(kRuns));  // every run moved sound
    EXPECT_GT(underflows, 0u);          // and the releases met the server's late messages
}
