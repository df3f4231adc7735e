// The analyzer window's key overview (Help > Keys, or "?"): every menu
// action with its menu and its shortcut, and the keys the plots take when
// they have the focus, in one table.
#pragma once

#include <QString>
#include <vector>

class QMainWindow;

namespace analyzer {

struct KeyEntry {
    QString keys;    // "Ctrl+1"; empty for an action without a shortcut
    QString action;  // "Store Left Spectrum"
    QString where;   // "References", "Scope plot"
};

// The plots' own keys (with the focus on a plot), then every action of the
// window's menus in menu order.
std::vector<KeyEntry> KeyEntries(QMainWindow& window);

// Adds the Help menu with Keys ("?"), which shows the table.
void InstallKeyOverview(QMainWindow& window);

}  // namespace analyzer
