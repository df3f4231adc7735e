// The scope form's eighteen up-down controls as one table. A row says all a
// step of its control does: which edit the up-down writes its position into,
// the hidden edit that shows the setting, the range and start position the
// initial update gives it, the setting each position stands for (a column
// for 8-bit and one for 16-bit samples where they differ), how the setting is
// shown, which axis readouts beside a pane follow it and which panes it
// redraws, and which members hold its position (bound to the buddy) and its
// text (the form's), and where the data exchange visits them.
// ScopeState::OnStepControl serves every row; the form's text lookup
// (FormTexts::TextOf), its data exchange and the up-down routes are made
// from the rows. Rows are written with designated initialisers: a field left out
// takes the default below.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <span>

struct ScopeModel;
struct FormTexts;

namespace steps {

// Panes a step redraws (bits).
enum Redraw : uint8_t { kRedrawTime = 1, kRedrawFreq = 2 };

// The axis readouts beside a pane that a step rewrites.
enum class Readouts : uint8_t {
    None,
    TimeY,         // time pane top and bottom values ("%5d")
    TimeX,         // time pane full-width time (" ms")
    FreqYWhole,    // frequency pane top and bottom values, truncated ("%5d")
    FreqYDecimals, // the same with two decimals ("%5.2f")
    FreqX,         // frequency pane left and right edges (" Hz")
};

struct StepRow {
    int spin = 0;   // the up-down
    int buddy = 0;  // the edit the up-down writes its position into
    int text = 0;   // the hidden edit that shows the setting
    QString FormTexts::*textMember = nullptr;  // the form's text of that edit
    int lower = 0, upper = 0, start = 0;
    // Setting at each position from `first` on; a position outside the
    // table keeps the setting. `values16` (when not empty) is the column for
    // 16-bit samples.
    int first = 0;
    std::span<const int> values8, values16;
    int& (*setting)(ScopeModel&) = nullptr;  // scope/ModelFields.h
    // A second setting the same position selects (nullptr: none).
    int& (*setting2)(ScopeModel&) = nullptr;
    std::span<const int> values2;
    // The setting's text: printf "%*d" of the setting at this width, or,
    // with width 0, the name of the position (kept for a position outside).
    int textWidth = 6;
    std::span<const char* const> names;
    Readouts readouts = Readouts::None;
    uint8_t redraws = 0;
    bool armsTimer = false;  // the setting is the display timer's interval
    // Set for good by the first step of a ready control (nullptr: none
    // kept). It lives in the pane's settings, which the picture reads; the
    // ready flag is the row's own entry of ScopeModel::m_stepReady.
    bool& (*touched)(ScopeModel&) = nullptr;
    // The member the data exchange binds to the buddy.
    int ScopeModel::*position = nullptr;
    // Where the form's data exchange visits the buddy (`position`) and the
    // text edit (`textMember`): places in its visiting order, which holds the
    // form's other bound controls as well (scope/FormExchange.h).
    uint8_t positionAt = 0, textAt = 0;
    // What the setting becomes at `pos`; nullopt for a position outside.
    std::optional<int> Value(int pos, bool sixteenBit) const;
    std::optional<int> Value2(int pos) const;
    std::optional<const char*> Name(int pos) const;
};

// Every row, in the order the initial update prepares the controls.
std::span<const StepRow> Rows();
// The row of up-down `spinId`, of the edit `buddyId` it writes into, or of
// the edit `textId` that shows its setting.
const StepRow* RowOfSpin(int spinId);
const StepRow* RowOfBuddy(int buddyId);
const StepRow* RowOfText(int textId);
// The index of `row` in Rows(): the index of its ready flag.
size_t RowIndex(const StepRow& row);

}  // namespace steps
