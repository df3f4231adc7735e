#include <QApplication>

#include "app/VantorApp.h"

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    CVantorApp app;
    if (!app.InitInstance(QApplication::arguments().mid(1))) {
        app.ExitInstance();
        return app.StartupExitCode();
    }
    return app.Run();
}
