// The scope form's eighteen step controls as the tests expect them, one
// case per control (and one more for each whose values differ in 16-bit
// samples): where it sits, its range and start, what each position sets and
// which texts it shows, its touched flag and the panes it redraws. The
// controller tests (TimeControlsTest, FrequencyControlsTest) and the form
// tests (FormControlsTest) walk this one table; StepCasesTest checks that
// every row of the step-control table has its case.
#pragma once

#include <QString>
#include <ostream>
#include <string>
#include <vector>

#include "resources/ControlIds.h"
#include "scope/FormTexts.h"
#include "scope/ModelFields.h"

namespace stepcases {

struct Setting {
    fields::Int member;
    std::vector<int> byPos;  // lowest position first
};
struct Readout {
    int editId;
    std::vector<QString> byPos;  // lowest position first
};

struct StepCase {
    std::string name;
    bool sixteenBit = false;  // the case runs with 16-bit samples
    int spin = 0, buddy = 0;
    int lower = 0, upper = 0, start = 0;
    // A position that changes the setting and its own text from the start.
    int movePos = 0;
    fields::Flag touched = nullptr;  // nullptr: the control has none
    std::vector<int> redraws;        // panes drawn per change, in order
    // The settings each position sets, the control's own first.
    std::vector<Setting> settings;
    // The texts each position shows, the control's own edit first.
    std::vector<Readout> readouts;
    QString FormTexts::*ownText = nullptr;  // the form's text of that edit
    bool armsTimer = false;                 // the setting is the display timer's interval

    int& SettingOf(ScopeModel& m) const { return settings[0].member(m); }
};
inline void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

// Every case, in the order the form prepares the controls.
const std::vector<StepCase>& All();
// The 8-bit cases of the controls of pane `paneId`: those whose steps draw
// it first (Sweep Period and Trigger, which redraw both panes, count as the
// time pane's).
std::vector<StepCase> OfPane(int paneId);
// The case named `name` (the 8-bit one for a control with two).
const StepCase& Named(const std::string& name);
// A test name: the case's name.
inline std::string Name(const StepCase& c) { return c.name; }

}  // namespace stepcases
