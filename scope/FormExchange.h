// The scope form's data exchange: every member bound to one of its controls,
// in the order the exchange visits them. The order matters, as a failed read
// ends the exchange at its item and leaves the members after it unread; it
// interleaves the step controls' buddies and texts and the coupling radios.
//
// Each step control's row (scope/StepControls.h) says where its buddy and
// its text are visited; the other bound controls have their places here:
// the coupling radios among the step controls' items, then the axis readouts
// (FormTexts::Readouts, in their order), the channel radios and Trigger Enable.
#pragma once

#include <vector>

#include "platform/DataExchange.h"

struct ScopeModel;
struct FormTexts;

namespace exchange {

// The exchange items binding `model`'s positions and flags and `texts` to
// the form's controls, in visiting order. Both must outlive the items.
std::vector<ExchangeItem> FormItems(ScopeModel& model, FormTexts& texts);

}  // namespace exchange
