// The analyzer window's key overview: "?" opens it, and it lists every
// action of every menu with the shortcut the action really has.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "app/AnalyzerKeys.h"
#include "app/AnalyzerWindow.h"
#include "app/KeyOverview.h"

using namespace analyzer;

TEST(KeyOverview, QuestionMarkShowsEveryMenuActionWithItsShortcut) {
    QTemporaryDir dir;
    AnalyzerModel model;
    AnalyzerWindow w(model, std::make_unique<QSettings>(dir.filePath(QStringLiteral("a.ini")), QSettings::IniFormat));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Shortcuts go to the active window.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_Question);
    auto* dialog = w.findChild<QDialog*>(QStringLiteral("keyOverview"));
    ASSERT_TRUE(dialog && dialog->isVisible()) << "\"?\" opens the overview";
    const QTableWidget* table = dialog->findChild<QTableWidget*>();
    ASSERT_TRUE(table);
    auto listed = [&](const QString& keys, const QString& action) {
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->item(r, 1)->text() == action && table->item(r, 0)->text() == keys) return true;
        return false;
    };
    // Walk the menus as the user sees them: each action is in the table
    // with its own shortcut (a dash where it has none).
    int actions = 0, withKeys = 0;
    std::function<void(QMenu*)> walk = [&](QMenu* m) {
        emit m->aboutToShow();
        for (QAction* a : m->actions()) {
            if (a->isSeparator()) continue;
            if (a->menu()) {
                walk(a->menu());
                continue;
            }
            const QString keys = a->shortcut().toString(QKeySequence::NativeText);
            ++actions;
            withKeys += !keys.isEmpty();
            EXPECT_TRUE(listed(keys.isEmpty() ? QStringLiteral("\u2014") : keys, PlainMenuText(a->text())))
                << a->text().toStdString();
        }
    };
    for (QAction* a : w.menuBar()->actions())
        if (a->menu()) walk(a->menu());
    EXPECT_GT(actions, 15);
    EXPECT_GE(withKeys, 8);
    // The plots' own keys are there too.
    EXPECT_TRUE(listed(QStringLiteral("Esc"), QStringLiteral("Remove all markers")));
    EXPECT_TRUE(listed(QStringLiteral("Wheel"), QStringLiteral("Zoom the frequency axis around the pointer")));
    EXPECT_EQ(table->rowCount(), int(KeyEntries(w).size()));
}
