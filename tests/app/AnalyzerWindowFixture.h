// The analyzer window on a made-up stream: a 44.1 kHz, stereo, 16-bit
// signal that each test chooses (`signal`), fed to the model in blocks of
// 50 ms with a tick of the window after each, as the live stream does.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "analyzer/AnalyzerModel.h"
#include "app/AnalyzerWindow.h"
#include "support/SynthSignals.h"

inline constexpr double kRate = 44100;

// Left: 0.5 FS at 1 kHz; right: 0.25 FS at 1 kHz, in phase.
inline double StereoTone(int channel, uint64_t i) { return synth::Sine(channel ? 0.25 : 0.5, 1000, kRate, i); }

struct AnalyzerWindowFixture : ::testing::Test {
    static constexpr int kBlockFrames = 2205;
    // The plots Run repaints after feeding.
    enum Repaint { kScope = 1, kSpectrum = 2 };

    QTemporaryDir dir;
    AnalyzerModel model;
    uint64_t fed = 0;
    synth::Fn signal;

    // The window with its settings in a file of its own, shown at its usual size.
    std::unique_ptr<analyzer::AnalyzerWindow> Open() {
        auto w = std::make_unique<analyzer::AnalyzerWindow>(
            model, std::make_unique<QSettings>(dir.filePath(QStringLiteral("a.ini")), QSettings::IniFormat));
        w->resize(1100, 720);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        return w;
    }
    // One block of `signal` into the model, then a tick of the window.
    void Feed(analyzer::AnalyzerWindow& w) {
        const PcmFormat format = PcmFormat::Make(uint32_t(kRate), 2, 16);
        const auto block = synth::Pcm(signal, fed, kBlockFrames, 2, 16);
        model.OnBlock(block.data(), uint32_t(block.size()), format);
        w.Tick();
        fed += kBlockFrames;
    }
    // `seconds` of blocks, then the plots `repaint` names drawn.
    void Run(analyzer::AnalyzerWindow& w, double seconds, int repaint) {
        const uint64_t end = fed + uint64_t(seconds * kRate);
        while (fed < end) Feed(w);
        if (repaint & kScope) w.ScopeView()->repaint();
        if (repaint & kSpectrum) w.SpectrumView()->repaint();
    }
};

// The window as it looks, saved as analyzer-shots/`name` for a look by eye:
// whether it was saved.
inline bool SaveShot(QWidget& w, const char* name) {
    QDir().mkpath(QStringLiteral("analyzer-shots"));
    QImage image(w.size(), QImage::Format_RGB32);
    w.render(&image);
    return image.save(QStringLiteral("analyzer-shots/") + QLatin1String(name));
}

// The window open on StereoTone, nothing fed yet.
struct ToneWindowFixture : AnalyzerWindowFixture {
    std::unique_ptr<analyzer::AnalyzerWindow> w;

    void SetUp() override {
        signal = StereoTone;
        w = Open();
    }
};
