// The spectrogram, bands and meters window: the spectrogram's work for one
// hop (transform, column into the ring, the image scrolled and the new
// column painted) with its allocations, and one display tick of the whole
// window with Qt's painting.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTabWidget>
#include <cmath>
#include <cstring>
#include <vector>

#include "BenchScope.h"
#include "analyzer/AnalyzerModel.h"
#include "app/AnalyzerViews.h"
#include "frequency/Spectrogram.h"
#include "frequency/SpectrumAnalyzer.h"

namespace {

// One hop of a 2048-point transform into a ring of 120 s and a 1000 x 500
// image: transform, dB column, scroll, paint. Must allocate nothing.
void BM_SpectrogramHop(benchmark::State& state) {
    const int n = 2048, width = 1000, height = 500;
    frequency::SpectrumAnalyzer a;
    a.Configure({.size = n, .window = frequency::WindowKind::Hann});
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) x[size_t(i)] = 0.5 * std::sin(2 * M_PI * 997.0 * i / 44100.0);
    frequency::SpectrogramRing ring;
    ring.Configure(n / 2 + 1, int(120 * 44100 / 1024));
    const frequency::SpectrogramView view{.rate = 44100, .fftSize = n, .loHz = 20, .hiHz = 22050, .logarithmic = true};
    frequency::SpectrogramRows rows;
    rows.Configure(view, height);
    std::vector<uint32_t> image(size_t(width) * height);
    double t = 0;
    MeasureCounted(state, [&] {
        a.Process(x, 0.023);
        ring.Push(a.Latest(), t += 0.023);
        for (int y = 0; y < height; ++y)
            std::memmove(&image[size_t(y) * width], &image[size_t(y) * width + 1], (width - 1) * sizeof(uint32_t));
        frequency::PaintColumn(ring.Column(ring.Total() - 1), rows, view, &image[width - 1], width);
        benchmark::DoNotOptimize(image.data());
    });
}
BENCHMARK(BM_SpectrogramHop)->Unit(benchmark::kMicrosecond);

// One display tick of the open window on each view (the first argument: 0
// spectrogram, 1 bands, 2 meters), 44100 Hz 16-bit stereo, the analyzer's
// default 8192-point spectrum with half overlap, 40 ms of signal a tick:
// a steady 1 kHz sine at -6 dBFS (second argument 0, as scripts/measure-gui
// feeds), or with white noise at about -30 dBFS over it (1), which moves
// the bands' bars every hop (the meters' figures hardly: the sine dominates).
// The window is shown on the offscreen platform, so Qt paints what the tick
// asked for into the backing store as on screen. Reported per tick: "paints"
// (paint events of the panes and their controls) and "allocs" (in Tick:
// the views' own work and the repaints it asks Qt for) and "qt_allocs" (of
// Qt's painting after it).
// Cores the window costs = time per tick x ticks per second.
void BM_AnalyzerViewsTick(benchmark::State& state) {
    AnalyzerModel model;
    analyzer::AnalyzerViewsWindow views(model);
    views.resize(900, 560);
    views.Tabs()->setCurrentIndex(int(state.range(0)));
    views.SetTicking(false);  // one tick an iteration, however slowly it runs (valgrind)
    views.show();
    struct PaintCounter : QObject {
        int64_t paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    for (QWidget* w : views.findChildren<QWidget*>()) w->installEventFilter(&counter);
    const PcmFormat format = PcmFormat::Make(44100, 2, 16);
    std::vector<uint8_t> block(1764 * 4);
    uint64_t frame = 0;
    uint32_t noise = 1;
    const bool noisy = state.range(1) != 0;
    auto feed = [&] {
        for (size_t i = 0; i < 1764; ++i, ++frame) {
            double v = 16384 * std::sin(2 * M_PI * 1000.0 * double(frame) / 44100);
            if (noisy) {
                noise = noise * 1664525u + 1013904223u;
                v += (double(noise >> 8) / double(1u << 24) - 0.5) * 3500;
            }
            const int16_t l = int16_t(v);
            std::memcpy(&block[i * 4], &l, 2);
            std::memcpy(&block[i * 4 + 2], &l, 2);
        }
        model.OnBlock(block.data(), uint32_t(block.size()), format);
    };
    for (int i = 0; i < 50; ++i) {
        feed();
        views.Tick();
        QApplication::processEvents();
    }
    counter.paints = 0;
    int64_t allocs = 0, qtAllocs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        feed();
        state.ResumeTiming();
        {
            alloccount::Window w(allocs);
            views.Tick();
        }
        alloccount::Window w(qtAllocs);
        QApplication::processEvents();
    }
    ReportAllocs(state, allocs);
    state.counters["qt_allocs"] = benchmark::Counter(double(qtAllocs), benchmark::Counter::kAvgIterations);
    state.counters["paints"] = benchmark::Counter(double(counter.paints), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AnalyzerViewsTick)->Unit(benchmark::kMicrosecond)->Iterations(200)->ArgsProduct({{0, 1, 2}, {0, 1}});

}  // namespace
