// A scripted run's session: the program without its frame (or, with
// --live, in its shown window), the form driven by the steps the options
// give, acquisition, and the files at the end.
#include "app/ScriptedRun.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QPointer>
#include <QShowEvent>
#include <QTabWidget>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <optional>

#include "app/AnalyzerViews.h"
#include "app/AnalyzerWindow.h"
#include "app/DeviceFormat.h"
#include "app/GeneratorScript.h"
#include "app/MainFrame.h"
#include "app/ScopeViewHost.h"
#include "app/ScriptedOutputs.h"
#include "app/ShellUi.h"
#include "app/SoundBackend.h"
#include "app/VantorApp.h"
#include "audio/Engine.h"
#include "audio/FormatDialogs.h"
#include "audio/FormatRequest.h"
#include "audio/SoundDevices.h"
#include "audio/WavSound.h"
#include "platform/FileNames.h"
#include "platform/Form.h"
#include "platform/ModalRunner.h"
#include "platform/OutputFile.h"
#include "platform/UpDown.h"
#include "resources/ShellResources.h"
#include "scope/VantorView.h"

bool CheckScriptAgainstForm(const ScriptedOptions& options, CVantorView& view, QString* error) {
    for (const ScriptAction& a : options.actions) {
        if (a.kind == ScriptAction::Kind::Spin) {
            UpDownControl* spin = view.GetForm().UpDown(a.id);
            if (!spin) {
                if (error) *error = a.text + QStringLiteral(": %1 is not an up-down control of the form").arg(a.id);
                return false;
            }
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

// Chooses the format's radios in the Sound Format dialog and clicks OK, as
// the user would. The dialog gets its show event (which puts its preselection
// into the radios) without a window being made for it.
int ConfirmFormat(CSoundFormatDlg& dialog, const PcmFormat& format) {
    QShowEvent shown;
    QCoreApplication::sendEvent(&dialog, &shown);
    Form& form = dialog.GetForm();
    const int rateId = format.rate == 11025 ? 1013 : format.rate == 22050 ? 1014 : 1015;
    for (int id : {rateId, format.channels == 2 ? 1010 : 1009, format.bits == 16 ? 1012 : 1011})
        if (QAbstractButton* b = form.AnyButton(id)) b->click();
    if (QAbstractButton* ok = form.AnyButton(kIdOk)) ok->click();
    return dialog.result();
}

// Steps the up-down towards `position` one step at a time; each step runs
// the control's change handler.
void SpinTo(UpDownControl& spin, int position) {
    const bool upIsHigher = spin.Upper() >= spin.Lower();
    while (spin.GetPos() != position) {
        const bool higher = position > spin.GetPos();
        if (!spin.Step(higher == upIsHigher ? +1 : -1)) break;
    }
}

// Restores the previous modal runner when the run ends, once one was set.
struct SessionGuard {
    std::optional<ModalRunner> previousRunner;
    ~SessionGuard() {
        if (previousRunner) SetModalRunner(*previousRunner);
    }
};

// --spin or --click: one step on the form, as the user would take it; the
// reason when it cannot be taken.
QString TakeStep(CVantorView& view, const ScriptAction& action) {
    if (action.kind == ScriptAction::Kind::Spin) {
        SpinTo(*view.GetForm().UpDown(action.id), action.position);
        return {};
    }
    // As for a user, a disabled button cannot be clicked; a script that
    // relies on it has gone wrong.
    QAbstractButton* button = view.GetForm().AnyButton(action.id);
    if (!button->isEnabled()) return action.text + QStringLiteral(": the button is disabled");
    button->click();
    return {};
}

// Takes the output source off the engine when the run ends.
struct SourceGuard {
    explicit SourceGuard(DuplexEngine& e) : engine(e) {}
    ~SourceGuard() { engine.SetOutputSource(nullptr); }
    DuplexEngine& engine;
};

constexpr int kDeviceListTimeoutMs = 3000;

// Reads the server's device list once; false with the reason.
bool ReadDeviceList(SoundDeviceList& devices, QString* error) {
    SoundDeviceWatcher watcher;
    watcher.Start();
    const bool ok = watcher.WaitForList(kDeviceListTimeoutMs, error);
    devices = watcher.Devices();
    watcher.Stop();
    return ok;
}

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
    for (const auto& [name, kind] : named) {
        if (name->isEmpty() || FindDevice(devices, kind, *name)) continue;
        const QString kindText = DeviceKindText(kind);
        PrintMessage(QStringLiteral("--%1-device %2: the sound server has no such %1; its %1s are: %3")
                         .arg(kindText, PrintableText(*name), DeviceNames(devices, kind)));
        return kScriptUsageError;
    }
    return kScriptOk;
}

// The form's selection that shows a measuring format: 16 bits, its
// channels, at 44100 Hz (the form's highest rate).
PcmFormat FormSelectionFor(const PcmFormat& measuring) {
    return PcmFormat::Make(44100, measuring.channels, 16);
}

// Set Format in a scripted or live run: the options' format, else the input
// file's, else the form's selection (with --format native the input's own),
// confirmed in the Sound Format dialog when the form opens it.
class FormatChoice {
public:
    // Runs Set Format on the form; the reason when --format native cannot
    // tell the input's format.
    QString Choose(CVantorView& view, const ScriptedOptions& o, DuplexEngine& engine, const SoundFileInfo* input) {
        const PcmFormat selection = PcmFormat::FromSelection(
            view.Model().m_signal.m_rateIndex, view.Model().m_signal.m_stereo, view.Model().m_signal.m_sixteenBit);
        std::optional<PcmFormat> fileFormat;
        if (input) fileFormat = ClosestFormat(*input);
        m_chosen = ScriptFormat(o, fileFormat ? &*fileFormat : nullptr, selection);
        if (o.nativeFormat) {
            // The input's own format: the file's, else the device's as the
            // server runs it.
            QString why;
            const std::optional<PcmFormat> native = NativeFormat(engine, input, &why);
            if (!native) return QStringLiteral("--format native: %1").arg(why);
            m_chosen = *native;
        }
        // A measuring format runs in the engine while the form shows its
        // blocks in 16 bits at the classic rate nearest below.
        m_runFormat = m_chosen;
        view.Model().m_measuringFormat = m_chosen.IsSupported() ? PcmFormat{} : m_chosen;
        if (!m_chosen.IsSupported()) m_chosen = FormSelectionFor(m_chosen);
        m_pending = true;
        view.ChooseFormat();
        m_pending = false;
        return {};
    }
    // Whether the form took the format (and can start).
    static bool Applied(CVantorView& view) {
        return view.Model().m_formatChosen && view.GetForm().Control(ctl::StartStop)->isEnabled();
    }
    // Answers the form's dialogs while the run drives it: Set Format with the
    // chosen format, any other one closed.
    ModalRunner Answerer() {
        return [this](QDialog& dialog) -> int {
            if (auto* format = qobject_cast<CSoundFormatDlg*>(&dialog); format && m_pending)
                return ConfirmFormat(*format, m_chosen);
            return QDialog::Rejected;
        };
    }
    // The engine's format: the chosen one, or a measuring format.
    const PcmFormat& RunFormat() const { return m_runFormat; }

private:
    bool m_pending = false;
    PcmFormat m_chosen;     // the form's selection, confirmed in Set Format
    PcmFormat m_runFormat;
};

// One scripted run: the program without its frame, the form driven as the
// options say, then the files, all of them in place or none.
class ScriptedSession {
public:
    ScriptedSession(const ScriptedOptions& options, const SoundCardFactory& makeCardLayer)
        : m_o(options), m_makeCardLayer(makeCardLayer) {}
    int Run();

private:
    int OpenSound();
    void MakeProgram();
    int SetFormat(CVantorView& view);
    int Acquire(CVantorView& view, const ScriptAction& action);
    void WaitForTheGenerator(QEventLoop& loop);
    int WriteFiles(CVantorView& view);
    int Fail(int code, const QString& message);
    std::shared_ptr<SoundLayer> MakeCard() const;

    const ScriptedOptions& m_o;
    const SoundCardFactory& m_makeCardLayer;
    QString m_error;
    std::shared_ptr<SoundLayer> m_layer;
    SessionGuard m_guard;
    GeneratorOutput m_generator;  // --generate: played instead of the monitor while it runs
    std::shared_ptr<DuplexEngine> m_engine;
    std::unique_ptr<SourceGuard> m_sourceGuard;
    std::unique_ptr<ScriptedAnalyzer> m_analyzer;  // sees every block from its making on
    ScriptUi m_ui;
    QPointer<ScopeViewHost> m_host;
    bool m_acquisitionEnded = false;
    QEventLoop* m_runLoop = nullptr;
    std::unique_ptr<CVantorApp> m_app;
    // Statistics of the run (--stats), printed at the end whether or not the
    // run succeeded once acquisition was started.
    double m_captureSeconds = 0;
    bool m_ran = false;
    FormatChoice m_format;
};

// The card sides on the named devices (the server's defaults otherwise).
std::shared_ptr<SoundLayer> ScriptedSession::MakeCard() const {
    std::shared_ptr<SoundLayer> card = m_makeCardLayer ? m_makeCardLayer() : MakeDefaultSoundLayer();
    card->SetDevices(m_o.inputDevice, m_o.outputDevice);
    return card;
}

int ScriptedSession::Fail(int code, const QString& message) {
    PrintMessage(message);
    if (m_layer) m_layer->DiscardOutput();
    if (m_o.stats && m_ran && m_host && m_host->View()) PrintStatsLine(*m_host->View(), *m_engine, m_captureSeconds);
    return code;
}

// The files, before anything starts: the input and the monitor's file, and
// every output's folder.
int ScriptedSession::OpenSound() {
    const SoundRoute route{m_o.inputFile, m_o.outputFile};
    if (const int code = CheckNamedDevices(m_o); code != kScriptOk) return code;
    if (route.UsesFiles()) {
        WavSound::Tuning tuning;
        tuning.commitOutputOnRelease = false;  // the output file is put in place at the end
        m_layer = MakeSoundLayer(route, &m_error, [this] { return MakeCard(); }, tuning);
        if (!m_layer) {
            PrintMessage(m_error);
            return kScriptFailed;
        }
    }
    for (const QString* path : {&m_o.pdfFile, &m_o.screenshotFile, &m_o.exportSvgFile, &m_o.exportCsvFile,
                                &m_o.exportSpectrumCsvFile, &m_o.analyzer.measureFile, &m_o.analyzer.spectrumCsvFile,
                                &m_o.analyzer.screenshotFile, &m_o.analyzer.exportFile})
        if (!path->isEmpty() && !CheckOutputPath(*path, &m_error)) {
            PrintMessage(m_error);
            return kScriptFailed;
        }
    return kScriptOk;
}

// The program, without showing its frame. Every dialog is answered without
// a screen: Set Format with the chosen format, any other one is closed.
void ScriptedSession::MakeProgram() {
    if (!m_layer) m_layer = MakeCard();
    m_engine = std::make_shared<DuplexEngine>(m_layer);
    m_sourceGuard = std::make_unique<SourceGuard>(*m_engine);
    m_analyzer = std::make_unique<ScriptedAnalyzer>(m_o.analyzer, m_engine);
    m_app = std::make_unique<CVantorApp>(
        [this](QWidget* parent) {
            m_host = new ScopeViewHost(m_engine, parent);
            m_host->View()->SetMessageSink([this](QWidget*, const QString& m) { m_ui.messages.append(m); });
            m_host->View()->SetEndOnFailure(true);  // a scripted run ends with its acquisition
            m_host->View()->SetProcessExit([this](int) {
                m_acquisitionEnded = true;
                if (m_runLoop) m_runLoop->quit();
            });
            return m_host.data();
        },
        &m_ui);
    m_guard.previousRunner = SetModalRunner(m_format.Answerer());
}

// Set Format, confirmed with the options' format (else the input file's,
// else the form's selection).
int ScriptedSession::SetFormat(CVantorView& view) {
    if (const QString why = m_format.Choose(view, m_o, *m_engine, m_layer->InputFile()); !why.isEmpty())
        return Fail(kScriptFailed, why);
    if (!m_ui.messages.isEmpty()) return Fail(kScriptFailed, m_ui.messages.first());
    if (!FormatChoice::Applied(view)) {
        const PcmFormat& run = m_format.RunFormat();
        return Fail(kScriptFailed,
                    run.IsSupported()
                        ? QStringLiteral("the sound format %1 Hz %2-bit %3 was not applied")
                              .arg(run.rate)
                              .arg(run.bits)
                              .arg(run.channels == 2 ? QStringLiteral("stereo") : QStringLiteral("mono"))
                        : QStringLiteral("the sound format %1 was not applied").arg(run.Describe()));
    }
    return kScriptOk;
}

// The generator ramps out before acquisition ends (a block or two), so its
// sound ends without a click.
void ScriptedSession::WaitForTheGenerator(QEventLoop& loop) {
    m_generator.Generator().Stop();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!m_generator.Generator().Active()) loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// --run: Start / Stop, acquisition for the time asked, and its end.
int ScriptedSession::Acquire(CVantorView& view, const ScriptAction& action) {
    QEventLoop loop;
    m_runLoop = &loop;
    if (m_o.generator.wanted) m_generator.Generator().Start();
    view.OnStartStop();
    // Capture runs from here (the streams have started) ...
    const auto start = std::chrono::steady_clock::now();
    m_ran = true;
    if (!m_acquisitionEnded) {
        QTimer::singleShot(action.runMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!m_acquisitionEnded && m_generator.Generator().Active()) WaitForTheGenerator(loop);
    m_runLoop = nullptr;
    // ... to here, where acquisition ends.
    m_captureSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (m_acquisitionEnded)
        return Fail(kScriptFailed,
                    m_ui.messages.isEmpty() ? QStringLiteral("acquisition ended early") : m_ui.messages.first());
    view.EndAcquisition(QString());
    // An input file that failed to read just before the end (its last block
    // not yet moved) fails the run as well.
    if (const QString why = m_layer->InputFailure(); !why.isEmpty())
        return Fail(kScriptFailed, QStringLiteral("Acquisition stopped: %1").arg(why));
    // So does an input that was refused (NaN or infinite samples).
    if (m_engine->Counters().blocksRefused != 0)
        return Fail(kScriptFailed, QStringLiteral("%1 (%2 blocks)")
                                       .arg(m_engine->InputRefusal())
                                       .arg(m_engine->Counters().blocksRefused));
    if (const QString why = CaptureFailure(m_o, view, *m_engine, m_captureSeconds); !why.isEmpty())
        return Fail(kScriptFailed, why);
    return kScriptOk;
}

// The files: all of them in place, or none.
int ScriptedSession::WriteFiles(CVantorView& view) {
    std::vector<std::unique_ptr<OutputFile>> analyzerFiles;
    if (!m_analyzer->StageOutputs(analyzerFiles, &m_error)) return Fail(kScriptFailed, m_error);
    std::vector<OutputFile*> outputs;
    for (const auto& file : analyzerFiles) outputs.push_back(file.get());
    FormFiles files(m_o);
    if (!WriteFormFiles(view, files, outputs, &m_error)) return Fail(kScriptFailed, m_error);
    if (!m_o.outputFile.isEmpty()) {
        OutputFile* monitor = m_layer->FinishOutput(&m_error);
        if (!monitor) return Fail(kScriptFailed, m_error);
        outputs.push_back(monitor);
    }
    if (!CommitOutputs(outputs, &m_error)) return Fail(kScriptFailed, m_error);
    if (m_o.stats && m_ran) PrintStatsLine(view, *m_engine, m_captureSeconds);
    return kScriptOk;
}

int ScriptedSession::Run() {
    if (const int code = OpenSound(); code != kScriptOk) return code;
    MakeProgram();
    if (!m_app->InitInstance(m_o.shellArguments, /*showFrame=*/false)) {
        if (m_layer) m_layer->DiscardOutput();
        return m_app->StartupExitCode() == 0 ? kScriptFailed : m_app->StartupExitCode();
    }
    if (!m_host || !m_host->View()) return Fail(kScriptFailed, QStringLiteral("the scope form could not be made"));
    CVantorView& view = *m_host->View();
    // The form tells of unopenable devices once the frame would be on screen
    // (a queued call): let that message arrive before looking for it.
    QCoreApplication::processEvents();
    if (!CheckScriptAgainstForm(m_o, view, &m_error)) return Fail(kScriptUsageError, m_error);
    const bool needsSound = m_o.hasFormat || !m_o.inputFile.isEmpty() || m_o.HasRun();
    if (!needsSound) m_ui.messages.clear();  // a sound device message does not concern this run
    if (!m_ui.messages.isEmpty()) return Fail(kScriptFailed, m_ui.messages.first());
    if (needsSound)
        if (const int code = SetFormat(view); code != kScriptOk) return code;
    if (m_o.generator.wanted) {
        const QString why = m_generator.Configure(m_o.generator.settings, m_format.RunFormat());
        if (!why.isEmpty()) return Fail(kScriptUsageError, m_o.generator.text + QStringLiteral(": ") + why);
        m_engine->SetOutputSource(&m_generator);
    }
    // The steps, in order.
    for (const ScriptAction& action : m_o.actions) {
        if (action.kind == ScriptAction::Kind::Run) {
            if (const int code = Acquire(view, action); code != kScriptOk) return code;
        } else if (const QString why = TakeStep(view, action); !why.isEmpty()) {
            return Fail(kScriptFailed, why);
        }
        if (!m_ui.messages.isEmpty()) return Fail(kScriptFailed, m_ui.messages.first());
    }
    if (!view.Model().m_started) m_engine->ReleaseSoundDevices();
    return WriteFiles(view);
}

}  // namespace

int RunScriptedSession(const ScriptedOptions& options, const SoundCardFactory& makeCardLayer) {
    ScriptedSession session(options, makeCardLayer);
    return session.Run();
}

int RunScriptedCommandLine(const QStringList& arguments, const SoundCardFactory& makeCard) {
    ScriptedOptions options;
    QString error;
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
    if (options.response.wanted) {
        if (const int code = CheckNamedDevices(options); code != kScriptOk) return code;
        ResponseOptions response = options.response;
        response.inputDevice = options.inputDevice;
        response.outputDevice = options.outputDevice;
        response.nativeFormat = options.nativeFormat;
        return RunResponseMeasurement(response, options.hasFormat ? options.format : PcmFormat::Make(44100, 2, 16),
                                      PrintMessage, makeCard);
    }
    return options.live ? RunLiveSession(options) : RunScriptedSession(options, makeCard);
}

// ---- --live: the steps in the shown window --------------------------------------
namespace {

// --live: the steps in the shown window. While they run, the form's
// messages are collected (the first one ends the run, as in a scripted run)
// and Set Format is answered with the chosen format; afterwards both are
// the window's usual ones.
class LiveSession {
public:
    explicit LiveSession(const ScriptedOptions& options) : m_o(options) {}
    int Run();

private:
    void MakeProgram();
    int TakeSteps(CVantorView& view);
    int StartAcquisition(CVantorView& view);
    void EndSteps() {
        m_stepping = false;
        m_guard.reset();
    }
    int Fail(const QString& message) {
        EndSteps();
        PrintMessage(message);
        m_app->ExitInstance();
        return kScriptFailed;
    }
    int UsageError(const QString& message) {
        EndSteps();
        PrintMessage(message);
        return kScriptUsageError;
    }

    const ScriptedOptions& m_o;
    QStringList m_messages;
    bool m_stepping = true;
    QPointer<ScopeViewHost> m_host;
    GeneratorOutput m_generator;  // --generate: played instead of the monitor
    std::shared_ptr<DuplexEngine> m_engine = std::make_shared<DuplexEngine>(MakeDefaultSoundLayer());
    SourceGuard m_sourceGuard{*m_engine};
    std::unique_ptr<CVantorApp> m_app;
    FormatChoice m_format;
    std::optional<SessionGuard> m_guard;
    std::chrono::steady_clock::time_point m_start;  // when Start / Stop was pressed
};

void LiveSession::MakeProgram() {
    m_app = std::make_unique<CVantorApp>([this](QWidget* parent) {
        m_host = new ScopeViewHost(m_engine, parent);
        m_host->EnableDeviceChoice();
        m_host->View()->SetMessageSink([this](QWidget* p, const QString& m) {
            if (m_stepping)
                m_messages.append(m);
            else
                ShowMessageBox(p, m);
        });
        return m_host.data();
    });
    m_guard.emplace();
    m_guard->previousRunner = SetModalRunner(m_format.Answerer());
}

// Set Format and the --spin and --click steps.
int LiveSession::TakeSteps(CVantorView& view) {
    if (const QString why = m_format.Choose(view, m_o, *m_engine, nullptr); !why.isEmpty()) return Fail(why);
    if (!m_messages.isEmpty()) return Fail(m_messages.first());
    if (!FormatChoice::Applied(view)) return Fail(QStringLiteral("the sound format was not applied"));
    for (const ScriptAction& action : m_o.actions) {
        if (const QString why = TakeStep(view, action); !why.isEmpty()) return Fail(why);
        if (!m_messages.isEmpty()) return Fail(m_messages.first());
    }
    return kScriptOk;
}

// The generator, Start / Stop and, with --analyzer, View > Analyzer.
int LiveSession::StartAcquisition(CVantorView& view) {
    if (m_o.generator.wanted) {
        const QString why = m_generator.Configure(m_o.generator.settings, m_format.RunFormat());
        if (!why.isEmpty()) return UsageError(m_o.generator.text + QStringLiteral(": ") + why);
        m_engine->SetOutputSource(&m_generator);
        m_generator.Generator().Start();
    }
    view.OnStartStop();
    m_start = std::chrono::steady_clock::now();
    if (!m_messages.isEmpty() || view.AcquisitionEnded())
        return Fail(m_messages.isEmpty() ? QStringLiteral("acquisition ended at once") : m_messages.first());
    if (m_o.liveAnalyzer) {
        // View > Analyzer, as the user would choose it.
        if (QAction* open = m_app->MainFrame()->Command(cmd::ViewAnalyzer)) open->trigger();
        if (!m_host->Analyzer() || !m_host->Analyzer()->isVisible())
            return Fail(QStringLiteral("--analyzer: the analyzer window could not be opened"));
        if (m_o.liveAnalyzerView >= 0) m_host->Analyzer()->OpenViews()->Tabs()->setCurrentIndex(m_o.liveAnalyzerView);
    }
    return kScriptOk;
}

int LiveSession::Run() {
    MakeProgram();
    if (!m_app->InitInstance(m_o.shellArguments)) {
        EndSteps();
        m_app->ExitInstance();
        return m_app->StartupExitCode();
    }
    if (!m_host || !m_host->View()) return Fail(QStringLiteral("the scope form could not be made"));
    CVantorView& view = *m_host->View();
    QCoreApplication::processEvents();  // the queued message of unopenable devices
    QString error;
    if (!CheckScriptAgainstForm(m_o, view, &error)) return UsageError(error);
    if (!m_messages.isEmpty()) return Fail(m_messages.first());
    if (const int code = TakeSteps(view); code != kScriptOk) return code;
    if (const int code = StartAcquisition(view); code != kScriptOk) return code;
    EndSteps();

    // Closing the window, SIGTERM, SIGINT or SIGHUP ends it (CVantorApp::Run).
    int code = m_app->Run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    // As without --live: once acquisition has started the program ends with
    // exit code 1, whichever way acquisition ended.
    if (m_host && m_host->View()) {
        m_host->View()->EndAcquisition(QString());
        if (m_o.stats) PrintStatsLine(*m_host->View(), m_host->View()->Engine(), seconds);
        code = 1;
    }
    return code;
}

}  // namespace

int RunLiveSession(const ScriptedOptions& options) {
    LiveSession session(options);
    return session.Run();
}
