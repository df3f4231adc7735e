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

TEST(SpectrumSpan, CentreAndWidthTypedKeepWhatWasTypedWithinTheBand) {
    const Span full = FullSpan(48000, false);
    struct Case {
        const char* what;
        Span span;
        bool centre;  // a centre typed, else a width
        double typed;
        Span want;
    };
    const Case cases[] = {
        {"centre moves, width kept", {1000, 3000}, true, 5000, {4000, 6000}},
        {"centre near the bottom narrows the span", {1000, 5000}, true, 500, {0, 1000}},
        {"centre near the top narrows it", {1000, 5000}, true, 23500, {23000, 24000}},
        {"centre beyond the band: its edge, the least width", {1000, 5000}, true, 30000, {24000 - kMinSpanHz, 24000}},
        {"width round the centre", {1000, 3000}, false, 1000, {1500, 2500}},
        {"width pushed inside at the bottom", {0, 1000}, false, 4000, {0, 4000}},
        {"width wider than the band: the band", {1000, 3000}, false, 50000, full},
        {"width below the least", {1000, 3000}, false, 1, {2000 - kMinSpanHz / 2, 2000 + kMinSpanHz / 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Span got = c.centre ? WithCentre(c.span, c.typed, full) : WithWidth(c.span, c.typed, full);
        EXPECT_NEAR(got.lo, c.want.lo, 1e-9);
        EXPECT_NEAR(got.hi, c.want.hi, 1e-9);
    }
    EXPECT_EQ(CentreOf({1000, 3000}), 2000);
}

TEST(SpectrumSpan, TypedInTheSettingsRowsTheSpanIsKeptAsItsEnds) {
    WindowSettings s;  // the device's rate unknown: 48000 Hz
    s.logFrequency = false;
    const SettingRow* centre = FindSettingRow("spanCentre");
    const SettingRow* width = FindSettingRow("spanWidth");
    ASSERT_TRUE(centre && width);
    EXPECT_EQ(ControlValue(s, *centre), 12000) << "the whole band's middle";
    EXPECT_EQ(ControlValue(s, *width), 24000);
    s = SetFromControl(s, *width, 2000);
    EXPECT_EQ(s.spanLoHz, 11000);
    EXPECT_EQ(s.spanHiHz, 13000);
    s = SetFromControl(s, *centre, 1000);
    EXPECT_EQ(s.spanLoHz, 0) << "the band's own end is kept as none";
    EXPECT_EQ(s.spanHiHz, 2000);
    EXPECT_EQ(ShownSpan(s, 48000), (Span{0, 2000}));
    // Neither is stored: the ends are.
    EXPECT_EQ(centre->field.stored, Stored::No);
    EXPECT_EQ(width->field.stored, Stored::No);
}

TEST(SpectrumSpan, ABoxGivesTheSpanBetweenItsEndsAndTheLevelsBetweenItsEdges) {
    const Span lin = FullSpan(44100, false), log = FullSpan(44100, true);
    EXPECT_EQ(SpanBetween(3000, 1000, false, lin), (Span{1000, 3000})) << "dragged leftwards";
    EXPECT_EQ(SpanBetween(-50, 30000, false, lin), lin) << "held in the band";
    EXPECT_EQ(SpanBetween(2000, 2004, false, lin), (Span{2002 - kMinSpanHz / 2, 2002 + kMinSpanHz / 2}));
    const Span thin = SpanBetween(1000, 1001, true, log);
    EXPECT_NEAR(thin.hi / thin.lo, kMinSpanRatio, 1e-12);
    EXPECT_NEAR(std::sqrt(thin.lo * thin.hi), std::sqrt(1000.0 * 1001), 1e-9) << "round its middle";

    const LevelZoom z = LevelBetween(-80, -20);
    EXPECT_EQ(z.topDb, -20);
    EXPECT_EQ(z.bottomDb, -80);
    EXPECT_EQ(LevelBetween(-30, -30.2).topDb - LevelBetween(-30, -30.2).bottomDb, kMinLevelSpanDb);
    WindowSettings s = WithLevelZoom(WindowSettings(), z);
    EXPECT_TRUE(LevelZoomOf(s).On());
    EXPECT_EQ(LevelZoomOf(s).bottomDb, -80);
    s = WithLevelZoom(s, {});
    EXPECT_EQ(s.levelTopDb, 0);
    EXPECT_EQ(s.levelBottomDb, 0);
    // A new level range typed shows all of it again.
    s = WithLevelZoom(s, z);
    s = SetFromControl(s, *FindSettingRow("dbRange"), 100);
    EXPECT_FALSE(LevelZoomOf(s).On());
}

TEST(ScopeTimeZoom, TheSweepZoomedByBoxWheelAndTypedEndsAndClearedByANewTimeBase) {
    WindowSettings s;
    s.timeIndex = 6;  // 1 ms/div: a 10 ms sweep, half before the trigger
    s.preTriggerPercent = 50;
    const Span sweep = SweepOf(s);
    EXPECT_NEAR(sweep.lo, -5e-3, 1e-15);
    EXPECT_NEAR(sweep.hi, 5e-3, 1e-15);
    EXPECT_EQ(ShownTime(s), sweep) << "no zoom";

    // A box, in either order, held in the sweep.
    s = WithTimeZoom(s, {2e-3, -1e-3});
    EXPECT_EQ(ShownTime(s), (Span{-1e-3, 2e-3}));
    EXPECT_EQ(ShownTime(WithTimeZoom(s, {-9e-3, 1e-3})), (Span{-5e-3, 1e-3}));
    EXPECT_EQ(WithTimeZoom(s, {-6e-3, 6e-3}).zoomToS, 0) << "the whole sweep is no zoom";
    const Span least = ShownTime(WithTimeZoom(s, {1e-3, 1e-3}));
    EXPECT_NEAR(least.hi - least.lo, MinTimeSpan(sweep), 1e-15);
    EXPECT_NEAR(least.lo + least.hi, 2e-3, 1e-15);

    // The wheel keeps the pointer's time in its place.
    const Span in = ZoomTime({-1e-3, 2e-3}, 0, 0.5, sweep, MinTimeSpan(sweep));
    EXPECT_NEAR(in.hi - in.lo, 1.5e-3, 1e-15);
    EXPECT_NEAR((0 - in.lo) / (in.hi - in.lo), 1.0 / 3, 1e-12);

    // Typed ends.
    const SettingRow* from = FindSettingRow("timeFrom");
    const SettingRow* to = FindSettingRow("timeTo");
    ASSERT_TRUE(from && to);
    EXPECT_NEAR(ControlValue(s, *from), -1, 1e-12) << "shown in ms";
    s = SetFromControl(s, *to, 4);
    EXPECT_EQ(ShownTime(s), (Span{-1e-3, 4e-3}));
    s = SetFromControl(s, *from, 4.5);
    EXPECT_NEAR(ShownTime(s).lo, 4.5e-3, 1e-15);
    EXPECT_NEAR(ShownTime(s).hi, 4.5e-3 + MinTimeSpan(sweep), 1e-15) << "past the end: the end moves on, the least span";
    EXPECT_EQ(SetFromControl(WindowSettings(), *from, -5).zoomToS, 0) << "the sweep's own start typed: no zoom";

    // Another pre-trigger: what is left of the zoom in the sweep; a new time base: the whole sweep.
    WindowSettings later = WithTimeZoom(s, {-4e-3, -2e-3});
    later.preTriggerPercent = 0;
    EXPECT_EQ(ShownTime(later), SweepOf(later)) << "nothing of it left";
    later = SetFromControl(WithTimeZoom(s, {-4e-3, -2e-3}), *FindSettingRow("timeIndex"), 7);
    EXPECT_EQ(ShownTime(later), SweepOf(later));
}
