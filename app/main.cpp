#include <QApplication>
#include <QPointer>
#include <cstdio>

#include "app/ScopeViewHost.h"
#include "app/ScriptedRun.h"
#include "app/SoundBackend.h"
#include "app/VantorApp.h"
#include "audio/Engine.h"
#include "platform/FileNames.h"
#include "scope/VantorView.h"

namespace {

// Qt's and its libraries' own messages (libpng's "Write Error", QFile's
// position warnings, the missing XDG_RUNTIME_DIR) are not for the user: the
// program reports every failure itself in one "vantor: " line. They are
// shown raw only when VANTOR_QT_MESSAGES is set, for debugging.
void QtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    static const bool show = !qEnvironmentVariableIsEmpty("VANTOR_QT_MESSAGES");
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "vantor: internal error: %s\n", qPrintable(message.section(QLatin1Char('\n'), 0, 0)));
        std::fflush(stderr);
        return;  // Qt ends the process
    }
    if (show) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::fflush(stderr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(QtMessages);
    QStringList arguments;
    // Names pass through as the bytes given, UTF-8 or not.
    for (int i = 1; i < argc; ++i) arguments.append(DecodeFileName(argv[i]));

    // A wrong command line and --help are answered before anything starts.
    ScriptedOptions script;
    if (!ParseScriptedOptions(arguments, script, nullptr) || script.help) return RunScriptedCommandLine(arguments);

    // The print switches and scripted runs show no window: where there is no
    // display to show one on, they run on the offscreen platform rather than
    // fail to start.
    const bool windowless =
        (script.scripted && !script.live) || PrintsOnly(ParseCommandLine(script.shellArguments));
    if (windowless && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication qt(argc, argv);
    if (script.scripted) return RunScriptedCommandLine(arguments);

    // The one duplex engine of this run, on the sound card's back end.
    auto engine = std::make_shared<DuplexEngine>(MakeDefaultSoundLayer());
    QPointer<ScopeViewHost> host;
    CVantorApp app([&host, &engine](QWidget* parent) {
        host = new ScopeViewHost(engine, parent);
        host->EnableDeviceChoice();
        host->EnableAnalyzerFormat();
        return host.data();
    });
    // The arguments Qt has not taken (it removes its own from argv).
    QStringList shellArguments;
    for (int i = 1; i < argc; ++i) shellArguments.append(DecodeFileName(argv[i]));
    if (!app.InitInstance(shellArguments)) {
        app.ExitInstance();
        return app.StartupExitCode();
    }
    const int code = app.Run();
    // Once acquisition has started the process always ends with exit code 1,
    // whichever way acquisition ended (quit, closed window, failed transfer).
    if (host && host->View() && host->View()->Model().m_started) {
        host->View()->EndAcquisition(QString());
        return 1;
    }
    return code;
}
