// The spectrum's span: what the settings give within the band, and the
// wheel's zoom, which keeps the frequency under the pointer in place.
#include <gtest/gtest.h>

#include <cmath>

#include "analyzer/SpectrumSpan.h"

using namespace analyzer;

TEST(SpectrumSpan, SettingsGiveTheirEndsWithinTheBandAndTheWholeBandOtherwise) {
    WindowSettings s;
    s.logFrequency = true;
    EXPECT_EQ(ShownSpan(s, 48000), (Span{10, 24000})) << "both ends unset";
    struct Case {
        double lo, hi;
        bool log;
        Span want;
    };
    const Case cases[] = {
        {100, 5000, true, {100, 5000}},   {0, 5000, true, {10, 5000}},    {100, 0, false, {100, 24000}},
        {5, 30000, true, {10, 24000}},    {5000, 100, true, {10, 24000}}, {3000, 3000, false, {0, 24000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << " " << c.hi);
        s.spanLoHz = c.lo;
        s.spanHiHz = c.hi;
        s.logFrequency = c.log;
        EXPECT_EQ(ShownSpan(s, 48000), c.want);
    }
    // The whole band is kept as no ends at all: it follows another rate.
    const WindowSettings whole = WithSpan(s, FullSpan(48000, s.logFrequency), 48000);
    EXPECT_EQ(whole.spanLoHz, 0);
    EXPECT_EQ(whole.spanHiHz, 0);
    EXPECT_EQ(ShownSpan(whole, 96000), FullSpan(96000, s.logFrequency));
}

TEST(SpectrumSpan, WheelZoomKeepsThePointersFrequencyInPlaceAndStaysInTheBand) {
    const Span fullLin = FullSpan(44100, false), fullLog = FullSpan(44100, true);
    // Linear: 1 kHz at a fifth of 0 ... 5 kHz stays at a fifth of a span half as wide.
    const Span lin = ZoomAround({0, 5000}, 1000, 0.5, false, fullLin);
    EXPECT_NEAR(lin.hi - lin.lo, 2500, 1e-9);
    EXPECT_NEAR((1000 - lin.lo) / (lin.hi - lin.lo), 0.2, 1e-12);
    // Logarithmic: the share is taken in decades.
    const Span log = ZoomAround({100, 10000}, 1000, 0.5, true, fullLog);
    EXPECT_NEAR(std::log10(log.hi / log.lo), 1.0, 1e-12);
    EXPECT_NEAR(std::log10(1000 / log.lo) / std::log10(log.hi / log.lo), 0.5, 1e-12);
    EXPECT_NEAR(log.lo, 316.227766, 1e-5);
    // In and out again gives the span back.
    const Span back = ZoomAround(log, 1000, 2.0, true, fullLog);
    EXPECT_NEAR(back.lo, 100, 1e-9);
    EXPECT_NEAR(back.hi, 10000, 1e-7);
    // Out beyond the band: the band; near its edge: pushed inside it.
    EXPECT_EQ(ZoomAround({0, 20000}, 5000, 1.25, false, fullLin), fullLin);
    const Span edge = ZoomAround({15000, 22050}, 21000, 1.2, false, fullLin);
    EXPECT_DOUBLE_EQ(edge.hi, 22050);
    EXPECT_NEAR(edge.hi - edge.lo, 7050 * 1.2, 1e-9);
    // In without end: never narrower than the least span.
    Span narrow{900, 1100};
    for (int i = 0; i < 100; ++i) narrow = ZoomAround(narrow, 1000, 0.5, false, fullLin);
    EXPECT_NEAR(narrow.hi - narrow.lo, kMinSpanHz, 1e-9);
    Span narrowLog{900, 1100};
    for (int i = 0; i < 100; ++i) narrowLog = ZoomAround(narrowLog, 1000, 0.5, true, fullLog);
    EXPECT_NEAR(narrowLog.hi / narrowLog.lo, kMinSpanRatio, 1e-9);
}
