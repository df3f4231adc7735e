// The printed page rendered to a 600-dpi A4 image (4961 x 7016 pixels), as a
// printer driver would receive it: the page cleared white, then both panes
// and the caption drawn by PaintScopePage. Arg clear:0 leaves out clearing
// the 139 MB image (the page is drawn over the previous one), which shows
// what the drawing itself costs.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "BenchScope.h"
#include "app/Printing.h"

namespace {

constexpr int kA4Width600 = 4961, kA4Height600 = 7016;  // 210 x 297 mm at 600 dpi

void BM_PrintPage600dpi(benchmark::State& state) {
    ImageScope s;
    s.SetRunning();
    s.ConvertBlock();
    QImage page(kA4Width600, kA4Height600, QImage::Format_RGB32);
    page.setDotsPerMeterX(int(kPageDpi / 0.0254 + 0.5));
    page.setDotsPerMeterY(int(kPageDpi / 0.0254 + 0.5));
    int64_t allocs = 0;
    {
        alloccount::Window w(allocs);
        page.fill(Qt::white);
        for (auto _ : state) {
            if (state.range(0) == 1) page.fill(Qt::white);
            QPainter painter(&page);
            PaintScopePage(s.m_model, painter, kPageDpi);
        }
    }
    // The time pane's border runs along device y 300 from x 300 to 2100.
    if (qGray(page.pixel(1200, 300)) > 128) state.SkipWithError("the page carries no time pane");
    ReportAllocs(state, allocs);
}
BENCHMARK(BM_PrintPage600dpi)->ArgName("clear")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
