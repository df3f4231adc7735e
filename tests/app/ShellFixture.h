// Shared pieces of the shell tests: a scripted ShellUi, a form that counts
// what the frame asks of it, and a fixture that points the settings at a
// private folder.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <deque>
#include <memory>

#include "app/ShellUi.h"
#include "app/VantorApp.h"
#include "app/VantorDoc.h"
#include "app/ViewCommands.h"
#include "resources/ShellResources.h"

class ScriptedUi : public ShellUi {
public:
    std::deque<QString> openAnswers, saveAnswers;  // popped per question; empty = cancel
    QStringList saveProposals;                     // what each Save question proposed
    int openQuestions = 0;
    QStringList errors;

    QString AskOpenFileName(QWidget*) override {
        ++openQuestions;
        return Pop(openAnswers);
    }
    QString AskSaveFileName(QWidget*, const QString& proposed) override {
        saveProposals.append(proposed);
        return Pop(saveAnswers);
    }
    void ShowError(QWidget*, const QString& message) override { errors.append(message); }

private:
    static QString Pop(std::deque<QString>& q) {
        if (q.empty()) return {};
        QString s = q.front();
        q.pop_front();
        return s;
    }
};

class CountingView : public QWidget, public ViewCommands {
public:
    using QWidget::QWidget;
    int initialUpdates = 0, print = 0, printDirect = 0, preview = 0, requirement = 0, howTo = 0;
    QStringList newOrOpenTitles;
    QStringList printedTo;        // printer of every print switch ("" = default)
    QString printFailure;         // non-empty: the print switch fails with it

    void OnInitialUpdate() override { ++initialUpdates; }
    void OnNewOrOpen(const QString& title) override { newOrOpenTitles.append(title); }
    void OnFilePrint() override { ++print; }
    void OnFilePrintDirect() override { ++printDirect; }
    void OnFilePrintPreview() override { ++preview; }
    bool OnFilePrintTo(const QString& printerName, QString* error) override {
        printedTo.append(printerName);
        if (printFailure.isEmpty()) return true;
        *error = printFailure;
        return false;
    }
    void OnHelpRequirement() override { ++requirement; }
    void OnHelpHowToInput() override { ++howTo; }
};

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_settingsDir.isValid());
        ASSERT_TRUE(m_files.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
    }

    // Starts the application with `args`; the form is a CountingView whose
    // print switch fails with `printFailure` when that is set.
    bool Start(const QStringList& args = {}, const QString& printFailure = {}) {
        app = std::make_unique<CVantorApp>(
            [this, printFailure](QWidget* parent) {
                ++viewsMade;
                view = new CountingView(parent);
                view->printFailure = printFailure;
                return view;
            },
            &ui);
        return app->InitInstance(args);
    }

    // A file in the private folder with `bytes` as contents.
    QString MakeFile(const QString& name, const QByteArray& bytes) {
        const QString path = m_files.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QString FilePath(const QString& name) const { return m_files.filePath(name); }

    // Every key of the stored profile, as "group/key".
    static QStringList StoredKeys() {
        QSettings s(QStringLiteral("Tessaryn"), QStringLiteral("Vantor"));
        return s.allKeys();
    }
    static QVariant Stored(const QString& key) {
        QSettings s(QStringLiteral("Tessaryn"), QStringLiteral("Vantor"));
        return s.value(key);
    }

    ScriptedUi ui;
    std::unique_ptr<CVantorApp> app;
    CountingView* view = nullptr;
    int viewsMade = 0;

private:
    QTemporaryDir m_settingsDir, m_files;
};
