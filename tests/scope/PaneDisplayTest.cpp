// How the running form shows its panes: what reaches the screen after display
// ticks is the panes as drawn onto plain images, with the drawing beside the
// panes and the controls exactly as a full repaint of the form shows them;
// and a tick whose drawing changes only inside the panes repaints nothing
// else of the form. On a screen of device pixel ratio 2 (ctest runs the last
// test again with QT_SCALE_FACTOR=2) the panes are drawn at the screen's
// resolution.
#include <gtest/gtest.h>

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QWindow>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "RunningScope.h"
#include "audio/Engine.h"
#include "platform//Form.h"
#include "platform/QPainterSurface.h"
#include "scope/VantorView.h"

namespace {

// A running 44100 Hz 16-bit stereo display with the trigger on, AC coupling
// and the ranges a 16-bit format starts with; a sine of `amplitude` at
// `hz` on the left channel, a 3 kHz sine on the right.
void SetRunning(ScopeState& s, double amplitude, double hz) { ::SetRunning(s, LeftSine{0, amplitude, hz}); }

// The screens' device pixel ratio (a whole number here).
int Ratio() { return int(qApp->devicePixelRatio()); }

// The panes drawn onto images at the screens' device pixel ratio, each a
// white pane on a transparent margin that is wide enough for every drawing
// beside the pane: nothing is clipped.
class ImagePanes : public ScopePort, public ScopeState {
public:
    static constexpr int kMargin = 150;

    explicit ImagePanes(int ratio = Ratio()) : ScopeState(nullptr, this) {
        for (QImage& image : m_images) {
            image = QImage((360 + 2 * kMargin) * ratio, (100 + 2 * kMargin) * ratio,
                           QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
        }
    }
    ~ImagePanes() override { End(); }
    PaneSurface* OpenPane(int paneId) override {
        End();
        QImage& image = m_images[paneId == ctl::TimePane ? 0 : 1];
        image.fill(Qt::transparent);
        m_painter.begin(&image);
        m_painter.fillRect(QRect(kMargin, kMargin, 360, 100), Qt::white);
        m_painter.translate(kMargin, kMargin);
        m_surface.emplace(m_painter);
        m_surface->SetMapping(Mapping::Screen(m_model.m_signal.m_paneExtentX, m_model.m_signal.m_paneExtentY));
        return &*m_surface;
    }
    void ClosePane(PaneSurface*) override { End(); }
    // The pane and its margin; (kMargin, kMargin) is the pane's corner (in
    // the form's units).
    const QImage& Image(int paneId) const { return m_images[paneId == ctl::TimePane ? 0 : 1]; }

private:
    void End() {
        m_surface.reset();
        if (m_painter.isActive()) m_painter.end();
    }
    QImage m_images[2];
    QPainter m_painter;
    std::optional<QPainterSurface> m_surface;
};

// Pixels of `screen` (device pixels) that differ from the drawing `pane`
// (see ImagePanes) whose pane lies at `paneUnits` on the form: every pixel
// inside the pane, and beside it every pixel the drawing covers completely
// (elsewhere the form shows through).
int Mismatches(const QImage& screen, const QImage& pane, const QRect& paneUnits) {
    int count = 0;
    const int r = Ratio();
    const QRect paneRect(paneUnits.topLeft() * r, paneUnits.size() * r);
    const QPoint origin = paneRect.topLeft() - QPoint(ImagePanes::kMargin, ImagePanes::kMargin) * r;
    for (int y = 0; y < pane.height(); ++y)
        for (int x = 0; x < pane.width(); ++x) {
            const QPoint at = origin + QPoint(x, y);
            const QRgb drawn = pane.pixel(x, y);
            if (!paneRect.contains(at) && qAlpha(drawn) != 255) continue;
            if (!screen.rect().contains(at) || screen.pixel(at) != drawn) ++count;
        }
    return count;
}

// Counts the paints of a set of widgets.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

class PaneDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        // The controls show the members' texts, so a paint of the whole form
        // (its data exchange) changes no control.
        view.UpdateData(false);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // The controls follow the members (as after a handler), then two ticks.
    void Tick(CVantorView& v) {
        v.UpdateData(false);
        for (int i = 0; i < 2; ++i) {
            v.State().OnDisplayTick();
            QCoreApplication::processEvents();
        }
    }
    // What is on the screen now: the window's backing store (device pixels).
    QImage Screen() {
        QImage image =
            view.windowHandle()->screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        image.setDevicePixelRatio(1);
        return image;
    }
    // The whole form painted afresh.
    QImage FullRepaint() { return DevicePixels(view); }
    static QImage DevicePixels(QWidget& w) {
        QImage image = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
        image.setDevicePixelRatio(1);
        return image;
    }

    CVantorView view;
};

}  // namespace

// Each state follows the one before on the same window, so drawing beside a
// pane that moves or goes away must be repainted right. The pane's border
// lies on the row below and the column right of the pane, and a trace
// clamped to the lower edge runs along that row.
TEST_F(PaneDisplay, ScreenShowsThePanesAsDrawnOntoImagesAndTheFormAsRepaintedAfresh) {
    struct Case {
        const char* name;
        std::function<void(ScopeState&)> setUp;
    };
    const Case cases[] = {
        {"a 1 kHz sine", [](ScopeState& s) { SetRunning(s, 8000, 1000); }},
        {"a 1.5 kHz sine", [](ScopeState& s) { SetRunning(s, 8000, 1500); }},
        {"cursor readouts beside the panes",
         [](ScopeState& s) {
             SetRunning(s, 8000, 1500);
             s.m_model.m_time.m_timeCursor1XTouched = s.m_model.m_time.m_timeCursor2XTouched =
                 s.m_model.m_time.m_timeCursor1YTouched = 1;
             s.m_model.m_time.m_timeCursor2YTouched = s.m_model.m_freq.m_freqCursor1XTouched =
                 s.m_model.m_freq.m_freqCursor2XTouched = 1;
             s.m_model.m_freq.m_freqCursor1YTouched = s.m_model.m_freq.m_freqCursor2YTouched = 1;
             s.m_model.m_time.m_timeCursor1X = 350, s.m_model.m_time.m_timeCursor2X = 5,
             s.m_model.m_time.m_timeCursor1Y = 45, s.m_model.m_time.m_timeCursor2Y = -48;
             s.m_model.m_freq.m_freqCursor1X = 250, s.m_model.m_freq.m_freqCursor2X = 3,
             s.m_model.m_freq.m_freqCursor1Y = 120, s.m_model.m_freq.m_freqCursor2Y = 31;
         }},
        {"a clipped sine on the lower border", [](ScopeState& s) { SetRunning(s, 32000, 700); }},
        {"waiting for the trigger, other axis texts",
         [](ScopeState& s) {
             SetRunning(s, 8000, 1000);
             s.m_model.m_triggerLevel = 30000;
             s.m_model.m_time.m_timeYRangeValue = 20000;
             s.m_model.m_freq.m_freqYRangeValue = 10000;
             s.m_model.m_time.m_timeYShift = 20;
         }},
        {"panes cleared without drawing, so without their border",
         [](ScopeState& s) {
             SetRunning(s, 8000, 1000);
             s.m_model.m_drawEnabled = 0;
         }},
        {"back to the start", [](ScopeState& s) { SetRunning(s, 8000, 1000); }},
    };
    ImagePanes reference;  // goes through the same states
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp(view.State());
        Tick(view);
        c.setUp(reference);
        reference.OnDisplayTick();
        reference.OnDisplayTick();

        const QImage screen = Screen();
        ASSERT_EQ(screen.size(), view.size() * Ratio());
        for (int pane : {ctl::TimePane, ctl::FreqPane})
            EXPECT_EQ(Mismatches(screen, reference.Image(pane), view.PaneRect(pane)), 0) << "pane " << pane;
        EXPECT_TRUE(screen == FullRepaint());

        // Nothing of the earlier states' drawing is left over: the form
        // shows what a form that draws only the last state shows (set up
        // the same way: the cases do not undo what earlier ones set).
        CVantorView fresh;
        for (const Case* earlier = cases; earlier <= &c; ++earlier) earlier->setUp(fresh.State());
        Tick(fresh);
        EXPECT_TRUE(DevicePixels(fresh) == FullRepaint());
    }
}

// Once the texts beside the panes stay the same, a tick repaints the panes'
// areas only: no control, and not the form itself; also while the trace runs
// along the border below the pane.
TEST_F(PaneDisplay, TickThatChangesOnlyThePanesRepaintsNothingElse) {
    for (const double amplitude : {8000.0, 32000.0}) {
        SCOPED_TRACE(amplitude);
        SetRunning(view.State(), amplitude, 1000);
        Tick(view);
        PaintCounter form, panes;
        // The form and its controls (with their own children, such as the
        // up-downs' arrows); the other widgets on the form show the panes.
        QSet<QObject*> controls;
        for (int i = 0; i < view.GetForm().Count(); ++i) controls.insert(view.GetForm().At(i));
        view.installEventFilter(&form);
        for (QWidget* w : view.findChildren<QWidget*>()) {
            bool inControl = false;
            for (QObject* o = w; o && o != &view; o = o->parent()) inControl |= controls.contains(o);
            w->installEventFilter(inControl ? &form : &panes);
        }

        const QImage before = Screen();
        SetRunning(view.State(), amplitude, 1500);  // the traces change, the texts stay
        Tick(view);
        EXPECT_EQ(form.paints, 0);
        EXPECT_GE(panes.paints, 2);
        EXPECT_FALSE(Screen() == before);
        EXPECT_TRUE(Screen() == FullRepaint());
    }
}

// The panes' own widgets do not hide a paint of the whole form: it still
// runs the paint steps, so the next tick redraws both panes.
TEST_F(PaneDisplay, PaintOfTheWholeFormWithDrawnPanesRunsThePaintSteps) {
    SetRunning(view.State(), 8000, 1000);
    Tick(view);
    view.Model().m_firstTickDone = 1;
    view.SetDisplayTimer(500);
    view.repaint();
    EXPECT_EQ(view.Model().m_firstTickDone, 0);
    EXPECT_EQ(view.DisplayTimerInterval(), 10);
}

// The rows and the columns of `area` in `image` (`ratio` device pixels to a
// unit) that are lines across it: nearly all of one of their device pixel
// rows (columns) is drawn, not white. In units from the area's corner.
std::pair<std::vector<int>, std::vector<int>> LinesIn(const QImage& image, const QRect& area, int ratio) {
    auto drawn = [&](int x, int y) { return (image.pixel(x, y) & 0xffffff) != 0xffffff; };
    std::vector<int> rows, columns;
    for (int unit = 0; unit < area.height() / ratio; ++unit) {
        bool line = false;
        for (int k = 0; k < ratio; ++k) {
            int count = 0;
            for (int x = area.left(); x <= area.right(); ++x) count += drawn(x, area.top() + unit * ratio + k);
            line |= count > area.width() * 9 / 10;
        }
        if (line) rows.push_back(unit);
    }
    for (int unit = 0; unit < area.width() / ratio; ++unit) {
        bool line = false;
        for (int k = 0; k < ratio; ++k) {
            int count = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) count += drawn(area.left() + unit * ratio + k, y);
            line |= count > area.height() * 9 / 10;
        }
        if (line) columns.push_back(unit);
    }
    return {rows, columns};
}

// On a screen of device pixel ratio 2 the traces are drawn at the screen's
// resolution, not drawn at 1 and doubled: a sine's slopes step by single
// device pixels, so inside the pane not every 2 x 2 block of device pixels
// is of one colour. The panes' borders lie where they lie at 1, doubled.
TEST_F(PaneDisplay, PanesAreDrawnAtTheScreensPixelRatio) {
    if (Ratio() == 1) GTEST_SKIP() << "ctest runs this at QT_SCALE_FACTOR=2 (scope_panes_at_scale_2)";
    ASSERT_EQ(Ratio(), 2);
    ASSERT_EQ(view.devicePixelRatioF(), 2.0);
    SetRunning(view.State(), 8000, 1000);
    Tick(view);
    // (The offscreen platform's window grab is cut to the window's size in
    // the form's units, so the form is painted afresh: as on the screen, in
    // device pixels.)
    const QImage screen = FullRepaint();
    ASSERT_EQ(screen.size(), view.size() * 2);
    ImagePanes reference;
    SetRunning(reference, 8000, 1000);
    reference.OnDisplayTick();
    reference.OnDisplayTick();
    ImagePanes oneToOne(1);
    SetRunning(oneToOne, 8000, 1000);
    oneToOne.OnDisplayTick();
    oneToOne.OnDisplayTick();
    for (int paneId : {ctl::TimePane, ctl::FreqPane}) {
        SCOPED_TRACE(paneId);
        const QRect pane = view.PaneRect(paneId);
        const QRect device(pane.topLeft() * 2, pane.size() * 2);
        int mixed = 0;
        for (int y = device.top(); y < device.bottom(); y += 2)
            for (int x = device.left(); x < device.right(); x += 2) {
                const QRgb p = screen.pixel(x, y);
                mixed += screen.pixel(x + 1, y) != p || screen.pixel(x, y + 1) != p || screen.pixel(x + 1, y + 1) != p;
            }
        if (paneId == ctl::TimePane) EXPECT_GT(mixed, 100);
        EXPECT_EQ(Mismatches(screen, reference.Image(paneId), pane), 0);

        // In the form's units, the lines across the pane (its border on
        // the row below and the column right of it included) lie where they
        // lie when drawn at 1.
        EXPECT_EQ(LinesIn(screen, QRect(device.topLeft(), device.size() + QSize(2, 2)), 2),
                  LinesIn(oneToOne.Image(paneId).convertToFormat(QImage::Format_RGB32),
                          QRect(QPoint(ImagePanes::kMargin, ImagePanes::kMargin), pane.size() + QSize(1, 1)), 1));
    }
}
