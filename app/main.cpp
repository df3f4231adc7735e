#include <QApplication>

#include "app/VantorApp.h"

int main(int argc, char** argv) {
    // The print switches show no window: where there is no display to show
    // one on, they run on the offscreen platform rather than fail to start.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    if (PrintsOnly(ParseCommandLine(arguments)) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication qt(argc, argv);
    CVantorApp app;
    if (!app.InitInstance(QApplication::arguments().mid(1))) {
        app.ExitInstance();
        return app.StartupExitCode();
    }
    return app.Run();
}
