// A settings panel built from a settings table (analyzer/SettingTable.h):
// a box per group, a control per row, each control named by its row's key
// and tipped with its row's tip. The panel shows a settings record (Show)
// and reports each change the user makes to one control as that row and the
// control's value. The analyzer window's panel is one (AnalyzerPanel), the
// generator's another (app/GeneratorPanel.h).
#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "analyzer/AnalyzerSettings.h"
#include "analyzer/SettingTable.h"

class QAction;
class QHBoxLayout;
class QMenu;
class QVBoxLayout;

namespace analyzer {

class FieldGuard;

template <class R>
class TablePanel : public QWidget {
public:
    using Row = TableRow<R>;
    using Changed = std::function<void(const Row& row, double value)>;
    using TextChanged = std::function<void(const Row& row, const QString& text)>;
    // The rows `takes` keeps, a box per group.
    TablePanel(std::span<const Row> rows, bool (*takes)(const Row&), Changed changed, QWidget* parent = nullptr);
    // The rows of `group` on one line.
    TablePanel(std::span<const Row> rows, const char* group, Changed changed, QWidget* parent = nullptr);

    // A box of the caller's above the table's boxes.
    void AddTopBox(QWidget* box);
    // A widget after `key`'s check box, on its line.
    void AddBeside(const char* key, QWidget* widget);
    // The `group` rows shown as checkable entries of `menu`.
    void AddMenuChecks(QMenu* menu, const char* group);
    // The controls show `s` (reporting no change).
    void Show(const R& s);
    QWidget* ControlOf(const char* key) const;
    // Where a text row's change goes (on Enter or on leaving the field).
    void OnTextChanged(TextChanged changed) { m_textChanged = std::move(changed); }

private:
    struct Entry {
        const Row* row;
        QWidget* widget = nullptr;  // the control, or none for a menu entry
        QAction* action = nullptr;
        std::vector<double> values;  // a list's entries' values
    };
    QWidget* MakeControl(Entry& e);
    void Place(QVBoxLayout* v);
    void PlaceOnOneLine();
    void Report(const Entry& e, double value);
    void ShowEntry(Entry& e, const R& s);

    Changed m_changed;
    TextChanged m_textChanged;
    FieldGuard* m_guard;
    QVBoxLayout* m_layout = nullptr;
    std::vector<Entry> m_entries;
    std::map<std::string, QHBoxLayout*> m_lines;  // a check box's line
    bool m_showing = false;
};

// The analyzer window's panel: the rows of every group but the views
// window's; or the rows of one of those groups on one line (a view's
// controls in the views window).
class AnalyzerPanel : public TablePanel<WindowSettings> {
public:
    explicit AnalyzerPanel(Changed changed, QWidget* parent = nullptr);
    AnalyzerPanel(Changed changed, const char* group, QWidget* parent = nullptr);
};

}  // namespace analyzer
