// Everything the user sets in the analyzer window, and its settings table
// (analyzer/SettingTable.h), kept under "Analyzer/": loading, saving, the
// settings panel and its synchronisation both ways all walk the table, a new
// setting is a row (and the member that holds it).
#pragma once

#include <QString>
#include <span>
#include <vector>

#include "analyzer/SettingTable.h"
#include "audio/SoundLayer.h"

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
    int xyView;                     // 0 Lissajous (L across, R up), 1 goniometer (S across, M up)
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
    double levelTopDb, levelBottomDb;  // the level axis's zoom, dB from its top; both 0: none
    double zoomFromS, zoomToS;      // the scope's time zoom, seconds from the trigger point; both 0: none
    int averaging;                  // 0 none, 1 exponential, 2 over N
    int averageCount;
    double timeConstantS;
    bool peakHold;
    double voltsAtFullScale[2];     // 0: not calibrated
    double probeFactor[2];
    // The views window's (app/AnalyzerViews.h, analyzer/ViewSettings.h).
    double spectrogramTopDb;        // level at the colour map's top, dBFS
    double spectrogramRangeDb;      // decibels from the top to the floor
    bool spectrogramLogFrequency;
    int spectrogramHistoryS;
    int bandFraction;               // bands per octave: 1, 3, 6, 12 or 24
    int bandWeighting;              // 0 Z, 1 A, 2 C
    int bandTimeWeighting;          // 0 Fast, 1 Slow
    int meterBallistics;            // RMS: 0 Fast, 1 Slow
    // The format the analyzer measures in (analyzer/AnalyzerFormat.h); 0 in
    // each: the input device's own.
    int formatRate;                 // Hz
    int formatSample;               // a SampleType other than U8
    int formatChannels;
    // Not kept: the format the server runs the input device at (rate 0:
    // not known), which the Format box offers as the default.
    PcmFormat deviceFormat;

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

// ---- The table (analyzer/SettingTable.h) -------------------------------------

using Access = TableAccess<WindowSettings>;
using SettingRow = TableRow<WindowSettings>;

std::span<const SettingRow> SettingRows();
const SettingRow* FindSettingRow(const char* key);

}  // namespace analyzer
