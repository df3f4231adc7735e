// Dialog templates as plain data: a form or dialog and its controls, placed in
// dialog units of the template's font. platform/Form builds widgets from them;
// the tables themselves live in resources/.
#pragma once

#include <QString>
#include <vector>

enum class ControlKind {
    PushButton,
    DefaultPushButton,
    Edit,
    Picture,  // text names the image: "130" the white pane bitmap, "128" the application icon
    UpDown,   // its buddy is the control just before it in the template
    Label,
    Radio,    // a group runs from a control with style::Group to the next one
    CheckBox,
    GroupBox,
};

namespace style {
constexpr unsigned Hidden = 1u << 0;
constexpr unsigned ReadOnly = 1u << 1;
constexpr unsigned Border = 1u << 2;    // edits: framed (the default for edits)
constexpr unsigned NoBorder = 1u << 3;  // edits: no frame
constexpr unsigned Group = 1u << 4;     // starts a group (radio groups)
constexpr unsigned TabStop = 1u << 5;
constexpr unsigned Disabled = 1u << 6;
constexpr unsigned Horizontal = 1u << 7;  // up-down: arrows left/right
constexpr unsigned Vertical = 1u << 8;    // up-down: arrows up/down (the default)
}  // namespace style

// Id of controls that are never looked up (labels, group boxes).
constexpr int kStaticId = -1;
// Ids of the buttons that close a dialog.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

struct ControlTemplate {
    int id;
    ControlKind kind;
    QString text;
    int x, y, w, h;  // dialog units
    unsigned styles;
};

struct DialogTemplate {
    int id;
    QString caption;   // empty for a child form
    QString fontFace;  // as the template names it; platform/Fonts maps it
    int fontPoints;
    int w, h;  // dialog units
    std::vector<ControlTemplate> controls;
};
