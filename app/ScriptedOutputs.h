// What a scripted run writes and tells at its end: the form's files (page,
// screenshot, exports), the --stats line, and whether the sound it captured
// is whole enough to write files from.
#pragma once

#include <QIODevice>
#include <QString>
#include <cstdint>
#include <vector>

#include "app/ScriptedRun.h"
#include "platform/OutputFile.h"

class CVantorView;
class DuplexEngine;
struct PcmFormat;

// A message of the run on standard error: its first line, "vantor: " before it.
void PrintMessage(const QString& message);

// Blocks the elapsed capture time holds, and how many of them never
// arrived beyond what the start of capture delays: the first block comes a
// block and the server's latency after the start, so one block plus what
// 0.3 s hold may be missing at the end of any run.
struct BlockShortfall {
    uint64_t expected = 0;
    uint64_t missing = 0;  // beyond the start-up allowance; 0 in a run that received its sound
    // The stretches the sound server held the input up (their blocks count
    // as missing).
    uint64_t holdUps = 0;
    double heldUpSeconds = 0;
};
BlockShortfall ShortfallOf(const DuplexEngine& engine, const PcmFormat& f, double captureSeconds);

// Whether the run writes files (the monitor's WAV, a page, an image, an
// export, the analyzer's files).
bool WritesFiles(const ScriptedOptions& options);

// The format the engine runs for the form: its measuring format, else the
// form's selection.
PcmFormat RunFormatOf(const CVantorView& view);

// The --stats line (see ScriptedUsage).
void PrintStatsLine(const CVantorView& view, DuplexEngine& engine, double captureSeconds);

// After acquisition: the reason the run fails for what the engine lost or
// missed on the way (empty: none); a shortfall a run without files may live
// with is told here and is no failure.
QString CaptureFailure(const ScriptedOptions& options, const CVantorView& view, const DuplexEngine& engine,
                       double captureSeconds);

// The form's files the options name (page, screenshot, SVG and CSV
// exports), each written and checked, added to `outputs`; false with the
// reason.
struct FormFiles {
    explicit FormFiles(const ScriptedOptions& o)
        : pdf(o.pdfFile), screenshot(o.screenshotFile), svg(o.exportSvgFile), csv(o.exportCsvFile),
          spectrumCsv(o.exportSpectrumCsvFile) {}
    OutputFile pdf, screenshot, svg, csv, spectrumCsv;
};
bool WriteFormFiles(CVantorView& view, FormFiles& files,
                    std::vector<OutputFile*>& outputs, QString* error);
