// The analyzer window's own format on a real server run at 48000 Hz in
// float (a private PulseAudio server of the test's own, as
// `scripts/test-audio-server start --pulseaudio --rate 48000` makes it): with
// nothing chosen the analyzer proposes the device's own format, the engine
// captures in it with no resampling by the server, and the analyzer reads
// the level and frequency of a known tone fed into the input.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

#include "app/AnalyzerWindow.h"
#include "app/MainFrame.h"
#include "app/ScopeViewHost.h"
#include "app/ShellUi.h"
#include "app/SoundBackend.h"
#include "../app/FormApp.h"
#include "app/VantorApp.h"
#include "audio/Engine.h"
#include "audio/FormatDialogs.h"
#include "live/LiveSupport.h"
#include "platform/Form.h"
#include "platform/ModalRunner.h"
#include "resources/ShellResources.h"
#include "scope/VantorView.h"

namespace {

bool RunServerScript(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral(VANTOR_SOURCE_DIR "/scripts/test-audio-server"), args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Interleaved float stereo at 48000 Hz: a sine of `peak` at `hz` on both
// channels.
QByteArray FloatSine(double hz, double peak, double seconds) {
    const int frames = int(seconds * 48000);
    QByteArray data(frames * 8, '\0');
    auto* out = reinterpret_cast<float*>(data.data());
    for (int i = 0; i < frames; ++i)
        out[2 * i] = out[2 * i + 1] = float(peak * std::sin(2 * M_PI * hz * i / 48000.0));
    return data;
}

TEST(AnalyzerFormatLive, TheDevicesOwn48000HzFloatIsNotResampledAndAToneReadsItsLevel) {
    if (QStandardPaths::findExecutable("pulseaudio").isEmpty() || QStandardPaths::findExecutable("pacat").isEmpty())
        GTEST_SKIP() << "no pulseaudio and pacat here";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString serverDir = dir.filePath(QStringLiteral("server"));
    ASSERT_TRUE(RunServerScript({"start", "--pulseaudio", "--rate", "48000", serverDir}))
        << "no private server at 48000 Hz";
    struct StopServer {
        QString dir;
        ~StopServer() { RunServerScript({"stop", dir}); }
    } stopServer{serverDir};
    live::ScopedEnv server("PULSE_SERVER", ("unix:" + serverDir + "/run/pulse/native").toLocal8Bit());
    live::ScopedEnv cookie("PULSE_COOKIE", (serverDir + "/cookie").toLocal8Bit());
    live::ScopedEnv runtime("XDG_RUNTIME_DIR", (serverDir + "/run").toLocal8Bit());
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());

    // A -20 dBFS 997 Hz tone into the input, in the server's own format.
    const double peak = std::pow(10.0, -20 / 20.0);
    QProcess feed;
    const QString toneFile = dir.filePath(QStringLiteral("tone.raw"));
    {
        QFile f(toneFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(FloatSine(997, peak, 20));
    }
    feed.start(QStringLiteral("pacat"), {"-d", "srcsink", "--raw", "--format=float32le", "--rate=48000",
                                         "--channels=2", "--latency-msec=500", toneFile});
    ASSERT_TRUE(feed.waitForStarted(3000));
    struct StopFeed {
        QProcess& p;
        ~StopFeed() { live::Stop(p); }
    } stopFeed{feed};

    const ModalRunner previous = SetModalRunner([](QDialog& d) {
        return int(qobject_cast<CSoundFormatDlg*>(&d) ? QDialog::Accepted : QDialog::Rejected);
    });
    QStringList messages;
    {
        QuietUi ui;
        auto engine = std::make_shared<DuplexEngine>(MakeDefaultSoundLayer());
        ScopeViewHost* host = nullptr;
        const auto app = MakeFormApp(ui, host, engine, [&](ScopeViewHost& h) {
            h.EnableDeviceChoice();
            h.EnableAnalyzerFormat();
            h.View()->SetMessageSink([&](QWidget*, const QString& m) { messages.append(m); });
        });
        ASSERT_TRUE(app->InitInstance({}, /*showFrame=*/false));
        CVantorView& view = *host->View();
        view.GetForm().AnyButton(ctl::SetFormat)->click();  // the form's own: 11025 Hz 8-bit mono
        app->MainFrame()->Command(cmd::ViewAnalyzer)->trigger();
        analyzer::AnalyzerWindow* window = host->Analyzer();
        ASSERT_NE(window, nullptr);
        view.GetForm().AnyButton(ctl::StartStop)->click();
        ASSERT_EQ(view.Model().m_started, 1) << messages.join('\n').toStdString();

        EXPECT_EQ(engine->InputDeviceFormat().rate, 48000u);
        EXPECT_EQ(engine->Format(), PcmFormat::Make(48000, 2, SampleType::F32));
        EXPECT_FALSE(engine->ResampledByServer());
        EXPECT_EQ(window->findChild<QComboBox*>(QStringLiteral("formatRate"))->currentText(),
                  QStringLiteral("Device's own (48000 Hz)"));
        EXPECT_EQ(window->FormatNoteLabel()->text(), QStringLiteral("48000 Hz f32 stereo: the device's own format"));

        // A second of the tone; the levels are read over the last half.
        QElapsedTimer clock;
        clock.start();
        while (window->Model().History().Total() < 48000 * 3 / 2 && clock.elapsed() < 10000) QTest::qWait(20);
        ASSERT_GE(window->Model().History().Total(), 48000u * 3 / 2) << "blocks did not arrive";
        for (int c = 0; c < 2; ++c) {
            const timedomain::Measurements m = window->Model().Measure(c, 0.5);
            ASSERT_TRUE(m.vrms && m.frequencyHz) << "channel " << c;
            // A bit-exact copy through a null sink: the float sine's RMS
            // (-23.01 dBFS) to a hundredth of a decibel, its frequency to
            // a hundredth of a hertz.
            EXPECT_NEAR(20 * std::log10(*m.vrms), 20 * std::log10(peak / std::sqrt(2.0)), 0.01) << "channel " << c;
            EXPECT_NEAR(*m.frequencyHz, 997.0, 0.01) << "channel " << c;
            EXPECT_FALSE(m.clipping);
        }
        EXPECT_EQ(engine->Counters().blocksRefused, 0u);
        view.EndAcquisition(QString());
    }
    SetModalRunner(previous);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

}  // namespace
