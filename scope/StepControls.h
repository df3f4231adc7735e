// The scope form's eighteen up-down controls as one table. A row says all a
// step of its control does: which edit the up-down writes its position into,
// the hidden edit that shows the setting, the range and start position the
// initial update gives it, the setting each position stands for (a column
// for 8-bit and one for 16-bit samples where they differ), how the setting is
// shown, which axis readouts beside a pane follow it and which panes it
// redraws. ScopeState::OnStepControl serves every row.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <span>

class ScopeState;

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
    int spin;   // the up-down
    int buddy;  // the edit the up-down writes its position into
    int text;   // the hidden edit that shows the setting
    int lower, upper, start;
    // Setting at each position from `first` on; a position outside the
    // table keeps the setting. `values16` (when not empty) is the column for
    // 16-bit samples.
    int first;
    std::span<const int> values8, values16;
    int ScopeState::*setting;
    // A second setting the same position selects (nullptr: none).
    int ScopeState::*setting2;
    std::span<const int> values2;
    // The setting's text: printf "%*d" of the setting at this width, or,
    // with width 0, the name of the position (kept for a position outside).
    int textWidth;
    std::span<const char* const> names;
    Readouts readouts;
    uint8_t redraws;
    bool armsTimer;  // the setting is the display timer's interval
    // Set for good by the first step of a ready control (nullptr: none
    // kept). It lives in the pane's settings, which the picture reads; the
    // ready flag is the row's own entry of ScopeState::m_stepReady.
    bool ScopeState::*touched;
    // The member the data exchange binds to the buddy.
    int ScopeState::*position;
    // What the setting becomes at `pos`; nullopt for a position outside.
    std::optional<int> Value(int pos, bool sixteenBit) const;
    std::optional<int> Value2(int pos) const;
    std::optional<const char*> Name(int pos) const;
};

// Every row, in the order the initial update prepares the controls.
std::span<const StepRow> Rows();
// The row of up-down `spinId`, or of the edit `buddyId` it writes into.
const StepRow* RowOfSpin(int spinId);
const StepRow* RowOfBuddy(int buddyId);
// The index of `row` in Rows(): the index of its ready flag.
size_t RowIndex(const StepRow& row);

}  // namespace steps
