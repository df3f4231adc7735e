#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/AnalyzerPlots.h"
#include "platform/RecordingSurface.h"

using namespace analyzer;

namespace {

// A spectrum of -120 dBFS everywhere but one bin at `level` dBFS.
std::vector<double> OneTone(int size, double rate, double hz, double levelDb) {
    std::vector<double> p(size_t(size / 2 + 1), 1e-12);
    p[size_t(std::lround(hz / (rate / size)))] = std::pow(10.0, levelDb / 10);
    return p;
}

SpectrumPlot Plot(bool logFrequency) {
    SpectrumPlot p;
    p.width = 900;
    p.height = 300;
    p.size = 8192;
    p.rate = 44100;
    p.logFrequency = logFrequency;
    p.loHz = logFrequency ? 10 : 0;
    p.hiHz = 22050;
    return p;
}

TEST(AnalyzerPlots, SpectrumLinePeaksAtTheToneOnEitherAxis) {
    for (bool logFrequency : {true, false}) {
        SCOPED_TRACE(logFrequency ? "logarithmic" : "linear");
        SpectrumPlot p = Plot(logFrequency);
        const auto power = OneTone(p.size, p.rate, 1000.0, -20.0);
        p.ch[0].power = power;
        p.ch[1].shown = false;
        RecordingSurface dc;
        DrawSpectrumPlot(dc, p);
        const auto lines = dc.LinesWithPen(Pen{PenStyle::Solid, 0, kChannelColor[0]});
        ASSERT_GT(lines.size(), 50u);
        const RecordingSurface::Line* top = &lines[0];
        for (const auto& l : lines)
            if (std::min(l.y1, l.y2) < std::min(top->y1, top->y2)) top = &l;
        const int x = top->y1 < top->y2 ? top->x1 : top->x2;
        EXPECT_NEAR(x, SpectrumHzToX(p, 1000.0), 1.5);
        EXPECT_NEAR(std::min(top->y1, top->y2), SpectrumValueToY(p, -20.0), 1.0);
        // Nothing is drawn left or right of the plot.
        const PlotRect r = PlotRect::For(p.width, p.height, p.scale);
        for (const auto& l : lines) {
            ASSERT_GE(std::min(l.x1, l.x2), r.left);
            ASSERT_LE(std::max(l.x1, l.x2), r.right);
        }
    }
}

TEST(AnalyzerPlots, LogarithmicAxisLabelsDecadesOneDecadeApart) {
    SpectrumPlot p = Plot(true);
    RecordingSurface dc;
    DrawSpectrumPlot(dc, p);
    const auto* l100 = dc.FindText(QStringLiteral("100"));
    const auto* l1k = dc.FindText(QStringLiteral("1k"));
    const auto* l10k = dc.FindText(QStringLiteral("10k"));
    ASSERT_TRUE(l100 && l1k && l10k);
    EXPECT_NEAR(l1k->x - l100->x, l10k->x - l1k->x, 1);
    EXPECT_GT(l1k->x - l100->x, 100);
}

TEST(AnalyzerPlots, ScopeGeometryRoundTripsAndNumbersCarryPrefixes) {
    ScopePlot p;
    p.width = 800;
    p.height = 400;
    p.secondsPerDiv = 1e-3;
    p.triggerOffsetFrames = 220.5;  // the trigger in the middle of 441 frames
    p.ch[1].unitsPerDiv = 0.5;
    p.ch[1].position = 1;
    const PlotRect r = PlotRect::For(p.width, p.height, p.scale);
    EXPECT_NEAR(ScopeTimeToX(p, 0), r.left + r.Width() / 2.0, 1e-9);
    EXPECT_NEAR(ScopeXToTime(p, ScopeTimeToX(p, 1.7e-3)), 1.7e-3, 1e-12);
    EXPECT_NEAR(ScopeLevelToY(p, 1, 0), r.top + r.Height() / 2.0 - r.Height() / 8.0, 1e-9)
        << "zero one division above the centre";
    EXPECT_NEAR(ScopeYToLevel(p, 1, ScopeLevelToY(p, 1, -0.8)), -0.8, 1e-12);
    EXPECT_EQ(SiText(1.5e-3, QStringLiteral("s")), QStringLiteral("1.500 ms"));
    EXPECT_EQ(SiText(1000.0, QStringLiteral("Hz"), 6), QStringLiteral("1.00000 kHz"));
    EXPECT_EQ(SiText(-0.002, QStringLiteral("V")), QStringLiteral("-2.000 mV"));
    EXPECT_EQ(SiText(0.3536, QStringLiteral("FS")), QStringLiteral("0.3536 FS"));
    EXPECT_EQ(SiText(4e-9, QStringLiteral("FS")), QStringLiteral("0.00000 FS"));
}

}  // namespace
