/*
 * Holds the analyzer window's menu shortcuts in one static array and answers lookups into it.
 * AnalyzerKeyTable hands out the whole array. FindKeyRow scans it in order for the first row whose
 * action text equals the given one and whose menu pattern matches the given menu path. A pattern
 * ending in an asterisk matches any menu that starts with the text before the asterisk. The rows
 * are string literals, so the pointers handed out stay valid for the program's life.
 */
#include "analyzer/KeyTable.h"

namespace analyzer {

namespace {

// Keys the plots take with the focus (Space, the arrows, D, Delete,
// Backspace, Escape) are left to them: no menu action has one.
const KeyRow kKeys[] = {
    {"File", "Open Capture...", "Ctrl+O"},
    {"File", "Save Capture...", "Ctrl+S"},
    {"File", "Export Picture...", "Ctrl+E"},
    {"File", "Print...", "Ctrl+P"},
    {"File", "Export Spectrum as CSV...", "Ctrl+Shift+E"},
    {"File", "Export Measurements as CSV...", "Ctrl+Alt+E"},
    {"File", "Close", "Ctrl+W"},

    {"View", "Scope", "Alt+1"},
    {"View", "Spectrum", "Alt+2"},
    {"View", "Measurements", "Alt+3"},
    {"View", "Spectrogram, Bands & Meters...", "Alt+4"},

    {"Scope", "Run / Stop", "F5"},
    {"Scope", "Single", "F6"},
    {"Scope", "Trigger Level Up", "Ctrl+Up"},
    {"Scope", "Trigger Level Down", "Ctrl+Down"},
    {"Scope", "Next Trigger Mode", "Ctrl+T"},
    {"Scope", "Next Trigger Edge", "Ctrl+Shift+T"},
    {"Scope", "Faster Time Base", "Ctrl+Left"},
    {"Scope", "Slower Time Base", "Ctrl+Right"},
    {"Scope", "Left Channel Larger", "Alt+Up"},
    {"Scope", "Left Channel Smaller", "Alt+Down"},
    {"Scope", "Right Channel Larger", "Alt+Shift+Up"},
    {"Scope", "Right Channel Smaller", "Alt+Shift+Down"},
    {"Scope", "Markers", "Ctrl+Shift+K"},
    {"Scope", "XY", "Ctrl+Shift+Y"},
    {"Scope", "Goniometer", "Ctrl+Shift+G"},
    {"Scope", "Clear Persistence", "Ctrl+Shift+P"},
    {"Scope", "Zoom In", "Alt+]"},
    {"Scope", "Zoom Out", "Alt+["},
    {"Scope", "Full Sweep", "Alt+0"},

    {"Spectrum", "Reset Peak Hold", "Ctrl+Shift+H"},
    {"Spectrum", "Reset Average", "Ctrl+Shift+A"},
    {"Spectrum", "Marker on Highest Peak", "Ctrl+M"},
    {"Spectrum", "Remove All Markers", "Ctrl+Shift+M"},
    {"Spectrum", "Zoom In", "Ctrl+]"},
    {"Spectrum", "Zoom Out", "Ctrl+["},
    {"Spectrum", "Full Span", "Ctrl+0"},

    {"References", "Store Left Spectrum", "Ctrl+1"},
    {"References", "Store Right Spectrum", "Ctrl+2"},
    {"References", "Store Left Trace", "Ctrl+Shift+1"},
    {"References", "Store Right Trace", "Ctrl+Shift+2"},
    {"References > R1 *", "Shown", "Ctrl+Alt+1"},
    {"References > R1 *", "Delete", "Ctrl+Alt+Shift+1"},
    {"References > R2 *", "Shown", "Ctrl+Alt+2"},
    {"References > R2 *", "Delete", "Ctrl+Alt+Shift+2"},
    {"References > R3 *", "Shown", "Ctrl+Alt+3"},
    {"References > R3 *", "Delete", "Ctrl+Alt+Shift+3"},
    {"References > R4 *", "Shown", "Ctrl+Alt+4"},
    {"References > R4 *", "Delete", "Ctrl+Alt+Shift+4"},
    {"References", "Delete All", "Ctrl+Shift+Del"},
    {"References", "Save References...", "Ctrl+Alt+S"},
    {"References", "Open References...", "Ctrl+Alt+O"},

    {"Help", "Keys", "?"},
};

// "References > R1 *" chopped leaves "References > R1 " with its trailing space, so "References >
// R1 L spectrum" matches but "References > R10" does not; without an asterisk only exact equality
// counts.
bool MenuMatches(const char* pattern, const QString& menu) {
    const QString p = QString::fromUtf8(pattern);
    if (p.endsWith(QLatin1Char('*'))) return menu.startsWith(p.chopped(1));
    return menu == p;
}

}  // namespace

// The span views the static array itself, so it covers every row in table order.
std::span<const KeyRow> AnalyzerKeyTable() { return kKeys; }

// The action is compared first, so the menu pattern is only converted for rows whose action
// already matches; the first matching row wins, and nullptr means no row fits the pair.
const KeyRow* FindKeyRow(const QString& menu, const QString& action) {
    for (const KeyRow& row : kKeys)
        if (action == QString::fromUtf8(row.action) && MenuMatches(row.menu, menu)) return &row;
    return nullptr;
}

}  // namespace analyzer
