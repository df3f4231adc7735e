// The data-exchange pass between a form's controls and the members bound to
// them: in the saving direction each control's value is read into its member,
// in the showing direction each member is written into its control, item by
// item in the order given.
//
//   Int    edit text <-> int, as decimal ("12", " -3 "); reading text that is
//          not an integer fails the pass
//   Text   control text <-> QString (edits, labels, buttons)
//   Radio  radio group (any of its buttons' id) <-> index of the checked
//          button, -1 when none is checked; writing -1 clears the group
//   Check  check box <-> 0 unchecked, 1 checked, 2 indeterminate
//
// Writing only touches a control whose text or state differs, so a pass that
// changes nothing raises no change notifications.
//
// A failed read shows "整数を入力してください。" through the message sink,
// puts the focus on the edit when it can take it, and ends the pass: the
// members of the items after it keep their values.
#pragma once

#include <QString>
#include <functional>
#include <span>

class Form;
class QWidget;

// Tells the user something, modally: (parent window, text). Injectable so
// tests can record messages instead of blocking on a message box.
using MessageSink = std::function<void(QWidget* parent, const QString& text)>;

// The default sink: a modal warning box captioned with the application name.
void ShowMessageBox(QWidget* parent, const QString& text);

// The message of a failed integer read.
QString IntegerRequiredMessage();

struct ExchangeItem {
    enum class Kind { Int, Text, Radio, Check };
    Kind kind;
    int id;
    int* intValue = nullptr;
    QString* textValue = nullptr;

    static ExchangeItem Int(int id, int& value) { return {Kind::Int, id, &value, nullptr}; }
    static ExchangeItem Text(int id, QString& value) { return {Kind::Text, id, nullptr, &value}; }
    static ExchangeItem Radio(int id, int& index) { return {Kind::Radio, id, &index, nullptr}; }
    static ExchangeItem Check(int id, int& state) { return {Kind::Check, id, &state, nullptr}; }
};

// Runs one pass; `save` = true reads controls into members, false writes
// members into controls. Returns false when a read failed. Items whose id
// has no fitting control are skipped.
bool ExchangeData(Form& form, std::span<const ExchangeItem> items, bool save,
                  const MessageSink& sink = ShowMessageBox);
