// The form's data exchange list made from the step-control rows: the items,
// what they bind and the order the exchange visits them in (a failed read
// ends the exchange there, so the order is part of the form's behaviour).
#include <gtest/gtest.h>

#include <vector>

#include "resources/ControlIds.h"
#include "scope/FormExchange.h"
#include "scope/FormTexts.h"
#include "scope/ScopeModel.h"

namespace {

using Kind = ExchangeItem::Kind;

// One row of the expected exchange list: the item's kind, its control id and the address of the
// member it binds. Comparing addresses proves the item reads and writes that very member of `m` or
// `t`, not merely a field holding an equal value.
struct Expected {
    Kind kind;
    int id;
    const void* bound;
};

// Gives each kind a name, so a mismatch prints a readable kind instead of the enum's number. The
// switch has no default, so a value outside the four enumerators falls through to "?".
const char* KindName(Kind k) {
    switch (k) {
    case Kind::Int: return "Int";
    case Kind::Text: return "Text";
    case Kind::Radio: return "Radio";
    case Kind::Check: return "Check";
    }
    return "?";
}

// The list is checked place by place, because the exchange visits items in list order. A
// reordering would move where a failed read stops the exchange, so it fails here even if the same
// items are present.
TEST(FormExchange, VisitsEveryBoundControlInTheFormsOrder) {
    ScopeModel m;
    FormTexts t;
    // The helpers take references so each row stores the address of the member in `m` or `t`. The
    // radio and check rows are written out in braces, with the member as it stands.
    const auto Int = [](int id, int& v) { return Expected{Kind::Int, id, &v}; };
    const auto Text = [](int id, QString& v) { return Expected{Kind::Text, id, &v}; };
    const std::vector<Expected> expected = {
        Int(ctl::TriggerPos, m.m_triggerPos),
        Text(ctl::TriggerText, t.m_triggerText),
        Int(ctl::TimeYRangePos, m.m_timeYRangePos),
        Text(ctl::TimeYRangeText, t.m_timeYRangeText),
        Text(ctl::TimeXRangeText, t.m_timeXRangeText),
        Int(ctl::TimeXRangePos, m.m_timeXRangePos),
        {Kind::Radio, ctl::DcCoupling, &m.m_acCoupling},
        Text(ctl::TimeXDelayText, t.m_timeXDelayText),
        Int(ctl::TimeXDelayPos, m.m_timeXDelayPos),
        Int(ctl::TimeYShiftPos, m.m_timeYShiftPos),
        Text(ctl::TimeYShiftText, t.m_timeYShiftText),
        Text(ctl::TimeCursor1YText, t.m_timeCursor1YText),
        Int(ctl::TimeCursor1YPos, m.m_timeCursor1YPos),
        Text(ctl::TimeCursor2YText, t.m_timeCursor2YText),
        Text(ctl::TimeCursor1XText, t.m_timeCursor1XText),
        Int(ctl::TimeCursor1XPos, m.m_timeCursor1XPos),
        Int(ctl::TimeCursor2YPos, m.m_timeCursor2YPos),
        Text(ctl::TimeCursor2XText, t.m_timeCursor2XText),
        Int(ctl::TimeCursor2XPos, m.m_timeCursor2XPos),
        Text(ctl::FreqYRangeText, t.m_freqYRangeText),
        Int(ctl::FreqYRangePos, m.m_freqYRangePos),
        Text(ctl::FreqYShiftText, t.m_freqYShiftText),
        Int(ctl::FreqYShiftPos, m.m_freqYShiftPos),
        Text(ctl::FreqXRangeText, t.m_freqXRangeText),
        Int(ctl::FreqXRangePos, m.m_freqXRangePos),
        Text(ctl::FreqXShiftText, t.m_freqXShiftText),
        Int(ctl::FreqXShiftPos, m.m_freqXShiftPos),
        Text(ctl::FreqCursor1YText, t.m_freqCursor1YText),
        Int(ctl::FreqCursor1YPos, m.m_freqCursor1YPos),
        Text(ctl::FreqCursor2YText, t.m_freqCursor2YText),
        Int(ctl::FreqCursor2YPos, m.m_freqCursor2YPos),
        Text(ctl::FreqCursor1XText, t.m_freqCursor1XText),
        Int(ctl::FreqCursor1XPos, m.m_freqCursor1XPos),
        Text(ctl::FreqCursor2XText, t.m_freqCursor2XText),
        Int(ctl::FreqCursor2XPos, m.m_freqCursor2XPos),
        Text(ctl::SweepPeriodText, t.m_sweepPeriodText),
        Int(ctl::SweepPeriodPos, m.m_sweepPeriodPos),
        Text(ctl::FreqAxisRight, t.m_freqAxisRightText),
        Text(ctl::FreqAxisTop, t.m_freqAxisTopText),
        Text(ctl::TimeAxisRight, t.m_timeAxisRightText),
        Text(ctl::TimeAxisTop, t.m_timeAxisTopText),
        Text(ctl::TimeAxisBottom, t.m_timeAxisBottomText),
        Text(ctl::FreqAxisBottom, t.m_freqAxisBottomText),
        Text(ctl::FreqAxisLeft, t.m_freqAxisLeftText),
        {Kind::Radio, ctl::Lch, &m.m_signal.m_channel},
        {Kind::Check, ctl::TriggerEnable, &m.m_time.m_triggerEnabled},
    };

    // Built from the same `m` and `t` whose members filled `expected`, so the bound pointers can
    // be compared directly.
    const std::vector<ExchangeItem> items = exchange::FormItems(m, t);
    // ASSERT rather than EXPECT stops the test on a length mismatch, so the loop below never
    // indexes past either vector.
    ASSERT_EQ(items.size(), expected.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const ExchangeItem& item = items[i];
        const Expected& e = expected[i];
        // Text items expose their binding through `textValue`, every other kind through
        // `intValue`. Casting both to `const void*` lets one comparison against `e.bound` cover
        // all four kinds.
        const void* bound = item.kind == Kind::Text ? static_cast<const void*>(item.textValue)
                                                    : static_cast<const void*>(item.intValue);
        EXPECT_EQ(item.id, e.id) << "place " << i;
        EXPECT_STREQ(KindName(item.kind), KindName(e.kind)) << "place " << i << ", id " << e.id;
        EXPECT_EQ(bound, e.bound) << "place " << i << ", id " << e.id;
    }
}

}  // namespace
