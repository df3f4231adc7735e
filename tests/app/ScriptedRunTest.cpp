// Scripted runs: what the command line means, the messages and exit codes of
// wrong ones, and whole runs in this process.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSettings>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/ScriptedRun.h"
#include "audio/Engine.h"
#include "audio/VirtualSound.h"
#include "audio/SoundLayer.h"
#include "../audio/SoundFiles.h"
#include "../frequency/QStringPrinter.h"

namespace {

// Turns C strings into a QStringList through UTF-8, keeping their order; an empty list gives an
// empty QStringList.
QStringList Args(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* a : list) out.append(QString::fromUtf8(a));
    return out;
}

}  // namespace

// ---- What a good command line means -----------------------------------------

TEST(ScriptedArguments, WithoutScriptedOptionsTheShellRulesStay) {
    // None of these lines holds a scripted option: an empty line, a lone file, the shell's own
    // print options, and a print option with a file after it.
    const QStringList lines[] = {{}, Args({"take.wav"}), Args({"--print"}), Args({"-pt", "f", "printer"}),
                                 Args({"--print-to", "Office", "take.wav"})};
    for (const QStringList& args : lines) {
        SCOPED_TRACE(args.join(' ').toStdString());
        ScriptedOptions o;
        QString error;
        // An unscripted line still parses without error; it is only marked as not scripted.
        ASSERT_TRUE(ParseScriptedOptions(args, o, &error)) << error.toStdString();
        EXPECT_FALSE(o.scripted);
        EXPECT_FALSE(o.help);
        // The whole list, options included, is handed on unchanged for the shell to read.
        EXPECT_EQ(o.shellArguments, args);
    }
}

// Mixes the "--opt value" and "--opt=value" forms. Only --run, --spin and --click become actions,
// kept in command-line order; outputs and --stats are plain fields.
TEST(ScriptedArguments, OptionsValuesAndActionOrder) {
    ScriptedOptions o;
    QString error;
    // The trailing doc.xyz is not an option value, so it is the one argument left for the shell.
    ASSERT_TRUE(ParseScriptedOptions(Args({"--input", "sig.wav", "--format", "22050,16,1", "--run", "2", "--spin",
                                           "1026=6", "--click", "1097", "--print-to-pdf", "page.pdf",
                                           "--screenshot=shot.png", "--output", "out.wav", "--spin=1027=0",
                                           "--stats", "doc.xyz"}),
                                     o, &error))
        << error.toStdString();
    EXPECT_TRUE(o.scripted);
    EXPECT_TRUE(o.hasFormat);
    // The command line gives bits before channels, while the expected value is built with the
    // channels second and the bits third.
    EXPECT_EQ(o.format, PcmFormat::Make(22050, 1, 16));
    EXPECT_EQ(o.inputFile, QStringLiteral("sig.wav"));
    EXPECT_EQ(o.outputFile, QStringLiteral("out.wav"));
    EXPECT_EQ(o.pdfFile, QStringLiteral("page.pdf"));
    EXPECT_EQ(o.screenshotFile, QStringLiteral("shot.png"));
    EXPECT_TRUE(o.stats);
    EXPECT_EQ(o.shellArguments, Args({"doc.xyz"}));
    using K = ScriptAction::Kind;
    ASSERT_EQ(o.actions.size(), 4u);
    EXPECT_EQ(o.actions[0].kind, K::Run);
    // The whole number 2 is taken as seconds: 2 s gives 2000 ms.
    EXPECT_EQ(o.actions[0].runMs, 2000);
    EXPECT_EQ(o.actions[1].kind, K::Spin);
    EXPECT_EQ(o.actions[1].id, 1026);
    EXPECT_EQ(o.actions[1].position, 6);
    EXPECT_EQ(o.actions[2].kind, K::Click);
    EXPECT_EQ(o.actions[2].id, 1097);
    EXPECT_EQ(o.actions[3].kind, K::Spin);
    EXPECT_EQ(o.actions[3].id, 1027);
    EXPECT_EQ(o.actions[3].position, 0);
    EXPECT_FALSE(o.live);
    EXPECT_FALSE(o.liveAnalyzer);

    // o is reused from the first parse; only the live fields are checked here.
    ASSERT_TRUE(ParseScriptedOptions(Args({"--live", "--format", "44100,16,2", "--analyzer"}), o, &error))
        << error.toStdString();
    EXPECT_TRUE(o.live);
    EXPECT_TRUE(o.liveAnalyzer);
    // With --analyzer but no --analyzer-view, the view stays -1.
    EXPECT_EQ(o.liveAnalyzerView, -1);
    ASSERT_TRUE(ParseScriptedOptions(Args({"--live", "--analyzer", "--analyzer-view", "meters"}), o, &error))
        << error.toStdString();
    // "meters" is held as 2; it is the third of the names the error message lists (spectrogram,
    // bands, meters).
    EXPECT_EQ(o.liveAnalyzerView, 2);
}

TEST(ScriptedArguments, RunTakesDecimalSecondsAndPlainArgumentsAfterDashDash) {
    ScriptedOptions o;
    QString error;
    // After "--" the next word is a file even though it starts with dashes. The "--" itself stays
    // in shellArguments, so the shell sees it too.
    ASSERT_TRUE(ParseScriptedOptions(Args({"--run=0.25", "--", "--odd-name.wav"}), o, &error)) << error.toStdString();
    ASSERT_EQ(o.actions.size(), 1u);
    EXPECT_EQ(o.actions[0].runMs, 250);
    EXPECT_EQ(o.shellArguments, Args({"--", "--odd-name.wav"}));

    // Seconds become milliseconds rounded to the nearest, never cut short
    // (1.001 is held as 1.00099999..., truncation would give 1000).
    const std::pair<const char*, int> seconds[] = {{"1.001", 1001}, {"0.0015", 2}, {"2.9999", 3000}, {"0.0001", 1}};
    // 1.5 ms rounds up to 2. 2999.9 ms rounds up to 3000. 0.1 ms is expected as 1, not 0, so a
    // positive time never becomes an empty run.
    for (const auto& [text, ms] : seconds) {
        SCOPED_TRACE(text);
        // Each parse into the reused o leaves exactly one action, so actions from earlier parses
        // do not pile up.
        ASSERT_TRUE(ParseScriptedOptions(Args({"--run", text}), o, &error)) << error.toStdString();
        ASSERT_EQ(o.actions.size(), 1u);
        EXPECT_EQ(o.actions[0].runMs, ms);
    }
}

// --spin and --click may come again (each one acts, in order); every other
// option only once.
TEST(ScriptedArguments, RepeatedClicksAndSpinsAllActInOrder) {
    // The same click on 1097 given twice is kept as two actions; nothing is merged.
    ScriptedOptions o;
    QString error;
    ASSERT_TRUE(ParseScriptedOptions(Args({"--click", "1097", "--spin", "1026=6", "--click", "1097", "--spin",
                                           "1026=2"}),
                                     o, &error))
        << error.toStdString();
    using K = ScriptAction::Kind;
    ASSERT_EQ(o.actions.size(), 4u);
    EXPECT_EQ(o.actions[0].kind, K::Click);
    EXPECT_EQ(o.actions[1].position, 6);
    EXPECT_EQ(o.actions[2].kind, K::Click);
    EXPECT_EQ(o.actions[2].id, 1097);
    EXPECT_EQ(o.actions[3].position, 2);
}

// The order of precedence is: --format if given, else the input file's format, else the form's.
TEST(ScriptedArguments, FormatDefaultsToTheFileThenTheForm) {
    ScriptedOptions o;
    const PcmFormat form = PcmFormat::Make(11025, 1, 8);
    const PcmFormat file = PcmFormat::Make(44100, 2, 16);
    // A null file pointer stands for a run without an input file.
    EXPECT_EQ(ScriptFormat(o, nullptr, form), form);
    EXPECT_EQ(ScriptFormat(o, &file, form), file);
    o.hasFormat = true;
    o.format = PcmFormat::Make(22050, 1, 16);
    // An explicit format wins even when a file format is at hand.
    EXPECT_EQ(ScriptFormat(o, &file, form), o.format);
}

// Each option must appear with its value placeholder, exactly as written here.
TEST(ScriptedArguments, UsageDocumentsEveryOptionAndTheStatsLine) {
    const QString usage = ScriptedUsage();
    for (const char* option : {"--format RATE,BITS,CHANNELS", "--input FILE", "--output FILE.wav", "--run SECONDS",
                               "--spin ID=POSITION", "--click ID", "--print-to-pdf FILE.pdf",
                               "--screenshot FILE.png", "--export-svg FILE.svg", "--export-csv FILE.csv",
                               "--export-spectrum-csv FILE.csv", "--stats", "--analyzer", "--analyzer-view VIEW", "--input-device NAME", "--output-device NAME",
                               "--list-devices", "--help"})
        EXPECT_TRUE(usage.contains(QString::fromUtf8(option))) << option;
    // This documented stats line is the start of the line that
    // FileToFileRunWritesTheMonitorAndStats matches; the printed line has more fields after lost.
    EXPECT_TRUE(usage.contains(QStringLiteral("stats: blocks=B expected=E ticks=T peak_rss_kib=R seconds=S lost=L")));
    // The trailing line feed matters because HelpPrintsTheUsage compares stdout to this text byte
    // for byte.
    EXPECT_TRUE(usage.endsWith(QLatin1Char('\n')));
}

// ---- Whole command lines in this process: messages, exit codes, files ----------

namespace {

// Runs whole command lines inside this process. Each test gets a fresh temporary folder holding
// only sig.wav, and its own settings folder.
class ScriptedCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        // QTemporaryDir is invalid when the folder could not be created; nothing else in the test
        // would mean anything then.
        ASSERT_TRUE(dir.isValid());
        // Points native user-scope QSettings at the second temporary folder, so runs neither read
        // nor change the real user settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        // A 22050 Hz, 16-bit mono PCM file with a 1000 Hz tone; the run tests look for that
        // frequency in what they read back.
        ASSERT_TRUE(sndtest::WriteWav(Path("sig.wav"), 22050, 1, SF_FORMAT_PCM_16,
                                      sndtest::Sine(1000, 0.5, 22050, 0.5)));
    }

    // Gives the absolute path of a name inside the test folder; the name may hold subfolders.
    QString Path(const QString& name) const { return dir.filePath(name); }
    // Lists the file names sorted by name, hidden ones included and folders left out. Tests
    // compare this list before and after a run to prove what was written.
    QStringList Files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    struct Result {
        int code;
        QStringList messages;  // stderr lines that start with "vantor: "
        // Everything the run printed on stdout, unfiltered.
        QString out;
    };
    // Captures stderr and stdout only for the length of the call and returns its exit code with
    // both. Only lines with the "vantor: " prefix count as messages, so other output on stderr
    // does not disturb the message counts.
    Result Run(const QStringList& args) {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        Result r;
        // Runs that use the sound card get a virtual one.
        r.code = RunScriptedCommandLine(args, card ? SoundCardFactory([this] { return card; })
                                                   : SoundCardFactory([] { return std::make_shared<VirtualSound>(); }));
        r.out = QString::fromStdString(testing::internal::GetCapturedStdout());
        const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
        // Splitting leaves an empty last piece after the final line feed; it lacks the prefix and
        // is dropped.
        for (const QString& line : err.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("vantor: "))) r.messages.append(line);
        return r;
    }
    // `args` with every "@name" replaced by the path of `name` in the folder.
    QStringList InDir(QStringList args) const {
        // Only a leading '@' is replaced: "@no/o.wav" becomes the path of no/o.wav in the folder.
        for (QString& a : args)
            if (a.startsWith(QLatin1Char('@'))) a = Path(a.mid(1));
        return args;
    }

    // dir holds the test files and settings holds QSettings; QTemporaryDir removes both when the
    // fixture is destroyed.
    QTemporaryDir dir, settings;
    // Set it before Run to arm failures on a card the test keeps.
    std::shared_ptr<VirtualSound> card;  // the sound card of the next run; nullptr: a fresh virtual one
};

}  // namespace

// Exit code 2 is for a command line that is wrong in itself. Code 1 is for something failing while
// acting: a file that cannot be read or written, a disabled button. Either way there is exactly
// one message and no file appears.
TEST_F(ScriptedCommandLine, WrongCommandLinesGiveOneMessageAndTheirExitCode) {
    struct Case {
        QStringList args;
        int code;
        QString message;  // the whole line ('*' at the end: its start), '@' stands for the folder + '/'
    };
    // Some cases show parsing rules. "--input --run" does not take --run as the file. "./a.wav"
    // and "sub/../o.wav" are matched to the same file as the plain name. A path through link.wav
    // counts as sig.wav. The disabled button is only found when clicking, hence code 1.
    const Case cases[] = {
        {Args({"--format", "44100,16"}), 2,
         "vantor: --format 44100,16: expected RATE,BITS,CHANNELS such as 44100,16,2 (or 48000,f32,2, or native)"},
        {Args({"--format", "48001,16,2"}), 2,
         "vantor: --format 48001,16,2: the rate must be 11025, 22050, 32000, 44100, 48000, 88200, 96000, 176400 or "
         "192000"},
        {Args({"--format=44100,24,2"}), 2,
         "vantor: --format 44100,24,2: the bits must be 8 or 16, or the sample s16, s24, s24-32, s32 or f32"},
        {Args({"--format", "44100,16,3"}), 2, "vantor: --format 44100,16,3: the channels must be 1 or 2"},
        {Args({"--format"}), 2, "vantor: --format needs RATE,BITS,CHANNELS"},
        {Args({"--input", "--run", "1"}), 2, "vantor: --input needs a file"},
        {Args({"--format", "44100,16,2", "--format", "11025,8,1"}), 2, "vantor: --format is given twice"},
        {Args({"--run", "0"}), 2, "vantor: --run 0: expected a number of seconds above 0"},
        {Args({"--run", "soon"}), 2, "vantor: --run soon: expected a number of seconds above 0"},
        {Args({"--run", "1", "--run", "2"}), 2, "vantor: --run is given twice: acquisition runs only once"},
        {Args({"--spin", "1026"}), 2, "vantor: --spin 1026: expected ID=POSITION such as 1026=6"},
        {Args({"--spin", "1030=2"}), 2, "vantor: --spin 1030=2: 1030 is not an up-down control of the form"},
        {Args({"--spin", "1026=11"}), 2, "vantor: --spin 1026=11: the position must be from 0 to 10"},
        {Args({"--spin", "1072=29"}), 2, "vantor: --spin 1072=29: the position must be from 30 to 130"},
        {Args({"--click", "1000"}), 2, "vantor: --click 1000: Start / Stop is pressed by --run"},
        {Args({"--click", "1001"}), 2, "vantor: --click 1001: Set Format is confirmed by --format"},
        {Args({"--click", "1030"}), 2, "vantor: --click 1030: 1030 is not a button of the form"},
        {Args({"--click", "Trigger"}), 2, "vantor: --click Trigger: expected a control ID such as 1097"},
        {Args({"--stats=yes", "--run", "1"}), 2, "vantor: --stats takes no value"},
        {Args({"--stats"}), 2, "vantor: --stats needs --run or --live"},
        {Args({"--analyzer", "--run", "1"}), 2, "vantor: --analyzer needs --live: it opens the analyzer in the shown window"},
        {Args({"--live", "--analyzer=yes"}), 2, "vantor: --analyzer takes no value"},
        {Args({"--live", "--analyzer-view", "bands"}), 2,
         "vantor: --analyzer-view needs --analyzer: it opens the analyzer's views window"},
        {Args({"--live", "--analyzer", "--analyzer-view", "scope"}), 2,
         "vantor: --analyzer-view scope: expected spectrogram, bands or meters"},
        {Args({"--output", "o.wav"}), 2, "vantor: --output needs --run: the monitor plays only while acquiring"},
        {Args({"--print", "--run", "1"}), 2,
         "vantor: --print cannot be used in a scripted run (use --print-to-pdf FILE)"},
        {Args({"-pt", "x", "--run", "1"}), 2, "vantor: -pt cannot be used in a scripted run (use --print-to-pdf FILE)"},
        {Args({"--frmat", "44100,16,2", "--run", "1"}), 2, "vantor: unknown option --frmat (see --help)"},
        {Args({"--run", "1", "--output", "a.wav", "--screenshot", "./a.wav"}), 2,
         "vantor: a.wav is named by both --output and --screenshot"},
        {Args({"--click", "1016", "--print-to-pdf", "@page.pdf"}), 1, "vantor: --click 1016: the button is disabled"},
        // Unknown options, in every mode; arguments too many.
        {Args({"--bogus"}), 2, "vantor: unknown option --bogus (see --help)"},
        {Args({"--print", "--bogus"}), 2, "vantor: unknown option --bogus (see --help)"},
        {Args({"@sig.wav", "--bogus"}), 2, "vantor: unknown option --bogus (see --help)"},
        {Args({"--print-to-pdf", "@p.pdf", "@a.wav", "@b.wav"}), 2,
         "vantor: unexpected argument @b.wav: only one file can be opened (see --help)"},
        {Args({"a.wav", "b.wav"}), 2, "vantor: unexpected argument b.wav: only one file can be opened (see --help)"},
        // Numbers beyond any range: the control's range is named.
        {Args({"--spin", "1026=99999999999999"}), 2,
         "vantor: --spin 1026=99999999999999: the position must be from 0 to 10"},
        {Args({"--spin", "1072=-99999999999999"}), 2,
         "vantor: --spin 1072=-99999999999999: the position must be from 30 to 130"},
        {Args({"--spin", "99999999999999=1"}), 2,
         "vantor: --spin 99999999999999=1: 99999999999999 is not an up-down control of the form"},
        {Args({"--click", "99999999999999"}), 2,
         "vantor: --click 99999999999999: 99999999999999 is not a button of the form"},
        // Other options only once.
        {Args({"--screenshot", "@a.png", "--screenshot", "@b.png"}), 2, "vantor: --screenshot is given twice"},
        {Args({"--input", "@sig.wav", "--input", "@sig.wav", "--run", "1"}), 2, "vantor: --input is given twice"},
        // An output that is an input, also through a link, is never written.
        {Args({"--input", "@sig.wav", "--output", "@sig.wav", "--run", "1"}), 2,
         "vantor: --output @sig.wav would overwrite --input @sig.wav"},
        {Args({"--input", "@sig.wav", "--run", "1", "--print-to-pdf", "@link.wav"}), 2,
         "vantor: --print-to-pdf @link.wav would overwrite --input @sig.wav"},
        {Args({"--screenshot", "@sig.wav", "@link.wav"}), 2,
         "vantor: --screenshot @sig.wav would overwrite the document @link.wav"},
        {Args({"--run", "1", "--output", "@o.wav", "--screenshot", "@sub/../o.wav"}), 2,
         "vantor: @o.wav is named by both --output and --screenshot"},
        // Devices: one side is a device or a file; the list stands alone.
        {Args({"--input-device", "a", "--input", "@sig.wav", "--run", "1"}), 2,
         "vantor: --input-device and --input both name the input"},
        {Args({"--output-device", "a", "--output", "@o.wav", "--run", "1"}), 2,
         "vantor: --output-device and --output both name the monitor output"},
        {Args({"--input-device"}), 2, "vantor: --input-device needs a device name (see --list-devices)"},
        {Args({"--list-devices", "--run", "1"}), 2, "vantor: --list-devices takes no other option or file"},
        {Args({"--list-devices", "take.wav"}), 2, "vantor: --list-devices takes no other option or file"},
        // Files that cannot be read or written.
        {Args({"--input", "@none.wav", "--run", "1"}), 1, "vantor: cannot read @none.wav: *"},
        {Args({"--input", "@sig.wav", "--output", "@no/o.wav", "--run", "1"}), 1,
         "vantor: cannot write @no/o.wav: the folder @no does not exist"},
        {Args({"--print-to-pdf", "@no/p.pdf"}), 1, "vantor: cannot write @no/p.pdf: the folder @no does not exist"},
        {Args({"--screenshot", "@sub"}), 1, "vantor: cannot write @sub: it is a folder"},
        // The exports: outputs like the others.
        {Args({"--export-csv"}), 2, "vantor: --export-csv needs a file"},
        {Args({"--export-svg", "@a.svg", "--export-svg", "@b.svg"}), 2, "vantor: --export-svg is given twice"},
        {Args({"--input", "@sig.wav", "--run", "1", "--export-csv", "@link.wav"}), 2,
         "vantor: --export-csv @link.wav would overwrite --input @sig.wav"},
        {Args({"--export-svg", "@p.svg", "--export-spectrum-csv", "@p.svg"}), 2,
         "vantor: @p.svg is named by both --export-svg and --export-spectrum-csv"},
        {Args({"--live", "--export-svg", "@p.svg"}), 2, "vantor: --live takes only --format, --spin, --click, --analyzer and --stats"},
        {Args({"--list-devices", "--export-csv", "@b.csv"}), 2, "vantor: --list-devices takes no other option or file"},
        {Args({"--export-spectrum-csv", "@no/s.csv"}), 1, "vantor: cannot write @no/s.csv: the folder @no does not exist"},
        {Args({"--export-svg", "@p.svg", "--export-csv", "/dev/full"}), 1, "vantor: cannot write /dev/full: *"},
    };
    // "sub" serves the case that names a folder as a file and the "sub/../o.wav" case. link.wav is
    // a symbolic link to sig.wav for the overwrite-through-a-link cases.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    ASSERT_TRUE(QFile::link(Path(QStringLiteral("sig.wav")), Path(QStringLiteral("link.wav"))));
    // Taken after the folder and link exist, so they count as already there and only new files
    // show up as changes.
    const QStringList before = Files();
    for (const Case& c : cases) {
        // The paths are resolved before the trace, so a failure shows the real paths.
        const QStringList args = InDir(c.args);
        SCOPED_TRACE(args.join(' ').toStdString());
        const Result r = Run(args);
        EXPECT_EQ(r.code, c.code);
        QString expected = c.message;
        // Every '@' in the expected text is replaced, including the bare "@no" in the folder
        // messages, which becomes the folder path plus "no".
        expected.replace(QLatin1Char('@'), dir.path() + QLatin1Char('/'));
        // Exactly one "vantor: " line: a wrong line never piles up several messages.
        ASSERT_EQ(r.messages.size(), 1) << r.messages.join('\n').toStdString();
        // A trailing '*' marks a reason that comes from the system and may vary. The start must
        // match, and something must follow it.
        if (expected.endsWith(QLatin1Char('*'))) {
            expected.chop(1);
            EXPECT_TRUE(r.messages[0].startsWith(expected)) << r.messages[0].toStdString();
            EXPECT_GT(r.messages[0].size(), expected.size()) << "the reason is missing";
        } else {
            EXPECT_EQ(r.messages[0], expected);
        }
        // Checked after every case, the code 1 ones too: a failing run leaves no half-written
        // file.
        EXPECT_EQ(Files(), before) << "nothing written";
    }
}

// --help is a scripted line that ends at once with code 0. It prints the exact usage text on
// stdout and no message.
TEST_F(ScriptedCommandLine, HelpPrintsTheUsage) {
    const Result r = Run(Args({"--help"}));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, ScriptedUsage());
    EXPECT_TRUE(r.messages.isEmpty());
    // -1 means the command line is not scripted, and so is left to the shell.
    EXPECT_EQ(Run(Args({"take.wav"})).code, -1) << "not a scripted command line";
}

// Without --run nothing needs sound: the page and the form are written.
TEST_F(ScriptedCommandLine, ControlsThenPageAndScreenshot) {
    // No --run, so the sound card is never used. The spin and click change the form before the
    // page is printed and the window is captured.
    const Result r = Run(InDir(Args({"--spin", "1026=6", "--click", "1040", "--print-to-pdf", "@page.pdf",
                                     "--screenshot", "@shot.png"})));
    EXPECT_EQ(r.code, 0) << r.messages.join('\n').toStdString();
    EXPECT_TRUE(r.messages.isEmpty()) << r.messages.join('\n').toStdString();
    // Exactly the two outputs appear beside sig.wav; no temporary file is left behind.
    EXPECT_EQ(Files(), (QStringList{"page.pdf", "shot.png", "sig.wav"}));
    QFile pdf(Path("page.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // A PDF file starts with the "%PDF-" signature.
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    const QImage shot(Path("shot.png"));
    ASSERT_FALSE(shot.isNull());
    // The capture must be larger than 400 pixels each way, a whole window rather than an empty
    // image.
    EXPECT_GT(shot.width(), 400);
    EXPECT_GT(shot.height(), 400);
}

// A file in, a file out: the run succeeds and leaves exactly its files, the
// monitor file in the format, as long as the run, holding the tone.
TEST_F(ScriptedCommandLine, FileToFileRunWritesTheMonitorAndStats) {
    // The 22050 Hz 16-bit input is converted to 11025 Hz 8-bit mono for a 1 s run, with the
    // monitor written to out.wav.
    const Result r = Run(InDir(Args({"--input", "@sig.wav", "--format", "11025,8,1", "--output", "@out.wav",
                                     "--run", "1", "--stats"})));
    ASSERT_EQ(r.code, 0) << r.messages.join('\n').toStdString();
    EXPECT_EQ(Files(), (QStringList{"out.wav", "sig.wav"}));

    const sndtest::RawWav out = sndtest::ReadRawWav(Path("out.wav"));
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.info.samplerate, 11025);
    EXPECT_EQ(out.info.channels, 1);
    // An 8-bit WAV is stored as unsigned PCM.
    EXPECT_EQ(out.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    // At 8-bit mono, one byte is one sample, so the byte count over 11025 is the length in
    // seconds: about 1 s, give or take 0.1 s.
    EXPECT_NEAR(double(out.bytes.size()) / 11025, 1.0, 0.1);
    const auto x = sndtest::Samples(out.bytes, 1, 8);
    size_t start = 0;
    while (start < x.size() && x[start] == 0) ++start;
    // At least 2000 samples of sound must follow the silence for the frequency to be measured.
    ASSERT_LT(start + 2000, x.size()) << "too little sound in the monitor file";
    EXPECT_NEAR(sndtest::FrequencyOf(x, 11025, start, x.size()), 1000, 5);

    // One line on stdout, in the documented form; at 11025 Hz 8-bit mono a
    // block is 4096 bytes, so one second holds 2 of them.
    const QRegularExpression line(QStringLiteral(
        "^stats: blocks=(\\d+) expected=(\\d+) ticks=(\\d+) peak_rss_kib=(\\d+) seconds=(\\d+\\.\\d{3}) lost=0 "
        "restarts=0 underruns=\\d+ server_underflows=0 server_overflows=0 missing=0\\n$"));
    // The pattern is anchored at both ends and ends in a line feed, so stdout holds this single
    // line. lost, restarts, the server counts and missing must all be 0; underruns may be any
    // number.
    const QRegularExpressionMatch m = line.match(r.out);
    ASSERT_TRUE(m.hasMatch()) << r.out.toStdString();
    // 11025 bytes a second over 4096-byte blocks is 2.69, so 2 whole blocks are expected.
    EXPECT_EQ(m.captured(2).toInt(), 2);
    // One more block than expected may be delivered by the time the run stops.
    EXPECT_GE(m.captured(1).toInt(), 2);
    EXPECT_LE(m.captured(1).toInt(), 3);
    EXPECT_GE(m.captured(3).toInt(), 3);  // a tick every 200 ms
    // Peak resident memory is reported in KiB and must be a real figure above 1000.
    EXPECT_GT(m.captured(4).toLong(), 1000);
    // The measured seconds match the requested 1 s run within 0.1 s.
    EXPECT_NEAR(m.captured(5).toDouble(), 1.0, 0.1);
}

// The exports of a run hold what the panes show at its end: the tone's
// samples, its spectrum peak and a drawing with both traces.
TEST_F(ScriptedCommandLine, ExportsHoldWhatThePanesShowAtTheEnd) {
    // A 0.5 s run with all three exports plus the monitor file.
    const Result r = Run(InDir(Args({"--input", "@sig.wav", "--format", "22050,16,1", "--output", "@out.wav", "--run",
                                     "0.5", "--export-svg", "@panes.svg", "--export-csv", "@block.csv",
                                     "--export-spectrum-csv", "@spectrum.csv"})));
    ASSERT_EQ(r.code, 0) << r.messages.join('\n').toStdString();
    // All four outputs exist next to the input, and nothing else does.
    EXPECT_EQ(Files(), (QStringList{"block.csv", "out.wav", "panes.svg", "sig.wav", "spectrum.csv"}));

    // Reads a file's lines and drops the piece after the final line feed, so the list holds the
    // rows alone. This relies on the file ending with a line feed.
    auto rows = [this](const char* name) {
        QFile f(Path(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = f.readAll().split('\n');
        lines.removeLast();  // after the last line feed
        return lines;
    };
    // 22050 Hz 16-bit mono: the time pane shows 2730 samples of the block.
    const QList<QByteArray> block = rows("block.csv");
    ASSERT_EQ(block.size(), 1 + 2730);
    // Mono output still has a right column, left empty in every row.
    EXPECT_EQ(block[0], QByteArray("time_s,left,right"));
    std::vector<double> left;
    for (int i = 1; i < block.size(); ++i) {
        const QList<QByteArray> f = block[i].split(',');
        ASSERT_EQ(f.size(), 3);
        // Row i holds sample i-1, so its time is (i-1)/22050 s, accurate to a hundredth of a
        // sample.
        EXPECT_NEAR(f[0].toDouble(), (i - 1) / 22050.0, 0.01 / 22050) << "seconds in fixed notation";
        // The times are written in fixed notation, never in exponent form.
        EXPECT_FALSE(f[0].contains('e')) << f[0].constData();
        EXPECT_TRUE(f[2].isEmpty());
        left.push_back(f[1].toDouble());
    }
    // The exported samples must carry the 1000 Hz tone, within 15 Hz.
    EXPECT_NEAR(sndtest::FrequencyOf(left, 22050, 0, left.size()), 1000, 15);
    // The peak is about 16384, half of the 16-bit full scale of 32768.
    EXPECT_NEAR(*std::max_element(left.begin(), left.end()), 16384, 200) << "half of full scale";

    const QList<QByteArray> spectrum = rows("spectrum.csv");
    // A header plus 256 bins.
    ASSERT_EQ(spectrum.size(), 1 + 256);
    double peakHz = 0, peak = -1;
    // Starts at 2, skipping the header and the first data row, the lowest bin.
    for (int i = 2; i < spectrum.size(); ++i) {
        const QList<QByteArray> f = spectrum[i].split(',');
        // On a tie the first bin is kept, since only a larger value replaces peak.
        if (f[1].toDouble() > peak) peak = f[1].toDouble(), peakHz = f[0].toDouble();
    }
    // Over 0 to 11025 Hz, 256 bins are 22050/512, about 43 Hz wide, so the peak must fall within
    // one bin of 1000 Hz.
    EXPECT_NEAR(peakHz, 1000, 22050.0 / 512);

    QFile svg(Path("panes.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const QByteArray drawing = svg.readAll();
    // QSvgRenderer must be able to parse the drawing.
    EXPECT_TRUE(QSvgRenderer(drawing).isValid());
    // The two stroke colours tell the time trace and the spectrum trace apart.
    EXPECT_TRUE(drawing.contains("stroke=\"#ff0000\"")) << "the time trace";
    EXPECT_TRUE(drawing.contains("stroke=\"#0000ff\"")) << "the spectrum trace";
}

// A run whose sound cannot start fails with the reason and writes nothing.
TEST_F(ScriptedCommandLine, FailedSoundEndsTheRunWithoutFiles) {
    // A card the test keeps, so a failure can be armed on it; Run's factory hands out this same
    // card.
    card = std::make_shared<VirtualSound>();
    // Arms a failure of the layer's Initialize call, carrying the given reason text.
    card->FailNext("layer.Initialize", E_FAIL32, QStringLiteral("No sound server here"), -1);
    const Result r = Run(InDir(Args({"--format", "44100,16,2", "--run", "1", "--print-to-pdf", "@page.pdf"})));
    EXPECT_EQ(r.code, 1);
    // The single message combines the fixed text with the card's reason.
    EXPECT_EQ(r.messages, QStringList{"vantor: No sound device could be opened: No sound server here"});
    // Even the PDF, which itself needs no sound, is not written once the sound fails.
    EXPECT_EQ(Files(), QStringList{"sig.wav"});
}

// The analyzer's files are put in place with the other outputs: when any
// output cannot be written, none of them is there, whichever failed.
// /dev/full takes the contents of its output only when everything is put
// in place, and then refuses them.
TEST_F(ScriptedCommandLine, AnalyzerFilesAreCommittedWithTheOtherOutputs) {
    // Every failing case here depends on /dev/full, so without it the test cannot tell anything.
    if (!QFileInfo(QStringLiteral("/dev/full")).isWritable()) GTEST_SKIP() << "no writable /dev/full";
    struct Case {
        QStringList outputs;
        QStringList files;  // what the folder holds afterwards
    };
    // Each failing case names /dev/full once, in a different place in the list. The last case,
    // with no /dev/full, must write both of its files.
    const Case cases[] = {
        {Args({"--measure", "@m.json", "--screenshot", "/dev/full"}), {"sig.wav"}},
        {Args({"--measure", "/dev/full", "--screenshot", "@shot.png"}), {"sig.wav"}},
        {Args({"--measure", "@m.json", "--spectrum-csv", "@s.csv", "--print-to-pdf", "/dev/full"}), {"sig.wav"}},
        {Args({"--measure", "@m.json", "--output", "/dev/full"}), {"sig.wav"}},
        {Args({"--spectrum-csv", "/dev/full", "--measure", "@m.json", "--print-to-pdf", "@page.pdf"}), {"sig.wav"}},
        {Args({"--measure", "@m.json", "--screenshot", "@shot.png"}), {"m.json", "shot.png", "sig.wav"}},
    };
    for (const Case& c : cases) {
        // Every case adds its outputs to the same 0.5 s file run.
        QStringList args = Args({"--input", "@sig.wav", "--format", "22050,16,1", "--run", "0.5"});
        args += c.outputs;
        // Resolved after the outputs are added, so their '@' names become paths too.
        args = InDir(args);
        SCOPED_TRACE(args.join(' ').toStdString());
        const Result r = Run(args);
        EXPECT_EQ(Files(), c.files);
        // A list holding only sig.wav marks a case that must fail.
        if (c.files.size() == 1) {
            EXPECT_EQ(r.code, 1);
            ASSERT_EQ(r.messages.size(), 1) << r.messages.join('\n').toStdString();
            // The failure always names /dev/full, whichever position it had among the outputs.
            EXPECT_TRUE(r.messages[0].startsWith(QStringLiteral("vantor: cannot write /dev/full: ")))
                << r.messages[0].toStdString();
            continue;
        }
        ASSERT_EQ(r.code, 0) << r.messages.join('\n').toStdString();
        QFile json(Path("m.json"));
        ASSERT_TRUE(json.open(QIODevice::ReadOnly));
        // Finds the number after the "frequency_hz" key in the JSON text.
        const QRegularExpression frequency(QStringLiteral("\"frequency_hz\": *([0-9.]+)"));
        const QRegularExpressionMatch m = frequency.match(QString::fromUtf8(json.readAll()));
        ASSERT_TRUE(m.hasMatch());
        // The measured frequency of the tone must be 1000 Hz, within 1 Hz.
        EXPECT_NEAR(m.captured(1).toDouble(), 1000, 1);
        // Removes the written files so any later case starts from a folder holding only sig.wav,
        // as the expected lists assume.
        for (const QString& name : c.files)
            if (name != QLatin1String("sig.wav")) QFile::remove(Path(name));
    }
}
