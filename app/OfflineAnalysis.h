// Whole sound files analysed offline, as fast as the machine reads them:
//
//   vantor --analyze FILE [--spectrogram-png OUT.png] [--levels-csv OUT.csv]
//          [--measure OUT.json] [--fft N] [--window NAME]
//          [--spectrogram-size WxH] [--spectrogram-range TOP,RANGE]
//          [--spectrogram-axis linear|log]
//
// The file is read piece by piece (memory stays bounded whatever its
// length); the first two channels are analysed. Outputs:
//  - the spectrogram: time across, frequency up, level in the viridis map,
//    WxH pixels of plot (default 1200x600) with time and frequency axes,
//    units and a colour bar in dBFS around it. Column x is the mean power of
//    the transforms whose centres fall in its share of the file (both
//    channels' power averaged); with fewer frames per column than a
//    transform, transforms overlap so every column has one.
//  - the levels: per 100 ms (a row at the end of each interval), per
//    channel, the sample peak and the RMS of the interval in dBFS (RMS on
//    the sine scale: a full-scale sine reads 0 dBFS) and the
//    momentary and short-term loudness in LUFS (empty where there is none).
//  - the figures over the whole file: per channel RMS, sample and true
//    peak, mean, min, max, crest, clipping and the distortion figures of the
//    file's mean spectrum; a top-level "loudness" object with the
//    programme's integrated loudness, loudness range and true peak and each
//    channel's sample and true peak.
// Outputs are written together or not at all. A progress bar goes to stderr
// when stderr is a terminal.
#pragma once

#include <QString>
#include <QStringList>

#include "frequency/SpectrumAnalyzer.h"

struct OfflineOptions {
    QString inputFile;
    QString spectrogramPng, levelsCsv, measureFile;
    frequency::SpectrumSettings spectrum{.size = 2048};
    int width = 1200, height = 600;       // the spectrogram's plot, in pixels
    double topDb = 0, rangeDb = 120;      // the colour map's span
    bool logAxis = false;
};

// Whether the command line asks for an offline analysis (names --analyze).
bool IsOfflineCommandLine(const QStringList& arguments);
// Parses an offline command line. False with a one-line message (a usage
// error).
bool ParseOfflineOptions(const QStringList& arguments, OfflineOptions& options, QString* error);
// The usage lines of these options.
QString OfflineUsage();

// Runs the analysis and writes the outputs; answers the exit code (0, or 1
// with a "vantor: " line on stderr). A QGuiApplication must exist (fonts).
int RunOfflineAnalysis(const OfflineOptions& options);

// Where the plot sits in the spectrogram image (for tests): the image is
// margins + plot + colour bar.
struct SpectrogramLayout {
    int plotLeft = 0, plotTop = 0, plotWidth = 0, plotHeight = 0;
    int imageWidth = 0, imageHeight = 0;
};
SpectrogramLayout SpectrogramLayoutFor(int width, int height);
