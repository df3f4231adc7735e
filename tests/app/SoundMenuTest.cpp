// The Sound menu of the frame with the real scope form: WAV files or the
// (virtual) sound card as input and monitor output, before acquisition only.
#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <cstring>
#include <deque>
#include <gtest/gtest.h>

#include "FormApp.h"
#include "app/MainFrame.h"
#include "app/ScopeViewHost.h"
#include "app/ShellUi.h"
#include "app/SoundDevicesDialog.h"
#include "app/VantorApp.h"
#include "audio/Engine.h"
#include "audio/FormatDialogs.h"
#include "audio/VirtualSound.h"
#include "audio/WavSound.h"
#include "platform/Form.h"
#include "platform/ModalRunner.h"
#include "resources/ShellResources.h"
#include "scope/VantorView.h"
#include "../audio/SoundFiles.h"
#include "../frequency/QStringPrinter.h"

namespace {

class SoundMenu : public FormAppTest {
protected:
    void SetUp() override {
        FormAppTest::SetUp();
        // The Set Format dialog: note what it offered, then OK.
        previousRunner = SetModalRunner([this](QDialog& d) {
            auto* f = qobject_cast<CSoundFormatDlg*>(&d);
            if (!f) return int(QDialog::Rejected);
            offered = {f->m_rateRadio, f->m_stereoRadio, f->m_widthRadio};
            return int(QDialog::Accepted);
        });
        ASSERT_NO_FATAL_FAILURE(StartProgram(VirtualCardEngine(), [this](ScopeViewHost& h) {
            h.SetCardFactory([] { return std::make_shared<VirtualSound>(); });
            h.SetSoundFileAsker([this](QWidget*, bool forOutput) {
                asked.push_back(forOutput);
                if (answers.empty()) return QString();
                QString a = answers.front();
                answers.pop_front();
                return a;
            });
        }));
        frame = app->MainFrame();
        ASSERT_TRUE(sndtest::WriteWav(Path("stereo22k.wav"), 22050, 2, SF_FORMAT_PCM_16,
                                      sndtest::Sine(500, 0.5, 22050, 0.5, 2)));
    }
    QString Path(const char* name) const { return files.filePath(QString::fromLatin1(name)); }
    QAction* Command(int id) const { return frame->Command(id); }
    // The engine's layer: the virtual card, its capture open.
    void CapturingCard(VirtualSound*& card) {
        card = dynamic_cast<VirtualSound*>(view->Engine().Layer().get());
        ASSERT_TRUE(card && card->capture());
    }
    // Set Format, then Start: acquiring on the virtual card.
    void StartOnTheCard(VirtualSound*& card) {
        view->GetForm().Button(ctl::SetFormat)->click();
        view->GetForm().Button(ctl::StartStop)->click();
        ASSERT_EQ(view->Model().m_started, 1);
        CapturingCard(card);
    }
    bool Checked(int id) const { return Command(id)->isChecked(); }
    bool StartEnabled() const { return view->GetForm().Control(ctl::StartStop)->isEnabled(); }

    QTemporaryDir files;
    CMainFrame* frame = nullptr;
    std::deque<QString> answers;
    std::vector<bool> asked;
    std::vector<int> offered;
};

}  // namespace

// Before a format is applied the input file decides the format Set Format
// offers; the layer in use reads the file and plays on the card.
TEST_F(SoundMenu, InputFileSwitchesTheLayerAndTheFormatFollowsIt) {
    EXPECT_TRUE(Checked(cmd::SoundCard));
    EXPECT_FALSE(Checked(cmd::SoundInputFile));
    answers.push_back(Path("stereo22k.wav"));
    Command(cmd::SoundInputFile)->trigger();
    EXPECT_EQ(asked, std::vector<bool>{false});
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    auto* wav = dynamic_cast<WavSound*>(view->Engine().Layer().get());
    ASSERT_NE(wav, nullptr);
    EXPECT_EQ(wav->InputPath(), Path("stereo22k.wav"));
    EXPECT_TRUE(wav->OutputPath().isEmpty());
    EXPECT_TRUE(Checked(cmd::SoundInputFile));
    EXPECT_FALSE(Checked(cmd::SoundMonitorFile));
    EXPECT_FALSE(Checked(cmd::SoundCard));
    EXPECT_FALSE(StartEnabled()) << "Set Format must still be confirmed";

    view->GetForm().Button(ctl::SetFormat)->click();
    EXPECT_EQ(offered, (std::vector<int>{1, 1, 1}));  // 22050 Hz, stereo, 16 bits
    EXPECT_TRUE(StartEnabled());
    EXPECT_EQ(view->Model().m_formatChosen, 1);
}

// Once a format is applied, a new file keeps it: the file is converted.
TEST_F(SoundMenu, AppliedFormatStaysWhenTheFileChanges) {
    view->GetForm().Button(ctl::SetFormat)->click();  // 11025 Hz 8-bit mono, the form's start
    ASSERT_TRUE(StartEnabled());
    answers.push_back(Path("stereo22k.wav"));
    Command(cmd::SoundInputFile)->trigger();
    EXPECT_EQ(view->Model().m_signal.m_rateIndex, 0);
    EXPECT_EQ(view->Model().m_signal.m_stereo, 0);
    EXPECT_EQ(view->Model().m_signal.m_sixteenBit, 0);
    EXPECT_TRUE(StartEnabled());
    ASSERT_NE(view->Engine().CaptureBuffer(), nullptr) << "the format was applied again on the new layer";
    PcmFormat ring;
    view->Engine().CaptureBuffer()->GetFormat(ring);
    EXPECT_EQ(ring, PcmFormat::Make(11025, 1, 8));
}

// A file that cannot be used changes nothing and says why; cancelling the
// question changes nothing either.
TEST_F(SoundMenu, UnusableOrNoFileLeavesTheRouteAsItWas) {
    Command(cmd::SoundInputFile)->trigger();  // cancelled
    EXPECT_TRUE(Checked(cmd::SoundCard));
    EXPECT_FALSE(Checked(cmd::SoundInputFile));
    EXPECT_TRUE(messages.isEmpty());

    answers.push_back(Path("missing.wav"));
    Command(cmd::SoundInputFile)->trigger();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("The sound could not be switched: cannot read ") +
                                       Path("missing.wav")))
        << messages[0].toStdString();
    EXPECT_TRUE(Checked(cmd::SoundCard));
    EXPECT_FALSE(Checked(cmd::SoundInputFile));
    EXPECT_TRUE(host->Route().inputFile.isEmpty());
    EXPECT_EQ(view->Engine().Layer()->Name(), QStringLiteral("virtual"));
}

// Both sides to files, then back to the card.
TEST_F(SoundMenu, MonitorFileAndBackToTheCard) {
    answers = {Path("stereo22k.wav"), Path("out.wav")};
    Command(cmd::SoundInputFile)->trigger();
    Command(cmd::SoundMonitorFile)->trigger();
    EXPECT_EQ(asked, (std::vector<bool>{false, true}));
    auto* wav = dynamic_cast<WavSound*>(view->Engine().Layer().get());
    ASSERT_NE(wav, nullptr);
    EXPECT_EQ(wav->OutputPath(), Path("out.wav"));
    EXPECT_TRUE(Checked(cmd::SoundInputFile));
    EXPECT_TRUE(Checked(cmd::SoundMonitorFile));

    Command(cmd::SoundCard)->trigger();
    EXPECT_EQ(view->Engine().Layer()->Name(), QStringLiteral("virtual"));
    EXPECT_TRUE(Checked(cmd::SoundCard));
    EXPECT_FALSE(Checked(cmd::SoundInputFile));
    EXPECT_FALSE(Checked(cmd::SoundMonitorFile));
    EXPECT_FALSE(QFile::exists(Path("out.wav"))) << "nothing was played";
}

// The first Start / Stop takes the Sound menu away for good.
TEST_F(SoundMenu, DisabledOnceAcquisitionStarts) {
    answers = {Path("stereo22k.wav"), Path("out.wav")};
    Command(cmd::SoundInputFile)->trigger();
    Command(cmd::SoundMonitorFile)->trigger();
    view->GetForm().Button(ctl::SetFormat)->click();
    for (int id : {cmd::SoundInputFile, cmd::SoundMonitorFile, cmd::SoundCard})
        EXPECT_TRUE(Command(id)->isEnabled()) << id;
    view->GetForm().Button(ctl::StartStop)->click();
    ASSERT_EQ(view->Model().m_started, 1);
    for (int id : {cmd::SoundInputFile, cmd::SoundMonitorFile, cmd::SoundCard})
        EXPECT_FALSE(Command(id)->isEnabled()) << id;
    EXPECT_FALSE(host->UseRoute(SoundRoute{})) << "no switch while acquiring";
    view->EndAcquisition(QString());
    // The GUI puts the monitor file in place when the devices are released.
    EXPECT_TRUE(QFile::exists(Path("out.wav")));
}

// Blocks lost to an overrun of the capture ring are told in the status bar
// with how many were lost, as they happen.
TEST_F(SoundMenu, LostCaptureBlocksAreToldInTheStatusBar) {
    VirtualSound* card = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartOnTheCard(card));
    const uint32_t block = view->Engine().BlockBytes();
    const uint32_t ringBlocks = view->Engine().CaptureBufferBytes() / block;
    ASSERT_GT(ringBlocks, 2u);
    auto waitForMessage = [this] {
        for (int i = 0; i < 50 && frame->statusBar()->currentMessage().isEmpty(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(10);
        }
        return frame->statusBar()->currentMessage();
    };
    // Two blocks more than the ring keeps (all its blocks but the one being
    // written) wait before the transfer: the oldest two were written over.
    const uint32_t keeps = ringBlocks - 1;
    const std::vector<uint8_t> sound(block, 0x40);
    for (uint32_t i = 0; i < keeps + 2; ++i) ASSERT_TRUE(card->capture()->Feed(sound.data(), block));
    frame->statusBar()->clearMessage();
    view->Engine().TransferBlock();
    ASSERT_EQ(view->Engine().Counters().blocksLost, 2u);
    EXPECT_EQ(waitForMessage(),
              QStringLiteral("2 sound blocks were lost: the capture ring overran before they could be moved"));
    // Blocks that flow one by one again tell nothing new; a later overrun
    // tells its own count.
    frame->statusBar()->clearMessage();
    ASSERT_TRUE(card->capture()->Feed(sound.data(), block));
    view->Engine().TransferBlock();
    EXPECT_EQ(waitForMessage(), QString());
    for (uint32_t i = 0; i < keeps + 3; ++i) ASSERT_TRUE(card->capture()->Feed(sound.data(), block));
    view->Engine().TransferBlock();
    EXPECT_EQ(waitForMessage(),
              QStringLiteral("3 sound blocks were lost: the capture ring overran before they could be moved"));
    view->EndAcquisition(QString());
}

// The monitor's output device going away while it plays (the sound server
// moves the monitor elsewhere) is told in the status bar, once per move.
TEST_F(SoundMenu, OutputDeviceGoingAwayIsToldInTheStatusBar) {
    view->GetForm().Button(ctl::SetFormat)->click();
    view->GetForm().Button(ctl::StartStop)->click();
    ASSERT_EQ(view->Model().m_started, 1);
    auto* monitor = dynamic_cast<VirtualOutputBuffer*>(view->Engine().MonitorBuffer());
    ASSERT_NE(monitor, nullptr);
    auto waitForMessage = [this] {
        for (int i = 0; i < 50 && frame->statusBar()->currentMessage().isEmpty(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(10);
        }
        return frame->statusBar()->currentMessage();
    };
    frame->statusBar()->clearMessage();
    EXPECT_EQ(waitForMessage(), QString());
    monitor->counters.deviceMoves = 1;
    EXPECT_EQ(waitForMessage(),
              QStringLiteral("The sound output device went away: the sound server moved the monitor to another device"));
    frame->statusBar()->clearMessage();
    EXPECT_EQ(waitForMessage(), QString());  // told once
    view->EndAcquisition(QString());
}

// A monitor file that cannot be put in place when acquisition stops is told
// to the user, once, whether acquisition failed or the window closed; what
// lies at the name is left alone and no temporary file stays.
TEST_F(SoundMenu, AMonitorFileThatCannotBeSavedIsTold) {
    const QString out = Path("out.wav");
    answers = {Path("stereo22k.wav"), out};
    Command(cmd::SoundInputFile)->trigger();
    Command(cmd::SoundMonitorFile)->trigger();
    view->GetForm().Button(ctl::SetFormat)->click();
    const QString expected = QStringLiteral("The monitor output was not saved: cannot write %1").arg(out);
    for (const bool failure : {true, false}) {
        SCOPED_TRACE(failure ? "acquisition failed" : "the window closed");
        messages.clear();
        QDir().rmdir(out);
        view->GetForm().Button(ctl::StartStop)->click();  // a new acquisition after the failure
        ASSERT_FALSE(view->AcquisitionEnded());
        ASSERT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
        // Meanwhile a folder takes the monitor file's name.
        ASSERT_TRUE(QDir().mkdir(out));
        if (failure)
            view->AcquisitionFailed(QStringLiteral("the input went away"));
        else
            view->EndAcquisition(QString());
        EXPECT_EQ(messages.filter(expected).size(), 1) << messages.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(QFileInfo(out).isDir());
        EXPECT_EQ(QDir(files.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"stereo22k.wav"})
            << "no temporary file is left";
    }
}

// Each side's check marks say what it uses, and the status bar names it.
TEST_F(SoundMenu, EachSideShowsWhatItUsesInTheMenuAndTheStatusBar) {
    struct Step {
        int command;  // 0: the start
        const char* answer;
        bool inputFile, outputFile;
        const char* status;
    } steps[] = {
        {0, "", false, false, "In: default device | Out: default device"},
        {cmd::SoundInputFile, "stereo22k.wav", true, false, "In: stereo22k.wav | Out: default device"},
        {cmd::SoundMonitorFile, "out.wav", true, true, "In: stereo22k.wav | Out: out.wav"},
        {cmd::SoundMonitorCard, "", true, false, "In: stereo22k.wav | Out: default device"},
        {cmd::SoundMonitorFile, "out.wav", true, true, "In: stereo22k.wav | Out: out.wav"},
        {cmd::SoundInputCard, "", false, true, "In: default device | Out: out.wav"},
        {cmd::SoundCard, "", false, false, "In: default device | Out: default device"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.command);
        if (*s.answer) answers.push_back(Path(s.answer));
        if (s.command) Command(s.command)->trigger();
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        EXPECT_EQ(Checked(cmd::SoundInputFile), s.inputFile);
        EXPECT_EQ(Checked(cmd::SoundInputCard), !s.inputFile);
        EXPECT_EQ(Checked(cmd::SoundMonitorFile), s.outputFile);
        EXPECT_EQ(Checked(cmd::SoundMonitorCard), !s.outputFile);
        EXPECT_EQ(Checked(cmd::SoundCard), !s.inputFile && !s.outputFile);
        ASSERT_NE(host->SoundStatusPane(), nullptr);
        EXPECT_EQ(host->SoundStatusPane()->text(), QString::fromUtf8(s.status));
    }
    // Once acquisition runs the route is fixed; the devices can still be
    // chosen for the next Start.
    view->GetForm().Button(ctl::SetFormat)->click();
    view->GetForm().Button(ctl::StartStop)->click();
    ASSERT_EQ(view->Model().m_started, 1);
    for (int id : {cmd::SoundInputFile, cmd::SoundInputCard, cmd::SoundMonitorFile, cmd::SoundMonitorCard,
                   cmd::SoundCard})
        EXPECT_FALSE(Command(id)->isEnabled()) << id;
    EXPECT_TRUE(Command(cmd::SoundDevices)->isEnabled());
    view->EndAcquisition(QString());
}

// At the frame's default width the status bar's sound pane shows both sides,
// each shortened in its middle when the names are long; the tool tip has
// them whole.
TEST_F(SoundMenu, StatusPaneShowsBothSidesAtTheDefaultWidth) {
    const char* in = "recording-of-the-left-and-right-microphones-take-one.wav";
    const char* out = "monitor-output-of-the-measurement-session-take-one.wav";
    ASSERT_TRUE(sndtest::WriteWav(Path(in), 22050, 2, SF_FORMAT_PCM_16, sndtest::Sine(500, 0.5, 22050, 0.5, 2)));
    answers.push_back(Path(in));
    Command(cmd::SoundInputFile)->trigger();
    answers.push_back(Path(out));
    Command(cmd::SoundMonitorFile)->trigger();
    frame->show();
    QCoreApplication::processEvents();
    SoundPaneLabel* pane = host->SoundStatusPane();
    ASSERT_NE(pane, nullptr);
    const QFontMetrics fm = pane->fontMetrics();
    ASSERT_GT(fm.horizontalAdvance(pane->text()), pane->contentsRect().width()) << "the names are longer than the pane";
    const QString shown = pane->ShownText();
    EXPECT_LE(fm.horizontalAdvance(shown), pane->contentsRect().width()) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("In: rec"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral(".wav | Out: mon"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("one.wav"))) << shown.toStdString();
    EXPECT_TRUE(pane->toolTip().contains(QLatin1String(in)) && pane->toolTip().contains(QLatin1String(out)));
    frame->hide();
}

// Devices chosen in Sound Devices while acquiring are opened at once (the
// dialog says so): the streams run on the new card, the picture and the
// paused display stay.
TEST_F(SoundMenu, DevicesChosenWhileAcquiringAreOpenedAtOnceAndThePictureStays) {
    std::vector<ScopeViewHost::DeviceNames> made;
    host->SetCardFactory(ScopeViewHost::CardFactory([&](const ScopeViewHost::DeviceNames& d) {
        made.push_back(d);
        return std::make_shared<VirtualSound>();
    }));
    host->EnableDeviceChoice();
    VirtualSound* first = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartOnTheCard(first));
    const uint32_t block = view->Engine().BlockBytes();
    std::vector<uint8_t> sound(block);
    for (uint32_t i = 0; i < block; ++i) sound[i] = uint8_t(128 + 60 * std::sin(i * 0.2));
    ASSERT_TRUE(first->capture()->Feed(sound.data(), block));
    view->Engine().TransferBlock();
    const std::vector<uint8_t> picture(view->Engine().Sink().m_rawBlock, view->Engine().Sink().m_rawBlock + block);
    view->GetForm().Button(ctl::StartStop)->click();  // paused
    ASSERT_EQ(view->Model().m_running, 0);

    QString note;
    const ModalRunner runner = SetModalRunner([&](QDialog& d) {
        auto* devices = qobject_cast<SoundDevicesDialog*>(&d);
        if (!devices) return int(QDialog::Rejected);
        // Only this list: the watcher's own answer from a sound server the
        // tests run beside could otherwise arrive after it and replace it.
        host->DeviceWatcher().Stop();
        host->DeviceWatcher().Publish({{SoundDeviceInfo::Kind::Input, "usb.monitor", "Monitor of USB", false, true},
                                       {SoundDeviceInfo::Kind::Output, "usb", "USB", false, false}},
                                      true);
        note = devices->Note()->text();
        EXPECT_TRUE(devices->SelectInput("usb.monitor"));
        EXPECT_TRUE(devices->SelectOutput("usb"));
        return int(QDialog::Accepted);
    });
    Command(cmd::SoundDevices)->trigger();
    SetModalRunner(runner);
    EXPECT_TRUE(note.contains(QStringLiteral("at once"))) << note.toStdString();
    const ScopeViewHost::DeviceNames usb{"usb.monitor", "usb"};
    EXPECT_TRUE(host->OpenedDevices() == usb);
    ASSERT_FALSE(made.empty());
    EXPECT_TRUE(made.back() == usb) << "the new card is opened on the chosen devices";
    VirtualSound* second = nullptr;
    ASSERT_NO_FATAL_FAILURE(CapturingCard(second));
    EXPECT_NE(second, first);
    EXPECT_FALSE(view->AcquisitionEnded());
    EXPECT_EQ(view->Model().m_running, 0) << "still paused";
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), view->Engine().Sink().m_rawBlock)) << "the picture stays";
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    // Running again, blocks come from the new card.
    view->GetForm().Button(ctl::StartStop)->click();
    const uint64_t before = view->Engine().Counters().blocksTransferred;
    ASSERT_TRUE(second->capture()->Feed(sound.data(), block));
    view->Engine().TransferBlock();
    EXPECT_EQ(view->Engine().Counters().blocksTransferred, before + 1);
}

// SIGTERM, SIGINT and SIGHUP close the running window as a close does: the
// monitor's WAV file is written, as closing the window writes it.
TEST_F(SoundMenu, ATerminatingSignalClosesTheWindowAndKeepsTheMonitorFile) {
    const ModalRunner original = previousRunner;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        if (signal != SIGTERM) {  // a fresh window for each signal
            app.reset();
            SetUp();
            previousRunner = original;
        }
        const QString out = Path("out.wav");
        QFile::remove(out);
        answers = {Path("stereo22k.wav"), out};
        Command(cmd::SoundInputFile)->trigger();
        Command(cmd::SoundMonitorFile)->trigger();
        view->GetForm().Button(ctl::SetFormat)->click();
        frame->show();
        view->GetForm().Button(ctl::StartStop)->click();
        ASSERT_EQ(view->Model().m_started, 1);
        // Timers of this round only: none may fire into a later one.
        QTimer kill, giveUp;
        kill.setSingleShot(true);
        giveUp.setSingleShot(true);
        QObject::connect(&kill, &QTimer::timeout, [signal] { ::raise(signal); });
        bool timedOut = false;
        QObject::connect(&giveUp, &QTimer::timeout, [&timedOut] {
            timedOut = true;
            QCoreApplication::quit();
        });
        kill.start(300);
        giveUp.start(10000);
        app->Run();
        EXPECT_FALSE(timedOut) << "the signal did not close the window";
        EXPECT_FALSE(frame->isVisible());
        QFile wav(out);
        ASSERT_TRUE(wav.open(QIODevice::ReadOnly)) << "no monitor file";
        EXPECT_GT(wav.size(), 44 + 1000) << "the monitor file holds the sound played";
        EXPECT_EQ(QDir(files.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"out.wav", "stereo22k.wav"}));
    }
}

// A device chosen before and not connected now: the status bar says so at
// Start, readable at the window's default width however long the device
// names, with the whole text as the tooltip; the pane naming the devices
// comes back when the notice goes.
TEST_F(SoundMenu, ADeviceNoticeIsReadableBesideTheDevicePane) {
    using Kind = SoundDeviceInfo::Kind;
    frame->show();
    host->EnableDeviceChoice();
    const QString gone = QStringLiteral("alsa_input.usb-Focusrite_Scarlett_2i2_USB-00.analog-stereo");
    host->ChooseDevices({gone, QString()});
    host->DeviceWatcher().Publish(
        {{Kind::Input, "alsa_input.pci-0000_00_1f.3.analog-stereo", "Built-in Audio Analog Stereo", true, false},
         {Kind::Output, "alsa_output.pci-0000_00_1f.3.analog-stereo", "Built-in Audio Analog Stereo", true, false}},
        true);
    QCoreApplication::processEvents();
    ASSERT_NE(host->SoundStatusPane(), nullptr);
    host->SoundStatusPane()->setText(
        QStringLiteral("In: default (Monitor of Built-in Audio Analog Stereo) | Out: default (Built-in Audio Analog Stereo)"));
    QCoreApplication::processEvents();
    view->GetForm().Button(ctl::SetFormat)->click();
    view->GetForm().Button(ctl::StartStop)->click();
    QCoreApplication::processEvents();

    QStatusBar* bar = frame->statusBar();
    const QString whole = QStringLiteral("The sound input \"%1\" is not connected; the default is used.").arg(gone);
    const QString shown = bar->currentMessage();
    ASSERT_FALSE(shown.isEmpty()) << "no notice";
    EXPECT_EQ(bar->toolTip(), whole);
    EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << shown.toStdString();
    // The room the status bar draws a message in: up to the first pane on
    // the right that stays visible.
    int right = bar->width() - 12;
    for (QWidget* w : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisible() && w->x() > bar->width() / 3) right = std::min(right, w->x() - 2);
    EXPECT_LE(bar->fontMetrics().horizontalAdvance(shown), right - 6) << "the notice runs under a pane";
    EXPECT_GE(bar->fontMetrics().horizontalAdvance(shown), (right - 6) / 2) << "the notice is cut far shorter than the room";
    EXPECT_FALSE(host->SoundStatusPane()->isVisible());

    bar->clearMessage();
    QCoreApplication::processEvents();
    EXPECT_TRUE(host->SoundStatusPane()->isVisible());
    EXPECT_EQ(bar->toolTip(), QString());
    view->EndAcquisition(QString());
}

// An input device that the sound server runs at another rate than the
// stream: the status bar says the server resamples it, once per opening.
TEST_F(SoundMenu, ResamplingByTheServerIsToldInTheStatusBar) {
    auto* card = dynamic_cast<VirtualSound*>(view->Engine().Layer().get());
    ASSERT_NE(card, nullptr);
    card->deviceFormat = PcmFormat::Make(48000, 2, SampleType::F32);
    frame->statusBar()->clearMessage();
    view->GetForm().Button(ctl::SetFormat)->click();
    ASSERT_TRUE(view->Engine().FormatApplied());
    QString shown;
    for (int i = 0; i < 50 && shown.isEmpty(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
        shown = frame->statusBar()->currentMessage();
    }
    EXPECT_EQ(shown, QStringLiteral("The input is resampled by the server: the device runs at 48000 Hz, the "
                                    "stream at 11025 Hz"));
    frame->statusBar()->clearMessage();
    for (int i = 0; i < 30; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    EXPECT_EQ(frame->statusBar()->currentMessage(), QString()) << "told once";
}
