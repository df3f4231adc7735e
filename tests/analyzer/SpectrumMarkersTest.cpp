// Spectrum markers on the spectrum of a synthesized multitone taken with the
// flat-top window: where they snap, what they read, how they step from peak
// to peak and follow a tone that moves; and the note names they show.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "analyzer/SpectrumMarkers.h"

using namespace analyzer;
using frequency::SpectrumAnalyzer;
using frequency::WindowKind;

namespace {

constexpr int kSize = 8192;
constexpr double kRate = 48000;
constexpr double kBinHz = kRate / kSize;

struct Tone {
    double bin, amplitude, phase;
};

// Four tones between bins, 20 ... 50 dB apart, well clear of each other's
// main lobes.
const std::vector<Tone> kTones = {{100.3, 0.5, 0.3}, {347.71, 0.1, 1.1}, {1000.5, 0.02, 2.0}, {2500.123, 0.003, 0.7}};

struct Spectrum {
    SpectrumAnalyzer analyzer;
    MarkerSource Source(double dbOffset = 0) const {
        MarkerSource s;
        s.power[0] = analyzer.Power();
        s.window = &analyzer.Window();
        s.rate = kRate;
        s.dbOffset[0] = dbOffset;
        return s;
    }
};

void Take(Spectrum& s, const std::vector<Tone>& tones) {
    frequency::SpectrumSettings set;
    set.size = kSize;
    set.window = WindowKind::FlatTop;
    s.analyzer.Configure(set);
    s.analyzer.ResetAverage();
    std::vector<double> x(kSize, 0.0);
    for (int n = 0; n < kSize; ++n)
        for (const Tone& t : tones) x[size_t(n)] += t.amplitude * std::sin(2 * std::numbers::pi * t.bin * n / kSize + t.phase);
    s.analyzer.Process(x, 0.1);
}

double Db(double amplitude) { return 20 * std::log10(amplitude); }

}  // namespace

TEST(SpectrumMarkers, SnapToTheNearestPeakAndReadItsInterpolatedFrequencyAndLevel) {
    Spectrum s;
    Take(s, kTones);
    SpectrumMarkers m;
    // Each placed a few bins beside its tone, alternately below and above.
    for (size_t i = 0; i < kTones.size(); ++i) {
        const double off = (i % 2 ? 3.6 : -4.2) * kBinHz;
        const auto at = m.Place(s.Source(), 0, kTones[i].bin * kBinHz + off);
        ASSERT_TRUE(at) << i;
        EXPECT_EQ(*at, int(i));
        EXPECT_NEAR(m.At(*at).hz / kBinHz, kTones[i].bin, 0.01) << i;
        EXPECT_NEAR(m.At(*at).db, Db(kTones[i].amplitude), 0.05) << i;
    }
    // Four at most.
    EXPECT_FALSE(m.Place(s.Source(), 0, 1000.0));
    EXPECT_EQ(m.CountOn(), 4);

    // The level is read in the channel's unit.
    SpectrumMarkers v;
    ASSERT_TRUE(v.Place(s.Source(-3.0), 0, kTones[1].bin * kBinHz));
    EXPECT_NEAR(v.At(0).db, Db(kTones[1].amplitude) - 3.0, 0.05);
    // A channel without a spectrum takes no marker.
    EXPECT_FALSE(v.Place(s.Source(), 1, 1000.0));
}

TEST(SpectrumMarkers, NextPeakStepsFromToneToToneAndStopsAtTheEnds) {
    Spectrum s;
    // With a spur 104 dB below the highest tone between the second and the
    // third: stepping passes over it, a click on it takes it.
    std::vector<Tone> tones = kTones;
    tones.push_back({700.25, 0.5 * std::pow(10.0, -104.0 / 20), 0.0});
    Take(s, tones);
    {
        SpectrumMarkers spur;
        ASSERT_TRUE(spur.Place(s.Source(), 0, 701 * kBinHz));
        // Within the loud tones' leakage: found, if not to a hundredth of a bin.
        EXPECT_NEAR(spur.At(0).hz / kBinHz, 700.25, 0.3);
    }
    SpectrumMarkers m;
    ASSERT_TRUE(m.Place(s.Source(), 0, kTones[0].bin * kBinHz));
    for (size_t i = 1; i < kTones.size(); ++i) {
        ASSERT_TRUE(m.NextPeak(s.Source(), 0, +1)) << i;
        EXPECT_NEAR(m.At(0).hz / kBinHz, kTones[i].bin, 0.01) << i;
    }
    EXPECT_FALSE(m.NextPeak(s.Source(), 0, +1));  // no tone above the last one
    EXPECT_NEAR(m.At(0).hz / kBinHz, kTones.back().bin, 0.01);
    ASSERT_TRUE(m.NextPeak(s.Source(), 0, -1));
    EXPECT_NEAR(m.At(0).hz / kBinHz, kTones[2].bin, 0.01);
    // Dragged somewhere: the nearest tone, whichever side.
    ASSERT_TRUE(m.MoveTo(s.Source(), 0, 400 * kBinHz));
    EXPECT_NEAR(m.At(0).hz / kBinHz, kTones[1].bin, 0.01);
}

TEST(SpectrumMarkers, DeltaMarkerReadsTheDifferenceToTheFirst) {
    Spectrum s;
    Take(s, kTones);
    SpectrumMarkers m;
    ASSERT_TRUE(m.Place(s.Source(), 0, kTones[1].bin * kBinHz));
    ASSERT_TRUE(m.Place(s.Source(), 0, kTones[2].bin * kBinHz));
    m.SetDelta(1, true);
    m.SetDelta(0, true);  // the first is the reference, never a delta
    const SpectrumMarkers::Reading r = m.Read(1, QStringLiteral("dBFS"));
    ASSERT_TRUE(r.delta);
    EXPECT_NEAR(r.deltaHz / kBinHz, kTones[2].bin - kTones[1].bin, 0.02);
    EXPECT_NEAR(r.deltaDb, Db(kTones[2].amplitude) - Db(kTones[1].amplitude), 0.1);
    EXPECT_EQ(r.text, QStringLiteral("\u03942 +%1 kHz  -13.98 dB").arg(r.deltaHz / 1000, 0, 'f', 4));
    const SpectrumMarkers::Reading first = m.Read(0, QStringLiteral("dBFS"));
    EXPECT_FALSE(first.delta);
    EXPECT_TRUE(first.text.startsWith(QStringLiteral("M1 2.0374 kHz  -20.00 dBFS  "))) << first.text.toStdString();
    // Without the reference a delta marker reads as itself.
    m.Remove(0);
    EXPECT_FALSE(m.Read(1, QStringLiteral("dBFS")).delta);
}

TEST(SpectrumMarkers, FollowTheTonesOfANewSpectrum) {
    Spectrum s;
    Take(s, kTones);
    SpectrumMarkers m;
    for (const Tone& t : kTones) ASSERT_TRUE(m.Place(s.Source(), 0, t.bin * kBinHz));
    std::vector<Tone> moved = kTones;
    for (Tone& t : moved) {
        t.bin += 2.37;
        t.amplitude *= 0.5;
    }
    Take(s, moved);
    m.Follow(s.Source());
    for (size_t i = 0; i < moved.size(); ++i) {
        EXPECT_NEAR(m.At(int(i)).hz / kBinHz, moved[i].bin, 0.01) << i;
        EXPECT_NEAR(m.At(int(i)).db, Db(moved[i].amplitude), 0.05) << i;
    }
}

TEST(SpectrumMarkers, NoteNamesAndCentsAgainstA440) {
    struct Case {
        double hz;
        const char* text;
    };
    const Case cases[] = {
        {440.0, "A4 0 cents"},        {445.0, "A4 +20 cents"},     {430.0, "A4 -40 cents"},
        {261.6256, "C4 0 cents"},     {27.5, "A0 0 cents"},        {466.1638, "A#4 0 cents"},
        {16.3516, "C0 0 cents"},      {15.4339, "B-1 0 cents"},    {4186.009, "C8 0 cents"},
        {452.9, "A#4 -50 cents"},     {0.0, "--"},                 {-5.0, "--"},
    };
    for (const Case& c : cases) EXPECT_EQ(NoteText(c.hz), QString::fromLatin1(c.text)) << c.hz;
    const std::optional<Note> n = NoteOf(445.0);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->midi, 69);
    EXPECT_NEAR(n->cents, 1200 * std::log2(445.0 / 440.0), 1e-9);
}
