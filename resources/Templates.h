// The program's form and dialog templates (see platform/DialogTemplate.h).
#pragma once

#include "platform/DialogTemplate.h"

namespace tpl {
constexpr int About = 100;         // "Zendra Version Information"
constexpr int ScopeForm = 101;     // the scope form, 93 controls
constexpr int SoundFormat = 139;   // "Sound Format"
constexpr int FormatLocked = 155;  // "Warning!!"
constexpr int Requirement = 161;   // "System Requirement"
constexpr int HowToInput = 166;    // "How to input signal"
}  // namespace tpl

// The template with `id`, or nullptr for an unknown id.
const DialogTemplate* FindTemplate(int id);
// The template with `id`; the id must be one of tpl::.
const DialogTemplate& Template(int id);
