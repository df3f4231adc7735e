/*
 * Writes PNG pictures of what the scope draws for a set of named setups. For each case a fresh
 * running ImageScope gets the setup and two ticks. Then its two pane images, its printed page at
 * print resolution and at 60 dpi, and a grab of the whole scope form are saved. The form gets its
 * own fresh state with the same setup, so no case's settings carry into another. A failed save is
 * reported on stderr and the remaining files are still written; the result is false if any step
 * failed.
 */
#include "ImageDump.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <functional>

#include "BenchScope.h"
#include "app/Printing.h"
#include "scope/VantorView.h"

namespace {

struct Case {
    const char* name;
    std::function<void(ScopeState&)> setUp;
};

// Each setup runs after SetRunning, so it changes only what differs from the running defaults.
const Case kCases[] = {
    {"running", [](ScopeState&) {}},
    {"readouts", [](ScopeState& s) { ShowAllReadouts(s); }},
    {"waiting",
     [](ScopeState& s) {
         s.m_model.m_triggerLevel = 30000;  // never crossed
     }},
    {"mono8-right-zoomed",
     [](ScopeState& s) {
         s.m_model.SelectRate(0);
         s.m_model.m_signal.m_stereo = 0;
         s.m_model.m_signal.m_sixteenBit = 0;
         s.m_model.m_signal.m_channel = 1;
         s.m_model.m_acCoupling = 0;
         s.m_model.m_time.m_triggerEnabled = 0;
         s.m_model.m_time.m_timeXRangeDiv = 2;
         s.m_model.m_time.m_timeXRangeMul = 1;
         s.m_model.m_time.m_timeXDelay = 7;
         s.m_model.m_time.m_timeYShift = 20;
         s.m_model.m_freq.m_freqXZoom = 4;
         s.m_model.m_freq.m_freqXShift = 10;
         s.m_model.m_freq.m_freqYShift = -30;
         ShowAllReadouts(s);
     }},
    {"saturated-compressed",
     [](ScopeState& s) {
         s.m_model.m_time.m_timeYRangeValue = 50;  // the 8-bit ranges: the trace hits both edges
         s.m_model.m_freq.m_freqYRangeValue = 10;
         s.m_model.m_time.m_timeXRangeDiv = 1;
         s.m_model.m_time.m_timeXRangeMul = 10;
     }},
};

// Returns false instead of stopping, so one unwritable file does not skip the remaining pictures.
bool Save(const QImage& image, const QString& path) {
    if (image.save(path, "PNG")) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

bool DumpImages(const QString& dir) {
    // mkpath also succeeds when the directory already exists; if it fails, nothing is written.
    if (!QDir().mkpath(dir)) return false;
    bool ok = true;
    for (const Case& c : kCases) {
        ImageScope s;
        s.SetRunning();
        c.setUp(s);
        s.OnDisplayTick();
        s.OnDisplayTick();  // a second tick over the first, as on screen
        const QString base = dir + QLatin1Char('/') + QLatin1String(c.name);
        ok &= Save(s.Image(ctl::TimePane), base + QStringLiteral("-time.png"));
        ok &= Save(s.Image(ctl::FreqPane), base + QStringLiteral("-freq.png"));

        // The page's drawn area at 600 dpi (the rest of the page stays white).
        QImage page(2400, 2300, QImage::Format_RGB32);
        // Dots per meter is dpi divided by 0.0254 m per inch, rounded to nearest, so the image
        // reports the same resolution the page is painted at.
        page.setDotsPerMeterX(int(kPageDpi / 0.0254 + 0.5));
        page.setDotsPerMeterY(int(kPageDpi / 0.0254 + 0.5));
        page.fill(Qt::white);
        {
            QPainter painter(&page);
            PaintScopePage(s.m_model, painter, kPageDpi);
        }
        ok &= Save(page, base + QStringLiteral("-page.png"));
        // And the page at screen resolution, where pens become thin again.
        QImage small(240, 230, QImage::Format_RGB32);
        small.fill(Qt::white);
        {
            QPainter painter(&small);
            // At 60 dpi the page is painted into 240 x 230, a tenth of the 2400 x 2300 print
            // image's size in each direction.
            PaintScopePage(s.m_model, painter, 60);
        }
        ok &= Save(small, base + QStringLiteral("-page60.png"));

        // The scope form itself: controls, both panes and their axis texts.
        CVantorView view;
        SetRunning(view.State());
        // The same setup is applied to the form's own state, so the form picture shows the same
        // case as the pane images.
        c.setUp(view.State());
        view.State().OnDisplayTick();
        view.State().OnDisplayTick();
        ok &= Save(view.grab().toImage(), base + QStringLiteral("-form.png"));
    }
    return ok;
}
