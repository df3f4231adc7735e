/*
 * Parses the scripted command line and carries it out without the user. ParseScriptedOptions turns
 * the arguments into ScriptedOptions: files, format, the ordered --run/--spin/--click actions and
 * the analyzer, generator and response settings, and it rejects option combinations and output
 * paths that clash. RunScriptedCommandLine then sends the run to help, the device list, offline
 * analysis, response measurement, a hidden scripted session or a live session. Both sessions
 * answer dialogs through a modal runner, confirm Set Format, replay the actions and end on the
 * first message the form reports. The scripted session also judges the capture from the engine's
 * counters and stages every output file before committing them together.
 */
#include "app/ScriptedRun.h"

#include <QAbstractButton>
#include <QAction>
#include <QBuffer>
#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QShowEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

#include "app/AnalyzerWindow.h"
#include "app/GeneratorScript.h"
#include "app/MainFrame.h"
#include "app/Printing.h"
#include "app/ScopeExport.h"
#include "app/ScopeViewHost.h"
#include "app/ShellUi.h"
#include "app/VantorApp.h"
#include "audio/Engine.h"
#include "audio/FormatRequest.h"
#include "audio/FormatDialogs.h"
#include "audio/PulseSound.h"
#include "audio/SoundDevices.h"
#include "audio/WavFileWriter.h"
#include "audio/WavSound.h"
#include "platform/DataExchange.h"
#include "platform/FileNames.h"
#include "platform/Form.h"
#include "platform/ModalRunner.h"
#include "platform/OutputFile.h"
#include "platform/UpDown.h"
#include "resources/ShellResources.h"
#include "resources/Templates.h"
#include "scope/VantorView.h"

namespace {

// Option kinds; int(Opt) indexes the seen array in ParseScriptedOptions. Analyzer, Generator and
// Response each stand for several option names in kOptions, so repeats of those kinds are tracked
// by name instead.
enum class Opt { Format, Input, Output, Run, Spin, Click, Pdf, Screenshot, ExportSvg, ExportCsv, ExportSpectrumCsv, Stats, Live, LiveAnalyzer, InputDevice, OutputDevice, ListDevices, Analyzer, Generator, Response };
// One row of the option table: the exact spelling that is matched, the kind the parser dispatches
// on, and the metavar quoted in "needs ..." messages.
struct OptSpec {
    QLatin1String name;
    Opt opt;
    QLatin1String metavar;  // empty: a flag without value
};
// Each name appears once, so FindOption's linear search finds one row. Several names share
// Opt::Analyzer, Opt::Generator or Opt::Response, which is why the parser hands the option's name,
// not only its kind, to the sub-parsers.
const OptSpec kOptions[] = {
    {QLatin1String("--format"), Opt::Format, QLatin1String("RATE,BITS,CHANNELS")},
    {QLatin1String("--input"), Opt::Input, QLatin1String("a file")},
    {QLatin1String("--output"), Opt::Output, QLatin1String("a file")},
    {QLatin1String("--run"), Opt::Run, QLatin1String("SECONDS")},
    {QLatin1String("--spin"), Opt::Spin, QLatin1String("ID=POSITION")},
    {QLatin1String("--click"), Opt::Click, QLatin1String("ID")},
    {QLatin1String("--print-to-pdf"), Opt::Pdf, QLatin1String("a file")},
    {QLatin1String("--screenshot"), Opt::Screenshot, QLatin1String("a file")},
    {QLatin1String("--export-svg"), Opt::ExportSvg, QLatin1String("a file")},
    {QLatin1String("--export-csv"), Opt::ExportCsv, QLatin1String("a file")},
    {QLatin1String("--export-spectrum-csv"), Opt::ExportSpectrumCsv, QLatin1String("a file")},
    {QLatin1String("--stats"), Opt::Stats, QLatin1String()},
    {QLatin1String("--live"), Opt::Live, QLatin1String()},
    {QLatin1String("--analyzer"), Opt::LiveAnalyzer, QLatin1String()},
    {QLatin1String("--input-device"), Opt::InputDevice, QLatin1String("a device name (see --list-devices)")},
    {QLatin1String("--output-device"), Opt::OutputDevice, QLatin1String("a device name (see --list-devices)")},
    {QLatin1String("--list-devices"), Opt::ListDevices, QLatin1String()},
    // The analyzer's options (AnalyzerScript.h).
    {QLatin1String("--measure"), Opt::Analyzer, QLatin1String("a file")},
    {QLatin1String("--calibrate"), Opt::Analyzer, QLatin1String("LEFT_V,RIGHT_V")},
    {QLatin1String("--fft"), Opt::Analyzer, QLatin1String("a size")},
    {QLatin1String("--window"), Opt::Analyzer, QLatin1String("a window name")},
    {QLatin1String("--average"), Opt::Analyzer, QLatin1String("a number of spectra")},
    {QLatin1String("--spectrum-csv"), Opt::Analyzer, QLatin1String("a file")},
    {QLatin1String("--spectrum-scale"), Opt::Analyzer, QLatin1String("sine or density")},
    {QLatin1String("--screenshot-analyzer"), Opt::Analyzer, QLatin1String("a file")},
    // The signal generator's options (GeneratorScript.h).
    {QLatin1String("--generate"), Opt::Generator, QLatin1String("KIND[:KEY=VALUE,...]")},
    {QLatin1String("--generate-channels"), Opt::Generator, QLatin1String("left, right, both or inverted")},
    // The response measurement's options (ResponseScript.h).
    {QLatin1String("--measure-response"), Opt::Response, QLatin1String("a file")},
    {QLatin1String("--simulate-dut"), Opt::Response, QLatin1String("a device chain such as delay=10,peak=1000:2:6")},
    {QLatin1String("--sweep"), Opt::Response, QLatin1String("F1,F2,LENGTH")},
    {QLatin1String("--sweep-level"), Opt::Response, QLatin1String("a level in dBFS")},
    {QLatin1String("--averages"), Opt::Response, QLatin1String("a number of sweeps")},
    {QLatin1String("--ir"), Opt::Response, QLatin1String("a file")},
    {QLatin1String("--frd"), Opt::Response, QLatin1String("a file")},
};
// Upper bound for --run. At 86400 s, runMs is 86,400,000, well inside int, so the millisecond
// conversion in ParseAction cannot overflow.
constexpr double kMaxRunSeconds = 86400;

// Exact, case-sensitive match on the part of the argument before any '='. nullptr means the
// argument is not a scripted option, and the parser passes it on to the shell arguments.
const OptSpec* FindOption(const QString& name) {
    for (const OptSpec& s : kOptions)
        if (name == s.name) return &s;
    return nullptr;
}

// The shell's print switches, which a scripted run does not take.
bool IsPrintSwitch(const QString& arg) {
    // The argument is lower-cased first, so "--PRINT", "/PT" or "--Print-To=x" are caught as well.
    // The "--print-to=" prefix covers the inline-value form.
    const QString a = arg.toLower();
    return a == QLatin1String("--print") || a == QLatin1String("--print-to") ||
           a.startsWith(QLatin1String("--print-to=")) || a == QLatin1String("-p") || a == QLatin1String("-pt") ||
           a == QLatin1String("/p") || a == QLatin1String("/pt");
}

// Looks the ID up in the static scope form template, so IDs can be checked while parsing, before
// any form exists. CheckScriptAgainstForm repeats the check on the built form.
const ControlTemplate* FormControl(int id) {
    for (const ControlTemplate& c : Template(tpl::ScopeForm).controls)
        if (c.id == id) return &c;
    return nullptr;
}

// "native" sets only nativeFormat and leaves options.format at its default. The caller sets
// hasFormat in both cases, and the session replaces the format later.
bool ParseFormat(const QString& text, ScriptedOptions& options, QString* why) {
    FormatRequest choice;
    if (!ParseFormatChoice(text, choice, why)) return false;
    options.nativeFormat = choice.native;
    if (!choice.native) options.format = choice.format;
    return true;
}

// Fills action for --run, --spin or --click. Any kind other than Run or Spin is treated as Click,
// so callers must pass only these three. why is dereferenced without a null check and must point
// to a string.
bool ParseAction(Opt opt, const QString& value, ScriptAction& action, QString* why) {
    if (opt == Opt::Run) {
        bool ok = false;
        const double seconds = value.toDouble(&ok);
        if (!ok || !std::isfinite(seconds) || seconds <= 0) {
            *why = QStringLiteral("expected a number of seconds above 0");
            return false;
        }
        if (seconds > kMaxRunSeconds) {
            *why = QStringLiteral("at most %1 seconds").arg(kMaxRunSeconds);
            return false;
        }
        action.kind = ScriptAction::Kind::Run;
        // Rounded to whole milliseconds, but never below 1. For example, "2.5" gives 2500 ms, and
        // "0.0004" rounds to 0 and is raised to 1 ms.
        action.runMs = std::max(1, int(std::lround(seconds * 1000)));
        return true;
    }
    if (opt == Opt::Spin) {
        // Only digits '=' optional minus and digits; no plus sign, spaces or decimals. The static
        // regex is compiled once for all calls.
        static const QRegularExpression re(QStringLiteral("^(\\d+)=(-?\\d+)$"));
        const QRegularExpressionMatch m = re.match(value);
        if (!m.hasMatch()) {
            *why = QStringLiteral("expected ID=POSITION such as 1026=6");
            return false;
        }
        action.kind = ScriptAction::Kind::Spin;
        action.id = m.captured(1).toInt();
        // A position beyond int stays beyond every control's range, so the
        // range check names the range instead of taking some other number.
        bool inRange = false;
        // An overflowing position such as "99999999999" fails toInt, and inRange is false.
        const int position = m.captured(2).toInt(&inRange);
        // An out-of-int position is clamped toward its sign. "-99999999999" becomes INT_MIN, which
        // no control range contains, so the later range check reports the range.
        action.position = inRange ? position
                                  : m.captured(2).startsWith(QLatin1Char('-')) ? std::numeric_limits<int>::min()
                                                                               : std::numeric_limits<int>::max();
        // Only the control's kind is checked here. Its range is known only on the built form and
        // is checked in CheckScriptAgainstForm.
        const ControlTemplate* c = FormControl(action.id);
        if (!c || c->kind != ControlKind::UpDown) {
            *why = QStringLiteral("%1 is not an up-down control of the form").arg(m.captured(1));
            return false;
        }
        return true;
    }
    // Click.
    static const QRegularExpression re(QStringLiteral("^\\d+$"));
    // Digits only, with no sign, so negative or non-numeric IDs are refused before toInt.
    if (!re.match(value).hasMatch()) {
        *why = QStringLiteral("expected a control ID such as 1097");
        return false;
    }
    action.kind = ScriptAction::Kind::Click;
    action.id = value.toInt();
    // The session presses Start / Stop itself for --run and Set Format itself for --format, so
    // scripts may not click them directly.
    if (action.id == ctl::StartStop) {
        *why = QStringLiteral("Start / Stop is pressed by --run");
        return false;
    }
    if (action.id == ctl::SetFormat) {
        *why = QStringLiteral("Set Format is confirmed by --format");
        return false;
    }
    const ControlTemplate* c = FormControl(action.id);
    // Radios and check boxes count as buttons as well as push buttons, since each of them is
    // activated by click().
    const bool button = c && (c->kind == ControlKind::PushButton || c->kind == ControlKind::DefaultPushButton ||
                              c->kind == ControlKind::Radio || c->kind == ControlKind::CheckBox);
    if (!button) {
        *why = QStringLiteral("%1 is not a button of the form").arg(value);
        return false;
    }
    return true;
}

}  // namespace

// True if any of the three scope exports names a file; analyzer and response files are not counted
// here.
bool ScriptedOptions::HasExport() const {
    return !exportSvgFile.isEmpty() || !exportCsvFile.isEmpty() || !exportSpectrumCsvFile.isEmpty();
}

// Whether any action is a --run; several other options depend on it in the checks at the end of
// parsing.
bool ScriptedOptions::HasRun() const {
    for (const ScriptAction& a : actions)
        if (a.kind == ScriptAction::Kind::Run) return true;
    return false;
}

// Two passes. The first pass consumes the scripted options and keeps every other argument in order
// in others. If no scripted option is seen, the arguments are left to the shell parser; otherwise
// the second pass checks the leftovers as at most one document file. Returns true with scripted
// false for a plain shell command line.
bool ParseScriptedOptions(const QStringList& arguments, ScriptedOptions& options, QString* error) {
    // Reset first, so nothing from an earlier parse leaks into the result, including on failure.
    options = ScriptedOptions{};
    auto fail = [error](const QString& message) {
        if (error) *error = message;
        return false;
    };

    // --analyze: a whole file offline, with options of its own.
    if (IsOfflineCommandLine(arguments) && !arguments.contains(QLatin1String("--help")) &&
        !arguments.contains(QLatin1String("-h"))) {
        options.scripted = options.analyzeFile = true;
        return ParseOfflineOptions(arguments, options.offline, error);
    }

    QStringList others;  // arguments that are not scripted options, in order
    bool switchesEnded = false;
    // One flag per kind, indexed by int(Opt). It is sized by the table, which has more rows than
    // there are kinds.
    bool seen[std::size(kOptions)] = {};
    QStringList seenAnalyzer;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // After "--", every argument goes to others unchanged. The "--" itself is kept, so the
        // second pass knows where option-looking names stop being options.
        if (switchesEnded) {
            others.append(arg);
            continue;
        }
        if (arg == QLatin1String("--")) {
            switchesEnded = true;
            others.append(arg);
            continue;
        }
        // Help is noted anywhere before "--" and does not by itself make the run scripted.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            options.help = true;
            continue;
        }
        const int eq = arg.indexOf(QLatin1Char('='));
        // Only "--name=value" is split. "--run=2" gives "--run", while "out=1.wav" or "-x=y" stays
        // whole, finds no option and goes to others.
        const QString name = arg.startsWith(QLatin1String("--")) && eq > 0 ? arg.left(eq) : arg;
        const OptSpec* option = FindOption(name);
        if (!option) {
            others.append(arg);
            continue;
        }
        options.scripted = true;

        QString value;
        const bool inlineValue = eq > 0 && arg.startsWith(QLatin1String("--"));
        if (option->metavar.isEmpty()) {
            if (inlineValue) return fail(QStringLiteral("%1 takes no value").arg(option->name));
        } else if (inlineValue) {
            value = arg.mid(eq + 1);
        } else if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1String("--"))) {
            value = arguments[++i];
        }
        // Covers both a missing next argument and an empty inline value such as "--run=".
        if (!option->metavar.isEmpty() && value.isEmpty())
            return fail(QStringLiteral("%1 needs %2").arg(option->name, option->metavar));

        // The option as given, for messages: the value whole on one line.
        const QString given = QStringLiteral("%1 %2").arg(option->name, PrintableText(value));
        const int slot = int(option->opt);
        // --spin and --click may be repeated as actions in order; repeated --stats changes
        // nothing, so it is allowed too.
        const bool once = option->opt != Opt::Spin && option->opt != Opt::Click && option->opt != Opt::Stats;
        // These kinds share one slot per kind, so a repeat is detected by name. For example,
        // "--fft" and "--window" may both appear, but "--fft" may appear only once.
        if (option->opt == Opt::Analyzer || option->opt == Opt::Generator || option->opt == Opt::Response) {
            if (seenAnalyzer.contains(option->name)) return fail(QStringLiteral("%1 is given twice").arg(option->name));
            seenAnalyzer.append(option->name);
        } else if (once && seen[slot]) {
            if (option->opt == Opt::Run)
                return fail(QStringLiteral("--run is given twice: acquisition runs only once"));
            return fail(QStringLiteral("%1 is given twice").arg(option->name));
        }
        // Also set for the shared kinds, so the --measure-response check below sees that analyzer
        // or generator options were given.
        seen[slot] = true;

        QString why;
        switch (option->opt) {
        case Opt::Format:
            if (!ParseFormat(value, options, &why)) return fail(given + QStringLiteral(": ") + why);
            options.hasFormat = true;
            break;
        case Opt::Input: options.inputFile = value; break;
        case Opt::Output: options.outputFile = value; break;
        case Opt::Pdf: options.pdfFile = value; break;
        case Opt::Screenshot: options.screenshotFile = value; break;
        case Opt::ExportSvg: options.exportSvgFile = value; break;
        case Opt::ExportCsv: options.exportCsvFile = value; break;
        case Opt::ExportSpectrumCsv: options.exportSpectrumCsvFile = value; break;
        case Opt::Stats: options.stats = true; break;
        case Opt::Live: options.live = true; break;
        case Opt::LiveAnalyzer: options.liveAnalyzer = true; break;
        case Opt::InputDevice: options.inputDevice = value; break;
        case Opt::OutputDevice: options.outputDevice = value; break;
        case Opt::ListDevices: options.listDevices = true; break;
        case Opt::Analyzer:
            if (!ParseAnalyzerOption(option->name, value, options.analyzer, &why))
                return fail(given + QStringLiteral(": ") + why);
            break;
        case Opt::Generator:
            if (!ParseGeneratorOption(option->name, value, options.generator, &why))
                return fail(given + QStringLiteral(": ") + why);
            break;
        case Opt::Response:
            if (!ParseResponseOption(option->name, value, options.response, &why))
                return fail(given + QStringLiteral(": ") + why);
            break;
        case Opt::Run:
        case Opt::Spin:
        case Opt::Click: {
            // The option as given is kept with the action, so later failures on the built form can
            // quote it.
            ScriptAction action;
            action.text = given;
            if (!ParseAction(option->opt, value, action, &why)) return fail(given + QStringLiteral(": ") + why);
            options.actions.push_back(action);
            break;
        }
        }
    }

    // A non-scripted command line goes to the shell whole; ParseCommandLine is run only to report
    // its syntax errors here.
    if (!options.scripted) {
        options.shellArguments = arguments;
        if (options.help) return true;
        const CommandLineInfo shell = ParseCommandLine(arguments);
        if (!shell.error.isEmpty()) return fail(shell.error);
        return true;
    }

    // Before "--", dash-prefixed leftovers are print switches or unknown options. After it, they
    // are file names. A lone "-" is taken as a file name because the size must exceed 1.
    bool plainOnly = false;
    for (const QString& arg : others) {
        if (!plainOnly && arg == QLatin1String("--")) {
            plainOnly = true;
            options.shellArguments.append(arg);
            continue;
        }
        if (!plainOnly && IsPrintSwitch(arg))
            return fail(QStringLiteral("%1 cannot be used in a scripted run (use --print-to-pdf FILE)")
                            .arg(PrintableText(arg)));
        if (!plainOnly && arg.size() > 1 && arg.startsWith(QLatin1Char('-')))
            return fail(QStringLiteral("unknown option %1 (see --help)").arg(PrintableText(arg)));
        // Only one document may be named. A second plain argument fails even after "--".
        if (!options.documentFile.isEmpty())
            return fail(QStringLiteral("unexpected argument %1: only one file can be opened (see --help)")
                            .arg(PrintableText(arg)));
        options.documentFile = arg;
        options.shellArguments.append(arg);
    }

    // --live runs until the user closes the window, so timed acquisition, file input and output
    // files are refused with it.
    if (options.live && (options.HasRun() || !options.inputFile.isEmpty() || !options.outputFile.isEmpty() ||
                         !options.pdfFile.isEmpty() || !options.screenshotFile.isEmpty() || options.HasExport()))
        return fail(QStringLiteral("--live takes only --format, --spin, --click, --analyzer and --stats"));
    if (options.liveAnalyzer && !options.live)
        return fail(QStringLiteral("--analyzer needs --live: it opens the analyzer in the shown window"));
    if (!options.outputFile.isEmpty() && !options.HasRun())
        return fail(QStringLiteral("--output needs --run: the monitor plays only while acquiring"));
    if (options.stats && !options.HasRun() && !options.live)
        return fail(QStringLiteral("--stats needs --run or --live"));
    // --list-devices must stand alone. A document, or even a lone "--", counts through
    // shellArguments.
    if (options.listDevices && (options.hasFormat || !options.actions.empty() || options.stats || options.live ||
                                !options.inputFile.isEmpty() || !options.outputFile.isEmpty() ||
                                !options.pdfFile.isEmpty() || !options.screenshotFile.isEmpty() ||
                                options.HasExport() || !options.inputDevice.isEmpty() || !options.outputDevice.isEmpty() ||
                                !options.shellArguments.isEmpty()))
        return fail(QStringLiteral("--list-devices takes no other option or file"));
    if (!options.inputDevice.isEmpty() && !options.inputFile.isEmpty())
        return fail(QStringLiteral("--input-device and --input both name the input"));
    if (!options.outputDevice.isEmpty() && !options.outputFile.isEmpty())
        return fail(QStringLiteral("--output-device and --output both name the monitor output"));
    if (options.generator.channelsGiven && !options.generator.wanted)
        return fail(QStringLiteral("--generate-channels needs --generate"));
    if (options.generator.wanted && !options.HasRun() && !options.live)
        return fail(QStringLiteral("--generate needs --run or --live: the generator plays while acquiring"));
    // Response options need --measure-response and a simulated device chain. Any other option,
    // whether shell argument, non-format kind or analyzer or generator name, fails the run.
    if (options.response.Any()) {
        if (!options.response.wanted)
            return fail(QStringLiteral("--simulate-dut, --sweep, --sweep-level, --averages, --ir and --frd need --measure-response"));
        if (!options.response.dutGiven)
            return fail(QStringLiteral("--measure-response needs --simulate-dut CHAIN: it measures the simulated device"));
        bool others = !options.shellArguments.isEmpty();
        for (size_t slot = 0; slot < std::size(seen); ++slot)
            if (seen[slot] && Opt(slot) != Opt::Format && Opt(slot) != Opt::Response) others = true;
        for (const QString& name : seenAnalyzer)
            if (!IsResponseOption(name)) others = true;
        if (others)
            return fail(QStringLiteral("--measure-response takes only --format and its own options (see --help)"));
    }
    // The message names --measure if that file is set, else --spectrum-csv, as the option that
    // needs acquisition.
    if (options.analyzer.NeedsRun() && !options.HasRun())
        return fail(QStringLiteral("%1 needs --run: it measures what acquisition brings")
                        .arg(options.analyzer.measureFile.isEmpty() ? QStringLiteral("--spectrum-csv")
                                                                    : QStringLiteral("--measure")));

    // Every output the run can write, with its option name for messages. Each pair is compared
    // once, with a starting at 0 and b after it, through SameFile rather than plain string
    // equality.
    const std::pair<QLatin1String, const QString*> outputs[] = {
        {QLatin1String("--output"), &options.outputFile},
        {QLatin1String("--print-to-pdf"), &options.pdfFile},
        {QLatin1String("--screenshot"), &options.screenshotFile},
        {QLatin1String("--export-svg"), &options.exportSvgFile},
        {QLatin1String("--export-csv"), &options.exportCsvFile},
        {QLatin1String("--export-spectrum-csv"), &options.exportSpectrumCsvFile},
        {QLatin1String("--measure"), &options.analyzer.measureFile},
        {QLatin1String("--spectrum-csv"), &options.analyzer.spectrumCsvFile},
        {QLatin1String("--screenshot-analyzer"), &options.analyzer.screenshotFile},
        {QLatin1String("--measure-response"), &options.response.jsonFile},
        {QLatin1String("--ir"), &options.response.irFile},
        {QLatin1String("--frd"), &options.response.frdFile},
    };
    for (size_t a = 0; a < std::size(outputs); ++a)
        for (size_t b = a + 1; b < std::size(outputs); ++b) {
            const QString& x = *outputs[a].second;
            const QString& y = *outputs[b].second;
            if (!x.isEmpty() && !y.isEmpty() && SameFile(x, y))
                return fail(QStringLiteral("%1 is named by both %2 and %3")
                                .arg(PrintableText(x), outputs[a].first, outputs[b].first));
        }
    // Writing an output must never destroy what the run reads.
    const std::pair<QLatin1String, const QString*> inputs[] = {
        {QLatin1String("--input"), &options.inputFile},
        {QLatin1String("the document"), &options.documentFile},
    };
    // Each output is also compared with --input and the document, so no output can replace a file
    // the run reads.
    for (const auto& [outOption, out] : outputs)
        for (const auto& [inOption, in] : inputs)
            if (!out->isEmpty() && !in->isEmpty() && SameFile(*out, *in))
                return fail(QStringLiteral("%1 %2 would overwrite %3 %4")
                                .arg(outOption, PrintableText(*out), inOption, PrintableText(*in)));
    return true;
}

// The help text. The fixed part is followed by the analyzer, generator, response and offline usage
// texts, and then the --help line and the general rules. The stats fields documented here are the
// ones PrintStatsLine prints and ShortfallOf computes.
QString ScriptedUsage() {
    return QStringLiteral(
        "Usage: vantor [FILE]\n"
        "       vantor --print | --print-to PRINTER [FILE]\n"
        "       vantor SCRIPTED-OPTIONS...\n"
        "\n"
        "A scripted run shows no window: it starts the scope, confirms Set Format,\n"
        "runs --run, --spin and --click in the order given, writes the files and\n"
        "ends. Without a display it runs on the offscreen platform.\n"
        "\n"
        "  --format RATE,BITS,CHANNELS  confirm Set Format with this choice, e.g.\n"
        "                               44100,16,2 (RATE 11025, 22050 or 44100; BITS 8\n"
        "                               or 16; CHANNELS 1 or 2). Default: the input\n"
        "                               file's own format (or the closest of these),\n"
        "                               else the form's selection (11025,8,1)\n"
        "  --format RATE,SAMPLE,CHANNELS  measure in this format, e.g. 48000,f32,2\n"
        "                               (RATE 32000, 44100, 48000, 88200, 96000,\n"
        "                               176400 or 192000 too; SAMPLE s16, s24, s24-32,\n"
        "                               s32 or f32): the engine runs it and the form\n"
        "                               shows its blocks in 16 bits at 44100 Hz\n"
        "  --format native              measure in the input's own format: the input\n"
        "                               file's, else the input device's as the sound\n"
        "                               server runs it\n"
        "  --input FILE                 take the input from a sound file (WAV or any\n"
        "                               format libsndfile reads) instead of the sound\n"
        "                               card: converted to the format, played in real\n"
        "                               time, looping; a pipe or FIFO is read to its\n"
        "                               end first (at most 2 GiB)\n"
        "  --output FILE.wav            write the monitor output into a WAV file in\n"
        "                               the format instead of the sound card (needs\n"
        "                               --run)\n"
        "  --run SECONDS                press Start / Stop, acquire for SECONDS\n"
        "                               (decimals allowed), then end acquisition\n"
        "  --spin ID=POSITION           step up-down control ID to POSITION, e.g.\n"
        "                               --spin 1026=6 (Trigger)\n"
        "  --click ID                   click button ID, e.g. --click 1097 (Trigger\n"
        "                               Enable); a disabled button fails the run\n"
        "  --print-to-pdf FILE.pdf      write the printed page into FILE\n"
        "  --screenshot FILE.png        write the form as shown on screen into FILE\n"
        "  --export-svg FILE.svg        write both panes as an SVG drawing (the time\n"
        "                               pane over the frequency pane, axis values\n"
        "                               drawn)\n"
        "  --export-csv FILE.csv        write the block the time pane shows as CSV:\n"
        "                               time_s,left,right, one row per sample, in raw\n"
        "                               sample units as drawn (centred on their mean\n"
        "                               with AC coupling; right empty for mono)\n"
        "  --export-spectrum-csv FILE.csv\n"
        "                               write the spectrum the frequency pane draws\n"
        "                               as CSV: frequency_hz,amplitude, elements 0 to\n"
        "                               255\n"
        "  --live                       show the window instead: confirm --format, run\n"
        "                               --spin and --click, press Start / Stop, and\n"
        "                               leave the running scope to the user (closing\n"
        "                               the window, SIGTERM or SIGINT ends it)\n"
        "  --analyzer                   with --live: after Start / Stop also open View >\n"
        "                               Analyzer, the analyzer window, fed by the\n"
        "                               running scope\n"
        "  --stats                      at the end print one line on standard output\n"
        "                               (needs --run or --live):\n"
        "    stats: blocks=B expected=E ticks=T peak_rss_kib=R seconds=S lost=L\n"
        "           restarts=N underruns=U server_underflows=F server_overflows=O\n"
        "           missing=M (one line)\n"
        "      B  blocks transferred\n"
        "      E  blocks the elapsed capture time holds: S x bytes per second /\n"
        "         bytes per block, rounded down\n"
        "      T  display ticks that drew a block\n"
        "      R  the process's peak resident set size in KiB\n"
        "      S  elapsed capture time in seconds (3 decimals), from the Start /\n"
        "         Stop press to the end of acquisition (--live: to the end of\n"
        "         the program)\n"
        "      L  blocks the capture ring overran before they were moved (a run\n"
        "         that lost blocks fails)\n"
        "      N  restarts of the streams after the sound server came back (a\n"
        "         run that writes files fails: the sound missed while the\n"
        "         server was away leaves a gap)\n"
        "      U  times the monitor output had nothing to play and gave silence\n"
        "      F, O  the sound server's own underflows and overflows of the\n"
        "         monitor output\n"
        "      M  blocks of E that never arrived, beyond one block and 0.3 s\n"
        "         that the start of capture may take (0 when the run received\n"
        "         its sound; a run that writes files fails otherwise, one that\n"
        "         does not says so on standard error)\n"
        "    In a measuring format, or when the sound server resamples the\n"
        "    input, a second line follows:\n"
        "    stats: format=RATE,SAMPLE,CHANNELS clipped=C refused=X\n"
        "           [resampled by the server: device at D Hz]\n"
        "      C  samples at or beyond full scale (measuring formats)\n"
        "      X  blocks refused for NaN or infinite samples (the run fails)\n"
        "      D  the rate the server runs the input device at\n"
        "  --input-device NAME          take the input from this sound server input\n"
        "                               (a source, or the monitor of an output)\n"
        "                               instead of the default one\n"
        "  --output-device NAME         play the monitor output on this output\n"
        "                               instead of the default one\n"
        "  --list-devices               list the sound server's devices, one line\n"
        "                               each: KIND NAME DESCRIPTION [default],\n"
        "                               separated by tabs; KIND is input or output\n")
        + AnalyzerUsage() + GeneratorUsage() + ResponseUsage() + OfflineUsage() + QStringLiteral(
        "  --help                       show this text\n"
        "\n"
        "Values follow their option as the next argument or after '='. The sound\n"
        "card (PulseAudio) serves each side without a file. Files are written\n"
        "complete or not at all, and together: none is put in place unless all\n"
        "of them could be written. A device or FIFO named as output is written\n"
        "into, never replaced; an output may not name an input. Messages are one\n"
        "line on standard error, starting with \"vantor: \". Exit codes: 0 success,\n"
        "1 a file could not be read or written or the sound or acquisition failed,\n"
        "2 a usage error (an unknown option, a value out of range, an argument too\n"
        "many).\n");
}

// Checks the actions against the built form, which parsing could not see. Up-downs must exist and
// hold the position; clicks must name an existing button. The first mismatch is reported with the
// action's text.
bool CheckScriptAgainstForm(const ScriptedOptions& options, CVantorView& view, QString* error) {
    for (const ScriptAction& a : options.actions) {
        if (a.kind == ScriptAction::Kind::Spin) {
            UpDownControl* spin = view.GetForm().UpDown(a.id);
            if (!spin) {
                if (error) *error = a.text + QStringLiteral(": %1 is not an up-down control of the form").arg(a.id);
                return false;
            }
            // The range may be reversed. Lower 10 and Upper 0 give lo 0 and hi 10, and a clamped
            // INT_MAX or INT_MIN from parsing always falls outside.
            const int lo = std::min(spin->Lower(), spin->Upper()), hi = std::max(spin->Lower(), spin->Upper());
            if (a.position < lo || a.position > hi) {
                if (error) *error = a.text + QStringLiteral(": the position must be from %1 to %2").arg(lo).arg(hi);
                return false;
            }
        } else if (a.kind == ScriptAction::Kind::Click && !view.GetForm().AnyButton(a.id)) {
            if (error) *error = a.text + QStringLiteral(": %1 is not a button of the form").arg(a.id);
            return false;
        }
    }
    return true;
}

// Precedence: an explicit --format, then the input file's closest format, then the form's current
// selection.
PcmFormat ScriptFormat(const ScriptedOptions& options, const PcmFormat* inputFileFormat,
                       const PcmFormat& formSelection) {
    if (options.hasFormat) return options.format;
    if (inputFileFormat) return *inputFileFormat;
    return formSelection;
}

namespace {

// Messages of a scripted run: collected, the first one is the one reported.
class ScriptUi : public ShellUi {
public:
    QString AskOpenFileName(QWidget*) override { return {}; }
    QString AskSaveFileName(QWidget*, const QString&) override { return {}; }
    void ShowError(QWidget*, const QString& message) override { messages.append(message); }
    QStringList messages;
};

// The message's first line: the form's messages add a second one for the
// window's user only (what user input a message quotes has its control
// characters escaped, so it is never cut there).
void PrintMessage(const QString& message) {
    // The text is passed through PrintableText and EncodeFileName before printing. The flush makes
    // the message appear before the process ends or prints anything else.
    const QString line = message.section(QLatin1Char('\n'), 0, 0);
    std::fprintf(stderr, "vantor: %s\n", EncodeFileName(PrintableText(line)).constData());
    std::fflush(stderr);
}

// Chooses the format's radios in the Sound Format dialog and clicks OK, as
// the user would. The dialog gets its show event (which puts its preselection
// into the radios) without a window being made for it.
int ConfirmFormat(CSoundFormatDlg& dialog, const PcmFormat& format) {
    QShowEvent shown;
    QCoreApplication::sendEvent(&dialog, &shown);
    Form& form = dialog.GetForm();
    // Rates other than 11025 and 22050 select the third rate radio, so callers must pass a format
    // the form offers, which is why measuring formats go through FormSelectionFor first.
    const int rateId = format.rate == 11025 ? 1013 : format.rate == 22050 ? 1014 : 1015;
    // One radio each for rate, channels and bits. A button the form lacks is skipped, and the
    // dialog's own preselection then stands.
    for (int id : {rateId, format.channels == 2 ? 1010 : 1009, format.bits == 16 ? 1012 : 1011})
        if (QAbstractButton* b = form.AnyButton(id)) b->click();
    if (QAbstractButton* ok = form.AnyButton(kIdOk)) ok->click();
    // The result set by the OK handler is returned to the modal runner as the dialog's outcome.
    return dialog.result();
}

// Steps the up-down towards `position` one step at a time; each step runs
// the control's change handler.
void SpinTo(UpDownControl& spin, int position) {
    // With a reversed range, stepping up lowers the value, so the direction is flipped. For Lower
    // 0 and Upper 10, going from 3 to 6 takes three +1 steps; for Lower 10 and Upper 0, raising
    // the value takes -1 steps.
    const bool upIsHigher = spin.Upper() >= spin.Lower();
    while (spin.GetPos() != position) {
        const bool higher = position > spin.GetPos();
        // Step returning false ends the loop, so a position the control will not reach cannot loop
        // forever.
        if (!spin.Step(higher == upIsHigher ? +1 : -1)) break;
    }
}

bool WriteScreenshot(CVantorView& view, QIODevice& device, QString* error) {
    // Encoded in memory first: libpng would print its own message on stderr
    // for a failed write (a full disk); the device reports that instead.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // grab() renders the view widget even though no window is shown; the whole image is kept in
    // memory before anything reaches the device.
    if (!view.grab().toImage().save(&buffer, "PNG")) {
        if (error) *error = QStringLiteral("the image could not be encoded");
        return false;
    }
    // A short write counts as failure, and the device's own error text is reported.
    if (device.write(png) == png.size()) return true;
    if (error) *error = device.errorString();
    return false;
}

long PeakRssKib() {
    // Zero-initialised, so if getrusage fails the peak reads as 0.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // KiB on Linux
}

// Whether the run writes files (the monitor's WAV, a page, an image, an
// export, the analyzer's files).
bool WritesFiles(const ScriptedOptions& options) {
    // Decides whether a capture gap fails the run or is only reported. Response files are not
    // counted; they are written by their own path.
    return !options.outputFile.isEmpty() || !options.pdfFile.isEmpty() || !options.screenshotFile.isEmpty() ||
           options.HasExport() || !options.analyzer.measureFile.isEmpty() ||
           !options.analyzer.spectrumCsvFile.isEmpty() || !options.analyzer.screenshotFile.isEmpty();
}

// Blocks the elapsed capture time holds, and how many of them never
// arrived beyond what the start of capture delays: the first block comes a
// block and the server's latency after the start, so one block plus what
// 0.3 s hold may be missing at the end of any run.
struct BlockShortfall {
    uint64_t expected = 0;
    uint64_t missing = 0;  // beyond the start-up allowance; 0 in a run that received its sound
};
// Example, with a block of 4096 bytes at 176400 bytes per second. Over 2.0 s, expected is
// 352800/4096, which is 86, and the allowance is 1 + 52920/4096, which is 13. If 80 blocks
// arrived, that is within the allowance and missing is 0. If 70 arrived, 86 exceeds 83, so missing
// is the whole gap of 16.
BlockShortfall ShortfallOf(const DuplexEngine& engine, const PcmFormat& f, double captureSeconds) {
    BlockShortfall r;
    const uint32_t blockBytes = engine.BlockBytes();
    // Without a block size nothing can be counted, so both values stay 0 and no shortfall is
    // reported.
    if (blockBytes == 0) return r;
    r.expected = uint64_t(captureSeconds * f.avgBytesPerSec) / blockBytes;
    const uint64_t allowance = 1 + uint64_t(0.3 * f.avgBytesPerSec) / blockBytes;
    // Lost blocks count as arrived here, because the ring overrun that lost them is reported and
    // failed on separately.
    const uint64_t got = engine.Counters().blocksTransferred + engine.Counters().blocksLost;
    if (r.expected > got + allowance) r.missing = r.expected - got;
    return r;
}

// The format the engine runs for the form: its measuring format, else the
// form's selection.
PcmFormat RunFormatOf(const CVantorView& view) {
    // A rate of 0 means no measuring format; the session clears the field to PcmFormat{} when the
    // chosen format is a classic one.
    if (view.m_measuringFormat.rate != 0) return view.m_measuringFormat;
    return PcmFormat::FromSelection(view.m_rateIndex, view.m_stereo, view.m_sixteenBit);
}

// The form's selection that shows a measuring format: 16 bits, its
// channels, at 44100 Hz (the form's highest rate).
PcmFormat FormSelectionFor(const PcmFormat& measuring) {
    return PcmFormat::Make(44100, measuring.channels, 16);
}

// The input's own format: an input file's, else the input device's as the
// server runs it. None, with the reason, when it is not known or not one
// the engine runs.
std::optional<PcmFormat> NativeFormat(const DuplexEngine& engine, const WavSound* wav, QString* why) {
    // An input file decides alone: if FileEngineFormat refuses its format, the device is not
    // consulted.
    if (wav && wav->Input()) {
        if (std::optional<PcmFormat> own = FileEngineFormat(*wav->Input())) return own;
        *why = QStringLiteral("the input file's format is not one the engine runs (rates %1; one or two channels)")
                   .arg(EngineRateList());
        return std::nullopt;
    }
    // A device rate of 0 means the server gave no format.
    const PcmFormat device = engine.InputDeviceFormat();
    if (device.rate == 0) {
        *why = QStringLiteral("the sound server did not tell the input device's format");
        return std::nullopt;
    }
    PcmFormat f = device;
    // U8 is promoted to S16 at the same rate and channels, so only the rate can still be refused
    // by IsEngineFormat.
    if (f.sample == SampleType::U8) f = PcmFormat::Make(f.rate, f.channels, SampleType::S16);
    if (!f.IsEngineFormat()) {
        *why = QStringLiteral("the input device runs at %1 Hz, which the engine does not take (%2)")
                   .arg(device.rate)
                   .arg(EngineRateList());
        return std::nullopt;
    }
    return f;
}

// The --stats line (see ScriptedUsage).
void PrintStatsLine(const CVantorView& view, DuplexEngine& engine, double captureSeconds) {
    // Uses the engine's format, the measuring one if set, so expected and missing are computed
    // from the bytes the engine really moved.
    const PcmFormat f = RunFormatOf(view);
    const BlockShortfall shortfall = ShortfallOf(engine, f, captureSeconds);
    const EngineCounters& c = engine.Counters();
    const MonitorCounters m = engine.MonitorStats();
    auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    std::printf("stats: blocks=%llu expected=%llu ticks=%llu peak_rss_kib=%ld seconds=%.3f lost=%llu "
                "restarts=%llu underruns=%llu server_underflows=%llu server_overflows=%llu missing=%llu\n",
                u(c.blocksTransferred), u(shortfall.expected), u(view.TicksDrawn()), PeakRssKib(), captureSeconds,
                u(c.blocksLost), u(c.restarts), u(m.underruns), u(m.serverUnderflows), u(m.serverOverflows),
                u(shortfall.missing));
    // A measuring format, and the server's resampling, are told on a line
    // of their own (the classic line keeps its form).
    if (!f.IsSupported() || engine.ResampledByServer()) {
        std::printf("stats: format=%u,%s,%u clipped=%llu refused=%llu", f.rate, qPrintable(SampleName(f.sample)),
                    unsigned(f.channels), u(c.samplesClipped), u(c.blocksRefused));
        if (engine.ResampledByServer())
            std::printf(" resampled by the server: device at %u Hz", engine.InputDeviceFormat().rate);
        std::printf("\n");
    }
    // Flushed, so the stats line lands before the process exits or prints its messages.
    std::fflush(stdout);
}

// Restores the previous modal runner when the run ends.
struct SessionGuard {
    // Holds whatever SetModalRunner returned when the session installed its own runner. The
    // destructor puts it back on every return from RunScriptedSession after the guard exists.
    ModalRunner previousRunner;
    ~SessionGuard() { SetModalRunner(previousRunner); }
};

}  // namespace

namespace {

// How long ReadDeviceList waits for the server's first device list.
constexpr int kDeviceListTimeoutMs = 3000;

// Reads the server's device list once; false with the reason.
bool ReadDeviceList(SoundDeviceList& devices, QString* error) {
    // The list is copied out even when waiting failed, and the watcher is stopped in both cases.
    SoundDeviceWatcher watcher;
    watcher.Start();
    const bool ok = watcher.WaitForList(kDeviceListTimeoutMs, error);
    devices = watcher.Devices();
    watcher.Stop();
    return ok;
}

// Prints one tab-separated line per device on standard output. Failing to read the list exits with
// the sound-failure code.
int ListDevices() {
    SoundDeviceList devices;
    QString error;
    if (!ReadDeviceList(devices, &error)) {
        PrintMessage(error);
        return kScriptFailed;
    }
    std::fputs(DeviceListText(devices).toUtf8().constData(), stdout);
    std::fflush(stdout);
    return kScriptOk;
}

// The named devices exist on the server: an unknown name is a usage error
// that names the choices; no server at all is a sound failure.
int CheckNamedDevices(const ScriptedOptions& options) {
    // With no device named, the server is not contacted at all.
    if (options.inputDevice.isEmpty() && options.outputDevice.isEmpty()) return kScriptOk;
    SoundDeviceList devices;
    QString error;
    if (!ReadDeviceList(devices, &error)) {
        PrintMessage(error);
        return kScriptFailed;
    }
    using Kind = SoundDeviceInfo::Kind;
    const std::pair<const QString*, Kind> named[] = {{&options.inputDevice, Kind::Input},
                                                     {&options.outputDevice, Kind::Output}};
    // The input name is checked before the output name, and only the first unknown one is
    // reported.
    for (const auto& [name, kind] : named) {
        if (name->isEmpty() || FindDevice(devices, kind, *name)) continue;
        const QString kindText = DeviceKindText(kind);
        // DeviceKindText fills the option name, the noun and its plural, so one string serves both
        // kinds, and the message lists the existing device names.
        PrintMessage(QStringLiteral("--%1-device %2: the sound server has no such %1; its %1s are: %3")
                         .arg(kindText, PrintableText(*name), DeviceNames(devices, kind)));
        return kScriptUsageError;
    }
    return kScriptOk;
}

}  // namespace

// Order: device names, file sides and output paths are checked before anything starts; then the
// hidden app is built, Set Format is confirmed, and the actions run in order with the capture
// judged after --run. Finally every file is staged and committed together. Each failure prints one
// message, discards the monitor WAV and prints the stats if acquisition had started.
int RunScriptedSession(const ScriptedOptions& options, const SoundCardFactory& makeCardLayer) {
    // ---- Files, before anything starts ----------------------------------------
    QString error;
    std::shared_ptr<SoundLayer> layer;
    std::shared_ptr<WavSound> wav;
    const SoundRoute route{options.inputFile, options.outputFile};
    // Checked first, so an unknown device name ends with the usage code before any file or stream
    // is opened.
    if (const int code = CheckNamedDevices(options); code != kScriptOk) return code;
    // The card sides on the named devices (the server's defaults otherwise).
    const SoundCardFactory makeCard = [&options, &makeCardLayer]() -> std::shared_ptr<SoundLayer> {
        // A factory from the caller takes precedence. Device names are applied only when the layer
        // is a PulseSound; other layers ignore them.
        std::shared_ptr<SoundLayer> card = makeCardLayer ? makeCardLayer() : MakeDefaultSoundLayer();
        if (auto* pulse = dynamic_cast<PulseSound*>(card.get()))
            pulse->SetDevices(options.inputDevice, options.outputDevice);
        return card;
    };
    // With an input or output file, the layer combines the file sides with card sides built by
    // makeCard.
    if (route.UsesFiles()) {
        WavSound::Tuning tuning;
        tuning.commitOutputOnRelease = false;  // the output file is put in place at the end
        layer = MakeSoundLayer(route, &error, makeCard, tuning);
        if (!layer) {
            PrintMessage(error);
            return kScriptFailed;
        }
        // Stays null if the layer is not a WavSound; every later use of wav checks for that.
        wav = std::dynamic_pointer_cast<WavSound>(layer);
    }
    // Every other output path is checked before capture, so a bad path fails at once instead of
    // after a long run.
    for (const QString* path : {&options.pdfFile, &options.screenshotFile, &options.exportSvgFile,
                                &options.exportCsvFile, &options.exportSpectrumCsvFile, &options.analyzer.measureFile,
                                &options.analyzer.spectrumCsvFile, &options.analyzer.screenshotFile})
        if (!path->isEmpty() && !CheckOutputPath(*path, &error)) {
            PrintMessage(error);
            return kScriptFailed;
        }

    SessionGuard guard;
    // No file route: the card alone serves both sides.
    if (!layer) layer = makeCard ? makeCard() : MakeDefaultSoundLayer();
    GeneratorOutput generator;  // --generate: played instead of the monitor while it runs
    // Shared by the host's view, the analyzer and the guards below.
    auto engine = std::make_shared<DuplexEngine>(layer);
    // Declared after generator, so it is destroyed before it; the engine stops reading the
    // generator before the generator goes away.
    struct SourceGuard {
        DuplexEngine& engine;
        ~SourceGuard() { engine.SetOutputSource(nullptr); }
    } sourceGuard{*engine};
    ScriptedAnalyzer analyzer(options.analyzer, engine);  // sees every block from here on

    // ---- The program, without showing its frame -----------------------------------
    ScriptUi ui;
    // Tracks the host widget and becomes null if the widget is deleted, hence the checks before
    // each use.
    QPointer<ScopeViewHost> host;
    bool acquisitionEnded = false;
    // Set only while a --run waits, so the process-exit hook can end that wait at once.
    QEventLoop* runLoop = nullptr;
    CVantorApp app(
        [&](QWidget* parent) {
            // The app calls this factory to build its view; the locals captured by reference are
            // declared before app and so outlive it.
            host = new ScopeViewHost(engine, parent);
            host->View()->SetMessageSink([&ui](QWidget*, const QString& m) { ui.messages.append(m); });
            // SetEndOnFailure is given true, the view's failure mode for scripted runs.
            host->View()->SetEndOnFailure(true);  // a scripted run ends with its acquisition
            // Instead of ending the process, the view's exit request only marks acquisition as
            // ended and quits a waiting loop; the exit code it passes is ignored.
            host->View()->SetProcessExit([&](int) {
                acquisitionEnded = true;
                if (runLoop) runLoop->quit();
            });
            return host.data();
        },
        &ui);

    // Statistics of the run (--stats), printed at the end whether or not the
    // run succeeded once acquisition was started.
    double captureSeconds = 0;
    // Stats are printed only once Start / Stop was pressed, whether the run then fails or
    // succeeds.
    bool ran = false;
    auto printStats = [&](const CVantorView& view) {
        if (options.stats && ran) PrintStatsLine(view, *engine, captureSeconds);
    };

    // Order matters: the message first, then the staged monitor output is discarded so no partial
    // WAV is put in place, then the stats if a view exists.
    auto fail = [&](int code, const QString& message) {
        PrintMessage(message);
        if (wav) wav->DiscardOutput();
        if (host && host->View()) printStats(*host->View());
        return code;
    };

    // Every dialog is answered without a screen: Set Format with the chosen
    // format, any other one is closed.
    bool formatPending = false;
    PcmFormat chosen;     // the form's selection, confirmed in Set Format
    PcmFormat runFormat;  // the engine's: the same, or a measuring format
    guard.previousRunner = SetModalRunner([&](QDialog& dialog) -> int {
        if (auto* format = qobject_cast<CSoundFormatDlg*>(&dialog); format && formatPending)
            return ConfirmFormat(*format, chosen);
        return QDialog::Rejected;
    });

    // On failure, a startup exit code of 0 is reported as a failure instead, so a failed start
    // never exits with success.
    if (!app.InitInstance(options.shellArguments, /*showFrame=*/false)) {
        if (wav) wav->DiscardOutput();
        return app.StartupExitCode() == 0 ? kScriptFailed : app.StartupExitCode();
    }
    // host is set by the factory lambda; a missing host or view means the form was never built.
    if (!host || !host->View()) return fail(kScriptFailed, QStringLiteral("the scope form could not be made"));
    CVantorView& view = *host->View();
    // The form tells of unopenable devices once the frame would be on screen
    // (a queued call): let that message arrive before looking for it.
    QCoreApplication::processEvents();

    // Mismatches with the built form are usage errors, exit code 2, like parse errors.
    if (!CheckScriptAgainstForm(options, view, &error)) return fail(kScriptUsageError, error);

    // A run without --format, --input or --run opens no sound, so device messages from start-up
    // are dropped.
    const bool needsSound = options.hasFormat || !options.inputFile.isEmpty() || options.HasRun();
    if (!needsSound) ui.messages.clear();  // a sound device message does not concern this run
    if (!ui.messages.isEmpty()) return fail(kScriptFailed, ui.messages.first());

    // ---- Set Format ----------------------------------------------------------------
    if (needsSound) {
        const PcmFormat selection = PcmFormat::FromSelection(view.m_rateIndex, view.m_stereo, view.m_sixteenBit);
        std::optional<PcmFormat> fileFormat;
        // ClosestFormat maps the file's own format to one the form offers.
        if (wav && wav->Input()) fileFormat = ClosestFormat(*wav->Input());
        chosen = ScriptFormat(options, fileFormat ? &*fileFormat : nullptr, selection);
        // --format native also sets hasFormat, so chosen first holds the default format and is
        // replaced here by the input's own format.
        if (options.nativeFormat) {
            // The input's own format: the file's, else the device's as the
            // server runs it.
            QString why;
            const std::optional<PcmFormat> native = NativeFormat(*engine, wav.get(), &why);
            if (!native) return fail(kScriptFailed, QStringLiteral("--format native: %1").arg(why));
            chosen = *native;
        }
        // A measuring format runs in the engine while the form shows its
        // blocks in 16 bits at the classic rate nearest below.
        runFormat = chosen;
        view.m_measuringFormat = chosen.IsSupported() ? PcmFormat{} : chosen;
        if (!chosen.IsSupported()) chosen = FormSelectionFor(chosen);
        formatPending = true;
        // The click opens the dialog through the modal runner, which confirms it before click()
        // returns; the flag is therefore cleared right after.
        if (QAbstractButton* setFormat = view.GetForm().AnyButton(ctl::SetFormat)) setFormat->click();
        formatPending = false;
        if (!ui.messages.isEmpty()) return fail(kScriptFailed, ui.messages.first());
        // Both are required: the format must be recorded and Start / Stop enabled, otherwise the
        // run stops before any action.
        if (!view.m_formatChosen || !view.GetForm().Control(ctl::StartStop)->isEnabled())
            return fail(kScriptFailed,
                        runFormat.IsSupported()
                            ? QStringLiteral("the sound format %1 Hz %2-bit %3 was not applied")
                                  .arg(runFormat.rate)
                                  .arg(runFormat.bits)
                                  .arg(runFormat.channels == 2 ? QStringLiteral("stereo") : QStringLiteral("mono"))
                            : QStringLiteral("the sound format %1 was not applied").arg(runFormat.Describe()));
    }
    if (options.generator.wanted) {
        // Configured for the engine's format, not the form's, because the generator's blocks go to
        // the engine. A refused setting is a usage error.
        const QString why = generator.Configure(options.generator.settings, runFormat);
        if (!why.isEmpty()) return fail(kScriptUsageError, options.generator.text + QStringLiteral(": ") + why);
        engine->SetOutputSource(&generator);
    }

    // ---- The actions, in order ---------------------------------------------------------
    for (const ScriptAction& action : options.actions) {
        switch (action.kind) {
        case ScriptAction::Kind::Spin:
            SpinTo(*view.GetForm().UpDown(action.id), action.position);
            break;
        case ScriptAction::Kind::Click: {
            // As for a user, a disabled button cannot be clicked; a script
            // that relies on it has gone wrong.
            QAbstractButton* button = view.GetForm().AnyButton(action.id);
            if (!button->isEnabled())
                return fail(kScriptFailed, action.text + QStringLiteral(": the button is disabled"));
            button->click();
            break;
        }
        case ScriptAction::Kind::Run: {
            QEventLoop loop;
            runLoop = &loop;
            // The generator starts before Start / Stop so the first blocks already carry it.
            if (options.generator.wanted) generator.Generator().Start();
            view.GetForm().AnyButton(ctl::StartStop)->click();
            // Capture runs from here (the streams have started) ...
            const auto start = std::chrono::steady_clock::now();
            ran = true;
            // If the click already ended acquisition, the hook has fired and the wait is skipped.
            // Otherwise the loop runs until the timer or the hook quits it.
            if (!acquisitionEnded) {
                QTimer::singleShot(action.runMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
                loop.exec();
            }
            if (!acquisitionEnded && generator.Generator().Active()) {
                // The generator ramps out before acquisition ends (a block or
                // two), so its sound ends without a click.
                generator.Generator().Stop();
                // The same loop waits again, quit every 5 ms once the generator has gone quiet, or
                // after 1000 ms at most, or by the hook.
                QTimer poll;
                QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                    if (!generator.Generator().Active()) loop.quit();
                });
                poll.start(5);
                QTimer::singleShot(1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
                loop.exec();
            }
            runLoop = nullptr;
            // ... to here, where acquisition ends.
            captureSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const bool endedEarly = acquisitionEnded;
            // Ended here only when it did not end by itself; an early end fails with the first
            // collected message, or a general one.
            if (!endedEarly) view.EndAcquisition(QString());
            if (endedEarly)
                return fail(kScriptFailed, ui.messages.isEmpty() ? QStringLiteral("acquisition ended early")
                                                                 : ui.messages.first());
            // An input file that failed to read just before the end (its
            // last block not yet moved) fails the run as well.
            if (wav && !wav->InputFailure().isEmpty())
                return fail(kScriptFailed, QStringLiteral("Acquisition stopped: %1").arg(wav->InputFailure()));
            // So does an input that was refused (NaN or infinite samples).
            if (engine->Counters().blocksRefused != 0)
                return fail(kScriptFailed, QStringLiteral("%1 (%2 blocks)")
                                               .arg(engine->InputRefusal())
                                               .arg(engine->Counters().blocksRefused));
            // Sound that was lost on the way makes the run a failure too.
            if (const uint64_t lost = engine->Counters().blocksLost; lost != 0)
                return fail(kScriptFailed, QStringLiteral("%1 sound blocks were lost: the capture ring overran "
                                                          "before they could be moved")
                                               .arg(lost));
            // So does sound missed while the sound server was away (told before
            // the blocks it kept from arriving, which it caused): the run
            // reconnected and went on, but nothing was captured in between,
            // and files written from it would hide the gap.
            if (const uint64_t restarts = engine->Counters().restarts; restarts != 0 && WritesFiles(options))
                return fail(kScriptFailed,
                            QStringLiteral("sound was lost while the sound server was away (the run reconnected "
                                           "%1 time(s)); no files were written")
                                .arg(restarts));
            // And sound that never arrived (the server or the input held
            // up through the end, or an input faster than can be read): files
            // made from the run would pass the gap off as the sound. A run
            // without files tells of it and goes on.
            const BlockShortfall shortfall = ShortfallOf(*engine, RunFormatOf(view), captureSeconds);
            if (shortfall.missing != 0) {
                // For example, "16 of the 86 sound blocks the run's 2.0 s hold never arrived",
                // with the time given to one decimal place.
                const QString what = QStringLiteral("%1 of the %2 sound blocks the run's %3 s hold never arrived")
                                         .arg(shortfall.missing)
                                         .arg(shortfall.expected)
                                         .arg(captureSeconds, 0, 'f', 1);
                if (WritesFiles(options))
                    return fail(kScriptFailed, what + QStringLiteral("; no files were written"));
                PrintMessage(what);
            }
            // The monitor's device removed during the run: the server moved
            // the monitor elsewhere, so it was not heard where it was asked
            // to play; for a run with files that is sound lost.
            if (const uint64_t moves = engine->MonitorStats().deviceMoves; moves != 0) {
                // The device is named as the user gave it, or as the default output when no name
                // was given.
                const QString device = options.outputDevice.isEmpty()
                                           ? QStringLiteral("the default output device")
                                           : QStringLiteral("the output device %1").arg(options.outputDevice);
                const QString what =
                    QStringLiteral("the monitor left %1 during the run (the sound server moved it to another "
                                   "device: it was removed or the stream was moved)")
                        .arg(device);
                if (WritesFiles(options))
                    return fail(kScriptFailed, what + QStringLiteral("; no files were written"));
                PrintMessage(what);
            }
            break;
        }
        }
        // A message reported by any spin, click or run fails the session right after that action.
        if (!ui.messages.isEmpty()) return fail(kScriptFailed, ui.messages.first());
    }
    // If the view did not start acquiring, the devices opened for Set Format are released before
    // the files are written.
    if (!view.m_started) engine->ReleaseSoundDevices();

    // ---- The files: all of them in place, or none ----------------------------------------
    std::vector<std::unique_ptr<OutputFile>> analyzerFiles;
    // Analyzer files are staged first and come first in the commit list.
    if (!analyzer.StageOutputs(analyzerFiles, &error)) return fail(kScriptFailed, error);
    OutputFile pdf(options.pdfFile), screenshot(options.screenshotFile), svg(options.exportSvgFile),
        csv(options.exportCsvFile), spectrumCsv(options.exportSpectrumCsvFile);
    std::vector<OutputFile*> outputs;
    for (const auto& file : analyzerFiles) outputs.push_back(file.get());
    // Each drawn file paired with its writer. The lambdas capture nothing, so they convert to the
    // plain function pointer type shared with WriteScreenshot.
    const std::pair<OutputFile*, bool (*)(CVantorView&, QIODevice&, QString*)> drawn[] = {
        {&pdf, [](CVantorView& v, QIODevice& d, QString* e) { return WritePagePdf(v, d, e); }},
        {&screenshot, WriteScreenshot},
        {&svg, [](CVantorView& v, QIODevice& d, QString* e) { return WriteScopeExport(ScopeExport::PanesSvg, v, d, e); }},
        {&csv, [](CVantorView& v, QIODevice& d, QString* e) { return WriteScopeExport(ScopeExport::BlockCsv, v, d, e); }},
        {&spectrumCsv,
         [](CVantorView& v, QIODevice& d, QString* e) { return WriteScopeExport(ScopeExport::SpectrumCsv, v, d, e); }},
    };
    for (const auto& [file, write] : drawn) {
        // Files whose option was not given have an empty path and are skipped.
        if (file->Path().isEmpty()) continue;
        if (!file->Open(&error)) return fail(kScriptFailed, error);
        QString why;
        if (!write(view, *file->Device(), &why))
            return fail(kScriptFailed, QStringLiteral("cannot write %1: %2").arg(file->Path(), why));
        // Finish is checked per file. Nothing is yet in place, so a failure here leaves no output
        // behind.
        if (!file->Finish(&error)) return fail(kScriptFailed, error);  // checked now: the first failure is told
        outputs.push_back(file);
    }
    if (wav && !options.outputFile.isEmpty()) {
        // The monitor WAV is finished last. Its release did not commit it, so it joins the others
        // here.
        OutputFile* monitor = wav->FinishOutput(&error);
        if (!monitor) return fail(kScriptFailed, error);
        outputs.push_back(monitor);
    }
    // All staged files are handed to CommitOutputs together; its failure fails the run like any
    // other.
    if (!CommitOutputs(outputs, &error)) return fail(kScriptFailed, error);

    // Printed only after a successful commit; failures print stats from fail instead.
    printStats(view);
    return kScriptOk;
}

// Returns -1 for a command line without scripted options, leaving it to the shell. Otherwise it
// returns one of the script exit codes: 0, 1 or 2.
int RunScriptedCommandLine(const QStringList& arguments, const SoundCardFactory& makeCard) {
    ScriptedOptions options;
    QString error;
    // Every parse failure is a usage error, exit code 2.
    if (!ParseScriptedOptions(arguments, options, &error)) {
        PrintMessage(error);
        return kScriptUsageError;
    }
    if (options.help) {
        std::fputs(qPrintable(ScriptedUsage()), stdout);
        std::fflush(stdout);
        return kScriptOk;
    }
    if (!options.scripted) return -1;
    if (options.listDevices) return ListDevices();
    if (options.analyzeFile) return RunOfflineAnalysis(options.offline);
    // The response measurement takes rate and bits from --format, or 44100 and 16 without it, and
    // prints its messages through PrintMessage.
    if (options.response.wanted)
        return RunResponseMeasurement(options.response, options.hasFormat ? int(options.format.rate) : 44100,
                                      options.hasFormat ? int(options.format.bits) : 16, PrintMessage);
    return options.live ? RunLiveSession(options) : RunScriptedSession(options, makeCard);
}

// ---- --live: the steps in the shown window --------------------------------------

int RunLiveSession(const ScriptedOptions& options) {
    // While the steps run, the form's messages are collected (the first one
    // ends the run, as in a scripted run) and Set Format is answered with the
    // chosen format; afterwards both are the window's usual ones.
    QStringList messages;
    // While true, form messages are collected and the first one ends the run. After endSteps they
    // are shown as message boxes for the user.
    bool stepping = true;
    QPointer<ScopeViewHost> host;
    GeneratorOutput generator;  // --generate: played instead of the monitor
    // Always the default sound layer: --live refuses input and output files, so there is no file
    // route.
    auto engine = std::make_shared<DuplexEngine>(MakeDefaultSoundLayer());
    struct SourceGuard {
        DuplexEngine& engine;
        ~SourceGuard() { engine.SetOutputSource(nullptr); }
    } sourceGuard{*engine};
    CVantorApp app([&](QWidget* parent) {
        host = new ScopeViewHost(engine, parent);
        // EnableDeviceChoice is called on the host here; the hidden session never calls it.
        host->EnableDeviceChoice();
        host->View()->SetMessageSink([&messages, &stepping](QWidget* p, const QString& m) {
            if (stepping)
                messages.append(m);
            else
                ShowMessageBox(p, m);
        });
        return host.data();
    });
    PcmFormat chosen;
    bool formatPending = false;
    // The runner in force before is kept so endSteps can put it back, leaving later dialogs to the
    // user.
    ModalRunner previousRunner = SetModalRunner([&](QDialog& dialog) -> int {
        if (auto* format = qobject_cast<CSoundFormatDlg*>(&dialog); format && formatPending)
            return ConfirmFormat(*format, chosen);
        return QDialog::Rejected;
    });
    auto endSteps = [&] {
        stepping = false;
        SetModalRunner(previousRunner);
    };
    // Restores the runner and message routing, prints the message, shuts the app down through
    // ExitInstance and returns 1.
    auto fail = [&](const QString& message) {
        endSteps();
        PrintMessage(message);
        app.ExitInstance();
        return kScriptFailed;
    };

    // The frame is shown here. A start-up failure returns the app's own start-up code unchanged.
    if (!app.InitInstance(options.shellArguments)) {
        endSteps();
        app.ExitInstance();
        return app.StartupExitCode();
    }
    if (!host || !host->View()) return fail(QStringLiteral("the scope form could not be made"));
    CVantorView& view = *host->View();
    QCoreApplication::processEvents();  // the queued message of unopenable devices
    QString error;
    if (!CheckScriptAgainstForm(options, view, &error)) {
        endSteps();
        PrintMessage(error);
        return kScriptUsageError;
    }
    if (!messages.isEmpty()) return fail(messages.first());

    // No input file in a live run, so the default format is --format or the form's selection.
    chosen = ScriptFormat(options, nullptr,
                          PcmFormat::FromSelection(view.m_rateIndex, view.m_stereo, view.m_sixteenBit));
    if (options.nativeFormat) {
        QString why;
        // With no file, NativeFormat asks the engine for the input device's format.
        const std::optional<PcmFormat> native = NativeFormat(*engine, nullptr, &why);
        if (!native) return fail(QStringLiteral("--format native: %1").arg(why));
        chosen = *native;
    }
    const PcmFormat runFormat = chosen;
    // As in the hidden session: a measuring format runs in the engine while the form confirms a
    // classic 16-bit, 44100 Hz selection.
    view.m_measuringFormat = chosen.IsSupported() ? PcmFormat{} : chosen;
    if (!chosen.IsSupported()) chosen = FormSelectionFor(chosen);
    formatPending = true;
    view.GetForm().AnyButton(ctl::SetFormat)->click();
    formatPending = false;
    if (!messages.isEmpty()) return fail(messages.first());
    if (!view.m_formatChosen || !view.GetForm().Control(ctl::StartStop)->isEnabled())
        return fail(QStringLiteral("the sound format was not applied"));

    // Parsing refuses --run with --live, so every action here is a spin or a click.
    for (const ScriptAction& action : options.actions) {
        if (action.kind == ScriptAction::Kind::Spin) {
            SpinTo(*view.GetForm().UpDown(action.id), action.position);
        } else {
            QAbstractButton* button = view.GetForm().AnyButton(action.id);
            if (!button->isEnabled()) return fail(action.text + QStringLiteral(": the button is disabled"));
            button->click();
        }
        if (!messages.isEmpty()) return fail(messages.first());
    }

    // A generator setting the format refuses is a usage error. The generator starts before Start /
    // Stop so the first blocks carry it.
    if (options.generator.wanted) {
        const QString why = generator.Configure(options.generator.settings, runFormat);
        if (!why.isEmpty()) {
            endSteps();
            PrintMessage(options.generator.text + QStringLiteral(": ") + why);
            return kScriptUsageError;
        }
        engine->SetOutputSource(&generator);
        generator.Generator().Start();
    }
    view.GetForm().AnyButton(ctl::StartStop)->click();
    // Capture time for --stats runs from this press to the end of app.Run().
    const auto start = std::chrono::steady_clock::now();
    // An acquisition that ends inside the click is a failure before the window is handed to the
    // user.
    if (!messages.isEmpty() || view.AcquisitionEnded())
        return fail(messages.isEmpty() ? QStringLiteral("acquisition ended at once") : messages.first());
    if (options.liveAnalyzer) {
        // View > Analyzer, as the user would choose it.
        if (QAction* open = app.MainFrame()->Command(cmd::ViewAnalyzer)) open->trigger();
        if (!host->Analyzer() || !host->Analyzer()->isVisible())
            return fail(QStringLiteral("--analyzer: the analyzer window could not be opened"));
    }
    // From here on, messages and dialogs reach the user, since the steps are done.
    endSteps();

    // Closing the window, SIGTERM, SIGINT or SIGHUP ends it (CVantorApp::Run).
    int code = app.Run();
    // Covers the whole session the user left running.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // As without --live: once acquisition has started the program ends with
    // exit code 1, whichever way acquisition ended.
    if (host && host->View()) {
        // Acquisition is ended first so the counters are final when the stats line reads them.
        host->View()->EndAcquisition(QString());
        if (options.stats) PrintStatsLine(*host->View(), host->View()->Engine(), seconds);
        code = 1;
    }
    // Run's own code is returned only if the host no longer exists; otherwise it is 1.
    return code;
}
