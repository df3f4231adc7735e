#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow frame;
    frame.setWindowTitle(QStringLiteral("Zendra.exe - Ondulix"));
    frame.setGeometry(0, 0, 640, 560);
    frame.show();
    return app.exec();
}
