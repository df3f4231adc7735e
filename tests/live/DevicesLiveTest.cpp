// The sound server's devices, live: listing them (monitors included) as they
// come and go, sound through the chosen input and output, a remembered device
// that is gone, a server started after the program, and a server killed and
// started again around a frozen picture. Each test runs its own private
// server, of the kind the shared one is (PulseAudio or PipeWire), with two
// extra devices loaded by the test.
#include <QAction>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "app/MainFrame.h"
#include "app/Printing.h"
#include "app/ScopeViewHost.h"
#include "app/ShellUi.h"
#include "app/SoundBackend.h"
#include "live/LiveFormProgram.h"
#include "app/SoundDevicesDialog.h"
#include "app/VantorApp.h"
#include "audio/Engine.h"
#include "audio/FormatDialogs.h"
#include "audio/PulseSound.h"
#include "audio/SoundDevices.h"
#include "live/LiveSupport.h"
#include "live/OpenEngine.h"
#include "platform/Form.h"
#include "platform/ModalRunner.h"
#include "resources/ShellResources.h"
#include "scope/VantorView.h"

namespace {

#define SKIP_WITHOUT_SERVER()                                                              \
    if (!qEnvironmentVariableIsSet("PULSE_SERVER"))                                        \
    GTEST_SKIP() << "PULSE_SERVER is not set: run the live tests through scripts/test, "   \
                    "which starts a private sound server"

using Kind = SoundDeviceInfo::Kind;

// Frequency of a sine from its rising zero crossings over a stretch of
// samples; 0 when there are fewer than two.
double FrequencyOf(const std::vector<double>& x, double rate, double threshold) {
    const std::vector<size_t> at = live::RisingCrossings(x, threshold);
    if (at.size() < 2) return 0;
    return (at.size() - 1) * rate / double(at.back() - at.front());
}

// Everything moved by the engine, in order.
class Collector : public BlockObserver {
public:
    void OnBlock(const uint8_t* data, uint32_t bytes, const PcmFormat&) override {
        all.insert(all.end(), data, data + bytes);
    }
    std::vector<uint8_t> all;
};

class LiveDevices : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    }
    // The private server (started, or started again after a kill) with an
    // extra output "extrasink" (described "Extra_Output") and an extra input
    // "tone": a 440 Hz sine on PulseAudio; on PipeWire, whose PulseAudio
    // server has no sine source, a virtual source, an input all the same.
    bool StartServer() {
        if (!server.Start()) return false;
        const QStringList extraSink =
            server.PipeWire()
                ? QStringList{"module-null-sink", "sink_name=extrasink", "rate=44100", "channels=2",
                              "sink_properties=device.description=Extra_Output"}
                : QStringList{"module-pipe-sink", "sink_name=extrasink", "file=" + server.Path("extra.fifo"),
                              "format=s16le", "rate=44100", "channels=2", "use_system_clock_for_timing=yes",
                              "sink_properties=device.description=Extra_Output"};
        const QStringList tone =
            server.PipeWire() ? QStringList{"module-null-sink", "sink_name=tone", "media.class=Audio/Source/Virtual",
                                            "sink_properties=device.description=Tone"}
                              : QStringList{"module-sine-source", "source_name=tone", "frequency=440"};
        toneModule = server.LoadModule(tone);
        return toneModule >= 0 && server.LoadModule(extraSink) >= 0;
    }
    // Waits until the watcher's list satisfies `ok`.
    template <class Ok>
    bool WaitForDevices(SoundDeviceWatcher& w, Ok ok, int ms = 5000) {
        return QTest::qWaitFor([&] { return ok(w.Devices()); }, ms);
    }

    QTemporaryDir settingsDir;
    live::PrivateServer server;
    int toneModule = -1;
};

TEST_F(LiveDevices, ListingShowsMonitorsAndDefaultsAndFollowsDevicesComingAndGoing) {
    SKIP_WITHOUT_SERVER();
    ASSERT_TRUE(StartServer());
    live::ScopedEnv env("PULSE_SERVER", server.Address().toUtf8());
    SoundDeviceWatcher watcher;
    watcher.Start();
    ASSERT_TRUE(WaitForDevices(watcher, [](const SoundDeviceList& d) {
        return FindDevice(d, Kind::Output, "extrasink") && FindDevice(d, Kind::Input, "tone");
    })) << DeviceListText(watcher.Devices()).toStdString();
    const SoundDeviceList d = watcher.Devices();

    struct Expect {
        Kind kind;
        const char* name;
        bool monitor, isDefault;
    } expected[] = {
        {Kind::Input, "tone", false, false},
        {Kind::Input, "testsink.monitor", true, false},
        {Kind::Input, "srcsink.monitor", true, true},
        {Kind::Input, "extrasink.monitor", true, false},
        {Kind::Output, "testsink", false, true},
        {Kind::Output, "srcsink", false, false},
        {Kind::Output, "extrasink", false, false},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.name);
        const SoundDeviceInfo* info = FindDevice(d, e.kind, e.name);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->isMonitor, e.monitor);
        EXPECT_EQ(info->isDefault, e.isDefault);
        EXPECT_EQ(info->description.startsWith("Monitor of "), e.monitor) << info->description.toStdString();
    }
    EXPECT_EQ(FindDevice(d, Kind::Input, "extrasink.monitor")->description, "Monitor of Extra_Output");
    EXPECT_EQ(FindDevice(d, Kind::Output, "extrasink")->description, "Extra_Output");
    // Real inputs come before the monitors.
    EXPECT_EQ(d.front().name, "tone");

    // Hot-plug: a new output and its monitor appear, a removed one goes, a
    // new default is marked.
    ASSERT_TRUE(server.Pactl({"load-module", "module-null-sink", "sink_name=plugged",
                              "sink_properties=device.description=Plugged"}));
    ASSERT_TRUE(WaitForDevices(watcher, [](const SoundDeviceList& l) {
        const SoundDeviceInfo* m = FindDevice(l, Kind::Input, "plugged.monitor");
        return FindDevice(l, Kind::Output, "plugged") && m && m->description == "Monitor of Plugged";
    }));
    ASSERT_TRUE(server.Pactl({"set-default-sink", "extrasink"}));
    ASSERT_TRUE(WaitForDevices(watcher, [](const SoundDeviceList& l) {
        const SoundDeviceInfo* def = DefaultDevice(l, Kind::Output);
        return def && def->name == "extrasink";
    }));
    ASSERT_TRUE(server.UnloadModule(toneModule));
    ASSERT_TRUE(WaitForDevices(watcher, [](const SoundDeviceList& l) { return !FindDevice(l, Kind::Input, "tone"); }));

    // The server going away empties the list with the reason; it is found
    // again when it comes back.
    server.Kill();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.Connected(); }, 5000));
    EXPECT_TRUE(watcher.Devices().empty());
    EXPECT_TRUE(watcher.ErrorText().contains("Cannot reach the sound server")) << watcher.ErrorText().toStdString();
    ASSERT_TRUE(StartServer());
    ASSERT_TRUE(WaitForDevices(watcher, [](const SoundDeviceList& l) { return FindDevice(l, Kind::Output, "extrasink"); }));
}

// The engine on a chosen input (the monitor of the default output, fed with
// a 1 kHz sine) and a chosen output that is not the default: every captured
// block carries the sine, and the chosen output plays it. The default input
// is silent, so sound in the blocks can only come from the chosen one.
TEST_F(LiveDevices, ChosenInputAndOutputCarryTheSound) {
    SKIP_WITHOUT_SERVER();
    ASSERT_TRUE(StartServer());
    live::ScopedEnv env("PULSE_SERVER", server.Address().toUtf8());
    QProcess feed, recording;
    ASSERT_TRUE(live::StartFeed(feed, server.Path("feed.raw"), live::StereoSine(1000, 1000, 16384, 10),
                                QStringLiteral("testsink")));
    ASSERT_TRUE(live::StartRecording(recording, server.Path("played.raw"), QStringLiteral("extrasink")));

    auto layer = std::make_shared<PulseSound>();
    layer->SetDevices("testsink.monitor", "extrasink");
    auto engine = std::make_shared<DuplexEngine>(layer);
    Collector blocks;
    engine->AddBlockObserver(&blocks);
    ASSERT_TRUE(engine->NotifyEvent().Create());
    const PcmFormat selection = PcmFormat::FromSelection(2, 1, 1);
    ASSERT_NO_FATAL_FAILURE(OpenEngine(*engine, selection));
    ASSERT_EQ(engine->StartStreams(), S_OK32) << engine->ErrorText().toStdString();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 3000) {
        if (engine->NotifyEvent().Take()) ASSERT_GE(engine->TransferBlock(), 0) << engine->ErrorText().toStdString();
        QThread::msleep(5);
    }
    const double seconds = clock.elapsed() / 1000.0;
    engine->RemoveBlockObserver(&blocks);
    engine->ReleaseSoundDevices();
    QThread::msleep(300);
    live::Stop(recording);
    live::Stop(feed);

    // Every block the elapsed time holds was moved (one may be in flight).
    const double expected = seconds * 176400 / engine->BlockBytes();
    EXPECT_NEAR(double(engine->Counters().blocksTransferred), expected, 1.5);
    EXPECT_EQ(engine->Counters().blocksLost, 0u);

    // The blocks carry the 1 kHz sine at half scale (after the first block).
    const int frames = int(blocks.all.size() / 4);
    ASSERT_GT(frames, 44100);
    const std::vector<double> left = live::Channel(blocks.all.data(), frames, 0, 2, 16);
    // Cycles the server skipped (a stall of the machine, on PipeWire) are
    // whole quanta of silence in what it delivered, and not the program's.
    int skipped = 0;
    const std::vector<double> tail =
        live::WithoutServerSkips(std::vector<double>(left.begin() + 22050, left.end()), skipped);
    if (skipped) std::printf("[ info     ] the server skipped cycles of the input %d times: not judged\n", skipped);
    EXPECT_NEAR(live::Peak(tail), 16384, 1500);
    EXPECT_NEAR(FrequencyOf(tail, 44100, 4000), 1000, 5);

    // The chosen output played it.
    const QByteArray played = live::ReadAll(server.Path("played.raw"));
    const int playedFrames = played.size() / 4;
    ASSERT_GT(playedFrames, 44100);
    const std::vector<double> out =
        live::Channel(reinterpret_cast<const uint8_t*>(played.constData()), playedFrames, 0, 2, 16);
    const std::vector<double> heard =
        live::WithoutServerSkips(std::vector<double>(out.begin() + playedFrames / 2, out.end() - 4410), skipped);
    if (skipped) std::printf("[ info     ] the server skipped cycles of the output %d times: not judged\n", skipped);
    EXPECT_NEAR(live::Peak(heard), 16384, 1500);
    EXPECT_NEAR(FrequencyOf(heard, 44100, 4000), 1000, 5);
}

// ---- The real form --------------------------------------------------------------

// The program's window (not shown) on the private server, as main() makes it.
class LiveForm : public LiveDevices, protected LiveFormProgram {
protected:
    void SetUp() override {
        LiveDevices::SetUp();
        previousRunner = SetModalRunner([this](QDialog& d) {
            if (auto* devices = qobject_cast<SoundDevicesDialog*>(&d); devices && chooseDevices) {
                chooseDevices(*devices);
                return int(QDialog::Accepted);
            }
            if (qobject_cast<CSoundFormatDlg*>(&d)) return int(QDialog::Accepted);  // the selection shown
            return int(QDialog::Rejected);
        });
    }
    void TearDown() override {
        app.reset();
        SetModalRunner(previousRunner);
    }
    PulseSound* Card() { return dynamic_cast<PulseSound*>(engine->Layer().get()); }
    QString Notice() { return app->MainFrame()->statusBar()->currentMessage(); }
    // Blocks keep arriving: at 11025 Hz 8-bit mono a 4096-byte block lasts
    // 0.37 s, so 2.5 s hold six.
    bool BlocksFlow() { return BlocksMoved(2500, 5); }
    // The program's device list shows the server's extra output.
    bool ExtraSinkListed() {
        return WaitForDevices(host->DeviceWatcher(), [](const SoundDeviceList& l) {
            return FindDevice(l, Kind::Output, "extrasink");
        });
    }

    ModalRunner previousRunner;
    std::function<void(SoundDevicesDialog&)> chooseDevices;
};

TEST_F(LiveForm, DevicesChosenInTheDialogAreUsedFromTheNextStartAndRemembered) {
    SKIP_WITHOUT_SERVER();
    ASSERT_TRUE(StartServer());
    live::ScopedEnv env("PULSE_SERVER", server.Address().toUtf8());
    StartProgram();
    ASSERT_TRUE(ExtraSinkListed());
    QStringList shownInputs;
    chooseDevices = [&](SoundDevicesDialog& d) {
        for (int i = 0; i < d.InputList()->count(); ++i) shownInputs << d.InputList()->item(i)->text();
        ASSERT_TRUE(d.SelectInput("testsink.monitor"));
        ASSERT_TRUE(d.SelectOutput("extrasink"));
    };
    app->MainFrame()->Command(cmd::SoundDevices)->trigger();
    EXPECT_TRUE(shownInputs.contains("Monitor of Extra_Output")) << shownInputs.join(" | ").toStdString();
    EXPECT_EQ(host->ChosenDevices().input, "testsink.monitor");
    EXPECT_EQ(QSettings("Tessaryn", "Vantor").value("Devices/Output").toString(), "extrasink");

    Click(ctl::SetFormat);
    ASSERT_TRUE(StartEnabled()) << messages.join(" | ").toStdString();
    QProcess feed, recording, heard;
    ASSERT_TRUE(live::StartFeed(feed, server.Path("feed.raw"), live::StereoSine(1000, 1000, 16384, 20),
                                QStringLiteral("testsink")));
    ASSERT_TRUE(live::StartRecording(recording, server.Path("played.raw"), QStringLiteral("extrasink")));
    // What the chosen input carried, recorded beside the program: where the
    // server skipped cycles of it, both have the same silence.
    ASSERT_TRUE(live::StartRecording(heard, server.Path("heard.raw"), QStringLiteral("testsink")));
    Click(ctl::StartStop);
    ASSERT_NE(Card(), nullptr);
    EXPECT_EQ(Card()->InputDevice(), "testsink.monitor");
    EXPECT_EQ(Card()->OutputDevice(), "extrasink");
    EXPECT_TRUE(BlocksFlow()) << messages.join(" | ").toStdString();
    // The 1 kHz sine of the chosen input (the default input is silent)
    // reaches the form's raw block. A 1024-frame cycle of the 44100 Hz
    // server is 256 frames of the 11025 Hz block; a skipped one comes out of
    // the resampler and the 8-bit conversion within 2 of silence, a few
    // frames short (seen: 253 frames, none above 2).
    const std::vector<double> raw = live::Channel(view->Engine().Sink().m_rawBlock, 4096, 0, 1, 8);
    live::Stop(heard);
    int skipped = 0;
    const std::vector<double> kept = live::WithoutServerSkips(raw, skipped, 256, 12, 3);
    const std::vector<double> serverSkips = live::ServerSkips(live::ReadAll(server.Path("heard.raw")), 0);
    if (skipped) {
        std::printf("[ info     ] the server skipped cycles of the input %d times: not judged\n", skipped);
        // Silence the recording beside the program did not see is the program's.
        EXPECT_FALSE(serverSkips.empty()) << "whole cycles of silence in the block only";
    }
    EXPECT_GT(live::Peak(kept), 40);
    EXPECT_NEAR(FrequencyOf(kept, 11025, 20), 1000, 10);
    live::Stop(recording);
    live::Stop(feed);
    const QByteArray played = live::ReadAll(server.Path("played.raw"));
    ASSERT_GT(played.size(), 44100);
    const std::vector<double> out = live::Channel(reinterpret_cast<const uint8_t*>(played.constData()),
                                                  played.size() / 4, 0, 2, 16);
    EXPECT_GT(live::Peak(out), 4000);  // the chosen output plays what came in
    EXPECT_TRUE(view->Model().m_started);
    EXPECT_TRUE(app->MainFrame()->Command(cmd::SoundDevices)->isEnabled());  // still choosable
    EXPECT_TRUE(host->SoundStatusPane()->text().contains("Extra_Output")) << host->SoundStatusPane()->text().toStdString();
}

// Devices chosen while acquiring are opened at once: the streams move to
// them without a restart of the program, and the chosen input's sound
// reaches the form.
TEST_F(LiveForm, DevicesChosenWhileAcquiringAreUsedAtOnce) {
    SKIP_WITHOUT_SERVER();
    ASSERT_TRUE(StartServer());
    live::ScopedEnv env("PULSE_SERVER", server.Address().toUtf8());
    StartProgram();
    ASSERT_TRUE(ExtraSinkListed());
    Click(ctl::SetFormat);
    ASSERT_TRUE(StartEnabled()) << messages.join(" | ").toStdString();
    Click(ctl::StartStop);
    ASSERT_NE(Card(), nullptr);
    EXPECT_EQ(Card()->InputDevice(), "");
    EXPECT_TRUE(BlocksFlow()) << messages.join(" | ").toStdString();

    QProcess feed;
    ASSERT_TRUE(live::StartFeed(feed, server.Path("feed.raw"), live::StereoSine(1000, 1000, 16384, 20),
                                QStringLiteral("testsink")));
    QString note;
    chooseDevices = [&](SoundDevicesDialog& d) {
        note = d.Note()->text();
        ASSERT_TRUE(d.SelectInput("testsink.monitor"));
        ASSERT_TRUE(d.SelectOutput("extrasink"));
    };
    app->MainFrame()->Command(cmd::SoundDevices)->trigger();
    EXPECT_TRUE(note.contains("at once")) << note.toStdString();
    ASSERT_NE(Card(), nullptr);
    EXPECT_EQ(Card()->InputDevice(), "testsink.monitor");
    EXPECT_EQ(Card()->OutputDevice(), "extrasink");
    EXPECT_TRUE(view->Model().m_started);
    EXPECT_TRUE(BlocksFlow()) << messages.join(" | ").toStdString();
    const std::vector<double> raw = live::Channel(view->Engine().Sink().m_rawBlock, 4096, 0, 1, 8);
    EXPECT_GT(live::Peak(raw), 40) << "the chosen input is heard";
    EXPECT_NEAR(FrequencyOf(raw, 11025, 20), 1000, 10);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" | ").toStdString();
    live::Stop(feed);
}

TEST_F(LiveForm, RememberedDeviceThatIsGoneFallsBackToTheDefaultWithANotice) {
    SKIP_WITHOUT_SERVER();
    ASSERT_TRUE(StartServer());
    live::ScopedEnv env("PULSE_SERVER", server.Address().toUtf8());
    const int usb = server.LoadModule({"module-null-sink", "sink_name=usb"});
    ASSERT_GE(usb, 0);
    {
        QSettings settings("Tessaryn", "Vantor");
        settings.setValue("Devices/Input", "usb.monitor");
        settings.setValue("Devices/Output", "usb");
    }
    StartProgram();
    EXPECT_EQ(host->ChosenDevices().input, "usb.monitor");
    ASSERT_TRUE(WaitForDevices(host->DeviceWatcher(), [](const SoundDeviceList& l) {
        return FindDevice(l, Kind::Output, "usb");
    }));
    Click(ctl::SetFormat);
    ASSERT_TRUE(StartEnabled()) << messages.join(" | ").toStdString();
    EXPECT_TRUE(Notice().isEmpty());

    // The device goes away while chosen.
    ASSERT_TRUE(server.UnloadModule(usb));
    ASSERT_TRUE(WaitForDevices(host->DeviceWatcher(), [](const SoundDeviceList& l) {
        return !FindDevice(l, Kind::Output, "usb");
    }));
    Click(ctl::StartStop);
    EXPECT_TRUE(Notice().contains("usb.monitor")) << Notice().toStdString();
    EXPECT_TRUE(Notice().contains("default")) << Notice().toStdString();
    EXPECT_FALSE(Notice().contains('\n'));
    ASSERT_NE(Card(), nullptr);
    EXPECT_EQ(Card()->InputDevice(), "");
    EXPECT_EQ(Card()->OutputDevice(), "");
    EXPECT_TRUE(BlocksFlow()) << messages.join(" | ").toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" | ").toStdString();
    // The choice itself is kept for when the device comes back.
    EXPECT_EQ(host->ChosenDevices().input, "usb.monitor");
}

TEST_F(LiveForm, RememberedDeviceGoneBeforeTheProgramStartsFallsBackAtOnce) {
    SKIP_WITHOUT_SERVER();
    ASSERT_TRUE(StartServer());
    live::ScopedEnv env("PULSE_SERVER", server.Address().toUtf8());
    QSettings("Tessaryn", "Vantor").setValue("Devices/Input", "unplugged.monitor");
    StartProgram();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" | ").toStdString();
    EXPECT_TRUE(Notice().contains("unplugged.monitor")) << Notice().toStdString();
    ASSERT_NE(Card(), nullptr);
    EXPECT_EQ(Card()->InputDevice(), "");
    Click(ctl::SetFormat);
    EXPECT_TRUE(StartEnabled()) << messages.join(" | ").toStdString();
}

TEST_F(LiveForm, ServerStartedAfterTheProgramIsUsedBySetFormatAndStart) {
    SKIP_WITHOUT_SERVER();
    live::ScopedEnv env("PULSE_SERVER", server.Address().toUtf8());  // nothing listens yet
    StartProgram();
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.first().contains("No sound device could be opened")) << messages.first().toStdString();
    messages.clear();
    Click(ctl::SetFormat);  // still no server: told why, Start stays disabled
    EXPECT_FALSE(StartEnabled());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("Connection refused")) << messages[0].toStdString();
    messages.clear();

    ASSERT_TRUE(StartServer());
    Click(ctl::SetFormat);
    ASSERT_TRUE(StartEnabled()) << messages.join(" | ").toStdString();
    Click(ctl::StartStop);
    EXPECT_TRUE(BlocksFlow()) << messages.join(" | ").toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" | ").toStdString();
    // The device list found the server too.
    EXPECT_TRUE(WaitForDevices(host->DeviceWatcher(), [](const SoundDeviceList& l) { return !l.empty(); }));
}

TEST_F(LiveForm, ServerKilledWhileRunningKeepsThePictureAndStartWorksOnceItIsBack) {
    SKIP_WITHOUT_SERVER();
    ASSERT_TRUE(StartServer());
    live::ScopedEnv env("PULSE_SERVER", server.Address().toUtf8());
    QProcess feed;
    ASSERT_TRUE(live::StartFeed(feed, server.Path("feed.raw"), live::StereoSine(500, 500, 16384, 30)));
    StartProgram();
    Click(ctl::SetFormat);
    ASSERT_TRUE(StartEnabled());
    Click(ctl::StartStop);
    ASSERT_TRUE(BlocksFlow());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return live::Peak(std::vector<double>(view->Model().m_left, view->Model().m_left + 3600)) > 40; }, 3000));

    server.Kill();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->AcquisitionEnded(); }, 10000));
    const std::vector<double> picture(view->Model().m_left, view->Model().m_left + 3600);
    EXPECT_TRUE(exitCodes.empty());
    ASSERT_EQ(messages.size(), 1) << messages.join(" | ").toStdString();
    EXPECT_TRUE(messages[0].contains("sound server")) << messages[0].toStdString();
    // The frozen picture stays readable, redrawable and printable.
    EXPECT_GT(live::Peak(picture), 40);
    Click(ctl::RefreshView);
    view->InvalidateForm();
    QTest::qWait(200);
    EXPECT_EQ(std::vector<double>(view->Model().m_left, view->Model().m_left + 3600), picture);
    QString error;
    EXPECT_TRUE(WritePagePdf(view->Model(), server.Path("page.pdf"), &error)) << error.toStdString();
    EXPECT_GT(QFileInfo(server.Path("page.pdf")).size(), 1000);

    // Start while the server is still away: told why, the picture stays.
    Click(ctl::StartStop);
    EXPECT_TRUE(view->AcquisitionEnded());
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(std::vector<double>(view->Model().m_left, view->Model().m_left + 3600), picture);

    ASSERT_TRUE(StartServer());
    live::Stop(feed);
    ASSERT_TRUE(live::StartFeed(feed, server.Path("feed.raw"), live::StereoSine(500, 500, 16384, 30)));
    Click(ctl::StartStop);
    EXPECT_FALSE(view->AcquisitionEnded());
    EXPECT_TRUE(BlocksFlow()) << messages.join(" | ").toStdString();
    EXPECT_EQ(messages.size(), 2);
    live::Stop(feed);
}

}  // namespace
