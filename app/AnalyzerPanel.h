// The analyzer's settings panel, built from the settings table
// (analyzer/AnalyzerSettings.h): a box per group, a control per row, each
// control named by its row's key and tipped with its row's tip. The panel
// shows a settings record (Show) and reports each change the user makes to
// one control as that row and the control's value.
#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "analyzer/AnalyzerSettings.h"

class QAction;
class QHBoxLayout;
class QMenu;
class QVBoxLayout;

namespace analyzer {

class FieldGuard;

class AnalyzerPanel : public QWidget {
    Q_OBJECT
public:
    using Changed = std::function<void(const SettingRow& row, double value)>;
    // The window's panel: the rows of every group but the views window's.
    explicit AnalyzerPanel(Changed changed, QWidget* parent = nullptr);
    // The rows of `group` on one line (a view's controls in the views window).
    AnalyzerPanel(Changed changed, const char* group, QWidget* parent = nullptr);

    // A box of the caller's above the table's boxes.
    void AddTopBox(QWidget* box);
    // A widget after `key`'s check box, on its line.
    void AddBeside(const char* key, QWidget* widget);
    // The `group` rows shown as checkable entries of `menu`.
    void AddMenuChecks(QMenu* menu, const char* group);
    // The controls show `s` (reporting no change).
    void Show(const WindowSettings& s);
    QWidget* ControlOf(const char* key) const;

private:
    struct Entry {
        const SettingRow* row;
        QWidget* widget = nullptr;  // the control, or none for a menu entry
        QAction* action = nullptr;
        std::vector<double> values;  // a list's entries' values
    };
    QWidget* MakeControl(Entry& e);
    void Place(QVBoxLayout* v);
    void PlaceOnOneLine();
    void Report(const Entry& e, double value);
    void ShowEntry(Entry& e, const WindowSettings& s);

    Changed m_changed;
    FieldGuard* m_guard;
    QVBoxLayout* m_layout = nullptr;
    std::vector<Entry> m_entries;
    std::map<std::string, QHBoxLayout*> m_lines;  // a check box's line
    bool m_showing = false;
};

}  // namespace analyzer
