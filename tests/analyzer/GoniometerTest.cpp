// The goniometer: left and right turned by 45 degrees into side (across)
// and mid (up), so a mono signal draws an upright line and one out of phase
// a flat one; the Lissajous view draws the same frames left across, right up.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "analyzer/AnalyzerPlots.h"
#include "analyzer/Goniometer.h"

using namespace analyzer;

TEST(Goniometer, MidAndSideAreTheChannelsTurnedByFortyFiveDegrees) {
    const double r2 = std::numbers::sqrt2;
    struct Case {
        double l, r, side, mid;
    };
    const Case cases[] = {
        {1, 1, 0, r2}, {1, -1, r2, 0}, {-1, 1, -r2, 0}, {1, 0, 1 / r2, 1 / r2}, {0, 1, -1 / r2, 1 / r2}, {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const StereoPoint p = MidSide(c.l, c.r);
        EXPECT_NEAR(p.side, c.side, 1e-12) << c.l << " " << c.r;
        EXPECT_NEAR(p.mid, c.mid, 1e-12) << c.l << " " << c.r;
        EXPECT_NEAR(std::hypot(p.side, p.mid), std::hypot(c.l, c.r), 1e-12) << "lengths kept";
    }
}

namespace {

// A scope plot of a 1 kHz sine in the left channel and `rightGain` times it
// in the right, drawn as XY.
struct XyPlot {
    std::vector<float> left, right;
    ScopePlot p;
    XyPlot(double rightGain, bool goniometer) {
        for (int i = 0; i < 441; ++i) {
            const double v = 0.5 * std::sin(2 * std::numbers::pi * 1000 * i / 44100.0);
            left.push_back(float(v));
            right.push_back(float(rightGain * v));
        }
        p.width = 800;
        p.height = 600;
        p.xy = true;
        p.goniometer = goniometer;
        p.hasTrace = true;
        p.ch[0].trace = left;
        p.ch[1].trace = right;
    }
    // The spread of the drawn points across and up.
    std::pair<double, double> Extent() const {
        double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
        for (size_t i = 0; i < left.size(); ++i) {
            const QPointF at = ScopeXyPoint(p, i);
            x0 = std::min(x0, at.x());
            x1 = std::max(x1, at.x());
            y0 = std::min(y0, at.y());
            y1 = std::max(y1, at.y());
        }
        return {x1 - x0, y1 - y0};
    }
};

}  // namespace

TEST(Goniometer, MonoStandsUprightAndOutOfPhaseLiesFlat) {
    const PlotRect r = ScopeRect(800, 600, 1);
    const double divY = double(r.Height()) / ScopePlot::kDivY, divX = double(r.Width()) / ScopePlot::kDivX;
    // 0.5 FS at 0.25 FS/div in both: mid reaches 0.5 * sqrt2 / 0.25 = 2.83 divisions.
    const double reach = 2 * 0.5 * std::numbers::sqrt2 / 0.25;
    {
        const XyPlot mono(1, true);
        const auto [across, up] = mono.Extent();
        EXPECT_LT(across, 1e-9) << "a vertical line";
        EXPECT_NEAR(up, reach * divY, 0.02 * divY);
        EXPECT_NEAR(ScopeXyPoint(mono.p, 0).x(), r.left + r.Width() / 2.0, 1e-9) << "through the centre";
    }
    {
        const XyPlot opposite(-1, true);
        const auto [across, up] = opposite.Extent();
        EXPECT_LT(up, 1e-9) << "a horizontal line";
        EXPECT_NEAR(across, reach * divX, 0.02 * divX);
    }
    // The Lissajous view of the same mono signal: a diagonal.
    const XyPlot lissajous(1, false);
    const auto [across, up] = lissajous.Extent();
    EXPECT_NEAR(across / divX, 4, 0.02);
    EXPECT_NEAR(up / divY, 4, 0.02);
}

TEST(Goniometer, TheViewNamesItsAxesBesideThePhaseAndCorrelation) {
    XyPlot mono(1, true);
    mono.p.correlation = 1.0;
    mono.p.phaseDeg = 0.0;
    const std::vector<PlotLabel> labels = ScopeMovingLabels(mono.p);
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_TRUE(labels[0].text.contains(QStringLiteral("Correlation 1.000"))) << labels[0].text.toStdString();
    EXPECT_EQ(labels[1].text, QStringLiteral("M"));
    EXPECT_EQ(labels[2].text, QStringLiteral("S"));
    for (size_t i = 0; i < labels.size(); ++i)
        for (size_t j = i + 1; j < labels.size(); ++j) EXPECT_FALSE(labels[i].Meets(labels[j])) << i << " " << j;
    mono.p.goniometer = false;
    EXPECT_EQ(ScopeMovingLabels(mono.p).size(), 1u) << "the Lissajous view names none";
}
