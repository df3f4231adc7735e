// Scripted runs: the program sets the scope up from the command line, runs a
// few actions on the form as a user would, writes files and ends, without
// showing a window. For documentation, automated measurements and the
// end-to-end tests. The options and the --stats line are described by
// ScriptedUsage().
//
//   vantor --input sig.wav --format 22050,16,1 --run 2 --spin 1026=6
//          --click 1097 --print-to-pdf page.pdf --screenshot shot.png --output out.wav
//
// Order of a run: files are checked (the input read, the output folders
// writable); the form starts as usual (initial update) on the sound layer
// the options choose; Set Format is confirmed with the chosen format through
// the real dialog path; --run, --spin and --click run in the order given;
// the page, the screenshot, the exports and the monitor file are written,
// each to a temporary file, and put in place together; --stats prints its
// line.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class SoundLayer;

#include "app/AnalyzerScript.h"
#include "app/GeneratorScript.h"
#include "app/OfflineAnalysis.h"
#include "app/ResponseScript.h"
#include "audio/SoundLayer.h"

class CVantorView;

// Exit codes of a scripted run.
constexpr int kScriptOk = 0;
constexpr int kScriptFailed = 1;      // a file, the sound or acquisition failed
constexpr int kScriptUsageError = 2;  // the command line is wrong

struct ScriptAction {
    enum class Kind { Spin, Click, Run };
    Kind kind = Kind::Run;
    int id = 0;        // Spin, Click: the control
    int position = 0;  // Spin: the position to reach
    int runMs = 0;     // Run: how long acquisition runs
    QString text;      // the option as given ("--spin 1026=6"), for messages
};

struct ScriptedOptions {
    bool scripted = false;  // at least one scripted option was given
    bool help = false;      // --help / -h
    bool hasFormat = false;
    bool nativeFormat = false;  // --format native: the device's own, read when the devices open
    PcmFormat format;
    QString inputFile, outputFile, pdfFile, screenshotFile;
    // --export-svg, --export-csv, --export-spectrum-csv (app/ScopeExport.h).
    QString exportSvgFile, exportCsvFile, exportSpectrumCsvFile;
    QString documentFile;  // the plain argument: the document to open (at most one)
    // The sound server's devices by name (empty: its defaults); --list-devices
    // only lists them.
    QString inputDevice, outputDevice;
    bool listDevices = false;
    bool stats = false;
    bool live = false;  // --live: the steps run in the shown window, which stays
    bool liveAnalyzer = false;  // --analyzer (with --live): View > Analyzer is opened too
    // --analyzer-view (with --analyzer): its views window too, on this view
    // (0 spectrogram, 1 bands, 2 meters); -1 none.
    int liveAnalyzerView = -1;
    std::vector<ScriptAction> actions;
    AnalyzerOptions analyzer;  // --measure, --calibrate, --fft, ... (AnalyzerScript.h)
    GeneratorOptions generator;  // --generate, --generate-channels (GeneratorScript.h)
    ResponseOptions response;    // --measure-response, --simulate-dut, ... (ResponseScript.h)
    bool analyzeFile = false;  // --analyze: a whole file offline, nothing else (OfflineAnalysis.h)
    OfflineOptions offline;
    // The arguments left for the shell's rules (ParseCommandLine): all of
    // them when the run is not scripted, else the plain ones (a document).
    QStringList shellArguments;

    bool HasRun() const;
    bool HasExport() const;
};

// Splits the command line. False with a one-line message (without the
// "vantor: " prefix) for a usage error; the run then ends with
// kScriptUsageError. A command line without scripted options is passed on
// unchanged (its switches keep the shell's meaning).
bool ParseScriptedOptions(const QStringList& arguments, ScriptedOptions& options, QString* error);

// The usage text (--help), ending with a line feed.
QString ScriptedUsage();

// Checks the actions against the form after its initial update: each
// --spin names an up-down and a position within its range, each --click a
// button. False with a one-line message (a usage error).
bool CheckScriptAgainstForm(const ScriptedOptions& options, CVantorView& view, QString* error);

// The format a scripted run confirms in Set Format: --format, else the
// input file's own (or closest) format, else `formSelection`.
PcmFormat ScriptFormat(const ScriptedOptions& options, const PcmFormat* inputFileFormat,
                       const PcmFormat& formSelection);

// Runs the whole session (a QApplication exists, no event loop runs) and
// answers the process's exit code. Messages go to stderr as one line each,
// starting with "vantor: "; the --stats line goes to stdout. `makeCard`
// makes the sound card's back end (default: MakeDefaultSoundLayer).
using SoundCardFactory = std::function<std::shared_ptr<SoundLayer>()>;
int RunScriptedSession(const ScriptedOptions& options, const SoundCardFactory& makeCard = {});

// --live: the program as usual, in its window, set up by the steps: after
// the initial update Set Format is confirmed with --format, the --spin and
// --click steps run in order and Start / Stop is pressed; from then on the
// window is the user's, and closing it ends the program as usual (exit code
// 1 once acquisition has started). With --analyzer, View > Analyzer is
// chosen after Start / Stop, so the analyzer window runs beside the form. A step that fails ends the run with a
// message on stderr (kScriptFailed). SIGTERM, SIGINT and SIGHUP close the
// window the same way; --stats prints its line when the program ends.
int RunLiveSession(const ScriptedOptions& options);

// What main() does with a command line that is scripted, asks for help or
// is wrong: a usage error is reported (kScriptUsageError), --help prints
// the usage on stdout (0), a scripted run runs (RunScriptedSession, which
// needs a QApplication). -1 for a command line that is none of these.
int RunScriptedCommandLine(const QStringList& arguments, const SoundCardFactory& makeCard = {});
