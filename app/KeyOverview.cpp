/*
 * Builds the key table from two sources: the fixed plot keys, then a recursive walk of the
 * window's menu bar that records each action's shortcut, text and menu path. InstallKeyOverview
 * adds the menu entry. Its handler creates the dialog once as a named child of the window and
 * refills the table from a fresh walk on every show.
 */
#include "app/KeyOverview.h"

#include <QAction>
#include <QDialog>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/AnalyzerKeys.h"

namespace analyzer {

namespace {

// What the plots do with the keys (AnalyzerController::ScopeKey,
// SpectrumKey, app/PlotZoom.h).
const KeyEntry kPlotKeys[] = {
    {QStringLiteral("Space"), QStringLiteral("Pick the next item: trigger level, cursors, markers"), QStringLiteral("Scope plot")},
    {QStringLiteral("\u2190 \u2192"), QStringLiteral("Move the picked cursor or marker a tenth of a division"), QStringLiteral("Scope plot")},
    {QStringLiteral("\u2191 \u2193"), QStringLiteral("Move the trigger level or the picked level cursor"), QStringLiteral("Scope plot")},
    {QStringLiteral("Click"), QStringLiteral("Place a marker on the nearest peak"), QStringLiteral("Spectrum plot")},
    {QStringLiteral("\u2190 \u2192"), QStringLiteral("Move the picked marker to the next peak"), QStringLiteral("Spectrum plot")},
    {QStringLiteral("Space"), QStringLiteral("Pick the next marker"), QStringLiteral("Spectrum plot")},
    {QStringLiteral("D"), QStringLiteral("Read the picked marker against marker 1"), QStringLiteral("Spectrum plot")},
    {QStringLiteral("Del"), QStringLiteral("Remove the picked marker"), QStringLiteral("Spectrum plot")},
    {QStringLiteral("Esc"), QStringLiteral("Remove all markers"), QStringLiteral("Spectrum plot")},
    {QStringLiteral("Wheel"), QStringLiteral("Zoom the frequency axis around the pointer"), QStringLiteral("Spectrum plot")},
    {QStringLiteral("Shift+drag, right drag"), QStringLiteral("Zoom to a box: its span, and its levels on a dB scale"),
     QStringLiteral("Spectrum plot")},
    {QStringLiteral("Wheel"), QStringLiteral("Zoom the time axis around the pointer"), QStringLiteral("Scope plot")},
    {QStringLiteral("Shift+drag, right drag"), QStringLiteral("Zoom to the times of a box"), QStringLiteral("Scope plot")},
    {QStringLiteral("Tab"), QStringLiteral("Move the focus: the panel's controls, the plots (a dotted frame)"),
     QStringLiteral("Window")},
};

// Depth-first: separators are skipped, a submenu extends the path with " > " and its text, and any
// other action adds a row; for example, an action in View's Zoom submenu gets "View > Zoom".
void Walk(QMenu* menu, const QString& where, std::vector<KeyEntry>& out) {
    // Without this, such menus would be walked while empty and their actions missed.
    emit menu->aboutToShow();  // menus made when opened fill themselves
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        const QString text = PlainMenuText(a->text());
        if (a->menu()) {
            Walk(a->menu(), where + QStringLiteral(" > ") + text, out);
            continue;
        }
        // An action without a shortcut gives an empty string here.
        out.push_back({a->shortcut().toString(QKeySequence::NativeText), text, where});
    }
}

}  // namespace

std::vector<KeyEntry> KeyEntries(QMainWindow& window) {
    // Plot keys come first, then menu actions; a menu bar action with no menu adds no row.
    std::vector<KeyEntry> out(std::begin(kPlotKeys), std::end(kPlotKeys));
    for (QAction* a : window.menuBar()->actions())
        if (a->menu()) Walk(a->menu(), PlainMenuText(a->text()), out);
    return out;
}

void InstallKeyOverview(QMainWindow& window) {
    QMenu* help = window.menuBar()->addMenu(QStringLiteral("&Help"));
    QAction* keys = help->addAction(QStringLiteral("&Keys"), &window, [&window] {
        // Found by object name, so repeated presses reuse one dialog instead of stacking new ones.
        auto* dialog = window.findChild<QDialog*>(QStringLiteral("keyOverview"));
        if (!dialog) {
            dialog = new QDialog(&window);
            dialog->setObjectName(QStringLiteral("keyOverview"));
            dialog->setWindowTitle(QStringLiteral("Keys"));
            auto* table = new QTableWidget(0, 3, dialog);
            table->setHorizontalHeaderLabels({QStringLiteral("Keys"), QStringLiteral("Action"), QStringLiteral("Where")});
            table->setEditTriggers(QAbstractItemView::NoEditTriggers);
            table->verticalHeader()->hide();
            auto* layout = new QVBoxLayout(dialog);
            layout->addWidget(table);
            dialog->resize(640, 520);
        }
        // Filled afresh: the References menu changes with what is stored.
        auto* table = dialog->findChild<QTableWidget*>();
        const std::vector<KeyEntry> entries = KeyEntries(window);
        // Setting the row count shrinks the table as well as growing it, so rows left from a
        // longer earlier list disappear.
        table->setRowCount(int(entries.size()));
        for (int r = 0; r < int(entries.size()); ++r) {
            const KeyEntry& e = entries[size_t(r)];
            // An em dash fills the Keys cell for an action with no shortcut, so no cell is left
            // blank.
            table->setItem(r, 0, new QTableWidgetItem(e.keys.isEmpty() ? QStringLiteral("\u2014") : e.keys));
            table->setItem(r, 1, new QTableWidgetItem(e.action));
            table->setItem(r, 2, new QTableWidgetItem(e.where));
        }
        table->resizeColumnsToContents();
        // Shown modeless so the window stays usable; raise brings an already open dialog to the
        // front.
        dialog->show();
        dialog->raise();
    });
    // Binds ? both with and without Shift, so either key sequence the keyboard produces opens the
    // table.
    keys->setShortcuts({QKeySequence(Qt::Key_Question), QKeySequence(Qt::SHIFT | Qt::Key_Question)});
}

}  // namespace analyzer
