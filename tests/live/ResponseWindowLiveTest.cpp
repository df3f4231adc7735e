// The response window measuring through the sound card on the private
// server: the sweep played into testsink and recorded from its monitor, the
// devices being the program's chosen ones. The figures agree with what the
// command line (--measure-response without --simulate-dut) gives on the
// same loopback: a flat response, the delay found, no clock difference. The
// scope, acquiring on the same devices (its monitor output would play the
// loopback back into the sweep), is suspended for the run with Start / Stop
// disabled, and acquires again afterwards.
//
// On PipeWire a recording of testsink beside the program tells where the
// server skipped whole cycles (runs of exact silence a whole 1024-frame
// cycle long, shorter than the stream's own, which are 16384 frames or
// longer): a run the server spoiled so must be told as spoiled in words, and
// is reported and skipped, not judged on its figures.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "app/MainFrame.h"
#include "app/ResponseScript.h"
#include "app/ResponseWindow.h"
#include "app/ScopeViewHost.h"
#include "app/ShellUi.h"
#include "app/SoundBackend.h"
#include "live/LiveFormProgram.h"
#include "audio/Engine.h"
#include "audio/FormatDialogs.h"
#include "app/VantorApp.h"
#include "live/LiveSupport.h"
#include "platform/Form.h"
#include "platform/ModalRunner.h"
#include "resources/ShellResources.h"
#include "scope/VantorView.h"

namespace {

// Where a PipeWire server skipped whole cycles of a recording (s16le stereo):
// runs of exact silence on both channels between sound, a whole number of
// its 1024-frame cycles long (within 4 frames) and shorter than the
// stream's own silences, with their start in seconds. (Silence of another
// length, or on PulseAudio, is a stream's own underflow: no server skip.)
std::vector<double> SkippedCycles(const QByteArray& recording, int ownFrames = 16000) {
    if (!live::PrivateServer::PipeWire()) return {};
    auto wholeCycles = [](int run) {
        const int cycles = (run + 512) / 1024;
        return cycles >= 1 && std::abs(run - cycles * 1024) <= 4;
    };
    const auto* x = reinterpret_cast<const int16_t*>(recording.constData());
    const int frames = int(recording.size() / 4);
    std::vector<double> at;
    int run = 0;
    bool sound = false;
    for (int i = 0; i < frames; ++i) {
        if (x[2 * i] == 0 && x[2 * i + 1] == 0) {
            ++run;
            continue;
        }
        if (sound && wholeCycles(run) && run < ownFrames) at.push_back(double(i - run) / live::kFeedRate);
        sound = true;
        run = 0;
    }
    return at;
}

QStringList Joined(const std::vector<double>& at) {
    QStringList s;
    for (double t : at) s << QString::number(t, 'f', 2) + QStringLiteral(" s");
    return s;
}

QString g_printed;
void Print(const QString& s) { g_printed += s + QLatin1Char('\n'); }

class LiveResponseWindow : public ::testing::Test, protected LiveFormProgram {
protected:
    void SetUp() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        previousRunner = SetModalRunner([](QDialog& d) {
            return qobject_cast<CSoundFormatDlg*>(&d) ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
    }
    void TearDown() override {
        app.reset();
        SetModalRunner(previousRunner);
    }
    bool BlocksFlow() { return BlocksMoved(2000, 4); }

    QTemporaryDir settingsDir;
    ModalRunner previousRunner;
};

TEST_F(LiveResponseWindow, MeasuresThroughTheCardAsTheCommandLineDoesWithTheScopeSuspended) {
    if (!qEnvironmentVariableIsSet("PULSE_SERVER"))
        GTEST_SKIP() << "PULSE_SERVER is not set: run the live tests through scripts/test";
    QTemporaryDir dir;
    // A run the server's skipped cycles spoil (told by a recording of the
    // loopback made beside it) is made again, up to three tries; any other
    // failure fails the test at once.
    constexpr int kTries = 3;
    auto record = [&](QProcess& heard, const QString& what, int attempt) {
        const QString file = dir.filePath(QStringLiteral("%1-%2.raw").arg(what).arg(attempt));
        return live::StartRecording(heard, file) ? file : QString();
    };
    auto skipsIn = [](QProcess& heard, const QString& file) {
        live::Stop(heard);
        return SkippedCycles(live::ReadAll(file));
    };

    // The command line's run, alone on the loopback.
    ResponseOptions o;
    o.wanted = true;
    o.jsonFile = dir.filePath("cli.json");
    o.f2 = 20000;  // the window's sweep: 20 Hz to 20 kHz, 2^18 samples, -12 dBFS
    o.inputDevice = QStringLiteral("testsink.monitor");
    o.outputDevice = QStringLiteral("testsink");
    for (int attempt = 1;; ++attempt) {
        QProcess heard;
        const QString file = record(heard, QStringLiteral("cli"), attempt);
        ASSERT_FALSE(file.isEmpty());
        g_printed.clear();
        const int code = RunResponseMeasurement(o, PcmFormat::Make(44100, 2, 16), Print);
        const std::vector<double> at = skipsIn(heard, file);
        if (code == 0) break;
        ASSERT_FALSE(at.empty()) << "the command line's run failed: " << g_printed.toStdString();
        const std::string why = "the server skipped cycles at " + Joined(at).join(", ").toStdString() +
                                ": the command line's run was spoiled by it (" + g_printed.trimmed().toStdString() + ")";
        if (attempt == kTries) GTEST_SKIP() << why << ", in all " << kTries << " tries";
        std::printf("[ info     ] %s; measured again\n", why.c_str());
    }
    QFile json(o.jsonFile);
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject cli = QJsonDocument::fromJson(json.readAll()).object();

    // The program, its scope acquiring on the same devices.
    StartProgram();
    host->ChooseDevices({QStringLiteral("testsink.monitor"), QStringLiteral("testsink")});
    Click(ctl::SetFormat);
    ASSERT_TRUE(StartEnabled()) << messages.join(" | ").toStdString();
    Click(ctl::StartStop);
    ASSERT_TRUE(BlocksFlow()) << messages.join(" | ").toStdString();

    app->MainFrame()->Command(cmd::MeasureResponse)->trigger();
    ResponseWindow* w = host->Response();
    ASSERT_NE(w, nullptr);
    w->SetThrough(ResponseWindow::Through::Card);
    EXPECT_FALSE(w->DeviceEdit()->isEnabled());
    EXPECT_TRUE(w->CardDevicesButton()->isEnabled());
    EXPECT_TRUE(w->CardDevicesLabel()->text().startsWith("Input: ")) << w->CardDevicesLabel()->text().toStdString();
    EXPECT_TRUE(w->CardDevicesLabel()->text().contains(" | Output: "));
    bool scopeHeld = true, seen = false;
    QObject::connect(w, &ResponseWindow::ProgressChanged, [&](int, const QString& stage) {
        if (stage != QLatin1String("sweep")) return;
        seen = true;
        scopeHeld = scopeHeld && view->AcquisitionEnded() && !StartEnabled();
    });
    std::vector<double> at;
    for (int attempt = 1;; ++attempt) {
        QProcess heard;
        const QString file = record(heard, QStringLiteral("window"), attempt);
        ASSERT_FALSE(file.isEmpty());
        QSignalSpy done(w, &ResponseWindow::RunFinished);
        w->StartButton()->click();
        ASSERT_TRUE(done.wait(60000)) << w->Verdict()->text().toStdString();
        const bool kept = done.takeFirst().at(0).toBool();
        EXPECT_TRUE(seen && scopeHeld) << "the scope went on acquiring during the run";
        // The scope acquires again, as it did.
        EXPECT_FALSE(view->AcquisitionEnded());
        EXPECT_TRUE(StartEnabled());
        EXPECT_EQ(view->Model().m_running, 1);
        EXPECT_TRUE(BlocksFlow()) << messages.join(" | ").toStdString();
        at = skipsIn(heard, file);
        if (kept) break;
        EXPECT_TRUE(w->Verdict()->text().startsWith("Spoiled run, nothing was kept: ")) << w->Verdict()->text().toStdString();
        ASSERT_FALSE(at.empty()) << "the window's run failed: " << w->Verdict()->text().toStdString();
        const std::string why = "the server skipped cycles at " + Joined(at).join(", ").toStdString() +
                                ": the window's run was spoiled by it, told as: " + w->Verdict()->text().toStdString();
        if (attempt == kTries) GTEST_SKIP() << why << ", in all " << kTries << " tries";
        std::printf("[ info     ] %s; measured again\n", why.c_str());
        seen = false;
    }
    ASSERT_EQ(w->Count(), 1);
    const resp::Measurement& m = w->MeasurementAt(0);
    EXPECT_EQ(m.device, "input testsink.monitor, output testsink");
    EXPECT_TRUE(w->Verdict()->text().startsWith("A good run: delay ")) << w->Verdict()->text().toStdString();

    // The figures, beside the command line's.
    std::printf("[ info     ] delay: window %.3f samples, command line %.3f samples\n", m.result.delaySamples,
                cli["delay_samples"].toDouble());
    EXPECT_EQ(m.result.polarity, 1);
    EXPECT_EQ(cli["polarity"].toInt(), 1);
    EXPECT_LT(std::abs(m.clockOffsetPpm), 0.5);
    EXPECT_GT(m.result.delaySamples, 0);
    EXPECT_LT(m.result.delaySamples, 88200);
    EXPECT_GT(cli["delay_samples"].toDouble(), 0);
    // Both delays are whole samples of the loopback (the null sink adds no
    // fraction); they may differ by where each run's streams met the server's cycle.
    EXPECT_NEAR(m.result.delaySamples, std::round(m.result.delaySamples), 0.05);
    EXPECT_NEAR(cli["delay_samples"].toDouble(), std::round(cli["delay_samples"].toDouble()), 0.05);
    const QJsonArray rows = cli["response"].toArray();
    ASSERT_EQ(size_t(rows.size()), m.result.table.size());
    int compared = 0;
    for (size_t i = 0; i < m.result.table.size(); ++i) {
        const resp::ResponseRow& r = m.result.table[i];
        const QJsonObject c = rows[qsizetype(i)].toObject();
        ASSERT_NEAR(c["frequency_hz"].toDouble(), r.frequencyHz, r.frequencyHz * 1e-9);  // JSON: 10 digits
        if (r.frequencyHz < 20 || r.frequencyHz > 20000) continue;
        ++compared;
        EXPECT_NEAR(r.magnitudeDb, 0, 0.01) << r.frequencyHz;
        EXPECT_NEAR(r.phaseDeg, 0, 0.5) << r.frequencyHz;
        EXPECT_NEAR(r.magnitudeDb, c["magnitude_db"].toDouble(), 0.01) << r.frequencyHz;
        EXPECT_NEAR(r.phaseDeg, c["phase_deg"].toDouble(), 0.5) << r.frequencyHz;
        if (std::isfinite(r.thdDb)) EXPECT_LT(r.thdDb, -90) << r.frequencyHz;
    }
    EXPECT_GT(compared, 24 * 9);
    if (!at.empty())
        std::printf("[ info     ] the server skipped cycles at %s, outside the runs\n",
                    Joined(at).join(", ").toUtf8().constData());
}

}  // namespace
