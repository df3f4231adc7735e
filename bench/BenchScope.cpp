/*
 * Implements the image-backed scope that the benchmarks draw on. Each of its two panes owns a
 * white 360 x 100 image, a painter and an optional QPainterSurface built on that painter and on
 * the shared surface cache. OpenPane restarts the painter on the image and hands out the surface,
 * and ClosePane drops it again. Each teardown resets the surface before ending its painter,
 * because the surface is built on that painter. The free helpers move every cursor, count drawn
 * pixels and report counted allocations.
 */
#include "BenchScope.h"

#include "audio/Engine.h"

#include <cmath>

// Slot 0 is the time pane and slot 1 the frequency pane, as Find expects; the white fill is the
// background InkPixels counts against.
ImageScope::ImageScope(std::shared_ptr<DuplexEngine> engine) : ScopeState(std::move(engine), this) {
    const int ids[2] = {ctl::TimePane, ctl::FreqPane};
    for (int i = 0; i < 2; ++i) {
        m_panes[i].id = ids[i];
        m_panes[i].image = QImage(360, 100, QImage::Format_ARGB32_Premultiplied);
        m_panes[i].image.fill(Qt::white);
    }
}

ImageScope::~ImageScope() {
    for (Pane& p : m_panes) {
        p.surface.reset();
        if (p.painter.isActive()) p.painter.end();
    }
}

// Any id other than TimePane resolves to slot 1, so unknown ids must be rejected before this, as
// OpenPane does.
ImageScope::Pane& ImageScope::Find(int paneId) {
    return m_panes[paneId == ctl::TimePane ? 0 : 1];
}
const ImageScope::Pane& ImageScope::Find(int paneId) const {
    return m_panes[paneId == ctl::TimePane ? 0 : 1];
}

PaneSurface* ImageScope::OpenPane(int paneId) {
    if (paneId != ctl::TimePane && paneId != ctl::FreqPane) return nullptr;
    Pane& p = Find(paneId);
    p.surface.reset();
    // A drawing still open is ended first, because QPainter::begin fails on a painter that is
    // already active.
    if (p.painter.isActive()) p.painter.end();
    p.painter.begin(&p.image);
    p.surface.emplace(p.painter, m_surfaceCache);
    // The mapping is read from the model on every open, so a changed pane extent takes effect at
    // the next drawing.
    p.surface->SetMapping(Mapping::Screen(m_model.m_signal.m_paneExtentX, m_model.m_signal.m_paneExtentY));
    return &*p.surface;
}

void ImageScope::ClosePane(PaneSurface* surface) {
    for (Pane& p : m_panes) {
        if (p.surface && &*p.surface == surface) {
            p.surface.reset();
            p.painter.end();
        }
    }
}

void ShowAllReadouts(ScopeState& s) {
    s.m_model.m_time.m_timeCursor1XTouched = s.m_model.m_time.m_timeCursor2XTouched =
        s.m_model.m_time.m_timeCursor1YTouched = s.m_model.m_time.m_timeCursor2YTouched = 1;
    s.m_model.m_freq.m_freqCursor1XTouched = s.m_model.m_freq.m_freqCursor2XTouched =
        s.m_model.m_freq.m_freqCursor1YTouched = s.m_model.m_freq.m_freqCursor2YTouched = 1;
    s.m_model.m_time.m_timeCursor1X = 90, s.m_model.m_time.m_timeCursor2X = 270, s.m_model.m_time.m_timeCursor1Y = 30,
    s.m_model.m_time.m_timeCursor2Y = -20;
    s.m_model.m_freq.m_freqCursor1X = 12, s.m_model.m_freq.m_freqCursor2X = 40, s.m_model.m_freq.m_freqCursor1Y = 60,
    s.m_model.m_freq.m_freqCursor2Y = 35;
}

// 0xFFFFFFFF is opaque white as QImage::pixel returns it; a pane with a 50-pixel trace and nothing
// else gives 50.
int InkPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) != 0xFFFFFFFFu;
    return n;
}

void ReportAllocs(benchmark::State& state, int64_t allocations) {
    // Builds that do not count allocations report no "allocs" counter at all, rather than a zero.
    if (!alloccount::Counting()) return;
    state.counters["allocs"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
}
