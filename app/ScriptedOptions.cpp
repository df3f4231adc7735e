// The scripted run's command line: the options, their values, which ones go
// together, and the usage text.
#include "app/ScriptedRun.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

#include "app/ShellUi.h"
#include "app/VantorApp.h"
#include "audio/FormatRequest.h"
#include "platform/FileNames.h"
#include "platform/OutputFile.h"
#include "resources/ControlIds.h"
#include "resources/ShellResources.h"
#include "resources/Templates.h"

namespace {

// Each enumerator is one kind of option and one index into Seen::slot; the analyzer's, generator's
// and response's options share Analyzer, Generator and Response, and are then told apart by name.
enum class Opt { Format, Input, Output, Run, Spin, Click, Pdf, Screenshot, ExportSvg, ExportCsv, ExportSpectrumCsv, Stats, Live, LiveAnalyzer, LiveAnalyzerView, InputDevice, OutputDevice, ListDevices, Analyzer, Generator, Response };
// One row of the option table: the exact spelling that is matched, the kind that decides where the
// value goes, and the value's description, which both marks the option as taking a value and
// completes the "needs" message.
struct OptSpec {
    QLatin1String name;
    Opt opt;
    QLatin1String metavar;  // empty: a flag without value
};
// Names are compared exactly and are each listed once, so row order does not matter for lookup;
// rows sharing a kind are handed to their group's parser with the name, which tells that parser
// which option it got.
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
    {QLatin1String("--analyzer-view"), Opt::LiveAnalyzerView, QLatin1String("spectrogram, bands or meters")},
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
    {QLatin1String("--export-analyzer"), Opt::Analyzer, QLatin1String("a file")},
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
    {QLatin1String("--report"), Opt::Response, QLatin1String("a file")},
    {QLatin1String("--reference"), Opt::Response, QLatin1String("left, right or none")},
};
// One day in seconds; it also keeps runMs, which is seconds times 1000, within int (86400 s gives
// 86,400,000 ms).
constexpr double kMaxRunSeconds = 86400;

// A linear, case-sensitive search, so "--Run" is not found and is passed on as an unknown
// argument.
const OptSpec* FindOption(const QString& name) {
    for (const OptSpec& s : kOptions)
        if (name == s.name) return &s;
    return nullptr;
}

// The shell's print switches, which a scripted run does not take.
bool IsPrintSwitch(const QString& arg) {
    // Lowered first so that any case of these switches is caught, in the dash and in the slash
    // form alike.
    const QString a = arg.toLower();
    // "--print-to=NAME" is matched by its prefix because the value is inline; the spaced form
    // "--print-to NAME" is matched by its name alone.
    return a == QLatin1String("--print") || a == QLatin1String("--print-to") ||
           a.startsWith(QLatin1String("--print-to=")) || a == QLatin1String("-p") || a == QLatin1String("-pt") ||
           a == QLatin1String("/p") || a == QLatin1String("/pt");
}

// Finds a control of the scope form's template by ID, or null when the form has none with that ID;
// --spin and --click check their targets' kinds through it.
const ControlTemplate* FormControl(int id) {
    for (const ControlTemplate& c : Template(tpl::ScopeForm).controls)
        if (c.id == id) return &c;
    return nullptr;
}

// On success a native choice sets only nativeFormat and leaves options.format as it was; any other
// choice copies its format too. On failure ParseFormatChoice gives the reason in why.
bool ParseFormat(const QString& text, ScriptedOptions& options, QString* why) {
    FormatRequest choice;
    if (!ParseFormatChoice(text, choice, why)) return false;
    options.nativeFormat = choice.native;
    if (!choice.native) options.format = choice.format;
    return true;
}

// Builds a step of the script from --run, --spin or --click; any kind other than Run or Spin is
// read as Click, which holds because StoreOption calls it only for those three.
bool ParseAction(Opt opt, const QString& value, ScriptAction& action, QString* why) {
    if (opt == Opt::Run) {
        bool ok = false;
        const double seconds = value.toDouble(&ok);
        if (!ok || !std::isfinite(seconds) || seconds <= 0) {
            *why = QStringLiteral("expected a number of seconds above 0");
            return false;
        }
        // Checked after the parse so that the reason names the limit rather than the expected
        // form.
        if (seconds > kMaxRunSeconds) {
            *why = QStringLiteral("at most %1 seconds").arg(kMaxRunSeconds);
            return false;
        }
        action.kind = ScriptAction::Kind::Run;
        // Rounds to whole milliseconds with at least 1: 2.5 s gives 2500 ms, while 0.0004 s rounds
        // to 0 and becomes 1 ms.
        action.runMs = std::max(1, int(std::lround(seconds * 1000)));
        return true;
    }
    if (opt == Opt::Spin) {
        // Digits only for the ID and an optional leading minus for the position: no plus sign,
        // spaces or decimals. The expression is static, so it is built once.
        static const QRegularExpression re(QStringLiteral("^(\\d+)=(-?\\d+)$"));
        const QRegularExpressionMatch m = re.match(value);
        if (!m.hasMatch()) {
            *why = QStringLiteral("expected ID=POSITION such as 1026=6");
            return false;
        }
        action.kind = ScriptAction::Kind::Spin;
        // The ID is stored before the form lookup below, which rejects it when it names no up-down
        // control.
        action.id = m.captured(1).toInt();
        // A position beyond int stays beyond every control's range, so the
        // range check names the range instead of taking some other number.
        bool inRange = false;
        // toInt reports through inRange whether the digits fit in int.
        const int position = m.captured(2).toInt(&inRange);
        // An out-of-range position is clamped by its sign: "1026=99999999999" gives INT_MAX and
        // "1026=-99999999999" gives INT_MIN, so a later range check still reports the control's
        // range.
        action.position = inRange ? position
                                  : m.captured(2).startsWith(QLatin1Char('-')) ? std::numeric_limits<int>::min()
                                                                               : std::numeric_limits<int>::max();
        // The kind is checked here, but the position's range is not; the message uses the ID as it
        // was typed.
        const ControlTemplate* c = FormControl(action.id);
        if (!c || c->kind != ControlKind::UpDown) {
            *why = QStringLiteral("%1 is not an up-down control of the form").arg(m.captured(1));
            return false;
        }
        return true;
    }
    // Click.
    static const QRegularExpression re(QStringLiteral("^\\d+$"));
    if (!re.match(value).hasMatch()) {
        *why = QStringLiteral("expected a control ID such as 1097");
        return false;
    }
    action.kind = ScriptAction::Kind::Click;
    action.id = value.toInt();
    // These two buttons are refused before the form lookup so that the reason names the option
    // that presses them instead of a generic one.
    if (action.id == ctl::StartStop) {
        *why = QStringLiteral("Start / Stop is pressed by --run");
        return false;
    }
    if (action.id == ctl::SetFormat) {
        *why = QStringLiteral("Set Format is confirmed by --format");
        return false;
    }
    const ControlTemplate* c = FormControl(action.id);
    // Radio buttons and check boxes count as buttons here, so --click can set them as well.
    const bool button = c && (c->kind == ControlKind::PushButton || c->kind == ControlKind::DefaultPushButton ||
                              c->kind == ControlKind::Radio || c->kind == ControlKind::CheckBox);
    if (!button) {
        *why = QStringLiteral("%1 is not a button of the form").arg(value);
        return false;
    }
    return true;
}


// Which options were given: each of the program's own once, and the
// analyzer's, generator's and response's by name.
struct Seen {
    // Indexed by int(Opt); the array is sized by the table, which has more rows than Opt has
    // kinds, so every kind has a slot. All slots start false.
    bool slot[std::size(kOptions)] = {};
    // The group options share one slot per group, so repeats among them are found by name here.
    QStringList named;
};

// error may be null, in which case only false is returned; returning false lets callers write
// "return Fail(...)".
bool Fail(QString* error, const QString& message) {
    if (error) *error = message;
    return false;
}

// The value of `option` at arguments[i] (inline after '=' or the next
// argument, which `i` then steps over); false with the reason.
bool TakeValue(const QStringList& arguments, int& i, const OptSpec& option, QString& value, QString* error) {
    // Only an argument that starts with "--" and has '=' after its first character carries an
    // inline value: "--run=5" gives "5".
    const QString& arg = arguments[i];
    const int eq = arg.indexOf(QLatin1Char('='));
    const bool inlineValue = eq > 0 && arg.startsWith(QLatin1String("--"));
    // A flag never takes the next argument, so "--stats FILE" leaves FILE to be read as an
    // argument of its own.
    if (option.metavar.isEmpty()) {
        if (inlineValue) return Fail(error, QStringLiteral("%1 takes no value").arg(option.name));
    } else if (inlineValue) {
        value = arg.mid(eq + 1);
    } else if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1String("--"))) {
        value = arguments[++i];
    }
    // An empty inline value such as "--run=" fails here as well, with the option's value
    // description in the message.
    if (!option.metavar.isEmpty() && value.isEmpty())
        return Fail(error, QStringLiteral("%1 needs %2").arg(option.name, option.metavar));
    return true;
}

// Each option once, but for the steps (--spin, --click) and --stats.
bool MarkSeen(const OptSpec& option, Seen& seen, QString* error) {
    // Every option, the group options included, also marks its kind's slot; CheckResponseAlone
    // reads these slots later.
    const int slot = int(option.opt);
    // --spin and --click may repeat because each adds a step; --stats may repeat because it only
    // sets a flag.
    const bool once = option.opt != Opt::Spin && option.opt != Opt::Click && option.opt != Opt::Stats;
    // Options of the three groups are tested by name, since all of a group's options share one
    // slot.
    if (option.opt == Opt::Analyzer || option.opt == Opt::Generator || option.opt == Opt::Response) {
        if (seen.named.contains(option.name)) return Fail(error, QStringLiteral("%1 is given twice").arg(option.name));
        seen.named.append(option.name);
    } else if (once && seen.slot[slot]) {
        // --run gets its own reason because the script presses Start / Stop once.
        if (option.opt == Opt::Run) return Fail(error, QStringLiteral("--run is given twice: acquisition runs only once"));
        return Fail(error, QStringLiteral("%1 is given twice").arg(option.name));
    }
    // Set for repeatable options too, so that later checks see that they were given.
    seen.slot[slot] = true;
    return true;
}

// Puts the option's value where it belongs; false with the reason.
bool StoreOption(const OptSpec& option, const QString& value, ScriptedOptions& options, QString* why) {
    // Every kind but Run, Spin and Click returns from the switch; those three fall through to
    // become script steps.
    switch (option.opt) {
    case Opt::Format:
        if (!ParseFormat(value, options, why)) return false;
        // Set only after a successful parse; --list-devices refuses to go with a format by testing
        // this flag.
        options.hasFormat = true;
        return true;
    case Opt::Input: options.inputFile = value; return true;
    case Opt::Output: options.outputFile = value; return true;
    case Opt::Pdf: options.pdfFile = value; return true;
    case Opt::Screenshot: options.screenshotFile = value; return true;
    case Opt::ExportSvg: options.exportSvgFile = value; return true;
    case Opt::ExportCsv: options.exportCsvFile = value; return true;
    case Opt::ExportSpectrumCsv: options.exportSpectrumCsvFile = value; return true;
    case Opt::Stats: options.stats = true; return true;
    case Opt::Live: options.live = true; return true;
    case Opt::LiveAnalyzer: options.liveAnalyzer = true; return true;
    case Opt::LiveAnalyzerView:
        // The index in this list gives 0 for spectrogram, 1 for bands, 2 for meters, and -1 for
        // anything else, matched case-sensitively; CheckCombinations reads a value of 0 or more as
        // given.
        options.liveAnalyzerView = QStringList{QStringLiteral("spectrogram"), QStringLiteral("bands"),
                                               QStringLiteral("meters")}
                                       .indexOf(value);
        if (options.liveAnalyzerView < 0) *why = QStringLiteral("expected spectrogram, bands or meters");
        return options.liveAnalyzerView >= 0;
    case Opt::InputDevice: options.inputDevice = value; return true;
    case Opt::OutputDevice: options.outputDevice = value; return true;
    case Opt::ListDevices: options.listDevices = true; return true;
    // The group parsers get the option's name because each group has several options under one
    // kind.
    case Opt::Analyzer: return ParseAnalyzerOption(option.name, value, options.analyzer, why);
    case Opt::Generator: return ParseGeneratorOption(option.name, value, options.generator, why);
    case Opt::Response: return ParseResponseOption(option.name, value, options.response, why);
    case Opt::Run:
    case Opt::Spin:
    case Opt::Click: break;
    }
    ScriptAction action;
    // The text is the option as typed, with the value passed through PrintableText; it is built
    // before parsing and keeps the step's label for messages.
    action.text = QStringLiteral("%1 %2").arg(option.name, PrintableText(value));
    if (!ParseAction(option.opt, value, action, why)) return false;
    // Steps are appended in command-line order, which is the order in which the run performs them.
    options.actions.push_back(action);
    return true;
}

// Walks the arguments: the scripted options into `options`, the others
// (a document, the shell's switches, what follows "--") into `others`.
bool ReadArguments(const QStringList& arguments, ScriptedOptions& options, QStringList& others, Seen& seen,
                   QString* error) {
    // Once "--" is seen, it and every later argument go to others unread, so a document named like
    // an option can follow it.
    bool switchesEnded = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (switchesEnded || arg == QLatin1String("--")) {
            switchesEnded = true;
            others.append(arg);
            continue;
        }
        // --help only sets a flag and does not make the run scripted; without scripted options it
        // returns before the shell's own parse.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            options.help = true;
            continue;
        }
        const int eq = arg.indexOf(QLatin1Char('='));
        // The name is looked up without an inline value: "--run=5" is looked up as "--run". A '='
        // in an argument without "--" stays part of the name.
        const OptSpec* option = FindOption(arg.startsWith(QLatin1String("--")) && eq > 0 ? arg.left(eq) : arg);
        // Unknown arguments are collected rather than refused here; PlaceOthers refuses those that
        // look like options, but only in a scripted run.
        if (!option) {
            others.append(arg);
            continue;
        }
        // Set as soon as any known option appears, even one that then fails, so later parsing
        // treats the whole line as scripted.
        options.scripted = true;
        QString value, why;
        // TakeValue runs first because it may step i past the value; its errors and MarkSeen's are
        // final, while StoreOption's reason is wrapped below with the option and its value.
        if (!TakeValue(arguments, i, *option, value, error) || !MarkSeen(*option, seen, error)) return false;
        // The option as given, for messages: the value whole on one line.
        if (!StoreOption(*option, value, options, &why))
            return Fail(error, QStringLiteral("%1 %2: %3").arg(option->name, PrintableText(value), why));
    }
    return true;
}

// The arguments that are not scripted options: at most one document, no
// other switch.
bool PlaceOthers(const QStringList& others, ScriptedOptions& options, QString* error) {
    // After the first "--", arguments are no longer tested as switches, so "-x" there is taken as
    // a document; the "--" is kept so the shell sees the same separation.
    bool plainOnly = false;
    for (const QString& arg : others) {
        if (!plainOnly && arg == QLatin1String("--")) {
            plainOnly = true;
            options.shellArguments.append(arg);
            continue;
        }
        // Print switches are tested before the general dash test, so that they get the reason that
        // names their replacement.
        if (!plainOnly && IsPrintSwitch(arg))
            return Fail(error, QStringLiteral("%1 cannot be used in a scripted run (use --print-to-pdf FILE)")
                                   .arg(PrintableText(arg)));
        // A lone "-" has size 1 and passes as a plain argument, which makes it the document.
        if (!plainOnly && arg.size() > 1 && arg.startsWith(QLatin1Char('-')))
            return Fail(error, QStringLiteral("unknown option %1 (see --help)").arg(PrintableText(arg)));
        // A second plain argument fails whether it came before or after "--".
        if (!options.documentFile.isEmpty())
            return Fail(error, QStringLiteral("unexpected argument %1: only one file can be opened (see --help)")
                                   .arg(PrintableText(arg)));
        // The document is stored and also passed to the shell in shellArguments.
        options.documentFile = arg;
        options.shellArguments.append(arg);
    }
    return true;
}

// --measure-response runs alone: only --format and the devices go with it.
bool CheckResponseAlone(const ScriptedOptions& options, const Seen& seen, QString* error) {
    // Called whenever any response option was given; without --measure-response itself this means
    // only its subsidiary options were given.
    if (!options.response.wanted)
        return Fail(error, QStringLiteral("--simulate-dut, --sweep, --sweep-level, --averages, --reference, --ir, --frd and --report "
                                          "need --measure-response"));
    // A document or a "--" counts as something besides the allowed options.
    bool others = !options.shellArguments.isEmpty();
    // Every own option but --format, the two device options and the response group's shared slot
    // counts as another option; unset slots are skipped.
    for (size_t slot = 0; slot < std::size(seen.slot); ++slot)
        if (seen.slot[slot] && Opt(slot) != Opt::Format && Opt(slot) != Opt::Response && Opt(slot) != Opt::InputDevice &&
            Opt(slot) != Opt::OutputDevice)
            others = true;
    // These two tests run before the one against other options, so their more specific reasons
    // come first.
    if (options.nativeFormat && options.response.dutGiven)
        return Fail(error, QStringLiteral("--format native takes the input device's own format: with --simulate-dut "
                                          "there is no device, give a format in full, such as 48000,f32,2"));
    if (options.response.dutGiven && (!options.inputDevice.isEmpty() || !options.outputDevice.isEmpty()))
        return Fail(error, QStringLiteral("--simulate-dut measures the simulated device: no --input-device or --output-device"));
    // Analyzer and generator options are tested by name, since their slots alone would not
    // separate them from the response options.
    for (const QString& name : seen.named)
        if (!IsResponseOption(name)) others = true;
    // Only now, after the tests above, does any other option fail the run.
    if (others)
        return Fail(error, QStringLiteral("--measure-response takes only --format, --input-device, --output-device and its "
                                          "own options (see --help)"));
    return true;
}

// The options that need or exclude others.
bool CheckCombinations(const ScriptedOptions& o, const Seen& seen, QString* error) {
    // Any file that acquisition reads or writes counts; --live works without files.
    const bool files = !o.inputFile.isEmpty() || !o.outputFile.isEmpty() || !o.pdfFile.isEmpty() ||
                       !o.screenshotFile.isEmpty() || o.HasExport();
    // The tests run in order and the first that fails gives the message, so the --live tests come
    // before those of the options that depend on it.
    if (o.live && (o.HasRun() || files))
        return Fail(error, QStringLiteral("--live takes only --format, --spin, --click, --analyzer and --stats"));
    if (o.liveAnalyzer && !o.live)
        return Fail(error, QStringLiteral("--analyzer needs --live: it opens the analyzer in the shown window"));
    if (o.liveAnalyzerView >= 0 && !o.liveAnalyzer)
        return Fail(error, QStringLiteral("--analyzer-view needs --analyzer: it opens the analyzer's views window"));
    if (!o.outputFile.isEmpty() && !o.HasRun())
        return Fail(error, QStringLiteral("--output needs --run: the monitor plays only while acquiring"));
    if (o.stats && !o.HasRun() && !o.live) return Fail(error, QStringLiteral("--stats needs --run or --live"));
    // --list-devices refuses each option in this list: a format, steps, stats, live, files,
    // devices and a document.
    if (o.listDevices && (o.hasFormat || !o.actions.empty() || o.stats || o.live || files || !o.inputDevice.isEmpty() ||
                          !o.outputDevice.isEmpty() || !o.shellArguments.isEmpty()))
        return Fail(error, QStringLiteral("--list-devices takes no other option or file"));
    // Each side takes its sound from one source, a file or a device, never both.
    if (!o.inputDevice.isEmpty() && !o.inputFile.isEmpty())
        return Fail(error, QStringLiteral("--input-device and --input both name the input"));
    if (!o.outputDevice.isEmpty() && !o.outputFile.isEmpty())
        return Fail(error, QStringLiteral("--output-device and --output both name the monitor output"));
    if (o.generator.channelsGiven && !o.generator.wanted)
        return Fail(error, QStringLiteral("--generate-channels needs --generate"));
    if (o.generator.wanted && !o.HasRun() && !o.live)
        return Fail(error, QStringLiteral("--generate needs --run or --live: the generator plays while acquiring"));
    // Only when some response option was given; otherwise that group's rules do not apply.
    if (o.response.Any() && !CheckResponseAlone(o, seen, error)) return false;
    // The reason names --measure when a measure file was given, and otherwise --spectrum-csv.
    if (o.analyzer.NeedsRun() && !o.HasRun())
        return Fail(error, QStringLiteral("%1 needs --run: it measures what acquisition brings")
                               .arg(o.analyzer.measureFile.isEmpty() ? QStringLiteral("--spectrum-csv")
                                                                     : QStringLiteral("--measure")));
    return true;
}

// No two outputs name the same file, and no output names what the run reads.
bool CheckFileNames(const ScriptedOptions& options, QString* error) {
    // Each pair holds an option's name for messages and a pointer to its file; an empty file means
    // that the option was not given.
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
        {QLatin1String("--export-analyzer"), &options.analyzer.exportFile},
        {QLatin1String("--measure-response"), &options.response.jsonFile},
        {QLatin1String("--ir"), &options.response.irFile},
        {QLatin1String("--frd"), &options.response.frdFile},
        {QLatin1String("--report"), &options.response.reportFile},
    };
    // Each unordered pair is tested once; the first that names the same file fails, with the
    // option listed earlier in the table named first.
    for (size_t a = 0; a < std::size(outputs); ++a)
        for (size_t b = a + 1; b < std::size(outputs); ++b) {
            const QString& x = *outputs[a].second;
            const QString& y = *outputs[b].second;
            if (!x.isEmpty() && !y.isEmpty() && SameFile(x, y))
                return Fail(error, QStringLiteral("%1 is named by both %2 and %3")
                                       .arg(PrintableText(x), outputs[a].first, outputs[b].first));
        }
    // Writing an output must never destroy what the run reads.
    const std::pair<QLatin1String, const QString*> inputs[] = {
        {QLatin1String("--input"), &options.inputFile},
        {QLatin1String("the document"), &options.documentFile},
    };
    // Every output is then compared with --input and with the document, whether or not acquisition
    // would read them.
    for (const auto& [outOption, out] : outputs)
        for (const auto& [inOption, in] : inputs)
            if (!out->isEmpty() && !in->isEmpty() && SameFile(*out, *in))
                return Fail(error, QStringLiteral("%1 %2 would overwrite %3 %4")
                                       .arg(outOption, PrintableText(*out), inOption, PrintableText(*in)));
    return true;
}

// The second half of the usage text, from --stats on, joined with the usage texts of the analyzer,
// generator, response and offline options, and closed with the rules that apply to all options.
QString StatsAndDevicesUsage() {
    return QStringLiteral(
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
        "         that the start of capture may take, or that fell in a stretch\n"
        "         of 0.3 s or more the sound server held the input up (0 when\n"
        "         the run received its sound; a run that writes files fails\n"
        "         otherwise, one that does not says so on standard error)\n"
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

}  // namespace

// True when any of the three export options names a file.
bool ScriptedOptions::HasExport() const {
    return !exportSvgFile.isEmpty() || !exportCsvFile.isEmpty() || !exportSpectrumCsvFile.isEmpty();
}

// True when any step is a --run; MarkSeen allows at most one.
bool ScriptedOptions::HasRun() const {
    for (const ScriptAction& a : actions)
        if (a.kind == ScriptAction::Kind::Run) return true;
    return false;
}

// Fills options from the whole command line; false with a message in error, when error is not
// null, for any usage fault.
bool ParseScriptedOptions(const QStringList& arguments, ScriptedOptions& options, QString* error) {
    // Resets every field first, so nothing from an earlier parse remains.
    options = ScriptedOptions{};
    // --analyze: a whole file offline, with options of its own.
    if (IsOfflineCommandLine(arguments) && !arguments.contains(QLatin1String("--help")) &&
        !arguments.contains(QLatin1String("-h"))) {
        options.scripted = options.analyzeFile = true;
        return ParseOfflineOptions(arguments, options.offline, error);
    }
    // Non-option arguments are kept in their order so that PlaceOthers can find the "--" and what
    // follows it.
    QStringList others;  // arguments that are not scripted options, in order
    Seen seen;
    if (!ReadArguments(arguments, options, others, seen, error)) return false;
    // Without any scripted option the whole command line belongs to the shell; the shell's parse
    // here only checks it, so that its error is reported.
    if (!options.scripted) {
        options.shellArguments = arguments;
        if (options.help) return true;
        const CommandLineInfo shell = ParseCommandLine(arguments);
        if (!shell.error.isEmpty()) return Fail(error, shell.error);
        return true;
    }
    // The checks run in this order and stop at the first failure: placing the arguments first, so
    // that the document is known to the combination and file-name checks.
    return PlaceOthers(others, options, error) && CheckCombinations(options, seen, error) &&
           CheckFileNames(options, error);
}

// The first half of the usage text, ending with the window options and joined with
// StatsAndDevicesUsage for the rest.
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
        "  --analyzer-view VIEW         with --analyzer: also open its Spectrogram, Bands\n"
        "                               & Meters window on VIEW (spectrogram, bands or\n"
        "                               meters)\n"
        ) + StatsAndDevicesUsage();
}
