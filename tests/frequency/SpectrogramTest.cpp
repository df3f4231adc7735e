#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "frequency/Spectrogram.h"
#include "frequency/SpectrumAnalyzer.h"
#include "support/AllocCounter.h"

using namespace frequency;

namespace {

constexpr double kRate = 48000;
constexpr int kFft = 2048;
constexpr int kHop = 1024;

int Red(uint32_t c) { return int((c >> 16) & 0xff); }
int Green(uint32_t c) { return int((c >> 8) & 0xff); }
int Blue(uint32_t c) { return int(c & 0xff); }
double Luma(uint32_t c) { return 0.2126 * Red(c) + 0.7152 * Green(c) + 0.0722 * Blue(c); }

// Spectra of `signal` (one per hop) pushed into a ring as wide as there are
// hops.
SpectrogramRing Columns(const std::vector<double>& signal) {
    SpectrumAnalyzer a;
    a.Configure({.size = kFft, .window = WindowKind::Hann});
    SpectrogramRing ring;
    const int columns = int((signal.size() - kFft) / kHop) + 1;
    ring.Configure(kFft / 2 + 1, columns);
    for (size_t first = 0; first + kFft <= signal.size(); first += kHop) {
        a.Process(std::span<const double>(signal).subspan(first, kFft), double(kHop) / kRate);
        ring.Push(a.Latest(), double(first + kFft) / kRate);
    }
    return ring;
}

// The row of each pixel column where the image is brightest.
std::vector<int> BrightestRows(const std::vector<uint32_t>& px, int width, int height) {
    std::vector<int> out;
    for (int x = 0; x < width; ++x) {
        int best = 0;
        for (int y = 1; y < height; ++y)
            if (Luma(px[size_t(y * width + x)]) > Luma(px[size_t(best * width + x)])) best = y;
        out.push_back(best);
    }
    return out;
}

}  // namespace

TEST(Spectrogram, RingKeepsTheNewestColumnsInDbWithoutAllocating) {
    SpectrogramRing ring;
    ring.Configure(4, 3);
    std::vector<double> col(4);
    for (int i = 0; i < 5; ++i) {
        std::fill(col.begin(), col.end(), std::pow(10.0, -i));  // -10 i dB
        alloccount::Begin();
        ring.Push(col, i * 0.1);
        const int64_t allocations = alloccount::End();
        if (alloccount::Counting()) {
            EXPECT_EQ(allocations, 0);
        }
    }
    EXPECT_EQ(ring.Total(), 5u);
    EXPECT_EQ(ring.Held(), 3);
    for (uint64_t n = 2; n < 5; ++n) {
        EXPECT_NEAR(ring.Column(n)[3], -10.0 * double(n), 1e-4);
        EXPECT_DOUBLE_EQ(ring.ColumnTime(n), double(n) * 0.1);
    }
}

TEST(Spectrogram, ViridisRunsFromVioletToYellowWithRisingLightness) {
    struct Point { double t; int r, g, b; } points[] = {{0, 68, 1, 84}, {0.5, 33, 145, 140}, {1, 253, 231, 37}};
    for (const Point& p : points) {
        const uint32_t c = Viridis(p.t);
        EXPECT_NEAR(Red(c), p.r, 4) << p.t;
        EXPECT_NEAR(Green(c), p.g, 4) << p.t;
        EXPECT_NEAR(Blue(c), p.b, 4) << p.t;
    }
    // Lightness rises along the map (steps of 4 of its 256 entries: single
    // steps are within the 8-bit rounding) and evenly: no step of 4 more than
    // twice the mean.
    const double meanStep = (Luma(Viridis(1)) - Luma(Viridis(0))) / 64;
    for (int i = 4; i < 256; i += 4) {
        const double step = Luma(Viridis(i / 255.0)) - Luma(Viridis((i - 4) / 255.0));
        EXPECT_GT(step, 0.0) << i;
        EXPECT_LT(step, 2 * meanStep) << i;
    }
    EXPECT_EQ(Viridis(-5), Viridis(0));
    EXPECT_EQ(Viridis(std::nan("")), Viridis(0));
}

TEST(Spectrogram, ToneDrawsAHorizontalLineAtItsFrequencyOnBothAxes) {
    struct Case { double hz; bool log; double lo, hi; } cases[] = {
        {5000, false, 0, 24000}, {1000, true, 20, 20000}, {150, true, 20, 20000}};
    std::vector<double> tone(static_cast<size_t>(kRate));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hz << (c.log ? " log" : " linear"));
        for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5 * std::sin(2 * std::numbers::pi * c.hz * double(i) / kRate);
        const SpectrogramRing ring = Columns(tone);
        const int width = ring.Held(), height = 240;
        const SpectrogramView view{.rate = kRate, .fftSize = kFft, .loHz = c.lo, .hiHz = c.hi, .logarithmic = c.log,
                                   .topDb = 0, .rangeDb = 100};
        SpectrogramRows rows;
        rows.Configure(view, height);
        std::vector<uint32_t> px(size_t(width * height));
        RenderSpectrogram(ring, rows, view, px.data(), width, width);
        const double want = rows.HzToRow(c.hz);
        for (int row : BrightestRows(px, width, height)) EXPECT_NEAR(row, want, 1.0);
        // The line is drawn in the colour of its level (-6 dBFS of a 0 ... -100 map).
        const int y = int(std::lround(want));
        EXPECT_NEAR(Luma(px[size_t(y * width + width / 2)]), Luma(Viridis(0.94)), 6.0);
    }
}

TEST(Spectrogram, LinearSweepDrawsAStraightLineOnTheLinearAxis) {
    // 1 kHz to 21 kHz in 4 s: 5 kHz/s, 106.7 Hz per column of 1024 frames.
    const double f0 = 1000, rateHzPerS = 5000, seconds = 4;
    std::vector<double> sweep(size_t(seconds * kRate));
    for (size_t i = 0; i < sweep.size(); ++i) {
        const double t = double(i) / kRate;
        sweep[i] = 0.5 * std::sin(2 * std::numbers::pi * (f0 * t + 0.5 * rateHzPerS * t * t));
    }
    const SpectrogramRing ring = Columns(sweep);
    const int width = ring.Held(), height = 480;
    const SpectrogramView view{.rate = kRate, .fftSize = kFft, .loHz = 0, .hiHz = 24000};
    SpectrogramRows rows;
    rows.Configure(view, height);
    std::vector<uint32_t> px(size_t(width * height));
    RenderSpectrogram(ring, rows, view, px.data(), width, width);
    const auto line = BrightestRows(px, width, height);
    // Least-squares line through (x, row).
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = width;
    for (int x = 0; x < width; ++x) {
        sx += x;
        sy += line[size_t(x)];
        sxx += double(x) * x;
        sxy += double(x) * line[size_t(x)];
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx), intercept = (sy - slope * sx) / n;
    const double hzPerRow = 24000.0 / height;
    EXPECT_NEAR(slope, -rateHzPerS * kHop / kRate / hzPerRow, 0.02);
    for (int x = 0; x < width; ++x) EXPECT_NEAR(line[size_t(x)], intercept + slope * x, 1.0) << x;
    // Column x ends at (x * hop + fft) / rate; the sweep's frequency at the
    // middle of that transform sits on the line.
    const double mid = (kFft / 2.0) / kRate;
    EXPECT_NEAR(intercept, rows.HzToRow(f0 + rateHzPerS * mid), 1.0);
}

TEST(Spectrogram, SeveralColumnsToAPixelShowTheHighestOfTheirGroup) {
    // Nine columns of -10 n dB (n = 0 ... 8) in a ring of twelve, three to a
    // pixel: groups {0,1,2}, {3,4,5}, {6,7,8} read 0, -30 and -60 dB; a
    // fourth pixel to the left has no group and is darkest. A tenth column
    // starts a group that is not drawn yet.
    SpectrogramRing ring;
    ring.Configure(8, 12);
    std::vector<double> col(8);
    const SpectrogramView view{.rate = 16, .fftSize = 14, .loHz = 0, .hiHz = 8, .topDb = 0, .rangeDb = 100};
    SpectrogramRows rows;
    rows.Configure(view, 4);
    auto render = [&] {
        std::vector<uint32_t> px(4 * 4);
        RenderSpectrogram(ring, rows, view, px.data(), 4, 4, 3);
        return px;
    };
    for (int n = 0; n < 10; ++n) {
        std::fill(col.begin(), col.end(), std::pow(10.0, -n));
        ring.Push(col, n);
        if (n == 8) {
            const auto px = render();
            EXPECT_EQ(px[0], Viridis(0));
            EXPECT_EQ(px[1], Viridis(1.0));
            EXPECT_EQ(px[2], Viridis(0.7));
            EXPECT_EQ(px[3 + 4 * 3], Viridis(0.4));
        }
    }
    EXPECT_EQ(render()[3], Viridis(0.4));  // the tenth column waits for its group
    // Once the ring has dropped column 0, the group {0,1,2} is no longer drawn.
    for (int n = 10; n < 13; ++n) ring.Push(col, n);
    EXPECT_EQ(render()[0], Viridis(0));
}

TEST(Spectrogram, ColourBarRunsFromBrightestAtTheTopToDarkest) {
    std::vector<uint32_t> px(3 * 101);
    RenderColourBar(px.data(), 3, 101, 3);
    EXPECT_EQ(px[0], Viridis(1));
    EXPECT_EQ(px[100 * 3 + 2], Viridis(0));
    EXPECT_EQ(px[50 * 3 + 1], Viridis(0.5));
}
