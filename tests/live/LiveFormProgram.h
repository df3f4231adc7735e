// The program's window (not shown) on the sound server, as main() makes it:
// the default back end, the devices choosable, what the form tells kept in
// `messages` and the exit codes it asks for in `exitCodes` (the test's
// process goes on).
#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../app/FormApp.h"
#include "app/SoundBackend.h"
#include "platform/Form.h"
#include "resources/ControlIds.h"

struct LiveFormProgram {
    void StartProgram() {
        engine = std::make_shared<DuplexEngine>(MakeDefaultSoundLayer());
        app = MakeFormApp(ui, host, engine, [this](ScopeViewHost& h) {
            h.EnableDeviceChoice();
            h.View()->SetMessageSink([this](QWidget*, const QString& m) { messages.append(m); });
            h.View()->SetProcessExit([this](int code) { exitCodes.push_back(code); });
        });
        ASSERT_TRUE(app->InitInstance({}, /*showFrame=*/false));
        view = host->View();
        QCoreApplication::processEvents();
    }
    void Click(int id) { view->GetForm().AnyButton(id)->click(); }
    bool StartEnabled() { return view->GetForm().Control(ctl::StartStop)->isEnabled(); }
    // At least `blocks` more blocks moved within `ms` milliseconds.
    bool BlocksMoved(int ms, uint64_t blocks) {
        const uint64_t before = engine->Counters().blocksTransferred;
        QTest::qWait(ms);
        return engine->Counters().blocksTransferred >= before + blocks;
    }

    QuietUi ui;
    std::shared_ptr<DuplexEngine> engine;
    std::unique_ptr<CVantorApp> app;
    QPointer<ScopeViewHost> host;
    CVantorView* view = nullptr;
    QStringList messages;
    std::vector<int> exitCodes;
};
