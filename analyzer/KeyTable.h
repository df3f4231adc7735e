// The analyzer window's keys, in one table: for each action of its menus,
// the menu it is in, its text (without the mnemonic's "&") and its shortcut
// in portable text ("Ctrl+Shift+P"). The window gives every menu action its
// shortcut from here (app/AnalyzerKeys.h), the key overview lists them, and
// a test walks the menus against the table both ways: an action the table
// does not know, or a row no action matches, is a fault.
#pragma once

#include <QString>
#include <span>

namespace analyzer {

struct KeyRow {
    const char* menu;    // "Scope"; a submenu "References > R1 *" (a trailing * stands for any text)
    const char* action;  // "Clear Persistence"
    const char* keys;    // "Ctrl+Shift+P"
};

std::span<const KeyRow> AnalyzerKeyTable();

// The row of the action `action` in the menu `menu` ("References > R2 L
// spectrum 10:00:01"), or none.
const KeyRow* FindKeyRow(const QString& menu, const QString& action);

}  // namespace analyzer
