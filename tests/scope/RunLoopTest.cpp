// Acquisition on the real form with the engine on the virtual sound layer:
// the Start / Stop presses, blocks reaching the form, pause and resume, the
// single-sweep stop, and the ways acquisition ends.
#include <QCoreApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "audio/Engine.h"
#include "audio/VirtualSound.h"
#include "platform/Form.h"
#include "platform/ModalRunner.h"
#include "scope/VantorView.h"

namespace {

class CountingView : public CVantorView {
public:
    using CVantorView::CVantorView;
    std::map<int, int> paneOpens;
    PaneSurface* OpenPane(int paneId) override {
        ++paneOpens[paneId];
        return CVantorView::OpenPane(paneId);
    }
};

class RunLoop : public ::testing::Test {
protected:
    void SetUp() override {
        sound = std::make_shared<VirtualSound>();
        engine = std::make_shared<DuplexEngine>(sound);
        previousRunner = SetModalRunner([](QDialog& d) {
            d.accept();  // OK with the selection shown
            return d.result();
        });
        view = std::make_unique<CountingView>(engine);
        view->SetMessageSink([this](QWidget*, const QString& m) { messages.push_back(m); });
        view->SetProcessExit([this](int code) { exitCodes.push_back(code); });
    }
    void TearDown() override {
        view.reset();
        SetModalRunner(previousRunner);
    }
    // Start-up and a confirmed Set Format (11025 Hz, 8-bit mono: 4096-byte blocks).
    void StartUpAndSetFormat() {
        view->OnInitialUpdate();
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->State().OnSetFormat();
        ASSERT_TRUE(Button(ctl::StartStop)->isEnabled());
    }
    QPushButton* Button(int id) { return view->GetForm().Button(id); }
    void Press() { QTest::mouseClick(Button(ctl::StartStop), Qt::LeftButton); }
    // Captures one block of `value` bytes and lets the event loop serve it.
    void CaptureBlock(uint8_t value) {
        std::vector<uint8_t> block(engine->BlockBytes(), value);
        ASSERT_TRUE(sound->capture()->Feed(block.data(), block.size()));
        QTest::qWait(20);
    }

    std::shared_ptr<VirtualSound> sound;
    std::shared_ptr<DuplexEngine> engine;
    ModalRunner previousRunner;
    std::unique_ptr<CountingView> view;
    std::vector<QString> messages;
    std::vector<int> exitCodes;
};

}  // namespace

TEST_F(RunLoop, FirstPressStartsTheStreamsAndBlocksReachTheForm) {
    StartUpAndSetFormat();
    Press();
    EXPECT_EQ(view->Model().m_started, 1);
    EXPECT_EQ(view->Model().m_running, 1);
    EXPECT_EQ(view->Loop().m_streamsStarted, 1);
    EXPECT_EQ(view->Model().m_drawEnabled, 1);
    EXPECT_GE(sound->Count("ring1.Start"), 1);
    EXPECT_GE(sound->Count("out1.Play"), 1);
    EXPECT_TRUE(view->DisplayTimerActive());

    CaptureBlock(200);
    EXPECT_EQ(view->Engine().Sink().m_rawBlock[0], 200);
    EXPECT_EQ(view->Engine().Sink().m_rawBlock[4095], 200);
    CaptureBlock(60);
    EXPECT_EQ(view->Engine().Sink().m_rawBlock[0], 60);
    EXPECT_TRUE(exitCodes.empty());
    EXPECT_TRUE(messages.empty());
}

TEST_F(RunLoop, LaterPressesPauseAndResumeTheDisplay) {
    StartUpAndSetFormat();
    Press();
    CaptureBlock(200);
    Press();  // pause: both panes freeze, Refresh View enabled
    EXPECT_EQ(view->Model().m_running, 0);
    EXPECT_TRUE(Button(ctl::RefreshView)->isEnabled());
    QTest::qWait(50);  // let a pending tick pass
    const auto frozen = view->paneOpens;
    view->SetDisplayTimer(10);
    QTest::qWait(60);
    EXPECT_EQ(view->paneOpens, frozen);  // ticks draw nothing while paused
    QTest::mouseClick(Button(ctl::RefreshView), Qt::LeftButton);
    EXPECT_EQ(view->paneOpens[ctl::TimePane], frozen.at(ctl::TimePane) + 1);
    EXPECT_EQ(view->paneOpens[ctl::FreqPane], frozen.at(ctl::FreqPane) + 1);

    Press();  // resume
    EXPECT_EQ(view->Model().m_running, 1);
    EXPECT_FALSE(Button(ctl::RefreshView)->isEnabled());
    EXPECT_EQ(sound->Count("ring1.Start"), 1);  // the streams never stopped
}

TEST_F(RunLoop, APaintRedrawsBothPanesWithinOneShortTickWhilePaused) {
    StartUpAndSetFormat();
    Press();
    Press();
    QTest::qWait(30);
    const auto before = view->paneOpens;
    view->InvalidateForm();
    QTest::qWait(100);
    EXPECT_EQ(view->paneOpens[ctl::TimePane], before.at(ctl::TimePane) + 1);
    EXPECT_EQ(view->paneOpens[ctl::FreqPane], before.at(ctl::FreqPane) + 1);
    EXPECT_EQ(view->DisplayTimerInterval(), view->Model().m_sweepPeriodMs);  // sweep restored
}

TEST_F(RunLoop, FinishedSingleSweepStopsTheDisplayAndKeepsRefreshDisabled) {
    StartUpAndSetFormat();
    QTest::mouseClick(view->GetForm().AnyButton(ctl::TriggerEnable), Qt::LeftButton);
    QTest::mouseClick(view->GetForm().AnyButton(ctl::SingleSweep), Qt::LeftButton);
    ASSERT_EQ(view->Model().m_singleSweep, 1);
    Press();
    // A rising edge through level 0 at the start of the block.
    std::vector<uint8_t> block(engine->BlockBytes(), 100);
    for (size_t i = 10; i < block.size(); ++i) block[i] = 160;
    ASSERT_TRUE(sound->capture()->Feed(block.data(), block.size()));
    view->SetDisplayTimer(10);
    QTest::qWait(100);
    EXPECT_EQ(view->Model().m_time.m_triggerFound, 1);
    EXPECT_EQ(view->Model().m_running, 0);
    EXPECT_FALSE(Button(ctl::RefreshView)->isEnabled());
    Press();  // the next press resumes
    EXPECT_EQ(view->Model().m_running, 1);
}

// In the window a failed transfer (the sound server gone) stops acquisition
// but keeps the form and its last picture; Start / Stop begins a new one.
TEST_F(RunLoop, FailedTransferKeepsTheLastPictureAndStartBeginsANewAcquisition) {
    StartUpAndSetFormat();
    Press();
    CaptureBlock(200);
    view->SetDisplayTimer(10);
    QTest::qWait(60);  // the block is converted and drawn
    const std::vector<double> picture(view->Model().m_left, view->Model().m_left + 3600);
    ASSERT_EQ(picture[0], 200.0 - 128.0);

    sound->FailNext("ring1.Lock", E_FAIL32, QStringLiteral("the capture ring is gone"), -1);
    CaptureBlock(1);
    EXPECT_TRUE(exitCodes.empty());
    EXPECT_TRUE(view->AcquisitionEnded());
    EXPECT_EQ(view->Loop().m_quit, 0);
    EXPECT_EQ(view->Model().m_running, 0);
    EXPECT_FALSE(view->Engine().NotifyEvent().IsOpen());
    EXPECT_EQ(sound->liveObjects(), 0);  // devices released
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("the capture ring is gone"))) << messages[0].toStdString();

    // The picture stays and is redrawn on request, as when paused.
    EXPECT_TRUE(Button(ctl::RefreshView)->isEnabled());
    const auto before = view->paneOpens;
    QTest::mouseClick(Button(ctl::RefreshView), Qt::LeftButton);
    view->InvalidateForm();
    QTest::qWait(60);
    EXPECT_GT(view->paneOpens[ctl::TimePane], before.at(ctl::TimePane));
    EXPECT_EQ(std::vector<double>(view->Model().m_left, view->Model().m_left + 3600), picture);

    // Start / Stop: fresh devices, the same format, blocks flow again.
    Press();
    EXPECT_FALSE(view->AcquisitionEnded());
    EXPECT_EQ(view->Model().m_running, 1);
    EXPECT_FALSE(Button(ctl::RefreshView)->isEnabled());
    EXPECT_EQ(sound->Count("layer.Initialize"), 2);
    EXPECT_EQ(engine->BlockBytes(), 4096u);
    CaptureBlock(90);
    EXPECT_EQ(view->Engine().Sink().m_rawBlock[0], 90);
    EXPECT_EQ(messages.size(), 1u);
    // Closing the window still ends the process with exit code 1.
    view->EndAcquisition(QString());
    EXPECT_EQ(exitCodes, std::vector<int>{1});
    EXPECT_EQ(sound->liveObjects(), 0);
}

// A restart that cannot open the devices leaves everything stopped, with
// the reason, and can be tried again.
TEST_F(RunLoop, RestartWithoutDevicesTellsWhyAndCanBeTriedAgain) {
    StartUpAndSetFormat();
    Press();
    sound->FailNext("ring1.Lock", E_FAIL32, QStringLiteral("server gone"), -1);
    CaptureBlock(1);
    ASSERT_TRUE(view->AcquisitionEnded());
    sound->FailNext("layer.Initialize", E_FAIL32, QStringLiteral("Connection refused"));
    Press();
    EXPECT_TRUE(view->AcquisitionEnded());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[1].contains(QStringLiteral("Connection refused"))) << messages[1].toStdString();
    EXPECT_EQ(sound->liveObjects(), 0);
    Press();  // the server is back
    EXPECT_FALSE(view->AcquisitionEnded());
    CaptureBlock(33);
    EXPECT_EQ(view->Engine().Sink().m_rawBlock[0], 33);
    EXPECT_TRUE(exitCodes.empty());
}

// A scripted run ends with its acquisition: exit code 1 and the message.
TEST_F(RunLoop, FailedTransferEndsTheRunWhenFailuresEndIt) {
    view->SetEndOnFailure(true);
    StartUpAndSetFormat();
    Press();
    sound->FailNext("ring1.Lock", E_FAIL32, QStringLiteral("the capture ring is gone"), -1);
    CaptureBlock(1);
    ASSERT_EQ(exitCodes, std::vector<int>{1});
    EXPECT_TRUE(view->AcquisitionEnded());
    EXPECT_EQ(view->Loop().m_quit, 1);
    EXPECT_FALSE(view->Engine().NotifyEvent().IsOpen());
    EXPECT_EQ(sound->liveObjects(), 0);  // devices released
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("the capture ring is gone"))) << messages[0].toStdString();
    // Later blocks and presses change nothing.
    Press();
    EXPECT_EQ(exitCodes.size(), 1u);
    EXPECT_EQ(sound->Count("layer.Initialize"), 1);
}

TEST_F(RunLoop, QuitEndsAcquisitionReleasingTheDevicesOnce) {
    StartUpAndSetFormat();
    Press();
    view->EndAcquisition(QString());  // what the application's quit does
    view->EndAcquisition(QString());
    EXPECT_EQ(exitCodes, std::vector<int>{1});
    EXPECT_EQ(sound->liveObjects(), 0);
    EXPECT_EQ(sound->Count("layer.Uninitialize"), 1);
    EXPECT_TRUE(messages.empty());  // a quit asked for by the user says nothing
}

TEST_F(RunLoop, StreamsThatCannotStartStopAtOnceWithAMessage) {
    for (bool endOnFailure : {false, true}) {
        SCOPED_TRACE(endOnFailure);
        TearDown();
        messages.clear();
        exitCodes.clear();
        SetUp();
        view->SetEndOnFailure(endOnFailure);
        StartUpAndSetFormat();
        sound->FailNext("ring1.Start", E_FAIL32, QStringLiteral("capture refused"), -1);
        sound->FailNext("out1.Lock", E_FAIL32, QStringLiteral("output ring refused"), -1);
        Press();
        EXPECT_EQ(exitCodes, endOnFailure ? std::vector<int>{1} : std::vector<int>{});
        EXPECT_TRUE(view->AcquisitionEnded());
        EXPECT_EQ(sound->liveObjects(), 0);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].contains(QStringLiteral("output ring refused"))) << messages[0].toStdString();
    }
}

TEST_F(RunLoop, DevicesThatCannotOpenAreNamedAndStartStaysDisabled) {
    sound->FailNext("layer.OpenCaptureDevice", E_FAIL32, QStringLiteral("No capture device found"), -1);
    view->OnInitialUpdate();
    EXPECT_FALSE(view->SoundDevicesOpen());
    QCoreApplication::processEvents();  // the message follows the frame's showing
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(messages[0].contains(QStringLiteral("No capture device found"))) << messages[0].toStdString();
    view->State().OnSetFormat();  // OK, but no format can be applied
    EXPECT_FALSE(Button(ctl::StartStop)->isEnabled());
    EXPECT_EQ(view->Model().m_signal.m_rateIndex, 0);
    // The rest of the form still works.
    QTest::mouseClick(view->GetForm().AnyButton(ctl::AcCoupling), Qt::LeftButton);
    EXPECT_EQ(view->Model().m_acCoupling, 1);
}
