// The spectrogram's model, without widgets: a ring of spectra (columns) kept
// in dB, a perceptually uniform colour map, and a renderer into a plain
// 32-bit pixel buffer (0xAARRGGBB, as QImage::Format_RGB32 lays it out).
//
// The ring is allocated once by Configure (columns x bins floats); Push
// writes one column into the next slot and allocates nothing, so a view can
// keep 5 to 120 s of history and draw only the columns that are new.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace frequency {

class SpectrogramRing {
public:
    // Room for `columns` spectra of `bins` values each. Allocates; forgets
    // everything.
    void Configure(int bins, int columns);
    int Bins() const { return m_bins; }
    int Capacity() const { return m_capacity; }
    // Columns pushed since Configure / Clear (never wraps in practice).
    uint64_t Total() const { return m_total; }
    int Held() const { return int(m_total < uint64_t(m_capacity) ? m_total : uint64_t(m_capacity)); }

    // One spectrum (power on the sine scale, Bins() values; extra values are
    // ignored, missing ones read as silence) at stream time `tS`. Allocates
    // nothing.
    void Push(std::span<const double> power, double tS);
    // Column number `n` (Total() - Held() <= n < Total()) in dB, and its time.
    std::span<const float> Column(uint64_t n) const;
    double ColumnTime(uint64_t n) const { return m_times[size_t(n % uint64_t(m_capacity))]; }
    void Clear() { m_total = 0; }

private:
    int m_bins = 0, m_capacity = 0;
    std::vector<float> m_db;       // capacity x bins
    std::vector<double> m_times;   // per slot
    uint64_t m_total = 0;
};

// The viridis colour map: 0 dark blue-violet, 1 yellow, lightness rising
// evenly in between. `t` is clamped to [0, 1]. 0xFFRRGGBB.
uint32_t Viridis(double t);

struct SpectrogramView {
    double rate = 48000;
    int fftSize = 2048;       // the transform the columns came from (bins = fftSize / 2 + 1)
    double loHz = 0, hiHz = 24000;
    bool logarithmic = false; // loHz > 0 for a logarithmic axis
    double topDb = 0;         // the level drawn in the map's brightest colour
    double rangeDb = 100;     // topDb - rangeDb and below in its darkest
};

// Maps pixel rows to bins for one view and plot height: row 0 is the top
// (hiHz), each row takes the highest level of the bins whose centres fall
// within it, or the nearest bin when none does. Allocates in Configure only.
class SpectrogramRows {
public:
    void Configure(const SpectrogramView& view, int height);
    int Height() const { return int(m_first.size()); }
    // The row's level from a column of dB values.
    float Level(std::span<const float> columnDb, int row) const;
    // The frequency at the centre of a row, and the row of a frequency.
    double RowHz(int row) const;
    double HzToRow(double hz) const;

private:
    SpectrogramView m_view;
    std::vector<int> m_first, m_last;  // bin range per row, inclusive
};

// Colours `height` rows of one pixel column (stride in pixels between rows)
// from a column of dB values.
void PaintColumn(std::span<const float> columnDb, const SpectrogramRows& rows, const SpectrogramView& view,
                 uint32_t* top, int stride);

// Colours one pixel column from ring columns [first, first + count) (all
// held): each row the highest level among them.
void PaintColumns(const SpectrogramRing& ring, uint64_t first, int count, const SpectrogramRows& rows,
                  const SpectrogramView& view, uint32_t* top, int stride);

// Draws the ring right-aligned into `pixels` (width x rows.Height(),
// row-major, `stride` pixels per row), `perPixel` columns to a pixel column:
// pixel columns stand for the groups of columns [g * perPixel, (g + 1) *
// perPixel), the newest complete group at the right (a group still filling
// is not drawn yet), so drawing group by group as they complete gives the
// same picture. Groups not (wholly) held are painted in the map's darkest
// colour.
void RenderSpectrogram(const SpectrogramRing& ring, const SpectrogramRows& rows, const SpectrogramView& view,
                       uint32_t* pixels, int width, int stride, int perPixel = 1);

// A vertical colour bar, `height` rows of `width` pixels: the top row in
// the map's brightest colour (a view's topDb), the bottom one in its darkest
// (topDb - rangeDb), evenly in dB between.
void RenderColourBar(uint32_t* pixels, int width, int height, int stride);

}  // namespace frequency
