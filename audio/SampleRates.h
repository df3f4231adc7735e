// The capture rates: the form's three, in the order of the Set Format
// dialog's radio buttons (the form's rate index), and every rate the engine
// runs (those three and the measuring ones). Everything that names a rate,
// converts between a rate and its index, or checks one, asks here.
#pragma once

#include <cstdint>
#include <iterator>

namespace rates {

inline constexpr uint32_t kRates[] = {11025, 22050, 44100};
inline constexpr int kCount = static_cast<int>(std::size(kRates));

// The rate of index `index`: 0 and 1 their own, any other the last one.
constexpr uint32_t OfIndex(int index) { return index == 0 || index == 1 ? kRates[index] : kRates[kCount - 1]; }

// The index of `rate`; a rate not in the table gets the last index.
constexpr int IndexOf(uint32_t rate) {
    for (int i = 0; i < kCount; ++i)
        if (kRates[i] == rate) return i;
    return kCount - 1;
}

// One of the form's three rates.
constexpr bool IsFormRate(uint32_t rate) {
    for (uint32_t r : kRates)
        if (r == rate) return true;
    return false;
}

// Every rate the engine runs, ascending.
inline constexpr uint32_t kEngineRates[] = {11025, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};

constexpr bool IsEngineRate(uint32_t rate) {
    for (uint32_t r : kEngineRates)
        if (r == rate) return true;
    return false;
}

// The highest rate of the table not above `rate` (the lowest one below it).
constexpr uint32_t HighestNotAbove(uint32_t rate) {
    uint32_t best = kRates[0];
    for (uint32_t r : kRates)
        if (r <= rate) best = r;
    return best;
}

}  // namespace rates
