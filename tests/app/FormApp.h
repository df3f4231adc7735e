// The program with the real scope form in its host, as main() makes it but on
// an engine the test chooses (the virtual card unless told), behind a shell
// that asks nothing: every file question is cancelled, errors are kept.
#pragma once

#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

#include "app/MainFrame.h"
#include "app/ScopeViewHost.h"
#include "app/ShellUi.h"
#include "app/VantorApp.h"
#include "audio/Engine.h"
#include "audio/VirtualSound.h"
#include "platform/ModalRunner.h"
#include "scope/VantorView.h"

class QuietUi : public ShellUi {
public:
    QString AskOpenFileName(QWidget*) override { return {}; }
    QString AskSaveFileName(QWidget*, const QString&) override { return {}; }
    void ShowError(QWidget*, const QString& m) override { errors.append(m); }
    QStringList errors;
};

inline std::shared_ptr<DuplexEngine> VirtualCardEngine() {
    return std::make_shared<DuplexEngine>(std::make_shared<VirtualSound>());
}

// The program (not started) whose frame holds the form's host on `engine`;
// `host` is set as the frame makes it. The form never ends the test's
// process; `prepare` then sets the host up before the frame shows it (card
// factory, file asker, message sink, another process exit).
template <class HostPointer>  // ScopeViewHost* or QPointer<ScopeViewHost>
std::unique_ptr<CVantorApp> MakeFormApp(ShellUi& ui, HostPointer& host, std::shared_ptr<DuplexEngine> engine,
                                        std::function<void(ScopeViewHost&)> prepare = {}) {
    return std::make_unique<CVantorApp>(
        [&host, engine = std::move(engine), prepare = std::move(prepare)](QWidget* parent) {
            auto* made = new ScopeViewHost(engine, parent);
            host = made;
            made->View()->SetProcessExit([](int) {});
            if (prepare) prepare(*made);
            return made;
        },
        &ui);
}

// A fixture of the program on the form: the settings in a private folder,
// the modal runner the test sets (into previousRunner's place) put back
// afterwards, and what the form tells kept in `messages`.
class FormAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    }
    void TearDown() override {
        app.reset();
        SetModalRunner(previousRunner);
    }
    // Makes and starts the program with its frame hidden, as MakeFormApp
    // makes it; `view` is then the form.
    void StartProgram(std::shared_ptr<DuplexEngine> engine, std::function<void(ScopeViewHost&)> prepare) {
        app = MakeFormApp(ui, host, std::move(engine), [this, prepare = std::move(prepare)](ScopeViewHost& h) {
            h.View()->SetMessageSink([this](QWidget*, const QString& m) { messages.append(m); });
            if (prepare) prepare(h);
        });
        ASSERT_TRUE(app->InitInstance({}, /*showFrame=*/false));
        view = host->View();
    }

    QTemporaryDir settings;
    QuietUi ui;
    ModalRunner previousRunner;
    std::unique_ptr<CVantorApp> app;
    ScopeViewHost* host = nullptr;
    CVantorView* view = nullptr;
    QStringList messages;
};

// For a test of its own: the settings in a private folder, and the program
// on the virtual card, started by Start.
struct FormApp {
    explicit FormApp(std::function<void(ScopeViewHost&)> prepare = {}) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        app = MakeFormApp(ui, host, VirtualCardEngine(), std::move(prepare));
    }
    bool Start(bool showFrame = false) { return app->InitInstance({}, showFrame); }
    CMainFrame* Frame() const { return app->MainFrame(); }

    QTemporaryDir settings;
    QuietUi ui;
    ScopeViewHost* host = nullptr;
    std::unique_ptr<CVantorApp> app;
};
