// The analyzer's command-line options of a scripted run:
//   --measure FILE.json        measurements and distortion figures at the end
//   --calibrate LEFT_V,RIGHT_V volts at full scale per channel
//   --fft N                    transform size, a power of two 512 ... 65536
//   --window NAME              rectangular | hann | hamming | blackman-harris | flat-top
//   --average N                the mean of N spectra
//   --spectrum-csv FILE.csv    the averaged spectrum at the end
//   --screenshot-analyzer FILE.png   the analyzer window
#pragma once

#include <QString>
#include <optional>

#include "frequency/SpectrumAnalyzer.h"

class AnalyzerModel;
class QWidget;

struct AnalyzerOptions {
    QString measureFile, spectrumCsvFile, screenshotFile;
    std::optional<double> voltsAtFullScale[2];
    frequency::SpectrumSettings spectrum;

    // Whether the run needs the analyzer at all.
    bool Wanted() const;
    // Whether an output needs acquisition to have run.
    bool NeedsRun() const { return !measureFile.isEmpty() || !spectrumCsvFile.isEmpty(); }
    // Applies calibration and spectrum settings to `model`.
    void ApplyTo(AnalyzerModel& model) const;
};

// Whether `name` is one of the options above; whether it takes a value (all do).
bool IsAnalyzerOption(const QString& name);

// Takes one option's value. False with the reason (without the option) for
// a usage error.
bool ParseAnalyzerOption(const QString& name, const QString& value, AnalyzerOptions& options, QString* why);

// The lines of the usage text for these options.
QString AnalyzerUsage();

// Writes the files the options name from `model` (and `window` for the
// screenshot, drawn at device pixel ratio `dpr`). Each is complete or not
// there; false with a one-line message at the first failure.
bool WriteAnalyzerOutputs(const AnalyzerOptions& options, const AnalyzerModel& model, QWidget* window,
                          QString* error);
