// The scope redrawing a pane from its stored data: the pane filled white,
// then the picture drawn from the shown array or the stored spectrum.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "frequency/QStringPrinter.h"
#include "support/TestScope.h"

namespace {

// The traces' pens, as the renderers draw them.
const Pen kTrace{PenStyle::Solid, 1, {255, 0, 0}};
// The frequency trace's pen: blue, where the time trace's is red, so the pen alone tells the two
// renderers' lines apart.
const Pen kTracePen{PenStyle::Solid, 1, {0, 0, 255}};

// ---- RedrawTimePane ----------------------------------------------------------

TEST(RedrawTimePane, FillsWhiteThenDrawsTheShownArray) {
    auto s = std::make_unique<TestScope>();
    // Channel 1 with different left and right samples, so the expected trace row shows which
    // sample is drawn.
    s->m_model.m_signal.m_channel = 1;
    s->m_model.m_time.m_timeYRangeValue = 50;
    s->m_model.m_left[0] = 10;
    s->m_model.m_right[0] = -20;
    s->RedrawTimePane();
    ASSERT_EQ(s->paneOpens, std::vector<int>{ctl::TimePane});
    RecordingSurface* d = s->Drawing(ctl::TimePane);
    ASSERT_EQ(d->fills.size(), 1u);
    EXPECT_EQ(d->fills[0].left, 0);
    EXPECT_EQ(d->fills[0].top, 0);
    EXPECT_EQ(d->fills[0].right, 360);
    EXPECT_EQ(d->fills[0].bottom, 100);
    EXPECT_EQ(d->fills[0].color, (Rgb{255, 255, 255}));
    // Row 70 lies 20 below the middle row 50 of the 100-high pane, as the right sample -20 places
    // it.
    EXPECT_EQ(d->LinesWithPen(kTrace).front().y1, 70);
}

TEST(RedrawTimePane, AppliesAcCouplingToTheShownArray) {
    auto s = std::make_unique<TestScope>();
    s->m_model.m_signal.m_channel = 1;
    s->m_model.m_acCoupling = 1;
    for (double& v : s->m_model.m_right) v = 30;
    s->RedrawTimePane();
    EXPECT_DOUBLE_EQ(s->m_model.m_dcMean, 30);
    // The mean 30 is taken off the shown array, and m_left holds that array afterwards, so the
    // flat trace lies on the middle row 50.
    EXPECT_EQ(s->m_model.ShownSamples()[0], 0);
    EXPECT_EQ(s->m_model.m_left[0], 0);
    EXPECT_EQ(s->Drawing(ctl::TimePane)->LinesWithPen(kTrace).front().y1, 50);
}

TEST(RedrawTimePane, DoesNothingWithoutAPane) {
    // The base state opens no surface, so the redraw must stop before it touches the data.
    auto s = std::make_unique<ScopeState>();  // its OpenPane gives no surface
    s->m_model.m_acCoupling = 1;
    for (double& v : s->m_model.m_left) v = 30;
    s->RedrawTimePane();
    // Neither the coupling nor the mean is applied: the samples stay at 30 and the mean keeps its
    // starting 0.
    EXPECT_EQ(s->m_model.m_left[0], 30);
    EXPECT_EQ(s->m_model.m_dcMean, 0.0);
}

// ---- RedrawFrequencyPane ------------------------------------------------------------

TEST(RedrawFrequencyPane, FillsThePaneWhiteThenDrawsTheStoredSpectrum) {
    TestScope scope;
    scope.m_model.m_spectrum[0] = 8.0;  // 80 units with R = 10: top edge
    scope.RedrawFrequencyPane();
    // Only the frequency pane is opened; redrawing the spectrum leaves the time pane alone.
    ASSERT_EQ(scope.Opens(ctl::FreqPane), 1);
    EXPECT_EQ(scope.Opens(ctl::TimePane), 0);
    RecordingSurface* dc = scope.Drawing(ctl::FreqPane);
    ASSERT_EQ(dc->fills.size(), 1u);
    const auto& f = dc->fills[0];
    EXPECT_EQ((std::vector<int>{f.left, f.top, f.right, f.bottom}),
              (std::vector<int>{0, 0, 360, 100}));
    EXPECT_EQ(f.color, (Rgb{255, 255, 255}));
    const auto trace = dc->LinesWithPen(kTracePen);
    ASSERT_EQ(trace.size(), 255u);
    EXPECT_EQ(trace[0].y1, 0);
    EXPECT_EQ(trace[0].y2, 80);
}

TEST(RedrawFrequencyPane, DoesNothingWithoutAPane) {
    // Records each open but gives no surface, to check that a pane that never opened is never
    // closed.
    struct NoPane : TestScope {
        int closes = 0;
        PaneSurface* OpenPane(int id) override {
            paneOpens.push_back(id);
            return nullptr;
        }
        void ClosePane(PaneSurface*) override { ++closes; }
    } scope;
    scope.RedrawFrequencyPane();
    EXPECT_EQ(scope.Opens(ctl::FreqPane), 1);
    // The open was tried once, and ClosePane is called only when a surface came back.
    EXPECT_EQ(scope.closes, 0);
}

}  // namespace
