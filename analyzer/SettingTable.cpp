/*
 * Builds choice lists valued by position and reads one stored setting, checked against its kind,
 * its range and its allowed choices, for the table walkers.
 */
#include "analyzer/SettingTable.h"

namespace analyzer {

ChoiceList Named(std::initializer_list<const char*> names) {
    ChoiceList list;
    // Each entry's value is its position: "A", "B" give 0 and 1.
    for (const char* n : names) list.push_back({QString::fromUtf8(n), double(list.size())});
    return list;
}

namespace table_detail {

namespace {

bool ReadBool(const QVariant& stored, bool& value) {
    if (stored.typeId() == QMetaType::Bool) {
        value = stored.toBool();
        return true;
    }
    const QString text = stored.toString().trimmed().toLower();
    // Trimmed and lower-cased, so "TRUE" and " 0 " read; any other text fails and the row keeps
    // its default.
    if (text == QLatin1String("true") || text == QLatin1String("1")) value = true;
    else if (text == QLatin1String("false") || text == QLatin1String("0")) value = false;
    else return false;
    return true;
}

}  // namespace

std::optional<double> ReadStored(QSettings& s, const char* key, Stored kind, double lo, double hi,
                                 const ChoiceList* choices) {
    const QVariant stored = s.value(QLatin1String(key));
    if (!stored.isValid()) return std::nullopt;
    if (kind == Stored::Bool) {
        bool b = false;
        return ReadBool(stored, b) ? std::optional<double>(b) : std::nullopt;
    }
    bool ok = false;
    const QString text = stored.toString().trimmed();
    // An Int row must parse as an integer, so "2.5" fails rather than being rounded.
    const double v = kind == Stored::Int ? double(text.toInt(&ok)) : text.toDouble(&ok);
    // A value outside [lo, hi] is rejected, not clamped.
    if (!ok || !std::isfinite(v) || v < lo || v > hi) return std::nullopt;
    // A list's value must be one of its entries (a transform size that is
    // no power of two is none).
    if (choices && std::none_of(choices->begin(), choices->end(), [v](const Choice& c) { return c.value == v; }))
        return std::nullopt;
    return v;
}

}  // namespace table_detail

}  // namespace analyzer
