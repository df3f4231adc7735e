// The analyzer window's two plots, drawn over a PaneSurface in device
// pixels (one logical unit per device pixel; `scale` is the device pixel
// ratio, which sizes fonts, margins and marks), so they are sharp at any
// pixel ratio and print or record like the classic panes. Each renderer is a
// function of the surface and a small plot struct; the geometry helpers
// turn mouse positions into values and back.
#pragma once

#include <QString>
#include <optional>
#include <span>

#include "platform/PaneSurface.h"

namespace analyzer {

constexpr Rgb kChannelColor[2] = {{230, 200, 40}, {40, 200, 230}};
constexpr Rgb kBackground{12, 14, 18};
constexpr Rgb kGrid{70, 74, 82};
constexpr Rgb kText{220, 222, 226};
constexpr Rgb kCursor{120, 230, 120};
constexpr Rgb kMarker{255, 120, 60};

// The plotting rectangle inside a view of `width` x `height` device pixels:
// margins for the scale texts around it.
struct PlotRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    static PlotRect For(int width, int height, double scale);
};

// ---- Scope ------------------------------------------------------------------
struct ScopePlot {
    int width = 0, height = 0;
    double scale = 1;
    static constexpr int kDivX = 10, kDivY = 8;
    double secondsPerDiv = 1e-3;
    struct Channel {
        bool shown = true;
        double unitsPerDiv = 0.25;   // in the channel's unit
        double position = 0;         // divisions the zero line sits above the centre
        double unitScale = 1;        // full-scale units -> the channel's unit
        QString unit = QStringLiteral("FS");
        std::span<const float> trace;  // full-scale units, one sample per frame
    } ch[2];
    double rate = 44100;
    double triggerOffsetFrames = 0;  // trigger point from the trace start
    bool hasTrace = false;
    int triggerSource = 0;
    double triggerLevel = 0;         // full-scale units
    // Cursors: times from the trigger point in seconds; levels in the unit
    // of the trigger source's channel.
    bool timeCursors = false, levelCursors = false;
    double cursorT[2] = {0, 0};
    double cursorV[2] = {0, 0};
    QString state;                   // the run state, top right
};

// The whole plot: its still part, then what moves.
void DrawScopePlot(PaneSurface& dc, const ScopePlot& p);

// What a scope plot shows that changes only with its size and settings: the
// background, the grid and the texts around the plot rectangle. A window
// keeps it drawn in an image and draws it again only when ScopeStillOf(plot)
// differs from the one drawn; DrawScopeMoving draws the rest over it (the
// traces, the trigger marks and the cursors). The texts lie outside the plot
// rectangle and everything that moves inside it, so the two layers give the
// same pixels as drawing all at once.
struct ScopeStill {
    int width = 0, height = 0;
    double scale = 1;
    double secondsPerDiv = 0;
    bool shown[2] = {};
    double unitsPerDiv[2] = {};
    QString unit[2];
    QString readout;  // the cursors' readout
    QString state;
    friend bool operator==(const ScopeStill&, const ScopeStill&) = default;
};
ScopeStill ScopeStillOf(const ScopePlot& p);
void DrawScopeStill(PaneSurface& dc, const ScopeStill& s);
void DrawScopeMoving(PaneSurface& dc, const ScopePlot& p);

// Geometry of a scope plot: time from the trigger point <-> x, and a
// channel's value in its unit <-> y.
double ScopeTimeToX(const ScopePlot& p, double seconds);
double ScopeXToTime(const ScopePlot& p, double x);
double ScopeLevelToY(const ScopePlot& p, int channel, double value);
double ScopeYToLevel(const ScopePlot& p, int channel, double y);

// ---- Spectrum ---------------------------------------------------------------
struct SpectrumPlot {
    int width = 0, height = 0;
    double scale = 1;
    bool logFrequency = true;
    double loHz = 20, hiHz = 20000;
    bool db = true;
    double dbTop = 0, dbBottom = -140;  // dB scale, in the unit of channel 0
    double linearTop = 1;               // linear scale: amplitude at the top
    int size = 8192;
    double rate = 44100;
    struct Channel {
        bool shown = true;
        std::span<const double> power;  // bins 0 ... size / 2
        std::span<const double> peak;   // peak hold, or empty
        double dbOffset = 0;            // dBFS -> the channel's unit
        std::optional<double> markHz, markDb;  // the highest peak
    } ch[2];
    QString unit = QStringLiteral("dBFS");
    std::optional<double> cursorX;  // device x of the mouse
    QString cursorText;
};

void DrawSpectrumPlot(PaneSurface& dc, const SpectrumPlot& p);

// The still part of a spectrum plot (background, grid, scale labels, unit),
// kept and drawn again as the scope's is; DrawSpectrumMoving draws the
// lines, the peak marks and the mouse cursor over it.
struct SpectrumStill {
    int width = 0, height = 0;
    double scale = 1;
    bool logFrequency = true;
    double loHz = 0, hiHz = 0;
    bool db = true;
    double dbTop = 0, dbBottom = 0, linearTop = 1;
    QString unit;
    friend bool operator==(const SpectrumStill&, const SpectrumStill&) = default;
};
SpectrumStill SpectrumStillOf(const SpectrumPlot& p);
void DrawSpectrumStill(PaneSurface& dc, const SpectrumStill& s);
void DrawSpectrumMoving(PaneSurface& dc, const SpectrumPlot& p);
double SpectrumXToHz(const SpectrumPlot& p, double x);
double SpectrumHzToX(const SpectrumPlot& p, double hz);
// The value (dB or linear amplitude) of a power at y and back.
double SpectrumValueToY(const SpectrumPlot& p, double value);

// A number with an SI prefix and `unit` ("1.25 ms", "440 Hz", "-3.2 mV").
QString SiText(double value, const QString& unit, int digits = 4);

}  // namespace analyzer
