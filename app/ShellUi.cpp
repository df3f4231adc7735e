/*
 * Implements the Qt side of the shell's questions and messages. Each call first checks for a
 * display; without one, questions return an empty name and errors go to stderr.
 */
#include "app/ShellUi.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <cstdio>

#include "resources/ShellResources.h"

bool QtShellUi::HasDisplay() {
    const QString platform = QGuiApplication::platformName();
    // An empty platform name counts as no display, as do the offscreen and minimal platforms.
    return !platform.isEmpty() && platform != QLatin1String("offscreen") &&
           platform != QLatin1String("minimal");
}

QString QtShellUi::AskOpenFileName(QWidget* parent) {
    if (!HasDisplay()) return {};
    return QFileDialog::getOpenFileName(parent);
}

QString QtShellUi::AskSaveFileName(QWidget* parent, const QString& proposed) {
    if (!HasDisplay()) return {};
    return QFileDialog::getSaveFileName(parent, QString(), proposed);
}

void QtShellUi::ShowError(QWidget* parent, const QString& message) {
    if (!HasDisplay()) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        return;
    }
    QMessageBox::critical(parent, res::AppTitle(), message);
}
