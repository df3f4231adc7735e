/*
 * Checks the plot drawing functions directly, without a window. Each test fills a SpectrumPlot or
 * ScopePlot by hand, draws it onto a RecordingSurface that keeps every line and text drawn, and
 * compares those records with the geometry helpers such as SpectrumHzToX and ScopeTimeToX and
 * their inverses. Label placement is checked on the still and moving label lists joined, because
 * both layers share one view. SiText's number formatting is pinned by exact strings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analyzer/AnalyzerPlots.h"
#include "platform/RecordingSurface.h"
#include "../analyzer/SpectrumPlots.h"

using namespace analyzer;

namespace {

// A spectrum of -120 dBFS everywhere but one bin at `level` dBFS.
std::vector<double> OneTone(int size, double rate, double hz, double levelDb) {
    // size/2+1 bins, one for each frequency from 0 to half the rate. 1e-12 is -120 dB, since
    // 10·log10(1e-12) = -120. The bin is hz over the bin width, rounded: at size 8192 and rate
    // 44100 a bin is 5.383 Hz, so 1000 Hz gives 185.76, which is bin 186.
    std::vector<double> p(size_t(size / 2 + 1), 1e-12);
    // Power from dB is 10^(dB/10), so -20 dB is stored as 0.01.
    p[size_t(std::lround(hz / (rate / size)))] = std::pow(10.0, levelDb / 10);
    return p;
}

TEST(AnalyzerPlots, SpectrumLinePeaksAtTheToneOnEitherAxis) {
    // The same tone is checked on a logarithmic and on a linear frequency axis.
    for (bool logFrequency : {true, false}) {
        SCOPED_TRACE(logFrequency ? "logarithmic" : "linear");
        SpectrumPlot p = LiveSizePlot(logFrequency);
        const auto power = OneTone(p.size, p.rate, 1000.0, -20.0);
        p.ch[0].power = power;
        // With the right channel hidden, the only lines in channel 0's colour are the left
        // channel's spectrum line.
        p.ch[1].shown = false;
        RecordingSurface dc;
        DrawSpectrumPlot(dc, p);
        const auto lines = dc.LinesWithPen(Pen{PenStyle::Solid, 0, kChannelColor[0]});
        ASSERT_GT(lines.size(), 50u);
        const RecordingSurface::Line* top = &lines[0];
        // y grows downwards, so the segment with the smallest y holds the highest point of the
        // line, the tone's peak.
        for (const auto& l : lines)
            if (std::min(l.y1, l.y2) < std::min(top->y1, top->y2)) top = &l;
        // The x taken is that of the segment's higher end, the one with the smaller y.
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
    SpectrumPlot p = LiveSizePlot(true);
    RecordingSurface dc;
    DrawSpectrumPlot(dc, p);
    // FindText gives null when no text matches, so the ASSERT below guards the dereferences.
    const auto* l100 = dc.FindText(QStringLiteral("100"));
    const auto* l1k = dc.FindText(QStringLiteral("1k"));
    const auto* l10k = dc.FindText(QStringLiteral("10k"));
    ASSERT_TRUE(l100 && l1k && l10k);
    // Each label centred on its line.
    auto centre = [&](const RecordingSurface::Text* t) { return t->x + PlotTextWidth(t->text, p.scale) / 2.0; };
    // On a logarithmic axis each decade takes the same width, so 100 to 1k and 1k to 10k must be
    // equally wide, and more than 100 pixels.
    EXPECT_NEAR(centre(l1k) - centre(l100), centre(l10k) - centre(l1k), 1.5);
    EXPECT_NEAR(centre(l1k), SpectrumHzToX(p, 1000), 1.5);
    EXPECT_GT(centre(l1k) - centre(l100), 100);
}

TEST(AnalyzerPlots, ScopeGeometryRoundTripsAndNumbersCarryPrefixes) {
    ScopePlot p;
    p.width = 800;
    p.height = 400;
    p.secondsPerDiv = 1e-3;
    // With the trigger halfway across, time 0 falls at the middle of the rectangle, as the next
    // check expects.
    p.triggerOffsetFrames = 220.5;  // the trigger in the middle of 441 frames
    p.ch[1].unitsPerDiv = 0.5;
    p.ch[1].position = 1;
    const PlotRect r = ScopeRect(p.width, p.height, p.scale);
    EXPECT_NEAR(ScopeTimeToX(p, 0), r.left + r.Width() / 2.0, 1e-9);
    EXPECT_NEAR(ScopeXToTime(p, ScopeTimeToX(p, 1.7e-3)), 1.7e-3, 1e-12);
    // position 1 lifts channel 1's zero by Height/8, one division, which means eight divisions are
    // expected across the height.
    EXPECT_NEAR(ScopeLevelToY(p, 1, 0), r.top + r.Height() / 2.0 - r.Height() / 8.0, 1e-9)
        << "zero one division above the centre";
    EXPECT_NEAR(ScopeYToLevel(p, 1, ScopeLevelToY(p, 1, -0.8)), -0.8, 1e-12);
    // By default four significant digits are kept and a prefix is chosen: 1.5e-3 s gives 1.500 ms.
    // A third argument sets the digit count, so 6 gives 1.00000 kHz.
    EXPECT_EQ(SiText(1.5e-3, QStringLiteral("s")), QStringLiteral("1.500 ms"));
    EXPECT_EQ(SiText(1000.0, QStringLiteral("Hz"), 6), QStringLiteral("1.00000 kHz"));
    EXPECT_EQ(SiText(-0.002, QStringLiteral("V")), QStringLiteral("-2.000 mV"));
    EXPECT_EQ(SiText(0.3536, QStringLiteral("FS")), QStringLiteral("0.3536 FS"));
    // In FS a value as small as 4e-9 prints as zero with five decimals, and as the next line
    // requires, without a sign.
    EXPECT_EQ(SiText(4e-9, QStringLiteral("FS")), QStringLiteral("0.00000 FS"));
    EXPECT_EQ(SiText(-4e-9, QStringLiteral("FS")), QStringLiteral("0.00000 FS")) << "no minus on a zero";
    EXPECT_EQ(SiText(-0.00004, QStringLiteral("FS"), 4), QStringLiteral("-0.00004 FS"));
    // Rounding up to a digit more keeps the number of digits.
    EXPECT_EQ(SiText(0.99997e-3, QStringLiteral("s")), QStringLiteral("1.000 ms"));
    EXPECT_EQ(SiText(-9.99996, QStringLiteral("V")), QStringLiteral("-10.00 V"));
}

// A linear level scale labels the peak with its amplitude in the channel's
// unit, not with its dB value.
TEST(AnalyzerPlots, LinearScaleLabelsThePeakWithItsAmplitude) {
    SpectrumPlot p = LiveSizePlot(true);
    const auto power = OneTone(p.size, p.rate, 1000.0, -6.0206);
    p.db = false;
    p.axis[0].unit = p.axis[1].unit = QStringLiteral("FS");
    p.ch[0].power = power;
    p.ch[0].markHz = 1000.0;
    p.ch[0].markDb = -6.0206;
    p.ch[1].shown = false;
    RecordingSurface dc;
    DrawSpectrumPlot(dc, p);
    // -6.0206 dB is the amplitude 10^(-6.0206/20) = 0.5. The peak label joins frequency and
    // amplitude with two spaces.
    EXPECT_TRUE(dc.FindText(QStringLiteral("1.0000 kHz  0.5000 FS")));
    for (const auto& t : dc.texts) EXPECT_FALSE(t.text.contains(QStringLiteral("-6.0"))) << t.text.toStdString();
}

// Every text of a plot, still and moving layer together: no two meet, none
// leaves the view, and at the smallest size and at pixel ratio 2 the ones
// that matter most are still there.
void ExpectApart(const std::vector<PlotLabel>& labels, int width, int height) {
    // Each label's box must lie wholly within 0..width and 0..height.
    for (size_t i = 0; i < labels.size(); ++i) {
        const PlotLabel& a = labels[i];
        EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.w <= width && a.y + a.h <= height)
            << "\"" << a.text.toStdString() << "\" leaves the view";
        // Each unordered pair of labels is tested once.
        for (size_t j = i + 1; j < labels.size(); ++j)
            EXPECT_FALSE(a.Meets(labels[j])) << "\"" << a.text.toStdString() << "\" meets \""
                                             << labels[j].text.toStdString() << "\"";
    }
}

// Has needs the whole text to match, not a prefix.
bool Has(const std::vector<PlotLabel>& labels, const QString& text) {
    for (const PlotLabel& l : labels)
        if (l.text == text) return true;
    return false;
}

TEST(AnalyzerPlots, LabelsNeverMeetAtAnySizeOrRatio) {
    const std::vector<double> tone = OneTone(8192, 44100, 1000.0, -6.0);
    for (double scale : {1.0, 2.0}) {
        for (const auto& [w, h] : {std::pair{240, 140}, std::pair{330, 200}, std::pair{900, 300}}) {
            SCOPED_TRACE(testing::Message() << w << " x " << h << " at " << scale);
            // The sizes are in points and are multiplied by scale, so at 2.0 the 240 x 140 view is
            // 480 x 280 pixels.
            const int width = int(w * scale), height = int(h * scale);

            // Scope: both scales, all cursors, a long state.
            ScopePlot s;
            s.width = width;
            s.height = height;
            s.scale = scale;
            s.ch[0].unit = s.ch[1].unit = QStringLiteral("V");
            s.ch[0].unitsPerDiv = s.ch[1].unitsPerDiv = 0.2;
            s.timeCursors = s.levelCursors = true;
            s.cursorT[0] = -1.5135e-3;
            s.cursorT[1] = 1.5135e-3;
            s.cursorV[0] = -0.25;
            s.cursorV[1] = 0.25;
            s.state = QStringLiteral("Waiting for trigger");
            s.triggerLevel = 0.999;  // the "T" at the top, beside the readout row
            // The still labels come from ScopeStillOf(s). They are joined with the moving ones
            // because both layers are drawn over each other.
            std::vector<PlotLabel> labels = ScopeStillLabels(ScopeStillOf(s));
            for (const PlotLabel& l : ScopeMovingLabels(s)) labels.push_back(l);
            ExpectApart(labels, width, height);
            EXPECT_TRUE(Has(labels, QStringLiteral("1.00 ms/div")));
            bool dt = false;
            // The time cursors' readout is found by its "Δt" prefix only.
            for (const PlotLabel& l : labels) dt = dt || l.text.startsWith(QStringLiteral("\u0394t"));
            EXPECT_TRUE(dt) << "the time cursors' readout is kept";

            // Spectrum: two scales, both peaks at the same spot, the mouse
            // cursor's readout.
            SpectrumPlot p = LiveSizePlot(true);
            p.width = width;
            p.height = height;
            p.scale = scale;
            p.axis[0] = {QStringLiteral("dBV"), 10, 2.5};
            p.axis[1] = {QStringLiteral("dBFS"), 0, 1};
            for (int c = 0; c < 2; ++c) {
                p.ch[c].power = tone;
                p.ch[c].markHz = 1000.0;
                p.ch[c].markDb = -6.0;
            }
            // The mouse cursor's readout is placed mid-plot, where it can meet the peak labels.
            p.cursorX = width / 2.0;
            p.cursorText = QStringLiteral("1.2345 kHz   L -100.0 dBV   R -100.0 dBFS");
            labels = SpectrumStillLabels(SpectrumStillOf(p));
            for (const PlotLabel& l : SpectrumMovingLabels(p)) labels.push_back(l);
            ExpectApart(labels, width, height);
            EXPECT_TRUE(Has(labels, QStringLiteral("Hz"))) << "the frequency axis names its unit";
            EXPECT_TRUE(Has(labels, QStringLiteral("10 dBV")) && Has(labels, QStringLiteral("0 dBFS")))
                << "each level scale names its unit at its top";
            int peaks = 0;
            // A bool adds 0 or 1. Both channels' peaks share one frequency, so exactly two labels
            // start with it.
            for (const PlotLabel& l : labels) peaks += l.text.startsWith(QStringLiteral("1.0000 kHz"));
            EXPECT_EQ(peaks, 2) << "both peaks labelled";
            int marks = 0;
            for (const PlotLabel& l : labels)
                if (l.text.isEmpty()) marks += l.colour == kChannelColor[0] || l.colour == kChannelColor[1];
            EXPECT_EQ(marks, 2) << "the peak markers in their channels' colours";
        }
    }
}

// A trace that leaves the view runs along the edge it leaves by, and an
// arrow in its channel's colour at that edge says it goes on beyond it; a
// trace inside the view has none.
TEST(AnalyzerPlots, ATraceLeavingTheViewIsMarkedAtItsEdge) {
    ScopePlot p;
    p.width = 800;
    p.height = 400;
    p.hasTrace = true;
    p.rate = 44100;
    p.secondsPerDiv = 1e-3;
    p.triggerOffsetFrames = 220;
    // Worked numbers for the inside trace: 0.2 × 2.5 = 0.5 V, which is 2.5 divisions of 0.2 V and
    // stays within the view.
    p.ch[0].unitScale = 2.5;  // volts
    p.ch[0].unitsPerDiv = 0.2;
    std::vector<float> above(442), inside(442);
    for (size_t i = 0; i < above.size(); ++i) {
        above[i] = float(0.432 * std::sin(i * 0.1));   // 1.08 V peak: 5.4 divisions
        inside[i] = float(0.2 * std::sin(i * 0.1));    // 0.5 V peak
    }
    p.ch[1].shown = false;
    const PlotRect r = ScopeRect(p.width, p.height, p.scale);
    // The lambda points ch[0].trace at the given vector, which outlives each call, and then draws
    // only the moving layer.
    auto arrows = [&](std::span<const float> trace) {
        p.ch[0].trace = trace;
        RecordingSurface dc;
        DrawScopeMoving(dc, p);
        int top = 0, bottom = 0;
        for (const auto& l : dc.LinesWithPen(Pen{PenStyle::Solid, 0, kChannelColor[0]})) {
            // Short level strokes near the left end of the edges.
            if (l.y1 != l.y2 || std::max(l.x1, l.x2) > r.left + 40) continue;
            // A stroke counts for the top when it is at most 8 pixels inside the top edge, and for
            // the bottom when it is at most 8 pixels inside the bottom edge.
            top += l.y1 > r.top && l.y1 <= r.top + 8;
            bottom += l.y1 < r.bottom && l.y1 >= r.bottom - 8;
        }
        return std::pair{top, bottom};
    };
    const auto [top, bottom] = arrows(above);
    // The trace crosses both edges, so each edge must have more than two strokes.
    EXPECT_GT(top, 2);
    EXPECT_GT(bottom, 2);
    const auto [none, none2] = arrows(inside);
    // None at either edge.
    EXPECT_EQ(none + none2, 0);
}

}  // namespace
