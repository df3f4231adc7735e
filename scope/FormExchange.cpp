#include "scope/FormExchange.h"

#include <QtGlobal>
#include <optional>

#include "resources/ControlIds.h"
#include "scope/FormTexts.h"
#include "scope/ScopeModel.h"
#include "scope/StepControls.h"

namespace exchange {
namespace {

// The coupling radios come between the time X range's items and the delay's.
constexpr size_t kCouplingAt = 6;

}  // namespace

std::vector<ExchangeItem> FormItems(ScopeModel& model, FormTexts& texts) {
    const std::span<const steps::StepRow> rows = steps::Rows();
    const std::span<const FormTexts::Readout> readouts = FormTexts::Readouts();
    // Two items per step control, the coupling radios, the readouts, the
    // channel radios and Trigger Enable.
    const size_t count = 2 * rows.size() + 1 + readouts.size() + 2;
    std::vector<std::optional<ExchangeItem>> at(count);
    const auto put = [&](size_t place, const ExchangeItem& item) {
        if (place >= count || at[place]) qFatal("data exchange: place %zu given twice or past the end", place);
        at[place] = item;
    };

    for (const steps::StepRow& r : rows) {
        put(r.positionAt, ExchangeItem::Int(r.buddy, model.*r.position));
        put(r.textAt, ExchangeItem::Text(r.text, texts.*r.textMember));
    }
    put(kCouplingAt, ExchangeItem::Radio(ctl::DcCoupling, model.m_acCoupling));
    // After the step controls' items: the readouts, then the channel radios
    // and Trigger Enable.
    size_t place = 2 * rows.size() + 1;
    for (const FormTexts::Readout& r : readouts) put(place++, ExchangeItem::Text(r.id, texts.*r.text));
    put(place++, ExchangeItem::Radio(ctl::Lch, model.m_signal.m_channel));
    put(place++, ExchangeItem::Check(ctl::TriggerEnable, model.m_time.m_triggerEnabled));

    std::vector<ExchangeItem> items;
    items.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        if (!at[i]) qFatal("data exchange: no item at place %zu", i);
        items.push_back(*at[i]);
    }
    return items;
}

}  // namespace exchange
