#include <QApplication>
#include <QPointer>

#include "app/ScopeViewHost.h"
#include "app/ScriptedRun.h"
#include "app/VantorApp.h"
#include "audio/Engine.h"
#include "scope/VantorView.h"

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));

    // A wrong command line and --help are answered before anything starts.
    ScriptedOptions script;
    if (!ParseScriptedOptions(arguments, script, nullptr) || script.help) return RunScriptedCommandLine(arguments);

    // The print switches and scripted runs show no window: where there is no
    // display to show one on, they run on the offscreen platform rather than
    // fail to start.
    const bool windowless = script.scripted || PrintsOnly(ParseCommandLine(script.shellArguments));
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
        return host.data();
    });
    if (!app.InitInstance(QApplication::arguments().mid(1))) {
        app.ExitInstance();
        return app.StartupExitCode();
    }
    const int code = app.Run();
    // Once acquisition has started the process always ends with exit code 1,
    // whichever way acquisition ended (quit, closed window, failed transfer).
    if (host && host->View() && host->View()->m_started) {
        host->View()->EndAcquisition(QString());
        return 1;
    }
    return code;
}
