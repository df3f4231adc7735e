// What one second of sound costs the live program with the analyzer window
// open, in the engine's format: the path scripts/measure-gui measures, less
// the sound server and the X server, run on the virtual back end so that
// the figure does not depend on the machine's load (scripts/format-cost
// counts its instructions under callgrind).
//
// One iteration is one second of sound: the virtual capture ring gets the
// second's blocks (8 of them, an eighth of a second each in every format),
// each moved by TransferBlock as the block notification does (capture ->
// staging -> the form's raw block, in 16 bits for a measuring format; the
// analyzer's history and meters; the monitor ring), and between them the
// 20 display ticks of the form (its two panes drawn into images) and of the
// analyzer window (scope, spectrum and table shown, 1100 x 720 on the
// offscreen platform, Qt painting what the tick asked for).
//
// Arg 0: the format (0: 44100 Hz 16-bit stereo, 1: 48000 Hz f32 stereo);
// arg 1: the part measured (0: everything, 1: the block transfers alone,
// 2: the ticks alone; the other part still runs, untimed). Time per
// iteration is the share of a core the part costs in real time.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "BenchScope.h"
#include "analyzer/AnalyzerModel.h"
#include "analyzer/AnalyzerSettings.h"
#include "app/AnalyzerWindow.h"
#include "audio/Engine.h"
#include "audio/VirtualSound.h"

namespace {

PcmFormat FormatOf(int64_t arg) {
    return arg == 0 ? PcmFormat::Make(44100, 2, 16) : PcmFormat::Make(48000, 2, SampleType::F32);
}

// A 1 kHz sine at half full scale on both channels, as scripts/measure-gui
// feeds it: 16-bit samples with sox's triangular dither of one step (without
// it the sine sits exactly on zero every 24 samples at 48000 Hz and the
// form's trigger never sees it cross), carried exactly in float for the
// float format. For the whole capture ring.
std::vector<uint8_t> Signal(const PcmFormat& f, uint32_t bytes) {
    std::vector<uint8_t> out(bytes);
    const uint32_t frames = bytes / f.blockAlign;
    uint32_t noise = 1;
    auto uniform = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return double(noise >> 8) / double(1u << 24);
    };
    for (uint32_t i = 0; i < frames; ++i) {
        const double dither = uniform() - uniform();
        const auto code = int16_t(std::lround(16384.0 * std::sin(2 * M_PI * 1000.0 * i / f.rate) + dither));
        for (int c = 0; c < f.channels; ++c) {
            uint8_t* p = &out[size_t(i) * f.blockAlign + size_t(c) * (f.bits / 8)];
            if (f.sample == SampleType::F32) {
                const float v = float(code) / 32768.0f;
                std::memcpy(p, &v, 4);
            } else {
                std::memcpy(p, &code, 2);
            }
        }
    }
    return out;
}

// The measured pieces, not inlined, so that callgrind can count them alone
// (scripts/format-cost collects inside these names only; the warm-up does
// the same work without them).
[[gnu::noinline]] HRESULT32 FormatCostTransfer(DuplexEngine& engine) { return engine.TransferBlock(); }

[[gnu::noinline]] void FormatCostTick(ImageScope& form, analyzer::AnalyzerWindow& window) {
    form.OnDisplayTick();
    window.Tick();
    QApplication::processEvents();
}

void BM_FormatSecond(benchmark::State& state) {
    const PcmFormat format = FormatOf(state.range(0));
    const int part = int(state.range(1));
    auto sound = std::make_shared<VirtualSound>();
    sound->recordCalls = false;
    auto engine = std::make_shared<DuplexEngine>(sound);
    bool ready = engine->NotifyEvent().Create() && engine->InitSoundDevices() == S_OK32 &&
                 engine->ApplySoundFormat(format) == S_OK32 && engine->CreateOutputBuffers() == S_OK32;
    if (ready) ready = engine->StartStreams() == S_OK32;
    const uint32_t block = engine->BlockBytes();
    if (!ready || block == 0 || format.avgBytesPerSec / block != 8) {
        state.SkipWithError("the virtual engine did not start with eighth-of-a-second blocks");
        return;
    }
    const uint32_t ring = sound->capture()->size();
    const std::vector<uint8_t> signal = Signal(format, ring);

    QTemporaryDir dir;
    {
        QSettings s(dir.filePath(QStringLiteral("a.ini")), QSettings::IniFormat);
        analyzer::WindowSettings w;
        w.showScope = w.showSpectrum = w.showTable = true;
        w.Save(s);
    }
    AnalyzerModel model;
    engine->AddBlockObserver(&model);
    analyzer::AnalyzerWindow window(
        model, std::make_unique<QSettings>(dir.filePath(QStringLiteral("a.ini")), QSettings::IniFormat));
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.SetTicking(false);  // one tick a step, however slowly it runs (callgrind)
    window.show();
    ImageScope form(engine);
    form.SetRunning();
    form.m_model.m_signal.m_sampleRate = double(format.rate);

    // A second is 40 steps of 25 ms: a block ends every fifth, a tick
    // falls on every second.
    uint32_t at = 0;
    HRESULT32 hr = S_OK32;
    uint64_t blocks = 0;
    auto second = [&](bool timed) {
        for (int step = 1; step <= 40; ++step) {
            if (step % 5 == 0) {
                if (timed) state.PauseTiming();
                sound->capture()->Feed(signal.data() + at, block);  // libpulse's thread's part
                at = (at + block) % ring;
                const bool time = timed && part != 2;
                if (time) state.ResumeTiming();
                engine->NotifyEvent().Take();
                hr |= timed ? FormatCostTransfer(*engine) : engine->TransferBlock();
                ++blocks;
                if (timed && !time) state.ResumeTiming();
            }
            if (step % 2 == 0) {
                const bool time = timed && part != 1;
                if (timed && !time) state.PauseTiming();
                if (timed) {
                    FormatCostTick(form, window);
                } else {  // not through the counted function
                    form.OnDisplayTick();
                    window.Tick();
                    QApplication::processEvents();
                }
                if (timed && !time) state.ResumeTiming();
            }
        }
    };
    for (int i = 0; i < 3; ++i) second(false);  // the history, the average and Qt's caches settled
    blocks = 0;
    for (auto _ : state) second(true);

    if (hr != S_OK32 || blocks != 8 * uint64_t(state.iterations()) || engine->Counters().blocksLost != 0)
        state.SkipWithError("a block was not moved");
    else if (!model.HasTrace() || model.Analyzer(0).Count() == 0 || window.PlotsDrawn() == 0)
        state.SkipWithError("the analyzer showed no trace or spectrum");
    else if (!form.m_model.m_time.m_triggerFound)
        state.SkipWithError("the form found no trigger in its block");
    state.counters["blocks/s"] = double(blocks) / double(state.iterations());
    engine->RemoveBlockObserver(&model);
    engine->ReleaseSoundDevices();
}
BENCHMARK(BM_FormatSecond)
    ->ArgNames({"format", "part"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace
