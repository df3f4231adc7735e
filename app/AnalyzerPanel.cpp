/*
 * Builds settings panels from a table of rows. Each row kept becomes a check box, a list, a number
 * field, an integer field, a text field or a checkable menu entry, placed either in a box per
 * group or all on one line. Show writes a settings record into every control with m_showing set,
 * so the signals that fire meanwhile reach no callback. After that, each user change goes through
 * Report to the Changed callback as the row and a double, and text rows go to the text callback. A
 * FieldGuard holds the wheel back from unfocused number fields and lists, and refuses Enter on a
 * number out of range, marking the field.
 */
#include "app/AnalyzerPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QSpinBox>
#include <QValidator>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>

#include "analyzer/GeneratorSettings.h"
#include "analyzer/ViewSettings.h"

namespace analyzer {

namespace {

// A number typed beyond the range is let into the field (the base classes
// drop the keystroke, so "1.5" in a field up to 1 would be taken as "1."):
// the field guard then refuses it on Enter and marks the field.
template <class Base>
QValidator::State LenientValidate(const Base& box, QValidator::State state, const QString& input) {
    // Only input the base class calls Invalid is looked at again; Acceptable and Intermediate pass
    // through unchanged.
    if (state != QValidator::Invalid) return state;
    QString bare = input;
    // Prefix and suffix are stripped so only the number is parsed: with suffix " Hz", "1.5 Hz"
    // becomes "1.5".
    if (!box.prefix().isEmpty() && bare.startsWith(box.prefix())) bare.remove(0, box.prefix().size());
    if (!box.suffix().isEmpty() && bare.endsWith(box.suffix())) bare.chop(box.suffix().size());
    bool ok = false;
    // Parsed with the field's own locale, so the decimal separator matches the one shown; any
    // number that parses becomes Intermediate, which the field keeps as text but does not take as
    // its value.
    box.locale().toDouble(bare.trimmed(), &ok);
    return ok ? QValidator::Intermediate : state;
}

// The double and integer fields differ from Qt's only in running the base validation through
// LenientValidate.
class DoubleField : public QDoubleSpinBox {
public:
    QValidator::State validate(QString& input, int& pos) const override {
        return LenientValidate(*this, QDoubleSpinBox::validate(input, pos), input);
    }
};

class IntField : public QSpinBox {
public:
    QValidator::State validate(QString& input, int& pos) const override {
        return LenientValidate(*this, QSpinBox::validate(input, pos), input);
    }
};

// Sets a field only when its value differs: setting it rewrites its text,
// and a field the user is typing into keeps what was typed.
template <class Box, class V>
void SetValue(Box* box, V value) {
    if (box->value() != value) box->setValue(value);
}

// Validates a copy of the current text; a number that is merely Intermediate (typed beyond the
// range) does not count.
bool Acceptable(QAbstractSpinBox* box) {
    QString text = box->text();
    int pos = 0;
    return box->validate(text, pos) == QValidator::Acceptable;
}

// The tip is also kept as the normalToolTip property, so Mark can put it back after replacing it
// with the range message.
void SetTip(QWidget* w, const char* tip) {
    w->setToolTip(QString::fromUtf8(tip));
    w->setProperty("normalToolTip", QString::fromUtf8(tip));
}

}  // namespace

// Number fields and lists in the settings panel. A number field applies
// what is typed on Enter or on leaving it (not per keystroke, which would
// reformat half-typed numbers); Enter on a number out of range is refused:
// the field keeps the text and is marked until it holds a number in range.
// A field or list takes the mouse wheel only while it has the keyboard
// focus, so the wheel over the panel scrolls the panel.
class FieldGuard : public QObject {
public:
    explicit FieldGuard(QObject* parent) : QObject(parent) {}

    void Watch(QAbstractSpinBox* box) {
        box->setKeyboardTracking(false);
        // Strong focus: Tab or a click focuses the control, but the wheel alone does not, which
        // the wheel rule in eventFilter depends on.
        box->setFocusPolicy(Qt::StrongFocus);
        box->installEventFilter(this);
        // On Enter or on leaving the field the mark follows the text, so leaving with an
        // out-of-range number marks the field.
        connect(box, &QAbstractSpinBox::editingFinished, this, [box] { Mark(box, !Acceptable(box)); });
        if (auto* edit = box->findChild<QLineEdit*>())
            connect(edit, &QLineEdit::textEdited, this, [box] {
                if (box->property(kInvalid).toBool() && Acceptable(box)) Mark(box, false);
            });
    }
    void Watch(QComboBox* combo) {
        combo->setFocusPolicy(Qt::StrongFocus);
        combo->installEventFilter(this);
    }

    static constexpr const char* kInvalid = "invalidInput";

    static void Mark(QAbstractSpinBox* box, bool invalid) {
        // Nothing is rewritten when the mark already matches, so rechecking on every keystroke
        // leaves the palette and tip alone.
        if (box->property(kInvalid).toBool() == invalid) return;
        box->setProperty(kInvalid, invalid);
        QPalette pal = box->palette();
        if (invalid) {
            pal.setColor(QPalette::Base, QColor(255, 200, 200));
            pal.setColor(QPalette::Text, QColor(120, 0, 0));
        } else {
            // A default palette, not a saved one: the field goes back to the application's
            // colours.
            pal = QPalette();
        }
        box->setPalette(pal);
        if (invalid) {
            QString range;
            // For a field from 0 to 1 the tip reads "Not applied: enter a number from 0 to 1".
            if (auto* d = qobject_cast<QDoubleSpinBox*>(box))
                range = QStringLiteral("%1 to %2").arg(d->minimum()).arg(d->maximum());
            else if (auto* i = qobject_cast<QSpinBox*>(box))
                range = QStringLiteral("%1 to %2").arg(i->minimum()).arg(i->maximum());
            box->setToolTip(QStringLiteral("Not applied: enter a number from %1").arg(range));
        } else {
            box->setToolTip(box->property("normalToolTip").toString());
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget) return false;
        // Returning true keeps the control from acting on the wheel; with the event ignored it
        // goes on to the parent widgets.
        if (event->type() == QEvent::Wheel && !widget->hasFocus()) {
            event->ignore();  // on to the scroll area
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            auto* box = qobject_cast<QAbstractSpinBox*>(watched);
            // Enter on unacceptable text is swallowed before the spin box sees it, so no value is
            // committed.
            if (box && (key == Qt::Key_Return || key == Qt::Key_Enter) && !Acceptable(box)) {
                Mark(box, true);
                return true;  // refused: the text stays for the user to mend
            }
        }
        return false;
    }
};

template <class R>
TablePanel<R>::TablePanel(std::span<const Row> rows, bool (*takes)(const Row&), Changed changed, QWidget* parent)
    : QWidget(parent), m_changed(std::move(changed)), m_guard(new FieldGuard(this)), m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(2, 2, 2, 2);
    m_entries.reserve(rows.size());
    for (const Row& row : rows)
        if (row.control != Control::None && takes(row)) m_entries.push_back({&row});
    Place(m_layout);
    m_layout->addStretch(1);
    // Showing a default record first fills the lists and the number fields' ranges before the
    // caller's first Show.
    Show(R{});
}

template <class R>
TablePanel<R>::TablePanel(std::span<const Row> rows, const char* group, Changed changed, QWidget* parent)
    : QWidget(parent), m_changed(std::move(changed)), m_guard(new FieldGuard(this)) {
    for (const Row& row : rows)
        if (row.control != Control::None && std::strcmp(row.group, group) == 0) m_entries.push_back({&row});
    PlaceOnOneLine();
    Show(R{});
}

template <class R>
void TablePanel<R>::PlaceOnOneLine() {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    for (Entry& e : m_entries) {
        QWidget* control = MakeControl(e);
        // A check box carries its own label; other controls get a label before them unless the
        // row's label is empty.
        if (*e.row->label && e.row->control != Control::Check) line->addWidget(new QLabel(QString::fromUtf8(e.row->label)));
        line->addWidget(control);
    }
}

template <class R>
void TablePanel<R>::Place(QVBoxLayout* v) {
    QFormLayout* form = nullptr;
    const char* group = nullptr;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Row& row = *m_entries[i].row;
        if (row.control == Control::MenuCheck) continue;
        if (!group || std::strcmp(group, row.group) != 0) {
            group = row.group;
            auto* box = new QGroupBox(QString::fromUtf8(row.group));
            form = new QFormLayout(box);
            v->addWidget(box);
        }
        QWidget* control = MakeControl(m_entries[i]);
        // The next entry pairs with this one when it has an empty label and the same group.
        const bool pairs = i + 1 < m_entries.size() && !*m_entries[i + 1].row->label &&
                           std::strcmp(m_entries[i + 1].row->group, row.group) == 0;
        if (row.control == Control::Check && pairs) {
            // A row without a label goes beside the check box before it.
            form->addRow(control, MakeControl(m_entries[++i]));
        } else if (row.control == Control::Check) {
            auto* line = new QHBoxLayout;
            line->addWidget(control);
            // Only a lone check box gets a line recorded by key; a paired one does not, so
            // AddBeside finds nothing for it.
            m_lines[row.key] = line;
            form->addRow(line);
        } else {
            form->addRow(QString::fromUtf8(row.label), control);
        }
    }
}

template <class R>
QWidget* TablePanel<R>::MakeControl(Entry& e) {
    const Row& row = *e.row;
    // The lambdas look their entry up by its index in m_entries when they run.
    const size_t index = size_t(&e - m_entries.data());
    auto report = [this, index](double v) { Report(m_entries[index], v); };
    QWidget* w = nullptr;
    switch (row.control) {
    case Control::Check: {
        auto* check = new QCheckBox(QString::fromUtf8(row.label));
        connect(check, &QCheckBox::toggled, this, report);
        w = check;
        break;
    }
    case Control::Choice: {
        auto* combo = new QComboBox;
        connect(combo, &QComboBox::currentIndexChanged, this, [this, index, report](int i) {
            // A list index maps to the values ShowEntry stored; -1 (a cleared list) and indexes
            // past the values are dropped.
            if (i >= 0 && size_t(i) < m_entries[index].values.size()) report(m_entries[index].values[size_t(i)]);
        });
        m_guard->Watch(combo);
        w = combo;
        break;
    }
    case Control::Number: {
        // The number field's suffix, range, decimals and step come later from ShowEntry; the
        // integer field takes its range from the row here.
        auto* box = new DoubleField;
        box->setPrefix(QString::fromUtf8(row.prefix));
        box->setSpecialValueText(QString::fromUtf8(row.special));
        connect(box, &QDoubleSpinBox::valueChanged, this, report);
        m_guard->Watch(box);
        w = box;
        break;
    }
    case Control::Integer: {
        auto* box = new IntField;
        box->setRange(int(row.lo), int(row.hi));
        box->setSuffix(QString::fromUtf8(row.suffix));
        connect(box, &QSpinBox::valueChanged, this, report);
        m_guard->Watch(box);
        w = box;
        break;
    }
    case Control::Text: {
        auto* edit = new QLineEdit;
        edit->setPlaceholderText(QString::fromUtf8(row.special));
        connect(edit, &QLineEdit::editingFinished, this, [this, index, edit] {
            // Dropped while Show runs or when no text callback has been set.
            if (!m_showing && m_textChanged) m_textChanged(*m_entries[index].row, edit->text());
        });
        w = edit;
        break;
    }
    case Control::None:
    case Control::MenuCheck: return nullptr;
    }
    w->setObjectName(QLatin1String(row.key));
    SetTip(w, row.tip);
    e.widget = w;
    return w;
}

template <class R>
void TablePanel<R>::AddMenuChecks(QMenu* menu, const char* group) {
    // Each MenuCheck row of `group` becomes a checkable action whose toggles are reported as 1 or
    // 0.
    for (size_t i = 0; i < m_entries.size(); ++i) {
        Entry& e = m_entries[i];
        if (e.row->control != Control::MenuCheck || std::strcmp(e.row->group, group) != 0) continue;
        e.action = menu->addAction(QString::fromUtf8(e.row->label));
        e.action->setCheckable(true);
        e.action->setChecked(e.row->field.get(R{}) != 0);
        connect(e.action, &QAction::toggled, this, [this, i](bool on) { Report(m_entries[i], on); });
    }
}

template <class R>
void TablePanel<R>::Report(const Entry& e, double value) {
    // Changes made by Show itself are never reported.
    if (!m_showing) m_changed(*e.row, value);
}

template <class R>
void TablePanel<R>::Show(const R& s) {
    m_showing = true;
    for (Entry& e : m_entries) ShowEntry(e, s);
    m_showing = false;
}

template <class R>
void TablePanel<R>::ShowEntry(Entry& e, const R& s) {
    const Row& row = *e.row;
    const double v = ControlValue(s, row);
    // The action is set before the widget test, since a menu entry has no widget.
    if (e.action) e.action->setChecked(v != 0);
    if (!e.widget) return;
    if (row.enabled) e.widget->setEnabled(row.enabled(s));
    if (auto* check = qobject_cast<QCheckBox*>(e.widget)) {
        check->setChecked(v != 0);
    } else if (auto* combo = qobject_cast<QComboBox*>(e.widget)) {
        const ChoiceList list = row.choices(s);
        // The list is rebuilt only when the count or any entry's text differs; only texts are
        // compared, so an unchanged list keeps its current entry.
        bool same = combo->count() == int(list.size());
        for (int i = 0; same && i < combo->count(); ++i) same = combo->itemText(i) == list[size_t(i)].text;
        if (!same) {
            combo->clear();
            e.values.clear();
            for (const Choice& c : list) {
                combo->addItem(c.text);
                e.values.push_back(c.value);
            }
        }
        // The entry whose value equals v exactly is selected; with no match the selection stays,
        // with duplicates the last one wins.
        for (size_t i = 0; i < e.values.size(); ++i)
            if (e.values[i] == v) combo->setCurrentIndex(int(i));
    } else if (auto* box = qobject_cast<QDoubleSpinBox*>(e.widget)) {
        const NumberShape shape = ShapeOf(row, s);
        // Shape is reapplied only when suffix, minimum or maximum differ; the range is set before
        // SetValue, so v is not clamped to an old range.
        if (box->suffix() != shape.suffix || box->maximum() != shape.hi || box->minimum() != shape.lo) {
            box->setSuffix(shape.suffix);
            box->setRange(shape.lo, shape.hi);
            box->setDecimals(shape.decimals);
            box->setSingleStep(shape.step);
        }
        SetValue(box, v);
    } else if (auto* box = qobject_cast<QSpinBox*>(e.widget)) {
        // Rounded to the nearest integer, halves away from zero: 2.5 shows as 3.
        SetValue(box, int(std::lround(v)));
    } else if (auto* edit = qobject_cast<QLineEdit*>(e.widget)) {
        // Text is set only when it differs, so a field being typed into keeps what was typed.
        if (edit->text() != row.field.text(s)) edit->setText(row.field.text(s));
    }
}

template <class R>
void TablePanel<R>::AddTopBox(QWidget* box) { m_layout->insertWidget(0, box); }

template <class R>
void TablePanel<R>::AddBeside(const char* key, QWidget* widget) {
    // A key with no recorded line is ignored.
    if (const auto line = m_lines.find(key); line != m_lines.end()) line->second->addWidget(widget);
}

template <class R>
QWidget* TablePanel<R>::ControlOf(const char* key) const {
    // The first entry with the key; null for an unknown key or a menu entry.
    for (const Entry& e : m_entries)
        if (std::strcmp(e.row->key, key) == 0) return e.widget;
    return nullptr;
}

AnalyzerPanel::AnalyzerPanel(Changed changed, QWidget* parent)
    : TablePanel(SettingRows(), [](const SettingRow& row) { return !InViewsWindow(row); }, std::move(changed), parent) {}

AnalyzerPanel::AnalyzerPanel(Changed changed, const char* group, QWidget* parent)
    : TablePanel(SettingRows(), group, std::move(changed), parent) {}

// Both instantiations are made here because the template's members are defined in this file.
template class TablePanel<WindowSettings>;
template class TablePanel<GeneratorPanelSettings>;  // app/GeneratorPanel.h

}  // namespace analyzer
