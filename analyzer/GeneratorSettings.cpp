/*
 * Describes the generator panel as a table of rows, one per setting. Defaults, loading and saving
 * under "Generator", and the panel's controls are all driven from this table. ToGenerator turns
 * the panel record into the generator's gen::Settings. The Signal choice is an index into kKinds,
 * and KindOf resolves it so that the predicates Tone, Sweep, Square and Burst enable only the
 * controls a signal uses. Defaults come from a default-built gen::Settings, so the panel and the
 * generator start alike.
 */
#include "analyzer/GeneratorSettings.h"

#include <algorithm>
#include <string>

#include "generator/GeneratorText.h"

namespace analyzer {

namespace {

// This is the Signal row's index order. The names in that row's choice list must stay in this
// order, one per entry, 13 in all.
constexpr gen::Kind kKinds[] = {gen::Kind::Sine,      gen::Kind::Square,    gen::Kind::Triangle, gen::Kind::Sawtooth,
                                gen::Kind::White,     gen::Kind::Pink,      gen::Kind::Multitone, gen::Kind::Smpte,
                                gen::Kind::Ccif,      gen::Kind::Burst,     gen::Kind::LogSweep, gen::Kind::LinearSweep,
                                gen::Kind::Silence};

gen::Kind KindOf(const GeneratorPanelSettings& s) {
    // The stored index is clamped, so a value outside 0..12 maps to Sine or Silence instead of
    // reading past the array.
    return kKinds[size_t(std::clamp(s.signal, 0, int(std::size(kKinds)) - 1))];
}
// True for the kinds played at one tone frequency. Burst counts because its bursts are cycles of a
// tone.
bool Tone(const GeneratorPanelSettings& s) {
    const gen::Kind k = KindOf(s);
    return k == gen::Kind::Sine || k == gen::Kind::Square || k == gen::Kind::Triangle || k == gen::Kind::Sawtooth ||
           k == gen::Kind::Burst;
}
bool Sweep(const GeneratorPanelSettings& s) {
    return KindOf(s) == gen::Kind::LogSweep || KindOf(s) == gen::Kind::LinearSweep;
}
bool Square(const GeneratorPanelSettings& s) { return KindOf(s) == gen::Kind::Square; }
bool Burst(const GeneratorPanelSettings& s) { return KindOf(s) == gen::Kind::Burst; }

using C = Control;
using G = GeneratorPanelSettings;
// The rows take their defaults from a default-built generator setting, so the panel starts where
// the generator does.
const gen::Settings kDefault;

// Every setting once, in the window's order; the keys are those the window
// has always saved under.
const GeneratorRow kRows[] = {
    {.key = "Signal", .field = Member<&G::signal>(), .hi = int(std::size(kKinds)) - 1, .control = C::Choice,
     .group = "Signal", .label = "Signal:", .tip = "The signal played",
     .choices = [](const G&) {
         // Each name labels the kKinds entry at the same index.
         return Named({"Sine", "Square", "Triangle", "Sawtooth", "White noise", "Pink noise", "Multitone",
                       "IMD SMPTE (60 Hz + 7 kHz, 4:1)", "IMD CCIF (19 kHz + 20 kHz)", "Tone burst",
                       "Sweep, synchronized logarithmic", "Sweep, linear", "Silence"});
     }},
    {.key = "Frequency", .field = Member<&G::frequency>(), .lo = 0.01, .hi = 100000, .def = kDefault.frequency,
     .control = C::Number, .group = "Signal", .label = "Frequency:",
     .tip = "The tone's frequency, or where a sweep starts", .suffix = " Hz",
     .enabled = [](const G& s) { return Tone(s) || Sweep(s); }},
    {.key = "SweepEnd", .field = Member<&G::sweepEnd>(), .lo = 0.01, .hi = 100000, .def = kDefault.frequency2,
     .control = C::Number, .group = "Signal", .label = "Sweep end:", .tip = "Where a sweep ends", .suffix = " Hz",
     .enabled = Sweep},
    {.key = "SweepSeconds", .field = Member<&G::sweepSeconds>(), .lo = 0.01, .hi = 3600, .def = kDefault.sweepSeconds,
     .control = C::Number, .group = "Signal", .label = "Sweep length:", .tip = "How long a sweep lasts",
     .suffix = " s", .enabled = Sweep},
    {.key = "Level", .field = Member<&G::levelDb>(), .lo = gen::kMinLevelDb, .hi = 10, .def = kDefault.levelDb,
     .control = C::Number, .group = "Signal", .label = "Level:",
     .tip = "The signal's level; a change ramps over 10 ms while playing", .step = 0.01, .suffix = " dBFS",
     .enabled = [](const G& s) { return KindOf(s) != gen::Kind::Silence; }},
    {.key = "Channels", .field = Member<&G::channels>(), .hi = 3, .def = int(kDefault.channels), .control = C::Choice,
     .group = "Signal", .label = "Channels:", .tip = "The output channels the signal is played on",
     .choices = [](const G&) { return Named({"Left", "Right", "Both", "Both, right inverted"}); }},
    {.key = "Duty", .field = Member<&G::dutyPercent>(), .lo = 1, .hi = 99, .def = kDefault.dutyPercent,
     .control = C::Number, .group = "Signal", .label = "Duty cycle:", .tip = "The square wave's part high",
     .decimals = 1, .suffix = " %", .enabled = Square},
    {.key = "BandLimited", .field = Member<&G::bandLimited>(), .def = kDefault.bandLimited, .control = C::Check,
     .group = "Signal", .label = "Band-limited (harmonics below Nyquist only)",
     .tip = "The square wave made of its harmonics below half the rate only", .enabled = Square},
    {.key = "CyclesOn", .field = Member<&G::cyclesOn>(), .lo = 1, .hi = 1000000, .def = kDefault.burstOn,
     .control = C::Integer, .group = "Signal", .label = "Cycles on:", .tip = "Cycles of the tone in each burst",
     .enabled = Burst},
    {.key = "CyclesOff", .field = Member<&G::cyclesOff>(), .hi = 1000000, .def = kDefault.burstOff,
     .control = C::Integer, .group = "Signal", .label = "Cycles off:", .tip = "Cycles of silence after each burst",
     .enabled = Burst},
    {.key = "Hann", .field = Member<&G::hann>(), .def = kDefault.burstHann, .control = C::Check, .group = "Signal",
     .label = "Hann-shaped", .tip = "Each burst shaped by a Hann window", .enabled = Burst},
    {.key = "Tones", .field = Text<&G::tones>(), .control = C::Text, .group = "Signal",
     .label = "Tones (Hz@dBFS;...):", .tip = "The multitone's tones, frequency and level each; Enter applies them",
     .special = "100@-20;1000@-20;10000@-26",
     .enabled = [](const G& s) { return KindOf(s) == gen::Kind::Multitone; },
     .textDef = "100@-20;1000@-20;10000@-26"},
    {.key = "Dither", .field = Member<&G::dither>(), .def = kDefault.dither, .control = C::Check, .group = "Signal",
     .label = "TPDF dither, 1 LSB", .tip = "Triangular dither of one step of the output's width"},
};

}  // namespace

// Both spans view static arrays, so they stay valid for the program's whole run.
std::span<const gen::Kind> GeneratorKinds() { return kKinds; }
std::span<const GeneratorRow> GeneratorSettingRows() { return kRows; }

// Each member starts at its row's default, taken from the table.
GeneratorPanelSettings::GeneratorPanelSettings() { SetDefaults(GeneratorSettingRows(), *this); }

// LoadRows returns a whole record that replaces this one, so no field keeps the value it had
// before the call.
void GeneratorPanelSettings::Load(QSettings& s) {
    *this = LoadRows(s, QStringLiteral("Generator"), GeneratorSettingRows());
}

void GeneratorPanelSettings::Save(QSettings& s) const {
    SaveRows(s, QStringLiteral("Generator"), GeneratorSettingRows(), *this);
}

// Copies each panel field into gen::Settings. Fields the panel has no row for keep the
// gen::Settings defaults, and scaleToLevel is always set.
gen::Settings GeneratorPanelSettings::ToGenerator() const {
    gen::Settings s;
    s.kind = KindOf(*this);
    s.frequency = frequency;
    s.frequency2 = sweepEnd;
    s.levelDb = levelDb;
    s.scaleToLevel = true;
    // Channels is clamped to its row's four choices, from 0 (Left) to 3 (Both, right inverted).
    s.channels = gen::Channels(std::clamp(channels, 0, 3));
    s.dutyPercent = dutyPercent;
    s.bandLimited = bandLimited;
    s.burstOn = cyclesOn;
    s.burstOff = cyclesOff;
    s.burstHann = hann;
    s.sweepSeconds = sweepSeconds;
    s.dither = dither;
    gen::Settings parsed;
    std::string why;
    // The tones text is parsed as the generator's text form behind a multitone prefix. If it does
    // not parse, s.tones keeps its default and the reason is dropped.
    if (gen::ParseGeneratorText("multitone:tones=" + tones.toStdString(), parsed, &why)) s.tones = parsed.tones;
    return s;
}

}  // namespace analyzer
