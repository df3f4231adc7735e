// What the benchmarks measure on: a scope whose panes are two 360 x 100
// images painted through QPainterSurface, as on screen, with a 44100 Hz
// 16-bit stereo block in m_rawBlock.
#pragma once

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <optional>

#include "RunningScope.h"
#include "support/AllocCounter.h"
#include "platform/QPainterSurface.h"
#include "scope/ScopeState.h"

// Marks every cursor as moved so all cursor readouts are drawn too.
void ShowAllReadouts(ScopeState& s);

class ImageScope : public ScopePort, public ScopeState {
public:
    // `engine`: the engine whose sink the ticks convert (none: one of its own).
    explicit ImageScope(std::shared_ptr<DuplexEngine> engine = nullptr);
    ~ImageScope() override;

    // Opens the pane's image with a painter that lives as long as the scope
    // (begun and ended per drawing, as the form does with its pane layers).
    PaneSurface* OpenPane(int paneId) override;
    void ClosePane(PaneSurface* surface) override;

    const QImage& Image(int paneId) const { return Find(paneId).image; }

    void SetRunning() { ::SetRunning(*this); }
    void ShowAllReadouts() { ::ShowAllReadouts(*this); }
    void FillBlock() { ::FillBlock(*this); }

private:
    struct Pane {
        int id = 0;
        QImage image;
        QPainter painter;
        std::optional<QPainterSurface> surface;
    };
    Pane& Find(int paneId);
    const Pane& Find(int paneId) const;
    SurfaceCache m_surfaceCache;
    Pane m_panes[2];
};

// Pixels of a pane image that are not white: 0 means nothing was drawn.
int InkPixels(const QImage& image);

// Reports the allocations counted over the run as "allocs" per iteration.
void ReportAllocs(benchmark::State& state, int64_t allocations);

// Runs `body` once per benchmark iteration with heap allocations counted and
// reports them per iteration ("allocs").
template <class Body>
void MeasureCounted(benchmark::State& state, Body&& body) {
    int64_t allocs = 0;
    {
        alloccount::Window w(allocs);
        for (auto _ : state) body();
    }
    ReportAllocs(state, allocs);
}
