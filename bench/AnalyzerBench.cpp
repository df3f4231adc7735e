// The analyzer window's spectrum: one windowed real transform of the largest
// size, with every bin converted to decibels as the view draws them, and the
// distortion figures taken from it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "BenchScope.h"
#include "frequency/SpectrumAnalyzer.h"

namespace {

std::vector<double> TestTone(int n) {
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[size_t(i)] = 0.5 * std::sin(2 * M_PI * 997.0 * i / 44100.0) + 0.001 * std::sin(i * 1.7);
    return x;
}

// Arg: transform size. Window, transform, averaging and the dB of every bin.
void BM_SpectrumTransform(benchmark::State& state) {
    const int n = int(state.range(0));
    frequency::SpectrumAnalyzer a;
    a.Configure({.size = n, .window = frequency::WindowKind::BlackmanHarris,
                 .averaging = frequency::Averaging::Count, .averageCount = 4});
    const std::vector<double> x = TestTone(n);
    std::vector<double> db(static_cast<size_t>(n / 2 + 1));
    a.Process(x, 0.05);
    MeasureCounted(state, [&] {
        a.Process(x, 0.05);
        const auto p = a.Power();
        for (size_t k = 0; k < p.size(); ++k) db[k] = frequency::PowerDb(p[k]);
        benchmark::DoNotOptimize(db.data());
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_SpectrumTransform)->Arg(8192)->Arg(65536)->Unit(benchmark::kMicrosecond);

void BM_DistortionFigures(benchmark::State& state) {
    const int n = int(state.range(0));
    frequency::SpectrumAnalyzer a;
    a.Configure({.size = n, .window = frequency::WindowKind::BlackmanHarris});
    a.Process(TestTone(n), 0.05);
    MeasureCounted(state, [&] {
        auto f = frequency::AnalyseDistortion(a.Power(), a.Window(), 44100);
        benchmark::DoNotOptimize(f);
    });
}
BENCHMARK(BM_DistortionFigures)->Arg(65536)->Unit(benchmark::kMicrosecond);

}  // namespace

// ---- The analyzer window's display tick ----------------------------------------
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include "app/AnalyzerWindow.h"

namespace {

// One display tick of the open analyzer window (1100 x 720, off screen) at
// 20 ticks a second on a 44100 Hz 16-bit stereo stream: the tick's share of
// blocks goes in, the window recomputes what it shows and Qt paints what
// changed. Arg 0: scope and table; arg 1: scope, table and an 8192-point
// spectrum. Cores the window costs = time per tick x 20 per second.
void BM_AnalyzerWindowTick(benchmark::State& state) {
    QTemporaryDir dir;
    AnalyzerModel model;
    {
        QSettings s(dir.filePath(QStringLiteral("a.ini")), QSettings::IniFormat);
        analyzer::WindowSettings w;
        w.showSpectrum = state.range(0) == 1;
        w.fftSize = 8192;
        w.Save(s);
    }
    analyzer::AnalyzerWindow window(model, std::make_unique<QSettings>(dir.filePath(QStringLiteral("a.ini")),
                                                                       QSettings::IniFormat));
    window.resize(1100, 720);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    const PcmFormat format = PcmFormat::Make(44100, 2, 16);
    std::vector<uint8_t> block(2205 * 4);
    uint64_t frame = 0;
    auto feed = [&] {
        for (size_t i = 0; i < 2205; ++i, ++frame) {
            const int16_t l = int16_t(16384 * std::sin(2 * M_PI * 1000.0 * double(frame) / 44100));
            const int16_t r = int16_t(8192 * std::sin(2 * M_PI * 440.0 * double(frame) / 44100));
            std::memcpy(&block[i * 4], &l, 2);
            std::memcpy(&block[i * 4 + 2], &r, 2);
        }
        model.OnBlock(block.data(), uint32_t(block.size()), format);
    };
    for (int i = 0; i < 40; ++i) {  // two seconds of history, settled
        feed();
        window.Tick();
        QApplication::processEvents();
    }
    const int drawnBefore = window.PlotsDrawn();
    for (auto _ : state) {
        state.PauseTiming();
        feed();  // the blocks' own cost is the engine's, not the window's
        state.ResumeTiming();
        window.Tick();
        QApplication::processEvents();
    }
    state.counters["plots/tick"] = double(window.PlotsDrawn() - drawnBefore) / double(state.iterations());
}
BENCHMARK(BM_AnalyzerWindowTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
