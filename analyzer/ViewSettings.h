// The settings of the analyzer's further views (the spectrogram, the bands
// and the meters) are rows of the settings table like the window's own, in
// groups of their own: their controls sit above each view in the views
// window, not in the window's panel. What the views' analysis takes from
// them.
#pragma once

#include "analyzer/AnalyzerSettings.h"
#include "frequency/LevelMeters.h"
#include "frequency/OctaveBands.h"

namespace analyzer {

// The table's groups shown in the views window, a line of controls each.
inline constexpr const char* kSpectrogramGroup = "Spectrogram";
inline constexpr const char* kBandsGroup = "Bands";
inline constexpr const char* kMetersGroup = "Meters";
bool InViewsWindow(const SettingRow& row);

frequency::BandSettings BandSettingsOf(const WindowSettings& s);
frequency::MeterSettings MeterSettingsOf(const WindowSettings& s);

}  // namespace analyzer
