// The format the analyzer measures in while it drives acquisition: the
// window's Format box chooses the rate, the sample format and the channels,
// each of which is the input device's own (as the sound server runs it)
// unless the user picked another. The settings keep 0 for "the device's
// own", so a window with nothing remembered proposes what the server runs
// the chosen input at, and keeps doing so when the device changes.
#pragma once

#include <QString>

#include "analyzer/AnalyzerSettings.h"
#include "audio/SoundLayer.h"

namespace analyzer {

// The format used when the server did not tell the device's (rate 0): the
// common rate of desktop sound servers, in float, stereo.
PcmFormat UnknownDeviceFormat();

// The device's own format as the engine can run it: 8-bit samples become
// 16-bit, more than two channels two, a rate the engine does not run
// UnknownDeviceFormat's rate; none known gives UnknownDeviceFormat.
PcmFormat OwnFormatOf(const PcmFormat& device);

// The format the analyzer asks of the engine for `s` (s.deviceFormat is the
// device's, rate 0 when not known). Always one the engine runs.
PcmFormat MeasuringFormat(const WindowSettings& s);

// One line for the window: the format, which parts are the device's own,
// and whether the server resamples it ("48000 Hz f32 stereo: the device's
// own format").
QString MeasuringFormatNote(const WindowSettings& s);

// The Format box's lists: the first entry (value 0) is the device's own,
// naming it.
ChoiceList FormatRateChoices(const WindowSettings& s);
ChoiceList FormatSampleChoices(const WindowSettings& s);
ChoiceList FormatChannelChoices(const WindowSettings& s);
// The highest value a stored choice can have.
constexpr int kHighestFormatRate = 192000;
constexpr int kHighestFormatSample = int(SampleType::F32);

}  // namespace analyzer
