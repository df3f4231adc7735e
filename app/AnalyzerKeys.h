// Every action of the analyzer window within reach of the keys: the
// actions the panel's controls and the plots offer are in the menus too
// (run and stop, single, the trigger's level, mode and edge, the time base,
// the channels' scales, the markers, XY and the goniometer), and each menu
// action takes its shortcut from the key table (analyzer/KeyTable.h), also
// in menus made afresh when they open. The plots take the keyboard focus by
// Tab and show it.
#pragma once

class QMenu;
class QString;

namespace analyzer {

class AnalyzerWindow;

// After the menus are built (the Help menu included).
void InstallAnalyzerKeys(AnalyzerWindow& window);

// The text of a menu entry as shown, without its mnemonic: "Bands && Meters" -> "Bands & Meters".
QString PlainMenuText(const QString& text);

}  // namespace analyzer
