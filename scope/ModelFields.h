// A field of the scope's model named for a table: one of the model's own, or
// one inside the time or frequency pane's settings. Each is a plain function
// (`&InTime<&timedomain::TimeSettings::m_timeXDelay>`) that gives the field
// of the model it is handed, so a row can name a setting wherever it lives.
#pragma once

#include "scope/ScopeModel.h"

namespace fields {

using Int = int& (*)(ScopeModel&);
using Flag = bool& (*)(ScopeModel&);

template <auto field>
auto& Own(ScopeModel& m) {
    return m.*field;
}
template <auto field>
auto& InTime(ScopeModel& m) {
    return m.m_time.*field;
}
template <auto field>
auto& InFreq(ScopeModel& m) {
    return m.m_freq.*field;
}

}  // namespace fields
