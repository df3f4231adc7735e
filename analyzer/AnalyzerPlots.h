// The analyzer window's two plots, drawn over a PaneSurface in device
// pixels (one logical unit per device pixel; `scale` is the device pixel
// ratio, which sizes fonts, margins and marks), so they are sharp at any
// pixel ratio and print or record like the classic panes. Each renderer is a
// function of the surface and a small plot struct; the geometry helpers
// turn mouse positions into values and back.
#pragma once

#include <QPointF>
#include <QString>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "platform/PaneSurface.h"

namespace analyzer {

class Persistence;

constexpr Rgb kChannelColor[2] = {{230, 200, 40}, {40, 200, 230}};
constexpr Rgb kBackground{12, 14, 18};
constexpr Rgb kGrid{70, 74, 82};
constexpr Rgb kText{220, 222, 226};
constexpr Rgb kCursor{120, 230, 120};
constexpr Rgb kMarker{255, 120, 60};
constexpr Rgb kMath{230, 110, 230};

// The plotting rectangle inside a view of `width` x `height` device pixels:
// margins for the scale texts around it (a wider right one for a second
// level scale).
struct PlotRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    static PlotRect For(int width, int height, double scale, bool rightScale = false, bool leftScale = true);
};
// The scope's rectangle: no level scale at its left.
PlotRect ScopeRect(int width, int height, double scale);

// A text a plot draws and the box it covers, in device pixels (x, y its
// top-left corner). A mark (no text) is the box of a drawn marker, which
// texts keep clear of. The layouts below place every text so that no two
// boxes of a plot meet: a text that finds no free place is shortened or
// left out, less important ones first.
struct PlotLabel {
    QString text;
    int x = 0, y = 0, w = 0, h = 0;
    Rgb colour{};
    bool up = false;  // a marker pointing up at its point (at the box's top), not down
    bool boxed = false;  // a text drawn on a box of the background, over what lies below it
    bool Meets(const PlotLabel& o) const {
        return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
    }
};
// The width of `text` in the plots' font at `scale`, and its line height.
int PlotTextWidth(const QString& text, double scale);
int PlotTextHeight(double scale);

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
    double viewStartFrames = 0;      // the plot's left edge from the trace start (a time zoom starts inside it)
    bool hasTrace = false;
    int triggerSource = 0;
    double triggerLevel = 0;         // full-scale units
    // Cursors: times from the trigger point in seconds; levels in the unit
    // of the trigger source's channel.
    bool timeCursors = false, levelCursors = false;
    double cursorT[2] = {0, 0};
    double cursorV[2] = {0, 0};
    // The scope markers (analyzer/ScopeMarkers.h): on `markerChannel`'s
    // trace at times from the trigger point.
    bool markers = false;
    int markerChannel = 0;
    double markerT[2] = {0, 0};
    QString state;                   // the run state, top right
    // XY: the left channel across (its scale per division), the right one
    // up, instead of both against time; with the right channel's phase
    // against the left and their correlation.
    // The goniometer (xy and goniometer): the stereo image instead, side
    // (L-R)/sqrt2 across and mid (L+R)/sqrt2 up, both on the left channel's
    // scale (analyzer/Goniometer.h).
    bool xy = false;
    bool goniometer = false;
    std::optional<double> phaseDeg, correlation;
    // A math trace of the two channels, drawn on the left channel's scale
    // (empty: none), and its name ("A+B").
    std::span<const float> math;
    QString mathName;
    // Stored reference traces (analyzer/ReferenceTraces.h), each on the
    // scale of the channel it was taken from, at its own rate and trigger
    // point, in its own dimmed colour.
    struct Reference {
        bool on = false;
        int channel = 0;
        std::span<const float> trace;
        double rate = 44100, triggerOffsetFrames = 0, unitScale = 1;
        Rgb colour{};
    };
    std::array<Reference, 4> references;
    // Earlier sweeps under the traces (analyzer/Persistence.h), or none.
    const Persistence* persistence = nullptr;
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
    QString mathName;
    friend bool operator==(const ScopeStill&, const ScopeStill&) = default;
};
ScopeStill ScopeStillOf(const ScopePlot& p);
void DrawScopeStill(PaneSurface& dc, const ScopeStill& s);
void DrawScopeMoving(PaneSurface& dc, const ScopePlot& p);
// The texts (and marks) each layer draws, where it draws them.
std::vector<PlotLabel> ScopeStillLabels(const ScopeStill& s);
std::vector<PlotLabel> ScopeMovingLabels(const ScopePlot& p);

// The XY readout: "Phase +30.0\u00b0   Correlation 0.866".
QString XyReadout(const ScopePlot& p);
// Where frame `i` of the two channels stands on an XY plot (Lissajous or
// goniometer), before it is held inside the plot rectangle.
QPointF ScopeXyPoint(const ScopePlot& p, size_t i);

// Geometry of a scope plot: time from the trigger point <-> x, and a
// channel's value in its unit <-> y.
double ScopeTimeToX(const ScopePlot& p, double seconds);
double ScopeXToTime(const ScopePlot& p, double x);
double ScopeLevelToY(const ScopePlot& p, int channel, double value);
double ScopeYToLevel(const ScopePlot& p, int channel, double y);

// ---- Spectrum ---------------------------------------------------------------
// A level scale: its unit and its top, in dB or (linear) as an amplitude;
// a dB scale spans dbRange below its top.
struct LevelAxis {
    QString unit = QStringLiteral("dBFS");
    double dbTop = 0;
    double linearTop = 1;
    double dbRange = 140;  // a dB scale spans this much below its top
    friend bool operator==(const LevelAxis&, const LevelAxis&) = default;
};

struct SpectrumPlot {
    int width = 0, height = 0;
    double scale = 1;
    bool logFrequency = true;
    double loHz = 20, hiHz = 20000;
    bool db = true;
    // Each channel's level scale, in its own unit. Where the two differ the
    // plot has two scales, the left channel's at the left and the right
    // channel's at the right, each in its channel's colour.
    LevelAxis axis[2];
    bool TwoScales() const { return !(axis[0] == axis[1]); }
    int size = 8192;
    double rate = 44100;
    struct Channel {
        bool shown = true;
        std::span<const double> power;  // bins 0 ... size / 2
        std::span<const double> peak;   // peak hold, or empty
        double dbOffset = 0;            // dBFS -> the channel's unit
        std::optional<double> markHz, markDb;  // the highest peak, markDb in the channel's dB unit
    } ch[2];
    std::optional<double> cursorX;  // device x of the mouse
    QString cursorText;
    // The spectrum markers: each on its channel's peak (db in the channel's
    // dB unit) with its readout, which the plot lists at its top right.
    struct Marker {
        bool on = false;
        int channel = 0;
        double hz = 0, db = 0;
        QString text;
        bool selected = false;  // the one the keys move
    };
    std::array<Marker, 4> markers;
    // The math trace's spectrum (empty: none), on the left channel's scale,
    // and its name, shown at the plot's top left.
    std::span<const double> mathPower;
    QString mathName;
    // Stored reference spectra (analyzer/ReferenceTraces.h), each at its
    // own bins' frequencies (its own rate and size), on the scale of the
    // channel it was taken from, in its own dimmed colour and named at the
    // plot's bottom left.
    struct Reference {
        bool on = false;
        int channel = 0;
        std::span<const double> power;
        double rate = 44100;
        int size = 0;
        double dbOffset = 0;
        QString name;
        Rgb colour{};
    };
    std::array<Reference, 4> references;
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
    LevelAxis axis[2];
    friend bool operator==(const SpectrumStill&, const SpectrumStill&) = default;
};
SpectrumStill SpectrumStillOf(const SpectrumPlot& p);
void DrawSpectrumStill(PaneSurface& dc, const SpectrumStill& s);
void DrawSpectrumMoving(PaneSurface& dc, const SpectrumPlot& p);
std::vector<PlotLabel> SpectrumStillLabels(const SpectrumStill& s);
std::vector<PlotLabel> SpectrumMovingLabels(const SpectrumPlot& p);
PlotRect SpectrumRect(const SpectrumPlot& p);
double SpectrumXToHz(const SpectrumPlot& p, double x);
double SpectrumHzToX(const SpectrumPlot& p, double hz);
// The y of a value (dB or linear amplitude) in `channel`'s unit.
double SpectrumValueToY(const SpectrumPlot& p, double value, int channel = 0);
// Where marker `i` is drawn, and the y of `channel`'s line at `hz` (none
// where the channel has no spectrum).
QPointF SpectrumMarkerPoint(const SpectrumPlot& p, int i);
std::optional<double> SpectrumLineY(const SpectrumPlot& p, int channel, double hz);

// A number with an SI prefix and `unit` ("1.25 ms", "440 Hz", "-3.2 mV").
QString SiText(double value, const QString& unit, int digits = 4);

}  // namespace analyzer
