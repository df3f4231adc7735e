// The response plots, drawn over a PaneSurface in device pixels (one logical
// unit a device pixel; `scale` is the device pixel ratio and sizes fonts,
// margins and pens), so they are sharp at any pixel ratio, print as vector
// lines and record for tests.
//
//   resp::Plot p = resp::MagnitudePlot(shown, x, y, w, h, scale);   // see Figures below
//   std::vector<resp::PlotLabel> labels = resp::DrawPlot(dc, p);
//
// An x axis over frequency is logarithmic: a line at every 1-2-5 step, the
// decades stronger, labelled in Hz and kHz ("20", "100", "1k", "20k") where
// the labels fit (decades first). A linear axis gets 1-2-5 steps fitting its
// length. Each axis names its unit. No two drawn labels meet: a label that
// finds no free place is left out (tick labels before titles and readouts).
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "platform/PaneSurface.h"
#include "response/Curves.h"
#include "response/Measurement.h"

namespace resp {

struct PlotTheme {
    Rgb background{255, 255, 255}, frame{60, 60, 60}, grid{222, 222, 222}, gridMajor{180, 180, 180},
        text{20, 20, 20}, marker{200, 40, 40}, cursor{30, 150, 60};
    static PlotTheme Dark() {
        return {{14, 16, 20}, {150, 150, 150}, {40, 44, 52}, {70, 76, 86}, {220, 222, 226}, {255, 120, 60}, {120, 230, 120}};
    }
};

// Distinct colours for overlaid measurements (on light and dark backgrounds).
Rgb OverlayColour(int index);

struct PlotCurve {
    std::vector<double> x, y;  // NaN y: a gap
    Rgb colour{};
    int width = 1;             // pen width in logical pixels (before scale)
    bool dotted = false;
    QString name;              // for the cursor readout
};

// A vertical mark (the delay, a window's edge) with its text.
struct PlotMarker {
    double x = 0;
    QString text;
    bool dotted = false;
};

struct Plot {
    int x = 0, y = 0, width = 0, height = 0;  // the plot's box on the surface
    double scale = 1;
    PlotTheme theme;
    QString title;
    bool logX = true;
    double xMin = 20, xMax = 20000, yMin = -30, yMax = 10;
    QString xUnit = QStringLiteral("Hz"), yUnit = QStringLiteral("dB");
    double xUnitFactor = 1;  // shown value = x * factor (time axes in ms)
    std::vector<PlotCurve> curves;
    std::vector<PlotMarker> markers;
    std::optional<double> cursorX;  // the cursor and its readout
    std::vector<double> yLines;     // extra horizontal lines (limits)
    bool legend = false;            // the curves' names in their colours, top right
};

struct PlotLabel {
    QString text;
    int x = 0, y = 0, w = 0, h = 0;
    bool Meets(const PlotLabel& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
};

// The data rectangle inside the plot's box.
struct PlotArea {
    int left = 0, top = 0, right = 0, bottom = 0;
};
PlotArea AreaOf(const Plot& p);
// Pixel <-> value on the plot's axes.
double XToPixel(const Plot& p, double x);
double PixelToX(const Plot& p, double px);
double YToPixel(const Plot& p, double y);
double PixelToY(const Plot& p, double py);

int PlotTextWidth(const QString& text, double scale);
int PlotTextHeight(double scale);

// Draws the plot; the labels drawn (text and box), in drawing order.
std::vector<PlotLabel> DrawPlot(PaneSurface& dc, const Plot& p);

// Frequency labels: "20", "500", "1k", "2.5k", "20k".
QString FrequencyLabel(double hz);

// ---- Figures ---------------------------------------------------------------
// One measurement as shown: its curves (smoothed as chosen), its colour, its
// name, its offset in dB (normalisation), whether it is shown.
struct Shown {
    const Measurement* m = nullptr;
    const Curves* c = nullptr;
    Rgb colour{};
    QString name;
    double offsetDb = 0;
    // The noise floor per 1/24 octave when already worked out (else made here).
    const std::vector<double>* noiseHz = nullptr;
    const std::vector<double>* noiseDb = nullptr;
};
enum class DistortionUnit { Db, Percent };

Plot MagnitudePlot(const std::vector<Shown>& shown, double fMin, double fMax);
Plot PhasePlot(const std::vector<Shown>& shown, double fMin, double fMax, bool unwrapped);
Plot GroupDelayPlot(const std::vector<Shown>& shown, double fMin, double fMax);
// THD and H2..H`highest` of the first measurement shown (THD only of the others).
Plot DistortionPlot(const std::vector<Shown>& shown, double fMin, double fMax, int highest, DistortionUnit unit);
// The impulse response (linear or dB) around the delay, the delay and the
// linear window's part before it marked.
Plot ImpulsePlot(const std::vector<Shown>& shown, bool db);
Plot StepPlot(const std::vector<Shown>& shown);
// The noise floor per 1/24 octave (from the lead-in), or the sweep's margin
// above it (its level through the device less the noise in each band).
Plot NoisePlot(const std::vector<Shown>& shown, double fMin, double fMax, bool margin);

// The readout at the cursor: "1k Hz   Measurement 1: -0.12 dB   ..." for each
// curve with a value there; without names: "1k Hz   -0.12 | 3.40 dB" (drawn
// when the named form does not fit).
QString CursorReadout(const Plot& p, double x, bool names = true);

}  // namespace resp
