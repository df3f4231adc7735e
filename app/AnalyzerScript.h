// The analyzer's command-line options of a scripted run:
//   --measure FILE.json        measurements and distortion figures at the end
//   --calibrate LEFT_V,RIGHT_V volts at full scale per channel
//   --fft N                    transform size, a power of two 512 ... 65536
//   --window NAME              rectangular | hann | hamming | blackman-harris | flat-top
//   --average N                the mean of N spectra
//   --spectrum-csv FILE.csv    the averaged spectrum at the end
//   --spectrum-scale SCALE     sine (dBFS, default) | density (dBFS/Hz), for
//                              the spectrum file and the screenshot
//   --screenshot-analyzer FILE.png   the analyzer window
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "frequency/SpectrumAnalyzer.h"

class AnalyzerModel;
class DuplexEngine;
class OutputFile;
class QWidget;

struct AnalyzerOptions {
    QString measureFile, spectrumCsvFile, screenshotFile;
    QString exportFile;  // the scope and spectrum as PNG, SVG or PDF (by the name's ending)
    std::optional<double> voltsAtFullScale[2];
    frequency::SpectrumSettings spectrum;
    bool density = false;  // the spectrum as a power spectral density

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

// The analyzer of a scripted run: when the options want it, a model that
// watches every block `engine` moves from construction to destruction and
// takes its spectra as the blocks arrive (averaging over the whole run).
class ScriptedAnalyzer {
public:
    ScriptedAnalyzer(const AnalyzerOptions& options, std::shared_ptr<DuplexEngine> engine);
    ~ScriptedAnalyzer();
    ScriptedAnalyzer(const ScriptedAnalyzer&) = delete;
    ScriptedAnalyzer& operator=(const ScriptedAnalyzer&) = delete;

    // Stages the files the options name: the JSON, the spectrum, then the
    // window (drawn off screen at the screen's pixel ratio, with the
    // options' settings and none of the user's stored ones). Each is
    // written and checked (OutputFile::Finish) but not put in place: the
    // caller commits them with its other outputs (CommitOutputs), so all of
    // them are there or none. Appends one OutputFile per file to `staged`;
    // false with a one-line message at the first failure. Nothing to do
    // answers true.
    bool StageOutputs(std::vector<std::unique_ptr<OutputFile>>& staged, QString* error);

    const AnalyzerModel* Model() const { return m_model.get(); }

private:
    AnalyzerOptions m_options;
    std::shared_ptr<DuplexEngine> m_engine;
    std::unique_ptr<AnalyzerModel> m_model;
};
