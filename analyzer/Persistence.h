// Persistence of the analyzer's scope: the pixels earlier sweeps lit stay
// on the plot, under the live traces. Fading, a sweep's pixels dim by a
// factor e with every `sweeps` sweeps that follow (exp(-k / sweeps) after k
// of them) and go when below kFadeFloor; infinite, they stay until cleared.
// A pixel lit again starts afresh. Each channel keeps, per pixel of the
// plot rectangle, the number of the sweep that last lit it; a new sweep
// marks its pixels and, fading, draws again the rows lit within the fade
// from the number and channel of the sweep that lit each pixel last, the
// brighter one (one subtraction and one table look-up a pixel); infinite,
// a pixel is drawn once, when first lit, and nothing else is. The buffers
// and the image are allocated when the rectangle or the number of sweeps
// changes, never per sweep.
#pragma once

#include <QImage>
#include <cstdint>
#include <vector>

#include "analyzer/AnalyzerPlots.h"

namespace analyzer {

class Persistence {
public:
    enum Mode { kOff = 0, kFading = 1, kInfinite = 2 };
    // Brightness below which a fading pixel is no longer drawn.
    static constexpr double kFadeFloor = 1.0 / 128;

    // Takes the plot `p`'s geometry, the mode and the number of sweeps, and
    // adds the plot's traces as a new sweep when `traceSerial` differs from
    // the last one added. A new geometry, scale, mode or number of sweeps
    // clears it first. Answers whether it is on (not off, not XY).
    bool Follow(const ScopePlot& p, int mode, int sweeps, uint64_t traceSerial);
    void Clear();

    bool On() const { return m_mode != kOff && m_width > 0; }
    // The image of the plot rectangle (its top-left pixel at the
    // rectangle's top-left), premultiplied.
    const QImage& Image() const { return m_image; }
    // The brightness 0 ... 1 channel `c` shows at pixel (x, y) of the
    // rectangle.
    double Brightness(int c, int x, int y) const;
    uint64_t Sweeps() const { return m_sweep; }

    // Adds one sweep of `p`'s shown traces (exposed for tests; Follow calls
    // it). Allocates nothing.
    void Add(const ScopePlot& p);

private:
    void Configure(int width, int height, int mode, int sweeps);
    void Mark(int c, int x, int y0, int y1);
    void Render();
    // The image's pixel `i` (y * width + x) from the sweep that lit it last.
    uint32_t PixelOf(size_t i) const;

    int m_mode = kOff, m_sweeps = 0, m_width = 0, m_height = 0;
    ScopeStill m_geometry;      // the plot's still part it was taken for
    std::vector<uint32_t> m_lit[2];  // per pixel: the sweep that last lit it (0 never)
    // Per pixel, of the two channels the one that lit it last (the left on
    // a tie): 2 x its sweep number + the channel.
    std::vector<uint32_t> m_last;
    // At 2 x age + 1 the left channel's premultiplied pixel at that age in
    // sweeps, at 2 x age the right one's; clear from 2 x m_ages on.
    std::vector<uint32_t> m_fade;
    uint32_t m_ages = 0;              // the clear entry's age: older ones are clear too
    std::vector<uint32_t> m_rowLit;   // per row: the sweep that last lit a pixel of it
    std::vector<uint8_t> m_rowClear;  // per row: whether its image row is all clear
    uint64_t m_sweep = 0;
    // Added to the sweep number where it is kept, so a pixel never lit (0)
    // reads as old enough to be clear.
    uint32_t m_base = 0;
    uint64_t m_serial = ~uint64_t(0);
    QImage m_image;
};

}  // namespace analyzer
