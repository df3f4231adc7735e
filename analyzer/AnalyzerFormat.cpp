/*
 * Turns the window's stored Format choices into the format asked of the engine, and builds the
 * Format box's lists that describe it. OwnFormatOf fits the device's reported format to what the
 * engine runs. MeasuringFormat lays each stored choice over that, with 0 or an out-of-range value
 * meaning "the device's own". The note and the choice lists are derived from the same two
 * functions, so what they name matches what is measured. A deviceFormat rate of 0 means the server
 * did not tell the format, and each function checks it.
 */
#include "analyzer/AnalyzerFormat.h"

#include <QStringList>

#include "audio/SampleFormat.h"

namespace analyzer {

namespace {

// The sample formats offered: every one but the classic 8-bit.
constexpr SampleType kSamples[] = {SampleType::S16, SampleType::S24, SampleType::S24In32, SampleType::S32,
                                   SampleType::F32};

QString SampleText(SampleType t) {
    switch (t) {
    case SampleType::U8: return QStringLiteral("8-bit (u8)");
    case SampleType::S16: return QStringLiteral("16-bit (s16)");
    case SampleType::S24: return QStringLiteral("24-bit (s24)");
    case SampleType::S24In32: return QStringLiteral("24-bit in 32 (s24-32)");
    case SampleType::S32: return QStringLiteral("32-bit (s32)");
    case SampleType::F32: return QStringLiteral("32-bit float (f32)");
    }
    // Reached only for a value outside the enumeration; gives an empty text.
    return {};
}

QString ChannelText(int channels) { return channels == 1 ? QStringLiteral("Mono") : QStringLiteral("Stereo"); }

// "Device's own (48000 Hz)", or with "not known" when the server did not
// tell the device's format.
QString OwnText(const WindowSettings& s, const QString& part) {
    return s.deviceFormat.rate == 0 ? QStringLiteral("Device's own (not known: %1)").arg(part)
                                    : QStringLiteral("Device's own (%1)").arg(part);
}

}  // namespace

PcmFormat UnknownDeviceFormat() { return PcmFormat::Make(48000, 2, SampleType::F32); }

PcmFormat OwnFormatOf(const PcmFormat& device) {
    const PcmFormat unknown = UnknownDeviceFormat();
    // An unknown rate discards the sample type and channels too: the whole fallback format is
    // used.
    if (device.rate == 0) return unknown;
    const uint32_t rate = IsEngineRate(device.rate) ? device.rate : unknown.rate;
    // For example, a u8 mono device becomes s16 mono, and a six-channel device becomes stereo.
    const SampleType sample = device.sample == SampleType::U8 ? SampleType::S16 : device.sample;
    const int channels = device.channels == 1 ? 1 : 2;
    return PcmFormat::Make(rate, channels, sample);
}

PcmFormat MeasuringFormat(const WindowSettings& s) {
    const PcmFormat own = OwnFormatOf(s.deviceFormat);
    // A stored rate the engine does not run counts as no choice, so an edited setting cannot ask
    // for an unsupported rate.
    const uint32_t rate = s.formatRate != 0 && IsEngineRate(uint32_t(s.formatRate)) ? uint32_t(s.formatRate) : own.rate;
    const SampleType sample = s.formatSample >= int(SampleType::S16) && s.formatSample <= kHighestFormatSample
                                  ? SampleType(s.formatSample)
                                  : own.sample;
    const int channels = s.formatChannels == 1 || s.formatChannels == 2 ? s.formatChannels : own.channels;
    return PcmFormat::Make(rate, channels, sample);
}

QString MeasuringFormatNote(const WindowSettings& s) {
    const PcmFormat f = MeasuringFormat(s);
    QString note = f.Describe();
    if (s.deviceFormat.rate == 0) return note + QStringLiteral(": the device's format is not known");
    QStringList own;
    // Rate is called the device's own only when nothing is stored and the rate really is the
    // device's. For example, a device at a rate the engine does not run is measured at 48000 Hz,
    // is not listed here, and gets the resampling note below.
    if (s.formatRate == 0 && f.rate == s.deviceFormat.rate) own << QStringLiteral("rate");
    if (s.formatSample == 0) own << QStringLiteral("samples");
    if (s.formatChannels == 0) own << QStringLiteral("channels");
    // All three parts left to the device give the short wording instead of a list.
    if (own.size() == 3) note += QStringLiteral(": the device's own format");
    else if (!own.isEmpty()) note += QStringLiteral(" (the device's own %1)").arg(own.join(QStringLiteral(", ")));
    if (f.rate != s.deviceFormat.rate)
        note += QStringLiteral("; the device runs at %1 Hz: resampled by the server").arg(s.deviceFormat.rate);
    return note;
}

ChoiceList FormatRateChoices(const WindowSettings& s) {
    const uint32_t own = OwnFormatOf(s.deviceFormat).rate, device = s.deviceFormat.rate;
    // A device rate the engine does not run is named, with the one used instead.
    const QString part = device == 0 || device == own ? QStringLiteral("%1 Hz").arg(own)
                                                      : QStringLiteral("%1 Hz not offered: %2 Hz").arg(device).arg(own);
    // The first entry's value 0 is what the settings store for "the device's own".
    ChoiceList list{{OwnText(s, part), 0}};
    for (uint32_t rate : EngineRates()) list.push_back({QStringLiteral("%1 Hz").arg(rate), double(rate)});
    return list;
}

ChoiceList FormatSampleChoices(const WindowSettings& s) {
    ChoiceList list{{OwnText(s, SampleName(OwnFormatOf(s.deviceFormat).sample)), 0}};
    // The entry's value is the enumerator as a number, which MeasuringFormat casts back after its
    // range check.
    for (SampleType t : kSamples) list.push_back({SampleText(t), double(int(t))});
    return list;
}

ChoiceList FormatChannelChoices(const WindowSettings& s) {
    const int own = OwnFormatOf(s.deviceFormat).channels;
    ChoiceList list{{OwnText(s, ChannelText(own).toLower()), 0}};
    for (int c : {1, 2}) list.push_back({ChannelText(c), double(c)});
    return list;
}

}  // namespace analyzer
