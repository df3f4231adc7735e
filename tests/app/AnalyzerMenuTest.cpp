// View > Analyzer on the real frame and form: the window opens beside the
// form and sees the blocks the form's engine moves, from a WAV file played
// in real time.
#include <QAction>
#include <QDialog>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>

#include "FormApp.h"
#include "app/AnalyzerWindow.h"
#include "audio/WavSound.h"
#include "platform/Form.h"
#include "platform/ModalRunner.h"
#include "resources/ShellResources.h"
#include "scope/VantorView.h"
#include "../audio/SoundFiles.h"

namespace {

TEST(AnalyzerMenu, OpensTheWindowOnTheFormsStream) {
    QTemporaryDir files;
    const QString input = files.filePath(QStringLiteral("in.wav")), output = files.filePath(QStringLiteral("out.wav"));
    ASSERT_TRUE(sndtest::WriteWav(input, 22050, 2, SF_FORMAT_PCM_16, sndtest::Sine(500, 0.5, 22050, 2.0, 2)));
    const ModalRunner previous = SetModalRunner([](QDialog&) { return int(QDialog::Accepted); });
    {
        FormApp program([&](ScopeViewHost& h) {
            h.SetSoundFileAsker([&](QWidget*, bool forOutput) { return forOutput ? output : input; });
        });
        ASSERT_TRUE(program.Start());
        ScopeViewHost* host = program.host;
        CMainFrame* frame = program.Frame();
        frame->Command(cmd::SoundInputFile)->trigger();
        frame->Command(cmd::SoundMonitorFile)->trigger();

        frame->Command(cmd::ViewAnalyzer)->trigger();
        analyzer::AnalyzerWindow* window = host->Analyzer();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        frame->Command(cmd::ViewAnalyzer)->trigger();
        EXPECT_EQ(host->Analyzer(), window) << "one analyzer window";

        host->View()->GetForm().Button(ctl::SetFormat)->click();
        host->View()->GetForm().Button(ctl::StartStop)->click();
        ASSERT_EQ(host->View()->Model().m_started, 1);
        QElapsedTimer clock;
        clock.start();
        while (window->Model().History().Total() < 22050 / 2 && clock.elapsed() < 5000) QTest::qWait(20);
        window->Tick();
        const timedomain::Measurements m = window->Model().Measure(0, 0.25);
        ASSERT_TRUE(m.frequencyHz) << "blocks seen: " << window->Model().History().Total();
        EXPECT_NEAR(*m.frequencyHz, 500.0, 0.5);
        EXPECT_EQ(window->Model().Rate(), 22050);
        host->View()->EndAcquisition(QString());
    }
    SetModalRunner(previous);
}

// Closing the main window ends the program even while the analyzer window
// is open beside it: the analyzer is the form's companion, not a window of
// its own that would keep the program running with nothing to close it by.
// The program's event loop runs in a child process (a loop that has quit
// cannot run again in this one); its exit code is what Run answered.
void CloseTheMainWindowWithTheAnalyzerOpen() {
    FormApp program;
    if (!program.Start(/*showFrame=*/true) || !program.Frame()->isVisible()) std::_Exit(10);
    ScopeViewHost* host = program.host;
    CMainFrame* frame = program.Frame();
    frame->Command(cmd::ViewAnalyzer)->trigger();
    if (!host->Analyzer() || !host->Analyzer()->isVisible()) std::_Exit(11);
    QTimer::singleShot(0, frame, [frame] { frame->close(); });
    // Should the program go on running, this ends its loop instead.
    QTimer::singleShot(3000, qApp, [] { QCoreApplication::exit(12); });
    std::_Exit(program.app->Run());
}

TEST(AnalyzerMenuDeathTest, ClosingTheMainWindowEndsTheProgramWithTheAnalyzerOpen) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CloseTheMainWindowWithTheAnalyzerOpen(), testing::ExitedWithCode(0), "")
        << "10: no main window, 11: no analyzer window, 12: the program kept running after its main "
           "window was closed";
}

}  // namespace
