// The shell's questions and messages to the user: file names for Open and
// Save, and error messages. Tests replace the Qt dialogs with a script.
#pragma once

#include <QString>

class QWidget;

class ShellUi {
public:
    virtual ~ShellUi() = default;
    // Empty when the user cancels.
    virtual QString AskOpenFileName(QWidget* parent) = 0;
    virtual QString AskSaveFileName(QWidget* parent, const QString& proposed) = 0;
    virtual void ShowError(QWidget* parent, const QString& message) = 0;
};

// File dialogs and message boxes. Without a display (the offscreen and
// minimal platforms) nobody could answer a dialog: questions are answered
// with "cancel" and messages go to stderr.
class QtShellUi : public ShellUi {
public:
    QString AskOpenFileName(QWidget* parent) override;
    QString AskSaveFileName(QWidget* parent, const QString& proposed) override;
    void ShowError(QWidget* parent, const QString& message) override;

    // True when windows can be seen and answered.
    static bool HasDisplay();
};
