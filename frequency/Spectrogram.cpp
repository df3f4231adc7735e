/*
 * Keeps a history of spectra as dB columns and draws it in viridis colours. SpectrogramRing writes
 * each column into slot Total modulo capacity, overwriting the oldest. SpectrogramRows turns a
 * view and plot height into an inclusive bin range per pixel row. The painters take each row's
 * highest level over its bins and over the ring columns grouped into one pixel column. Colour then
 * places that level in the view's dB range, and Viridis looks it up in a table built once. The
 * ring and the rows need Configure before pushing or drawing.
 */
#include "frequency/Spectrogram.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "frequency/SpectrumAnalyzer.h"

namespace frequency {

void SpectrogramRing::Configure(int bins, int columns) {
    m_bins = std::max(bins, 1);
    m_capacity = std::max(columns, 1);
    // Slots not yet written read -300 dB, the same level used for missing bins.
    m_db.assign(size_t(m_bins) * size_t(m_capacity), -300.0f);
    m_times.assign(size_t(m_capacity), 0.0);
    m_total = 0;
}

void SpectrogramRing::Push(std::span<const double> power, double tS) {
    // With capacity 100, the push made when Total is 250 goes to slot 50 and replaces column 150.
    const size_t slot = size_t(m_total % uint64_t(m_capacity));
    float* out = &m_db[slot * size_t(m_bins)];
    const size_t n = std::min(power.size(), size_t(m_bins));
    for (size_t k = 0; k < n; ++k) out[k] = float(PowerDb(power[k]));
    for (size_t k = n; k < size_t(m_bins); ++k) out[k] = -300.0f;
    m_times[slot] = tS;
    ++m_total;
}

std::span<const float> SpectrogramRing::Column(uint64_t n) const {
    const size_t slot = size_t(n % uint64_t(m_capacity));
    return {&m_db[slot * size_t(m_bins)], size_t(m_bins)};
}

namespace {

// A polynomial fit of viridis in t, per channel (sixth degree).
constexpr double kViridis[7][3] = {
    {0.2777273272234177, 0.005407344544966578, 0.3340998053353061},
    {0.1050930431085774, 1.404613529898575, 1.384590162594685},
    {-0.3308618287255563, 0.214847559468213, 0.09509516302823659},
    {-4.634230498983486, -5.799100973351585, -19.33244095627987},
    {6.228269936347081, 14.17993336680509, 56.69055260068105},
    {4.776384997670288, -13.74514537774601, -65.35303263337234},
    {-5.435455855934631, 4.645852612178535, 26.3124352495832},
};

std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        const double t = i / 255.0;
        uint32_t rgb = 0xFF000000u;
        for (int c = 0; c < 3; ++c) {
            double v = kViridis[6][c];
            // Horner's rule, highest coefficient first. Each channel is clamped to [0, 1] before
            // scaling to a byte: red in bits 16-23, green 8-15, blue 0-7, under an opaque alpha.
            for (int d = 5; d >= 0; --d) v = v * t + kViridis[d][c];
            const uint32_t byte = uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255));
            rgb |= byte << (16 - 8 * c);
        }
        table[size_t(i)] = rgb;
    }
    return table;
}

const std::array<uint32_t, 256>& Table() {
    // Built on first use; C++ runs this initialization once, even across threads.
    static const std::array<uint32_t, 256> table = MakeTable();
    return table;
}

uint32_t Colour(float db, const SpectrogramView& view) {
    // With topDb 0 and rangeDb 100, -25 dB gives t = 0.75. Levels outside the range are clamped by
    // Viridis.
    const double t = (db - (view.topDb - view.rangeDb)) / view.rangeDb;
    return Viridis(t);
}

}  // namespace

uint32_t Viridis(double t) {
    // The negated test also catches NaN, which compares false with everything.
    if (!(t > 0)) t = 0;  // NaN too
    if (t > 1) t = 1;
    return Table()[size_t(std::lround(t * 255))];
}

void SpectrogramRows::Configure(const SpectrogramView& view, int height) {
    m_view = view;
    m_first.assign(size_t(std::max(height, 0)), 0);
    m_last.assign(size_t(std::max(height, 0)), 0);
    const int maxBin = view.fftSize / 2;
    const double binHz = view.rate / view.fftSize;
    for (int row = 0; row < height; ++row) {
        // Row `row` spans heights [height - row - 1, height - row) from the bottom.
        const double a = XToFrequency(height - row - 1, view.loHz, view.hiHz, height, view.logarithmic);
        const double b = XToFrequency(height - row, view.loHz, view.hiHz, height, view.logarithmic);
        // first is the lowest bin whose centre lies at or above a, and last the highest bin whose
        // centre lies below b. The 1e-9 keeps a centre lying exactly on an edge from moving to the
        // next bin through rounding.
        int first = int(std::ceil(a / binHz - 1e-9));
        int last = int(std::ceil(b / binHz - 1e-9)) - 1;
        // 2048 points at 48 kHz give binHz 23.4375. For a row from 100 to 110 Hz, first is 5 and
        // last is 4, so the row takes the nearest bin, lround(4.48) = 4.
        if (last < first) first = last = int(std::lround(0.5 * (a + b) / binHz));
        m_first[size_t(row)] = std::clamp(first, 0, maxBin);
        m_last[size_t(row)] = std::clamp(last, 0, maxBin);
    }
}

float SpectrogramRows::Level(std::span<const float> columnDb, int row) const {
    float best = -300.0f;
    // Clamped so a column shorter than the view's bins is read only as far as it goes; a row left
    // with no bins stays at -300.
    const int last = std::min(m_last[size_t(row)], int(columnDb.size()) - 1);
    for (int k = m_first[size_t(row)]; k <= last; ++k) best = std::max(best, columnDb[size_t(k)]);
    return best;
}

double SpectrogramRows::RowHz(int row) const {
    const double h = Height();
    return XToFrequency(h - row - 0.5, m_view.loHz, m_view.hiHz, h, m_view.logarithmic);
}

double SpectrogramRows::HzToRow(double hz) const {
    const double h = Height();
    return h - FrequencyToX(hz, m_view.loHz, m_view.hiHz, h, m_view.logarithmic) - 0.5;
}

void PaintColumn(std::span<const float> columnDb, const SpectrogramRows& rows, const SpectrogramView& view,
                 uint32_t* top, int stride) {
    for (int row = 0; row < rows.Height(); ++row) top[size_t(row) * size_t(stride)] = Colour(rows.Level(columnDb, row), view);
}

void PaintColumns(const SpectrogramRing& ring, uint64_t first, int count, const SpectrogramRows& rows,
                  const SpectrogramView& view, uint32_t* top, int stride) {
    for (int row = 0; row < rows.Height(); ++row) {
        float best = -300.0f;
        for (int i = 0; i < count; ++i) best = std::max(best, rows.Level(ring.Column(first + uint64_t(i)), row));
        top[size_t(row) * size_t(stride)] = Colour(best, view);
    }
}

void RenderSpectrogram(const SpectrogramRing& ring, const SpectrogramRows& rows, const SpectrogramView& view,
                       uint32_t* pixels, int width, int stride, int perPixel) {
    const uint64_t k = uint64_t(std::max(perPixel, 1));
    const uint64_t groups = ring.Total() / k;  // complete groups
    const uint64_t oldest = ring.Total() - uint64_t(ring.Held());
    for (int x = 0; x < width; ++x) {
        const uint64_t back = uint64_t(width - x);  // 1 for the rightmost pixel column
        uint32_t* top = pixels + x;
        // Total 1005 and perPixel 4 give 251 complete groups. The rightmost pixel column draws
        // group 250, columns 1000 to 1003, and column 1004 waits. With capacity 600, oldest is
        // 405, so a group starting at 404 is painted dark. A group starting at or after oldest
        // ends by Total, so it is wholly held.
        if (back > groups || (groups - back) * k < oldest) {
            for (int row = 0; row < rows.Height(); ++row) top[size_t(row) * size_t(stride)] = Viridis(0);
            continue;
        }
        PaintColumns(ring, (groups - back) * k, int(k), rows, view, top, stride);
    }
}

void RenderColourBar(uint32_t* pixels, int width, int height, int stride) {
    for (int row = 0; row < height; ++row) {
        // The top row gets t = 1 and the bottom row t = 0; a single row gets 1.
        const double t = height > 1 ? 1.0 - double(row) / (height - 1) : 1.0;
        const uint32_t c = Viridis(t);
        for (int x = 0; x < width; ++x) pixels[size_t(row) * size_t(stride) + size_t(x)] = c;
    }
}

}  // namespace frequency
