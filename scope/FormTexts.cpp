/*
 * Maps an edit id to the QString member of this FormTexts that shows its text. Step-control rows
 * are searched first, then the axis readout table, and an id found in neither gives nullptr.
 */
#include "scope/FormTexts.h"

#include "resources/ControlIds.h"
#include "scope/StepControls.h"

namespace {

constexpr FormTexts::Readout kReadouts[] = {
    {ctl::FreqAxisRight, &FormTexts::m_freqAxisRightText},   {ctl::FreqAxisTop, &FormTexts::m_freqAxisTopText},
    {ctl::TimeAxisRight, &FormTexts::m_timeAxisRightText},   {ctl::TimeAxisTop, &FormTexts::m_timeAxisTopText},
    {ctl::TimeAxisBottom, &FormTexts::m_timeAxisBottomText}, {ctl::FreqAxisBottom, &FormTexts::m_freqAxisBottomText},
    {ctl::FreqAxisLeft, &FormTexts::m_freqAxisLeftText},
};

}  // namespace

std::span<const FormTexts::Readout> FormTexts::Readouts() { return kReadouts; }

QString* FormTexts::TextOf(int id) {
    // A step row's textMember wins over a readout listing the same id.
    if (const steps::StepRow* row = steps::RowOfText(id)) return &(this->*row->textMember);
    for (const auto& r : kReadouts)
        if (r.id == id) return &(this->*r.text);
    return nullptr;
}
