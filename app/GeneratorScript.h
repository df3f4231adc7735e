// The signal generator on the command line and on the engine's output.
//
//   --generate KIND[:key=value,...]        the signal (generator/GeneratorText.h)
//   --generate-channels left|right|both|inverted
//
// With --run (or --live) the engine's output carries the generator instead
// of the monitor of the input while acquisition runs (on the sound card, or into
// --output FILE.wav: exactly what would be played); the input is still
// captured and shown.
#pragma once

#include <QString>

#include "audio/OutputSource.h"
#include "generator/Generator.h"

struct GeneratorOptions {
    bool wanted = false;      // --generate was given
    bool channelsGiven = false;
    gen::Settings settings;
    QString text;             // "--generate sine:f=997", for messages
};

// Whether `name` is one of the options above.
bool IsGeneratorOption(const QString& name);
// Takes one option's value. False with the reason (without the option) for
// a usage error; the reason names the choices.
bool ParseGeneratorOption(const QString& name, const QString& value, GeneratorOptions& options, QString* why);
// The lines of the usage text for these options.
QString GeneratorUsage();

// The generator's output format for the engine's sample type.
gen::SampleFormat GeneratorSampleFormat(SampleType type);

// The generator as the engine's output source: plays while it is active
// (started, or ramping out after Stop), in the engine's format.
class GeneratorOutput : public OutputSource {
public:
    // Configures for `format`'s rate; empty when accepted, else the reason.
    QString Configure(const gen::Settings& settings, const PcmFormat& format);
    gen::Generator& Generator() { return m_generator; }

    bool FillBlock(uint8_t* out, uint32_t bytes, const PcmFormat& format) override;

private:
    gen::Generator m_generator;
};
