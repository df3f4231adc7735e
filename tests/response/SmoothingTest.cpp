// Fractional-octave and variable smoothing against curves whose smoothed form
// is known: a single-bin peak, a flat curve, a log-periodic comb.
#include "response/Smoothing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using resp::Smoothing;

// Frequencies 2^(i / perOctave) * from, up to `to`.
std::vector<double> LogGrid(double from, double to, int perOctave) {
    std::vector<double> f;
    for (int i = 0;; ++i) {
        const double v = from * std::pow(2.0, double(i) / perOctave);
        if (v > to) break;
        f.push_back(v);
    }
    return f;
}

// The bins of a transform of `pad` points at `rate`, from the first bin up to `to`.
std::vector<double> LinearGrid(double rate, int pad, double to) {
    std::vector<double> f;
    for (int k = 1; k * rate / pad <= to; ++k) f.push_back(k * rate / pad);
    return f;
}

size_t Nearest(const std::vector<double>& f, double hz) {
    size_t best = 0;
    for (size_t i = 0; i < f.size(); ++i)
        if (std::abs(std::log(f[i] / hz)) < std::abs(std::log(f[best] / hz))) best = i;
    return best;
}

TEST(Smoothing, SingleBinPeakSpreadsOverTheWindowWithItsShareOfPower) {
    // A log grid of 1/96 octave: each sample stands for d = ln2/96 of ln f. A
    // window of half-width h (>= d/2) holding the peak's cell whole averages it
    // to d / 2h; at |j| cells from the peak the window holds h + d/2 - |j| d of it.
    struct Case {
        Smoothing s;
        double at, widthOctaves;
    } cases[] = {
        {Smoothing::Octave(3), 1000, 1.0 / 3},
        {Smoothing::Octave(1), 1000, 1.0},
        {Smoothing::Octave(48), 1000, 1.0 / 48},
        {Smoothing::Variable(), 50, 1.0 / 48},
        {Smoothing::Variable(), 1000, 1.0 / 12},
        {Smoothing::Variable(), 15000, 1.0 / 3},
    };
    const std::vector<double> f = LogGrid(10, 24000, 96);
    const double d = std::log(2.0) / 96;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s.Name() + " at " + std::to_string(c.at));
        EXPECT_NEAR(c.s.WidthOctaves(c.at), c.widthOctaves, 1e-12);
        const size_t k0 = Nearest(f, c.at);
        std::vector<double> p(f.size(), 0.0);
        p[k0] = 1;
        const std::vector<double> out = resp::SmoothPower(f, p, c.s);
        for (long j = -60; j <= 60; ++j) {
            const size_t i = size_t(long(k0) + j);
            // The width at that sample (the variable smoothing's changes little over the peak's reach).
            const double h = 0.5 * c.s.WidthOctaves(f[i]) * std::log(2.0);
            const double held = std::clamp(h + d / 2 - std::abs(double(j)) * d, 0.0, d);
            EXPECT_NEAR(out[i], held / (2 * h), 1e-9) << "j " << j;
        }
    }
}

TEST(Smoothing, SingleBinOfALinearSpectrumKeepsItsLevelAndAThirdOctaveWidth) {
    // The linear response's bins (44100 Hz, 131072 points): a single bin at
    // 1 kHz smoothed over 1/3 octave stands at its log-width over ln2/3, and
    // the part at half of that or more is 1/3 octave wide within two bins.
    const std::vector<double> f = LinearGrid(44100, 131072, 20000);
    const size_t k0 = Nearest(f, 1000);
    std::vector<double> db(f.size(), -INFINITY);
    db[k0] = 0;
    const std::vector<double> out = resp::SmoothDb(f, db, Smoothing::Octave(3));
    const double cell = 0.5 * std::log(f[k0 + 1] / f[k0 - 1]);
    EXPECT_NEAR(out[k0], 10 * std::log10(cell / (std::log(2.0) / 3)), 1e-9);
    size_t lo = k0, hi = k0;
    while (out[lo - 1] >= out[k0] - 10 * std::log10(2.0)) --lo;
    while (out[hi + 1] >= out[k0] - 10 * std::log10(2.0)) ++hi;
    EXPECT_NEAR(std::log2(f[hi] / f[lo]), 1.0 / 3, 2 * std::log2(f[k0 + 1] / f[k0]));
    EXPECT_EQ(out[k0 + 500], -INFINITY);  // beyond the window: nothing
}

TEST(Smoothing, FlatStaysFlatInEveryChoiceOnLogAndLinearGrids) {
    const std::vector<std::vector<double>> grids{LogGrid(20, 20000, 24), LogGrid(15, 22000, 48),
                                                 LinearGrid(48000, 65536, 24000)};
    for (const Smoothing& s : Smoothing::Choices()) {
        for (const auto& f : grids) {
            const std::vector<double> db(f.size(), -7.3), value(f.size(), 123.25);
            const std::vector<double> a = resp::SmoothDb(f, db, s), b = resp::SmoothMean(f, value, s);
            for (size_t i = 0; i < f.size(); ++i) {
                ASSERT_NEAR(a[i], -7.3, 1e-9) << s.Name() << " at " << f[i];
                ASSERT_NEAR(b[i], 123.25, 1e-9) << s.Name() << " at " << f[i];
            }
        }
    }
}

TEST(Smoothing, LogSpacedCombAveragesInPowerOverWholePeriods) {
    // Teeth (power 1) every 1/12 octave on a 1/48-octave grid, 0.01 between
    // them: a window of whole periods (1/3, 1/6, 1/12 octave) gives the mean
    // power (1 + 3 * 0.01) / 4 at every sample it fits around; averaging the
    // dB values would give -15 dB instead of -5.9 dB. Half a period (1/24) does
    // not give a constant.
    const std::vector<double> f = LogGrid(20, 20000, 48);
    std::vector<double> db(f.size());
    for (size_t i = 0; i < f.size(); ++i) db[i] = i % 4 == 0 ? 0 : -20;
    const double mean = 10 * std::log10((1 + 3 * 0.01) / 4);
    for (int fraction : {3, 6, 12}) {
        const std::vector<double> out = resp::SmoothDb(f, db, Smoothing::Octave(fraction));
        const size_t margin = size_t(48 / fraction);  // the window inside the data
        for (size_t i = margin; i + margin < f.size(); ++i)
            ASSERT_NEAR(out[i], mean, 1e-9) << "1/" << fraction << " at " << f[i];
    }
    const std::vector<double> half = resp::SmoothDb(f, db, Smoothing::Octave(24));
    EXPECT_GT(half[100] - half[102], 3);  // a tooth's window holds it whole, the gap's only halves
}

TEST(Smoothing, AbsentValuesStayAbsentAndAreLeftOut) {
    // Harmonic curves end where the harmonic leaves the band: the samples
    // beyond are NaN and must neither appear nor drag their neighbours down.
    const std::vector<double> f = LogGrid(20, 20000, 48);
    std::vector<double> db(f.size(), -40);
    for (size_t i = f.size() / 2; i < f.size(); ++i) db[i] = NAN;
    const std::vector<double> out = resp::SmoothDb(f, db, Smoothing::Octave(1));
    for (size_t i = 0; i < f.size(); ++i) {
        if (i < f.size() / 2)
            ASSERT_NEAR(out[i], -40, 1e-9) << f[i];
        else
            ASSERT_TRUE(std::isnan(out[i])) << f[i];
    }
}

TEST(Smoothing, KeysRoundTripAndNoneIsTheIdentity) {
    for (const Smoothing& s : Smoothing::Choices()) {
        Smoothing back;
        ASSERT_TRUE(Smoothing::FromKey(s.Key(), &back)) << s.Key();
        EXPECT_EQ(back, s);
    }
    Smoothing s;
    EXPECT_FALSE(Smoothing::FromKey("1/5", &s));
    EXPECT_EQ(Smoothing::Choices().size(), 8u);
    const std::vector<double> f = LogGrid(20, 20000, 3), v{1, -2, 3, -4, 5, -6, 7, -8, 9, -10};
    const std::vector<double> out = resp::SmoothMean(std::span(f).first(v.size()), v, Smoothing::None());
    EXPECT_EQ(out, v);
}

}  // namespace
