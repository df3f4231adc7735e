// Builds the child widgets of a form (any QWidget) or a modal dialog (QDialog)
// from a DialogTemplate, and finds them again by control id.
//
// Placement: template positions are dialog units of the template's font
// (platform/Fonts maps the face). One horizontal unit is a quarter of the
// font's average letter width (the 52 letters A-Z a-z), one vertical unit an
// eighth of its height in pixels; each edge is mapped and rounded on its own,
// so a control's pixel width is X(x + w) - X(x).
//
// The built widgets, by template kind:
//   push button, default push button -> QPushButton (the latter setDefault)
//   edit      -> QLineEdit (read-only ones show the form's background;
//                no-border ones have no frame and are see-through)
//   picture   -> QLabel showing the image the template names ("130": the
//                white 360 x 100 pane image; "128": the application icon),
//                sized to the image as a bitmap picture control is
//   up-down   -> UpDownControl, with the control just before it as buddy when that
//                is an edit
//   label     -> QLabel, plain text, word-wrapped, top-left aligned
//   radio     -> QRadioButton; each group (a Group-style radio and the radios
//                that follow it) is an exclusive QButtonGroup
//   check box -> QCheckBox
//   group box -> QGroupBox (a frame only; it holds no children)
// Borderless read-only edits (text on the form) grow to show their whole
// text, into the free space beside them (see PrepareGrowingFields).
// Styles: hidden, disabled and read-only as named; tab-stop controls get
// Qt::StrongFocus, other focusable ones Qt::ClickFocus; the tab order is the
// template order. The first control of the template is on top, the last one
// (usually the group boxes) at the bottom, so frames never cover controls.
// A QDialog host also gets the caption, a fixed size, and OK (id 1) and
// Cancel (id 2) buttons that accept and reject it.
#pragma once

#include <QRect>
#include <QSize>
#include <QHash>
#include <vector>

#include "platform/DialogTemplate.h"

class UpDownControl;
class QAbstractButton;
class QButtonGroup;
class QFont;
class QLineEdit;
class QPushButton;
class QWidget;

struct DialogUnits {
    int baseX = 0;  // average letter width in pixels, rounded
    int baseY = 0;  // font height in pixels

    static DialogUnits ForFont(const QFont& font);
    int X(int dlu) const;  // round(dlu * baseX / 4)
    int Y(int dlu) const;  // round(dlu * baseY / 8)
    QRect Map(int x, int y, int w, int h) const;
};

class Form {
public:
    // Builds the controls of `tmpl` as children of `host` and sets the
    // template's font on it. `tmpl` must outlive the form.
    Form(QWidget* host, const DialogTemplate& tmpl);
    ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    const DialogTemplate& Template() const { return m_template; }
    QWidget* Host() const { return m_host; }
    const DialogUnits& Units() const { return m_units; }
    // The template's size in pixels.
    QSize Size() const;

    // Controls in template order.
    int Count() const { return int(m_widgets.size()); }
    QWidget* At(int index) const;
    const ControlTemplate& TemplateAt(int index) const;
    // Index of the first control with `id`; -1 when none (or kStaticId).
    int IndexOf(int id) const;

    // The control with `id`, nullptr when none.
    QWidget* Control(int id) const;
    template <class T>
    T* ControlAs(int id) const;
    QPushButton* Button(int id) const;
    QAbstractButton* AnyButton(int id) const;  // push, radio or check
    QLineEdit* Edit(int id) const;
    UpDownControl* UpDown(int id) const;

    // The radio buttons of the group that holds control `id`, in template
    // order; empty when `id` is not a radio button.
    std::vector<QAbstractButton*> RadioGroup(int id) const;
    // Index of the checked button in that group, -1 when none is checked.
    int CheckedRadio(int id) const;
    // Checks button `index` of that group and clears the others; an index
    // outside the group (-1) clears them all.
    void CheckRadio(int id, int index);

    // The template's default push button, nullptr when it has none.
    QPushButton* DefaultButton() const { return m_defaultButton; }

private:
    struct GrowingField {
        QLineEdit* edit;
        QRect base;     // the template's geometry
        bool growLeft;  // keeps its right edge
        int limit;      // how far it may reach: the left or right edge in pixels
    };

    QWidget* Build(const ControlTemplate& c, int index);
    void PrepareGrowingFields();
    void FitGrowingField(const GrowingField& f);

    QWidget* m_host;
    const DialogTemplate& m_template;
    DialogUnits m_units;
    std::vector<QWidget*> m_widgets;
    std::vector<int> m_groupOf;  // per control: index into m_groups, -1 when not a radio
    std::vector<QButtonGroup*> m_groups;
    QHash<int, int> m_indexById;
    QPushButton* m_defaultButton = nullptr;
    std::vector<GrowingField> m_growing;
};

template <class T>
T* Form::ControlAs(int id) const {
    return qobject_cast<T*>(Control(id));
}
