// View > Generator: the window plays the generator on the engine's output
// instead of the monitor while the scope runs, shows its state, follows
// frequency and level while playing, resumes the monitor after Stop, and
// remembers its settings.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

#include "FormApp.h"
#include "app/GeneratorPanel.h"
#include "app/MainFrame.h"
#include "app/ScopeViewHost.h"
#include "app/ShellUi.h"
#include "app/VantorApp.h"
#include "audio/Engine.h"
#include "audio/SampleFormat.h"
#include "audio/VirtualSound.h"
#include "resources/ShellResources.h"

namespace {

// Runs the generator window against an engine on the virtual sound layer, without the main
// program. Settings are kept in an INI file inside a fresh temporary folder.
class GeneratorPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // `MoveBlock` waits on this event, so it must exist before any block is moved.
        ASSERT_TRUE(engine->NotifyEvent().Create());
    }
    // Releasing the devices lets the next `StartEngine` set up a format from scratch.
    void TearDown() override { engine->ReleaseSoundDevices(); }
    // Each call opens a new `QSettings` on the same file, so a panel made later reads what an
    // earlier one saved.
    std::unique_ptr<QSettings> Store() const {
        return std::make_unique<QSettings>(dir.filePath(QStringLiteral("generator.ini")), QSettings::IniFormat);
    }
    // 44100 Hz 16-bit stereo (or `format`) on the virtual layer, streams started.
    void StartEngine(const PcmFormat& format = PcmFormat::FromSelection(2, 1, 1)) {
        // The order matters: devices, then format, then buffers, then starting the streams. Each
        // step must return `S_OK32`.
        ASSERT_EQ(engine->InitSoundDevices(), S_OK32);
        ASSERT_EQ(engine->ApplySoundFormat(format), S_OK32);
        ASSERT_EQ(engine->CreateOutputBuffers(), S_OK32);
        ASSERT_EQ(engine->StartStreams(), S_OK32);
    }
    // One captured block of a constant (so the monitor is told apart), moved;
    // answers the left channel of what the output then plays.
    std::vector<double> MoveBlock() {
        const uint32_t B = engine->BlockBytes();
        std::vector<uint8_t> captured(B);
        // Only the low byte of each little-endian 16-bit sample is set, so every sample on both
        // channels reads +100.
        for (uint32_t i = 0; i < B; i += 2) captured[i] = 100;  // +100 in every sample
        EXPECT_TRUE(sound->capture()->Feed(captured.data(), B));
        // Feeding capture is expected to signal the notify event. `TransferBlock` then moves one
        // block through to output 0.
        EXPECT_TRUE(engine->NotifyEvent().Take());
        EXPECT_EQ(engine->TransferBlock(), S_OK32);
        const std::vector<uint8_t> played = sound->output(0)->PlayOut(B);
        std::vector<double> left;
        // Steps 4 bytes per stereo 16-bit frame and decodes the first two as the left sample; for
        // example, bytes 100 and 0 give 100.
        for (uint32_t i = 0; i + 3 < B; i += 4) left.push_back(int16_t(played[i] | played[i + 1] << 8));
        return left;
    }
    // Takes the RMS from `from` onward, skipping the start ramp, and scales it so a full-scale
    // sine reads 0 dBFS. A sine of peak 3277 has RMS 2317, and 2317 × √2 / 32767 = 0.1, which is
    // −20 dB.
    static double LevelDbfs(const std::vector<double>& x, size_t from) {
        double sum = 0;
        for (size_t i = from; i < x.size(); ++i) sum += x[i] * x[i];
        return 20 * std::log10(std::sqrt(sum / double(x.size() - from)) / 32767 * std::sqrt(2.0));
    }
    template <class T>
    static T* Find(GeneratorPanel& panel, const char* name) {
        // Looks the control up by its object name; a miss is recorded as a test failure.
        T* w = panel.findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    QTemporaryDir dir;
    std::shared_ptr<VirtualSound> sound = std::make_shared<VirtualSound>();
    std::shared_ptr<DuplexEngine> engine = std::make_shared<DuplexEngine>(sound);
};

TEST_F(GeneratorPanelTest, PlaysInsteadOfTheMonitorFollowsTheLevelAndStopsBackToTheMonitor) {
    StartEngine();
    GeneratorPanel panel(*engine, Store());
    QDoubleSpinBox* frequency = Find<QDoubleSpinBox>(panel, "Frequency");
    QDoubleSpinBox* level = Find<QDoubleSpinBox>(panel, "Level");
    // Gives 1 kHz at −20 dBFS.
    frequency->setValue(1000);
    level->setValue(-20);
    EXPECT_EQ(panel.StartStopButton()->text(), QStringLiteral("Start"));
    panel.StartStopButton()->click();
    EXPECT_TRUE(panel.Playing());
    EXPECT_EQ(panel.StartStopButton()->text(), QStringLiteral("Stop"));
    EXPECT_NE(panel.StateText().indexOf(QStringLiteral("Playing")), -1);

    std::vector<double> left = MoveBlock();
    // Starting at sample 2000 leaves the start ramp out of the measurement.
    EXPECT_NEAR(LevelDbfs(left, 2000), -20, 0.02);
    level->setValue(-6);  // ramped over 10 ms, then the new level
    // The 10 ms ramp (441 samples at 44100 Hz) ends long before sample 2000, so this block
    // measures the new level.
    left = MoveBlock();
    EXPECT_NEAR(LevelDbfs(left, 2000), -6, 0.02);

    panel.StartStopButton()->click();  // Stop: ramps out within this block
    left = MoveBlock();
    EXPECT_FALSE(panel.Playing());
    // The ramp-out has ended by the last sample of the block.
    EXPECT_EQ(left.back(), 0);
    left = MoveBlock();  // the monitor again
    // The captured constant of 100 reaches the output again, first sample to last.
    EXPECT_EQ(left.front(), 100);
    EXPECT_EQ(left.back(), 100);
    // The button text and state are checked only after the event loop has run.
    QTest::qWait(150);
    EXPECT_EQ(panel.StartStopButton()->text(), QStringLiteral("Start"));
    EXPECT_EQ(panel.StateText(), QStringLiteral("Stopped."));
}

// In the measuring formats the generator writes the engine's own samples:
// the played block read as the engine reads that format carries the tone
// at its level on both channels alike.
TEST_F(GeneratorPanelTest, PlaysInTheEnginesMeasuringFormat) {
    // Covers float, 24-bit, 24-in-32 and 32-bit samples at several rates.
    for (const PcmFormat& format : {PcmFormat::Make(48000, 2, SampleType::F32), PcmFormat::Make(96000, 2, SampleType::S24),
                                    PcmFormat::Make(192000, 2, SampleType::S24In32),
                                    PcmFormat::Make(48000, 2, SampleType::S32)}) {
        SCOPED_TRACE(format.Describe().toStdString());
        StartEngine(format);
        {
            GeneratorPanel panel(*engine, Store());
            Find<QDoubleSpinBox>(panel, "Frequency")->setValue(1000);
            Find<QDoubleSpinBox>(panel, "Level")->setValue(-20);
            panel.StartStopButton()->click();
            ASSERT_TRUE(panel.Playing());
            const uint32_t B = engine->BlockBytes();
            // Silent input means the output holds only what the generator wrote.
            const std::vector<uint8_t> silence(B, 0);
            ASSERT_TRUE(sound->capture()->Feed(silence.data(), B));
            ASSERT_TRUE(engine->NotifyEvent().Take());
            ASSERT_EQ(engine->TransferBlock(), S_OK32);
            const std::vector<uint8_t> played = sound->output(0)->PlayOut(B);
            const size_t frames = B / format.blockAlign;
            std::vector<double> x(2 * frames);
            // Decodes the played bytes as the engine reads that format, into interleaved
            // left/right doubles.
            ConvertToDouble(played.data(), x.size(), format.sample, x.data());
            // Whole cycles after the start ramp.
            const size_t period = format.rate / 1000, from = frames - (frames - 2000) / period * period;
            double sum = 0;
            for (size_t i = from; i < frames; ++i) {
                sum += x[2 * i] * x[2 * i];
                // Both channels must carry exactly the same samples.
                ASSERT_EQ(x[2 * i + 1], x[2 * i]) << i;
            }
            // The samples are already relative to full scale. 2·sum equals (RMS·√2)² per sample,
            // so a full-scale sine gives 0 dB.
            EXPECT_NEAR(20 * std::log10(std::sqrt(2 * sum / double(frames - from))), -20, 0.01);
            panel.StartStopButton()->click();
        }
        // Each format starts on freshly set-up devices.
        engine->ReleaseSoundDevices();
    }
}

TEST_F(GeneratorPanelTest, RefusesToStartWithoutAFormatOrAtALevelThatWouldClip) {
    GeneratorPanel panel(*engine, Store());
    // The engine has no format yet, so the click is refused and the state text names the sound
    // format.
    panel.StartStopButton()->click();
    EXPECT_FALSE(panel.Playing());
    EXPECT_NE(panel.StateText().indexOf(QStringLiteral("sound format")), -1);
    StartEngine();
    Find<QDoubleSpinBox>(panel, "Level")->setValue(1);  // a sine at +1 dBFS
    panel.StartStopButton()->click();
    EXPECT_FALSE(panel.Playing());
    EXPECT_NE(panel.StateText().indexOf(QStringLiteral("highest level possible is 0.00 dBFS")), -1);
    // A refused start leaves the engine with no output source.
    EXPECT_EQ(engine->GetOutputSource(), nullptr);
}

TEST_F(GeneratorPanelTest, SettingsAreRemembered) {
    {
        // The panel saves as it goes; leaving the scope destroys it before `again` reads the same
        // file.
        GeneratorPanel panel(*engine, Store());
        Find<QComboBox>(panel, "Signal")->setCurrentIndex(1);  // square
        Find<QDoubleSpinBox>(panel, "Frequency")->setValue(441);
        Find<QDoubleSpinBox>(panel, "Level")->setValue(-12.34);
        Find<QComboBox>(panel, "Channels")->setCurrentIndex(3);  // inverted
        Find<QDoubleSpinBox>(panel, "Duty")->setValue(25);   // duty
        Find<QCheckBox>(panel, "Dither")->setChecked(true);
    }
    GeneratorPanel again(*engine, Store());
    const gen::Settings s = again.Settings();
    EXPECT_EQ(s.kind, gen::Kind::Square);
    EXPECT_EQ(s.frequency, 441);
    EXPECT_DOUBLE_EQ(s.levelDb, -12.34);
    EXPECT_EQ(s.channels, gen::Channels::Inverted);
    EXPECT_EQ(s.dutyPercent, 25);
    EXPECT_TRUE(s.dither);
}

// The keys and value forms the window wrote before its settings were a
// table still load, each into its setting.
TEST_F(GeneratorPanelTest, AFileOfEarlierVersionsLoadsUnderTheSameKeys) {
    {
        // Writes the old keys under the `Generator/` group directly, bypassing the panel.
        QSettings store(dir.filePath(QStringLiteral("generator.ini")), QSettings::IniFormat);
        const std::pair<const char*, QVariant> old[] = {
            {"Signal", 10},        {"Frequency", 25.5},   {"SweepEnd", 15000.0}, {"SweepSeconds", 2.5},
            {"Level", -6.5},       {"Channels", 0},       {"Duty", 30.0},        {"BandLimited", true},
            {"CyclesOn", 4},       {"CyclesOff", 0},      {"Hann", true},        {"Tones", QStringLiteral("50@-10")},
            {"Dither", true},
        };
        for (const auto& [key, value] : old) store.setValue(QStringLiteral("Generator/%1").arg(QLatin1String(key)), value);
    }
    GeneratorPanel panel(*engine, Store());
    const gen::Settings s = panel.Settings();
    // The stored numbers are list indexes: 10 loads as the log sweep, and Channels 0 loads as
    // Left.
    EXPECT_EQ(s.kind, gen::Kind::LogSweep);
    EXPECT_EQ(s.frequency, 25.5);
    EXPECT_EQ(s.frequency2, 15000);
    EXPECT_EQ(s.sweepSeconds, 2.5);
    EXPECT_EQ(s.levelDb, -6.5);
    EXPECT_EQ(s.channels, gen::Channels::Left);
    EXPECT_EQ(s.dutyPercent, 30);
    EXPECT_TRUE(s.bandLimited);
    EXPECT_EQ(s.burstOn, 4);
    EXPECT_EQ(s.burstOff, 0);
    EXPECT_TRUE(s.burstHann);
    ASSERT_EQ(s.tones.size(), 1u);
    EXPECT_EQ(s.tones[0].frequency, 50);
    EXPECT_TRUE(s.dither);
    // The tone list is shown in its text box exactly as it was stored.
    EXPECT_EQ(Find<QLineEdit>(panel, "Tones")->text(), QStringLiteral("50@-10"));
    // Which controls are enabled follows the loaded signal kind: the sweep end is enabled, the
    // duty is not.
    EXPECT_TRUE(Find<QDoubleSpinBox>(panel, "SweepEnd")->isEnabled()) << "a sweep's controls are enabled";
    EXPECT_FALSE(Find<QDoubleSpinBox>(panel, "Duty")->isEnabled());
}

// Every row of the window's table has its control; set there, each setting
// is remembered; a stored value out of range, not a number or not among a
// list's entries keeps the default.
TEST_F(GeneratorPanelTest, EverySettingIsRememberedFromItsControlAndBadValuesKeepTheDefault) {
    using analyzer::GeneratorPanelSettings;
    // Default-constructed values are the reference for changed and rejected settings.
    const GeneratorPanelSettings defaults;
    GeneratorPanelSettings set;
    {
        GeneratorPanel panel(*engine, Store());
        for (const analyzer::GeneratorRow& row : analyzer::GeneratorSettingRows()) {
            SCOPED_TRACE(row.key);
            QWidget* c = panel.findChild<QWidget*>(QLatin1String(row.key));
            ASSERT_NE(c, nullptr);
            // Moves a combo to the mirrored entry of its current one.
            if (auto* combo = qobject_cast<QComboBox*>(c)) combo->setCurrentIndex(combo->count() - 1 - combo->currentIndex());
            else if (auto* box = qobject_cast<QDoubleSpinBox*>(c)) box->setValue(box->minimum() + 0.5);
            else if (auto* box = qobject_cast<QSpinBox*>(c)) box->setValue(box->value() == box->maximum() ? box->minimum() : box->maximum());
            else if (auto* check = qobject_cast<QCheckBox*>(c)) check->setChecked(!check->isChecked());
            else if (auto* edit = qobject_cast<QLineEdit*>(c)) {
                edit->setText(QStringLiteral("440@-12"));
                // `setText` does not emit `editingFinished`, so the test emits it to make the
                // panel take the text.
                emit edit->editingFinished();
            } else FAIL() << "no control";
        }
        set = panel.PanelSettings();
        for (const analyzer::GeneratorRow& row : analyzer::GeneratorSettingRows()) {
            // Every row must now differ from its default, compared by its text form or by its
            // value.
            if (row.field.stored == analyzer::Stored::Text) EXPECT_NE(row.field.text(set), row.field.text(defaults)) << row.key;
            else EXPECT_NE(row.field.get(set), row.field.get(defaults)) << row.key;
        }
    }
    // A new panel loads exactly the settings the first one saved.
    EXPECT_TRUE(GeneratorPanel(*engine, Store()).PanelSettings() == set);

    {
        QSettings store(dir.filePath(QStringLiteral("generator.ini")), QSettings::IniFormat);
        // Each value is out of range, not a number, or not a list entry.
        const std::pair<const char*, QVariant> bad[] = {
            {"Signal", 13},         {"Frequency", 0.0},           {"SweepEnd", 1e9},
            {"SweepSeconds", -1.0}, {"Level", QStringLiteral("loud")}, {"Channels", 4},
            {"Duty", 100.0},        {"BandLimited", QStringLiteral("perhaps")}, {"CyclesOn", 0},
            {"CyclesOff", -1},      {"Hann", 2},                  {"Dither", QStringLiteral("nan")},
        };
        for (const auto& [key, value] : bad) store.setValue(QStringLiteral("Generator/%1").arg(QLatin1String(key)), value);
    }
    GeneratorPanel panel(*engine, Store());
    // Text rows are skipped here; only the non-text rows must fall back to their defaults.
    for (const analyzer::GeneratorRow& row : analyzer::GeneratorSettingRows())
        if (row.field.stored != analyzer::Stored::Text)
            EXPECT_EQ(row.field.get(panel.PanelSettings()), row.field.get(defaults)) << row.key;
    // The tone list saved earlier still loads, so one bad key does not stop the others from being
    // read.
    EXPECT_EQ(panel.PanelSettings().tones, QStringLiteral("440@-12")) << "the other settings are still read";
}

TEST(GeneratorMenu, ViewGeneratorOpensOneWindowOnTheFormsEngine) {
    FormApp program;
    ASSERT_TRUE(program.Start());
    program.Frame()->Command(cmd::ViewGenerator)->trigger();
    GeneratorPanel* panel = program.host->Generator();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    // Triggering the command again reuses the existing window instead of making a second one.
    program.Frame()->Command(cmd::ViewGenerator)->trigger();
    EXPECT_EQ(program.host->Generator(), panel);
}

}  // namespace
