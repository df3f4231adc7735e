/*
 * Parses the two generator options into GeneratorOptions and adapts gen::Generator to the engine's
 * output. --generate parses its text into the settings, then restores the channels, so a
 * --generate-channels given earlier survives. A --generate value is also test-configured at the
 * highest engine rate. GeneratorOutput is configured at the engine's rate before starting, and
 * FillBlock then writes frames only while the generator is active.
 */
#include "app/GeneratorScript.h"

#include <algorithm>

#include "audio/SampleFormat.h"
#include "generator/GeneratorText.h"

bool IsGeneratorOption(const QString& name) {
    return name == QLatin1String("--generate") || name == QLatin1String("--generate-channels");
}

bool ParseGeneratorOption(const QString& name, const QString& value, GeneratorOptions& options, QString* why) {
    std::string reason;
    if (name == QLatin1String("--generate-channels")) {
        // The choice goes straight into the settings; channelsGiven records that it was set
        // explicitly rather than left at its default.
        if (!gen::ParseChannels(value.toStdString(), options.settings.channels, &reason)) {
            *why = QString::fromStdString(reason);
            return false;
        }
        options.channelsGiven = true;
        return true;
    }
    // For example, "--generate-channels left --generate sine" still ends with left.
    const gen::Channels channels = options.settings.channels;  // the other option may come first
    if (!gen::ParseGeneratorText(value.toStdString(), options.settings, &reason)) {
        *why = QString::fromStdString(reason);
        return false;
    }
    options.settings.channels = channels;
    // Levels and frequencies checked now at the highest rate the engine
    // runs, so a level that would clip is a usage error before anything
    // starts while a frequency that only a measuring rate carries is not;
    // the run checks again at its own rate.
    const std::span<const uint32_t> rates = EngineRates();
    gen::Generator check;
    // Only the verdict of this throwaway generator matters. With engine rates of 44100 and 96000,
    // for instance, the check runs at 96000, and a run at 44100 may still refuse what passes here.
    if (const std::string refused = check.Configure(options.settings, double(*std::max_element(rates.begin(), rates.end())));
        !refused.empty()) {
        *why = QString::fromStdString(refused);
        return false;
    }
    // Only a fully accepted --generate sets these fields: name "--generate" and value "sine:f=997"
    // give "--generate sine:f=997".
    options.wanted = true;
    options.text = name + QLatin1Char(' ') + value;
    return true;
}

// The wrapping and the column of the description text are laid out by hand, so edits must keep
// every continuation line aligned.
QString GeneratorUsage() {
    return QStringLiteral(
               "  --generate KIND[:KEY=VALUE,...]\n"
               "                               with --run or --live: the output plays this\n"
               "                               signal instead of the monitor of the input\n"
               "                               (the input is still captured and shown);\n"
               "                               with --output FILE.wav the file holds exactly\n"
               "                               what would be played. KIND is one of: sine,\n"
               "                               square, triangle, sawtooth, white, pink,\n"
               "                               multitone, smpte (60 Hz + 7 kHz, 4:1), ccif\n"
               "                               (19 kHz + 20 kHz), burst, sweep (synchronized\n"
               "                               logarithmic), linsweep, silence.\n"
               "                               Keys (each kind takes those that apply):\n"
               "                                 f=HZ, f2=HZ   frequency; sweeps: from f to f2\n"
               "                                 level=DBFS    0.01 dB steps; a full-scale sine\n"
               "                                               is 0 dBFS, other signals have a\n"
               "                                               sine's RMS at the same level\n"
               "                                               (default -20; a level that\n"
               "                                               would clip is refused)\n"
               "                                 duty=PERCENT  square: 1 to 99\n"
               "                                 shape=naive|bandlimited   square\n"
               "                                 on=N,off=M    burst: cycles on and off\n"
               "                                 window=none|hann          burst\n"
               "                                 seconds=S     sweep length (sweep, the\n"
               "                                               synchronized logarithmic one,\n"
               "                                               rounds it)\n"
               "                                 tones=HZ@DBFS;...   multitone, e.g.\n"
               "                                               100@-20;1000@-20;10000@-26\n"
               "                                 snap=N        multitone: tones on the bins of\n"
               "                                               an N-point FFT\n"
               "                                 seed=N        white, pink\n"
               "                                 dither=on|off TPDF dither of 1 LSB\n"
               "                               e.g. --generate sine:f=997,level=-20\n"
               "  --generate-channels left|right|both|inverted\n"
               "                               where the signal plays (default both;\n"
               "                               inverted: both, the right one inverted)\n");
}

QString GeneratorOutput::Configure(const gen::Settings& settings, const PcmFormat& format) {
    // The rate is the only part of the format given to Configure; channels and sample type are
    // passed with each block in FillBlock.
    return QString::fromStdString(m_generator.Configure(settings, double(format.rate)));
}

// Each engine sample type maps to the generator's matching one; the return after the switch gives
// S16 for any value outside the listed enumerators.
gen::SampleFormat GeneratorSampleFormat(SampleType type) {
    switch (type) {
    case SampleType::U8: return gen::SampleFormat::U8;
    case SampleType::S16: return gen::SampleFormat::S16;
    case SampleType::S24: return gen::SampleFormat::S24;
    case SampleType::S24In32: return gen::SampleFormat::S24In32;
    case SampleType::S32: return gen::SampleFormat::S32;
    case SampleType::F32: return gen::SampleFormat::F32;
    }
    return gen::SampleFormat::S16;
}

bool GeneratorOutput::FillBlock(uint8_t* out, uint32_t bytes, const PcmFormat& format) {
    // Returns false and writes nothing when the generator is idle or blockAlign is zero, so zero
    // is never used as a divisor.
    if (!m_generator.Active() || format.blockAlign == 0) return false;
    // Bytes become whole frames: 4096 bytes of stereo S16 (blockAlign 4) are 1024 frames, and a
    // remainder smaller than one frame is not written.
    m_generator.Write(out, bytes / format.blockAlign, format.channels, GeneratorSampleFormat(format.sample));
    return true;
}
