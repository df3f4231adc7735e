// The analyzer window's format on the real frame and form: while the window
// is open on the sound card the engine runs its format (by default the
// input device's own, as the server tells it), the form shows the same
// signal in 16 bits at the real rate, the analyzer measures the real
// samples, and closing the window brings the form's own format back.
#include <QAbstractButton>
#include <QAction>
#include <QPushButton>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "analyzer/AnalyzerSettings.h"
#include "FormApp.h"
#include "app/AnalyzerWindow.h"
#include "app/MainFrame.h"
#include "app/ProgramSettings.h"
#include "app/ScopeViewHost.h"
#include "app/ShellUi.h"
#include "app/VantorApp.h"
#include "audio/Engine.h"
#include "audio/FormatDialogs.h"
#include "audio/VirtualSound.h"
#include "platform/DialogTemplate.h"
#include "platform/Form.h"
#include "platform/ModalRunner.h"
#include "resources/ControlIds.h"
#include "resources/ShellResources.h"
#include "scope/VantorView.h"
#include "../audio/SoundFiles.h"

namespace {

// The form's own selection as the Set Format dialog takes it (radio index
// of rate, channels, width).
struct Selection {
    int rate, stereo, sixteenBit;
};

class AnalyzerFormat : public FormAppTest {
protected:
    void SetUp() override {
        FormAppTest::SetUp();
        sound->deviceFormat = PcmFormat::Make(48000, 2, SampleType::F32);  // as a PipeWire graph runs
        previousRunner = SetModalRunner([this](QDialog& d) {
            if (auto* dlg = qobject_cast<CSoundFormatDlg*>(&d)) {
                dlg->show();  // (the radios are set as it shows)
                Form& f = dlg->GetForm();
                shownInDialog = {f.CheckedRadio(kRate11025), f.CheckedRadio(kMono), f.CheckedRadio(kBits8)};
                f.RadioGroup(kRate11025).at(choice.rate)->setChecked(true);
                f.RadioGroup(kMono).at(choice.stereo)->setChecked(true);
                f.RadioGroup(kBits8).at(choice.sixteenBit)->setChecked(true);
                f.Button(kIdOk)->click();
                return dlg->result();
            }
            if (auto* locked = qobject_cast<CFormatLockedDlg*>(&d)) {
                readout = {locked->m_rateHz, locked->m_bitsValue, locked->m_channelText};
                return int(QDialog::Accepted);
            }
            return int(QDialog::Rejected);
        });
        StartProgram(engine, [this](ScopeViewHost& h) {
            h.EnableAnalyzerFormat();
            h.SetCardFactory([this]() -> std::shared_ptr<SoundLayer> { return sound; });
        });
    }
    void TearDown() override {
        if (view && view->Model().m_started) view->EndAcquisition(QString());
        FormAppTest::TearDown();
    }
    void SetFormat(Selection s) {
        choice = s;
        view->GetForm().AnyButton(ctl::SetFormat)->click();
    }
    analyzer::AnalyzerWindow* OpenAnalyzer() {
        app->MainFrame()->Command(cmd::ViewAnalyzer)->trigger();
        return host->Analyzer();
    }
    void Start() { view->GetForm().AnyButton(ctl::StartStop)->click(); }
    // One block of `frames` float frames, both channels a sine of `peak` at
    // 1 kHz, moved by the engine.
    void FeedFloatSine(double peak, int blocks) {
        const PcmFormat f = engine->Format();
        const uint32_t frames = engine->BlockBytes() / f.blockAlign;
        for (int b = 0; b < blocks; ++b) {
            std::vector<float> samples(size_t(frames) * f.channels);
            for (uint32_t i = 0; i < frames; ++i)
                for (int c = 0; c < f.channels; ++c)
                    samples[size_t(i) * f.channels + c] =
                        float(peak * std::sin(2 * M_PI * 1000 * double(fed + i) / f.rate));
            fed += frames;
            ASSERT_TRUE(sound->capture()->Feed(reinterpret_cast<const uint8_t*>(samples.data()), engine->BlockBytes()));
            ASSERT_GE(engine->TransferBlock(), 0);
        }
    }
    QString Readout() {
        view->GetForm().AnyButton(ctl::SetFormat)->click();
        return QStringLiteral("%1 Hz %2-bit %3").arg(readout.rate).arg(readout.bits).arg(readout.channels);
    }

    static constexpr int kRate11025 = 1013, kMono = 1009, kBits8 = 1011;
    std::shared_ptr<VirtualSound> sound = std::make_shared<VirtualSound>();
    std::shared_ptr<DuplexEngine> engine = std::make_shared<DuplexEngine>(sound);
    Selection choice{0, 0, 0};
    Selection shownInDialog{-1, -1, -1};
    struct {
        int rate = 0, bits = 0;
        QString channels;
    } readout;
    uint64_t fed = 0;
};

// Opened before Start, the window proposes the device's own format and the
// engine runs it; the form shows it in 16 bits, and Set Format still
// chooses the form's own selection, which runs again once the window closes.
TEST_F(AnalyzerFormat, TheDevicesOwnFormatRunsWhileTheWindowIsOpenAndTheFormsOwnAfter) {
    SetFormat({0, 0, 0});  // 11025 Hz mono 8-bit
    ASSERT_EQ(engine->Format(), PcmFormat::Make(11025, 1, 8));
    analyzer::AnalyzerWindow* window = OpenAnalyzer();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(engine->Format(), PcmFormat::Make(48000, 2, SampleType::F32));
    EXPECT_EQ(view->Model().m_signal.m_sampleRate, 48000.0);
    EXPECT_EQ(view->Model().m_signal.m_sixteenBit, 1);
    EXPECT_EQ(view->Model().m_signal.m_stereo, 1);
    EXPECT_EQ(view->Model().m_time.m_timeYRangeValue, 10000);
    // The window says which format that is.
    auto* rate = window->findChild<QComboBox*>(QStringLiteral("formatRate"));
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(rate->currentText(), QStringLiteral("Device's own (48000 Hz)"));
    EXPECT_EQ(window->FormatNoteLabel()->text(), QStringLiteral("48000 Hz f32 stereo: the device's own format"));

    // The form's own selection, chosen meanwhile: the dialog shows it, not
    // the 16 bits the form shows the analyzer's format in.
    SetFormat({1, 1, 0});  // 22050 Hz stereo 8-bit
    EXPECT_EQ(shownInDialog.rate, 0);
    EXPECT_EQ(shownInDialog.sixteenBit, 0);
    EXPECT_EQ(engine->Format(), PcmFormat::Make(48000, 2, SampleType::F32));
    EXPECT_EQ(view->Model().m_signal.m_sixteenBit, 1);

    window->close();
    EXPECT_EQ(engine->Format(), PcmFormat::Make(22050, 2, 8));
    EXPECT_EQ(view->Model().m_signal.m_sampleRate, 22050.0);
    EXPECT_EQ(view->Model().m_signal.m_sixteenBit, 0);
    EXPECT_EQ(view->Model().m_time.m_timeYRangeValue, 50);
    EXPECT_EQ(view->Model().m_freq.m_freqYRangeValue, 20);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// Opened during acquisition: the streams open again in the analyzer's
// format, which its controls change; the analyzer measures the float
// samples while the form draws them in 16 bits with the real rate in its
// readout; closed, the form's own format runs on.
TEST_F(AnalyzerFormat, DuringAcquisitionTheChoiceReachesTheEngineAndTheAnalyzerMeasuresTheRealSamples) {
    SetFormat({2, 1, 1});  // 44100 Hz stereo 16-bit
    Start();
    ASSERT_EQ(view->Model().m_started, 1);
    analyzer::AnalyzerWindow* window = OpenAnalyzer();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(engine->Format(), PcmFormat::Make(48000, 2, SampleType::F32));
    EXPECT_FALSE(view->AcquisitionEnded());

    // 96000 Hz, float, mono, through the Format box's lists.
    analyzer::WindowSettings s = window->Settings();
    s.formatRate = 96000;
    s.formatChannels = 1;
    window->ApplySettings(s);
    ASSERT_EQ(engine->Format(), PcmFormat::Make(96000, 1, SampleType::F32));
    EXPECT_FALSE(view->AcquisitionEnded());
    EXPECT_EQ(view->Model().m_signal.m_stereo, 0);
    EXPECT_EQ(window->FormatNoteLabel()->text(),
              QStringLiteral("96000 Hz f32 mono (the device's own samples); the device runs at 48000 Hz: "
                             "resampled by the server"));
    EXPECT_EQ(Readout(), QStringLiteral("96000 Hz 16-bit Mono"));

    // A tone 120 dB below full scale: below the 16-bit step, so the form's
    // copy is silence, while the analyzer reads its level from the floats.
    const double peak = 1e-6;
    FeedFloatSine(peak, 8);
    const uint8_t* raw = engine->Sink().m_rawBlock;
    for (int i = 0; i < 64; ++i) ASSERT_EQ(raw[i], 0) << "byte " << i << " of the form's 16-bit block";
    const timedomain::Measurements m = window->Model().Measure(0, 0.25);
    ASSERT_TRUE(m.vrms);
    EXPECT_NEAR(20 * std::log10(*m.vrms), 20 * std::log10(peak / std::sqrt(2.0)), 0.1);
    EXPECT_EQ(window->Model().Rate(), 96000);

    window->close();
    EXPECT_EQ(engine->Format(), PcmFormat::Make(44100, 2, 16));
    EXPECT_FALSE(view->AcquisitionEnded());
    EXPECT_EQ(Readout(), QStringLiteral("44100 Hz 16-bit Stereo"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// A choice is remembered; the device's own stays the default for what was
// never chosen, and follows the device.
TEST_F(AnalyzerFormat, AChoiceIsRememberedAndTheRestFollowsTheDevice) {
    SetFormat({2, 1, 1});
    analyzer::AnalyzerWindow* window = OpenAnalyzer();
    analyzer::WindowSettings s = window->Settings();
    s.formatSample = int(SampleType::S24);
    window->ApplySettings(s);
    ASSERT_EQ(engine->Format(), PcmFormat::Make(48000, 2, SampleType::S24));
    window->close();

    analyzer::WindowSettings loaded;
    loaded.Load(*OpenProgramSettings());
    EXPECT_EQ(loaded.formatSample, int(SampleType::S24));
    EXPECT_EQ(loaded.formatRate, 0);

    sound->deviceFormat = PcmFormat::Make(96000, 1, SampleType::S32);
    OpenAnalyzer();
    EXPECT_EQ(engine->Format(), PcmFormat::Make(96000, 1, SampleType::S24));
}

// A WAV file as the input keeps its own format with the window open, and
// the window says so; back on the sound card, the window's format runs again.
TEST_F(AnalyzerFormat, AWavFileInputKeepsItsOwnFormat) {
    const QString input = settings.filePath(QStringLiteral("in.wav"));
    ASSERT_TRUE(sndtest::WriteWav(input, 22050, 2, SF_FORMAT_PCM_16, sndtest::Sine(500, 0.5, 22050, 1.0, 2)));
    host->SetSoundFileAsker([&](QWidget*, bool) { return input; });
    SetFormat({0, 0, 0});
    analyzer::AnalyzerWindow* window = OpenAnalyzer();
    ASSERT_EQ(engine->Format(), PcmFormat::Make(48000, 2, SampleType::F32));

    app->MainFrame()->Command(cmd::SoundInputFile)->trigger();
    EXPECT_FALSE(view->MeasuringFormatHeld());
    EXPECT_EQ(engine->Format(), PcmFormat::Make(11025, 1, 8));  // the form's format, which the file's is converted to
    EXPECT_TRUE(window->FormatNoteLabel()->text().startsWith(QStringLiteral("A WAV file is in use")))
        << window->FormatNoteLabel()->text().toStdString();

    app->MainFrame()->Command(cmd::SoundCard)->trigger();
    EXPECT_EQ(engine->Format(), PcmFormat::Make(48000, 2, SampleType::F32));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

}  // namespace
