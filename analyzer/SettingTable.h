// A table of settings: for each setting of a record (the analyzer window's,
// the generator panel's), once, its key in the settings file, the range a
// stored value must lie in, its default, the control that shows it (kind,
// box, label, tip, choices) and how it reads and writes the record. Loading,
// saving, the defaults and the panels walk the table: a new setting is a row
// (and the member that holds it).
#pragma once

#include <QSettings>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

namespace analyzer {

// How a setting is kept in the settings file: by its member's type, or not
// at all (a control that shows other settings).
enum class Stored { No, Bool, Int, Double, Text };
enum class Control { None, Check, Choice, Number, Integer, MenuCheck, Text };

// How a row reads and writes its value in the record (numbers pass as
// double; a text setting through `text` and `setText`).
template <class R>
struct TableAccess {
    double (*get)(const R&);
    void (*set)(R&, double);
    Stored stored;
    QString (*text)(const R&) = nullptr;
    void (*setText)(R&, const QString&) = nullptr;
};

struct Choice {
    QString text;
    double value;
};
using ChoiceList = std::vector<Choice>;

// The entries of a list whose values are their positions.
ChoiceList Named(std::initializer_list<const char*> names);

// A number field's shape where it depends on other settings: the range,
// step and unit shown, and the factor from the stored value to the shown one.
struct NumberShape {
    double lo, hi, step;
    int decimals;
    QString suffix;
    double scale = 1;
};

template <class R>
struct TableRow {
    const char* key;          // settings file key under the table's group, and the control's object name
    TableAccess<R> field;
    double lo = 0, hi = 0;    // the range of a stored number, and a number field's range
    double def = 0;           // the default
    Control control = Control::None;
    const char* group = "";   // the panel's box, or the menu, the control goes in
    const char* label = "";   // form label or check box text; empty: beside the check box before it
    const char* tip = "";
    ChoiceList (*choices)(const R&) = nullptr;  // Choice: entries and their values
    int decimals = 2;         // Number: digits after the point
    double step = 1;          // Number, Integer: what an arrow step adds
    const char* prefix = "";
    const char* suffix = "";
    const char* special = ""; // Number: the text shown at the minimum
    NumberShape (*shape)(const R&) = nullptr;  // Number: a shape that follows other settings
    bool (*enabled)(const R&) = nullptr;       // null: always enabled
    // Called when the user changes this row's control, with the record
    // before and after the change (another setting may follow it).
    void (*follow)(const R& before, R& after) = nullptr;
    const char* textDef = "";  // Text: the default
};

// ---- Rows reading and writing a member ----------------------------------------

namespace table_detail {

template <class T>
constexpr Stored StoredAs() {
    if constexpr (std::is_same_v<T, bool>) return Stored::Bool;
    else if constexpr (std::is_integral_v<T>) return Stored::Int;
    else return Stored::Double;
}

template <class T>
T FromDouble(double v) {
    if constexpr (std::is_same_v<T, bool>) return v != 0;
    else if constexpr (std::is_integral_v<T>) return T(std::lround(v));
    else return v;
}

template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
    using Record = R;
    using Type = std::remove_cvref_t<std::remove_extent_t<T>>;
};

// The stored value of a row's key, when it reads as its kind and lies in
// [lo, hi]; `choices` (if any) must hold it.
std::optional<double> ReadStored(QSettings& s, const char* key, Stored kind, double lo, double hi,
                                 const ChoiceList* choices);

}  // namespace table_detail

template <auto M>
constexpr auto Member() {
    using R = typename table_detail::MemberOf<decltype(M)>::Record;
    using T = typename table_detail::MemberOf<decltype(M)>::Type;
    return TableAccess<R>{[](const R& s) { return double(s.*M); },
                          [](R& s, double v) { s.*M = table_detail::FromDouble<T>(v); },
                          table_detail::StoredAs<T>()};
}

template <auto M, int I>
constexpr auto Element() {
    using R = typename table_detail::MemberOf<decltype(M)>::Record;
    using T = typename table_detail::MemberOf<decltype(M)>::Type;
    return TableAccess<R>{[](const R& s) { return double((s.*M)[I]); },
                          [](R& s, double v) { (s.*M)[I] = table_detail::FromDouble<T>(v); },
                          table_detail::StoredAs<T>()};
}

// A QString member.
template <auto M>
constexpr auto Text() {
    using R = typename table_detail::MemberOf<decltype(M)>::Record;
    return TableAccess<R>{[](const R&) { return 0.0; }, [](R&, double) {}, Stored::Text,
                          [](const R& s) { return s.*M; }, [](R& s, const QString& v) { s.*M = v; }};
}

// ---- Walking the table ------------------------------------------------------------

template <class R>
void SetDefaults(std::span<const TableRow<R>> rows, R& record) {
    for (const TableRow<R>& row : rows) {
        if (row.field.stored == Stored::Text) row.field.setText(record, QString::fromUtf8(row.textDef));
        else if (row.field.stored != Stored::No) row.field.set(record, row.def);
    }
}

// The rows' values from `group` of the store. A key missing from the store,
// one that does not read as its kind and one out of its range (or not among
// its choices) keep the default: a value at the range's end in place of a
// bad one would be a setting nobody chose.
template <class R>
R LoadRows(QSettings& s, const QString& group, std::span<const TableRow<R>> rows) {
    R loaded;
    SetDefaults(rows, loaded);
    s.beginGroup(group);
    for (const TableRow<R>& row : rows) {
        if (row.field.stored == Stored::Text) {
            const QVariant v = s.value(QLatin1String(row.key));
            if (v.isValid() && v.canConvert<QString>()) row.field.setText(loaded, v.toString());
        } else if (row.field.stored != Stored::No) {
            const ChoiceList list = row.choices ? row.choices(loaded) : ChoiceList{};
            if (const auto v = table_detail::ReadStored(s, row.key, row.field.stored, row.lo, row.hi,
                                                        row.choices ? &list : nullptr))
                row.field.set(loaded, *v);
        }
    }
    s.endGroup();
    return loaded;
}

template <class R>
void SaveRows(QSettings& s, const QString& group, std::span<const TableRow<R>> rows, const R& record) {
    s.beginGroup(group);
    for (const TableRow<R>& row : rows) {
        const QLatin1String key(row.key);
        switch (row.field.stored) {
        case Stored::No: break;
        case Stored::Bool: s.setValue(key, row.field.get(record) != 0); break;
        case Stored::Int: s.setValue(key, int(row.field.get(record))); break;
        case Stored::Double: s.setValue(key, row.field.get(record)); break;
        case Stored::Text: s.setValue(key, row.field.text(record)); break;
        }
    }
    s.endGroup();
}

template <class R>
const TableRow<R>* FindRow(std::span<const TableRow<R>> rows, const char* key) {
    for (const TableRow<R>& row : rows)
        if (std::strcmp(row.key, key) == 0) return &row;
    return nullptr;
}

template <class R>
NumberShape ShapeOf(const TableRow<R>& row, const R& s) {
    if (row.shape) return row.shape(s);
    return {row.lo, row.hi, row.step, row.decimals, QString::fromUtf8(row.suffix), 1};
}

// The value `row`'s control shows for `s`.
template <class R>
double ControlValue(const R& s, const TableRow<R>& row) {
    const double v = row.field.get(s);
    return row.control == Control::Number ? v * ShapeOf(row, s).scale : v;
}

// The record after the user set `row`'s control to `value` (choice values,
// shown numbers divided back by the shape's scale), with what follows it.
template <class R>
R SetFromControl(const R& s, const TableRow<R>& row, double value) {
    R next = s;
    if (row.control == Control::Number || row.control == Control::Integer)
        value = std::clamp(value / ShapeOf(row, s).scale, row.lo, row.hi);
    row.field.set(next, value);
    if (row.follow) row.follow(s, next);
    return next;
}

}  // namespace analyzer
