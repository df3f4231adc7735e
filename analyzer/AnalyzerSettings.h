// Everything the user sets in the analyzer window, and the table that says,
// once for each setting, its key in the settings file, the range a stored
// value must lie in, its default, the control that shows it (kind, box,
// label, tip, choices) and how it reads and writes the settings record.
// Loading, saving, the settings panel and its synchronisation both ways all
// walk the table: a new setting is a row (and the member that holds it).
#pragma once

#include <QString>
#include <span>
#include <vector>

class QSettings;

namespace analyzer {

// The record the window, the controller and the scripted run pass around.
// The defaults are the table's; a record made without arguments holds them.
struct WindowSettings {
    WindowSettings();

    bool show[2];
    int timeIndex;                  // into TimePerDivTable()
    int unitsIndex[2];              // into UnitsPerDivTable()
    double position[2];             // divisions
    int triggerSource;
    int triggerEdge;                // 0 rising, 1 falling
    int triggerMode;                // 0 auto, 1 normal, 2 single
    double triggerLevel;            // full-scale units
    double preTriggerPercent;
    bool timeCursors, levelCursors;
    bool xy;                        // the scope draws the left channel against the right
    int math;                       // 0 none, else a math trace: 1 + timedomain::MathOp
    double cursorT[2];              // seconds from the trigger point
    double cursorV[2];              // in the trigger source's unit
    bool scopeMarkers;              // two markers reading a channel's trace (analyzer/ScopeMarkers.h)
    int markerChannel;              // the channel they read
    double markerT[2];              // seconds from the trigger point
    int persistence;                // analyzer::Persistence::Mode: 0 off, 1 fading, 2 infinite
    int persistenceSweeps;          // fading: sweeps over which a sweep dims by a factor e
    bool showScope, showSpectrum, showTable;
    int fftSize;
    int window;                     // frequency::WindowKind
    int overlapIndex;               // into OverlapTable()
    bool db;
    bool density;                   // with db: dBFS/Hz instead of the sine-calibrated dBFS
    bool logFrequency;
    double dbRange;                 // decibels the level axis spans (density: 20 more)
    double spanLoHz, spanHiHz;      // the frequency axis's ends; 0: the band's own (analyzer/SpectrumSpan.h)
    int averaging;                  // 0 none, 1 exponential, 2 over N
    int averageCount;
    double timeConstantS;
    bool peakHold;
    double voltsAtFullScale[2];     // 0: not calibrated
    double probeFactor[2];

    // A key missing from the store, one that does not read as its kind and
    // one out of its range (or not among its choices) keep the default.
    void Load(QSettings& s);
    void Save(QSettings& s) const;
    friend bool operator==(const WindowSettings&, const WindowSettings&) = default;
};

// Seconds per division, 10 us ... 1 s in 1-2-5 steps; units per division
// 100 u ... 10 in 1-2-5 steps; the transform sizes offered; the overlaps of
// consecutive transforms.
std::span<const double> TimePerDivTable();
std::span<const double> UnitsPerDivTable();
std::span<const int> FftSizeTable();
std::span<const double> OverlapTable();

// Full-scale units -> the unit channel `c` is shown in (volts with a
// calibration, else 1).
double ShownScale(const WindowSettings& s, int c);

// ---- The table -------------------------------------------------------------

// How a setting is kept in the settings file: by its member's type, or not
// at all (a control that shows other settings).
enum class Stored { No, Bool, Int, Double };
enum class Control { None, Check, Choice, Number, Integer, MenuCheck };

// How a row reads and writes its value in the record (numbers pass as double).
struct Access {
    double (*get)(const WindowSettings&);
    void (*set)(WindowSettings&, double);
    Stored stored;
};

struct Choice {
    QString text;
    double value;
};
using ChoiceList = std::vector<Choice>;

// A number field's shape where it depends on other settings: the range,
// step and unit shown, and the factor from the stored value to the shown one.
struct NumberShape {
    double lo, hi, step;
    int decimals;
    QString suffix;
    double scale = 1;
};

struct SettingRow {
    const char* key;          // settings file key under "Analyzer/", and the control's object name
    Access field;
    double lo = 0, hi = 0;    // the range of a stored number, and a number field's range
    double def = 0;           // the default
    Control control = Control::None;
    const char* group = "";   // the panel's box, or the menu, the control goes in
    const char* label = "";   // form label or check box text; empty: beside the check box before it
    const char* tip = "";
    ChoiceList (*choices)(const WindowSettings&) = nullptr;  // Choice: entries and their values
    int decimals = 2;         // Number: digits after the point
    double step = 1;          // Number, Integer: what an arrow step adds
    const char* prefix = "";
    const char* suffix = "";
    const char* special = ""; // Number: the text shown at the minimum
    NumberShape (*shape)(const WindowSettings&) = nullptr;  // Number: a shape that follows other settings
    bool (*enabled)(const WindowSettings&) = nullptr;       // null: always enabled
    // Called when the user changes this row's control, with the record
    // before and after the change (another setting may follow it).
    void (*follow)(const WindowSettings& before, WindowSettings& after) = nullptr;
};

std::span<const SettingRow> SettingRows();
const SettingRow* FindSettingRow(const char* key);

// The record after the user set `row`'s control to `value` (choice values,
// shown numbers divided back by the shape's scale), with what follows it.
WindowSettings SetFromControl(const WindowSettings& s, const SettingRow& row, double value);
// The value `row`'s control shows for `s`.
double ControlValue(const WindowSettings& s, const SettingRow& row);
NumberShape ShapeOf(const SettingRow& row, const WindowSettings& s);

}  // namespace analyzer
