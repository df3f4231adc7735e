/*
 * Turns window settings into what the views' analysis uses. A settings row belongs to the views
 * window by its group name. The band and meter settings take their fraction, weighting and time
 * constant from the window's settings.
 */
#include "analyzer/ViewSettings.h"

#include <cstring>

namespace analyzer {

bool InViewsWindow(const SettingRow& row) {
    for (const char* group : {kSpectrogramGroup, kBandsGroup, kMetersGroup})
        if (std::strcmp(row.group, group) == 0) return true;
    return false;
}

frequency::BandSettings BandSettingsOf(const WindowSettings& s) {
    constexpr frequency::FreqWeighting kWeightings[] = {frequency::FreqWeighting::Z, frequency::FreqWeighting::A,
                                                        frequency::FreqWeighting::C};
    frequency::BandSettings b;
    b.fraction = s.bandFraction;
    // bandWeighting 0 selects Z, 1 selects A and 2 selects C.
    b.weighting = kWeightings[s.bandWeighting];
    // 0 selects the fast time constant; any other value selects slow.
    b.timeConstantS = s.bandTimeWeighting == 0 ? frequency::kFastS : frequency::kSlowS;
    return b;
}

frequency::MeterSettings MeterSettingsOf(const WindowSettings& s) {
    frequency::MeterSettings m;
    m.rmsTimeConstantS = s.meterBallistics == 0 ? frequency::kFastS : frequency::kSlowS;
    return m;
}

}  // namespace analyzer
