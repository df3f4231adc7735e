/*
 * Parses a generator description of the form KIND[:key=value,...] into Settings, and lists the
 * kinds and each kind's keys for messages and help. ParseGeneratorText first resets the settings
 * and matches the text before the first colon against kKinds through KindName. It then splits the
 * rest on commas and checks each item against KeysOf for that kind, before converting its value
 * with Number or Whole. The first bad item ends the parse with a one-line reason in why, and the
 * settings keep whatever the earlier items set. KeysOf is the one list of keys that both the
 * parser and GeneratorKeys read.
 */
#include "generator/GeneratorText.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace gen {

namespace {

// The order here is the order KindNames lists the kinds in. A Kind left out of this array can
// never be named in text.
constexpr Kind kKinds[] = {Kind::Sine,      Kind::Square, Kind::Triangle, Kind::Sawtooth, Kind::White,
                           Kind::Pink,      Kind::Multitone, Kind::Smpte, Kind::Ccif,     Kind::Burst,
                           Kind::LogSweep,  Kind::LinearSweep, Kind::Silence};

// The keys each kind accepts, in the order the error messages show them. A key must appear here
// and also have a branch in ParseGeneratorText, or it is refused.
std::vector<std::string> KeysOf(Kind kind) {
    switch (kind) {
    case Kind::Sine:
    case Kind::Triangle:
    case Kind::Sawtooth: return {"f", "level", "dither"};
    case Kind::Square: return {"f", "duty", "shape", "level", "dither"};
    case Kind::White:
    case Kind::Pink: return {"level", "seed", "dither"};
    case Kind::Multitone: return {"tones", "snap", "level", "dither"};
    case Kind::Smpte:
    case Kind::Ccif: return {"level", "dither"};
    case Kind::Burst: return {"f", "on", "off", "window", "level", "dither"};
    case Kind::LogSweep:
    case Kind::LinearSweep: return {"f", "f2", "seconds", "level", "dither"};
    case Kind::Silence: return {"dither"};
    }
    // Reached only for a value outside the enumerators; the empty list makes every key of it
    // refused.
    return {};
}

// Keeps empty parts: "a,,b" gives "a", "", "b", and an empty text gives one empty part. So "sine:"
// yields one empty item, and the parser refuses it as no key of sine.
std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(by, from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

// The whole text must be the number. strtod would skip leading spaces, so " 5" is refused first,
// and the end check refuses "12abc". errno catches out-of-range values and isfinite refuses "inf"
// and "nan", while "1e3" gives 1000.
bool Number(const std::string& text, double& value) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value);
}

// Goes through Number, so "5.0" and "1e3" count as whole (5 and 1000) but "5.5" does not. Both
// bounds are inclusive.
bool Whole(const std::string& text, long long& value, long long lo, long long hi) {
    double v = 0;
    if (!Number(text, v) || v != std::floor(v) || v < double(lo) || v > double(hi)) return false;
    value = static_cast<long long>(v);
    return true;
}

std::string Join(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

}  // namespace

std::string KindNames() {
    std::vector<std::string> names;
    for (Kind k : kKinds) names.push_back(KindName(k));
    return Join(names);
}

std::string GeneratorKeys(Kind kind) { return Join(KeysOf(kind)); }

// The name must match exactly and with the same case, so "Left" is refused.
bool ParseChannels(const std::string& text, Channels& channels, std::string* why) {
    const std::pair<const char*, Channels> names[] = {
        {"left", Channels::Left}, {"right", Channels::Right}, {"both", Channels::Both}, {"inverted", Channels::Inverted}};
    for (const auto& [name, value] : names)
        if (text == name) {
            channels = value;
            return true;
        }
    if (why) *why = "expected left, right, both or inverted (both, the right one inverted)";
    return false;
}

bool ParseGeneratorText(const std::string& text, Settings& settings, std::string* why) {
    auto fail = [why](const std::string& message) {
        if (why) *why = message;
        return false;
    };
    // Starts from the defaults so that keys not given keep them and nothing from an earlier parse
    // survives.
    settings = Settings{};
    // Without a colon, substr takes the whole text as the kind and there are no items, so "sine"
    // alone is valid.
    const size_t colon = text.find(':');
    const std::string kindText = text.substr(0, colon);
    bool known = false;
    for (Kind k : kKinds)
        if (kindText == KindName(k)) {
            settings.kind = k;
            known = true;
        }
    if (!known) return fail("unknown signal \"" + kindText + "\": expected one of " + KindNames());
    const std::vector<std::string> keys = KeysOf(settings.kind);
    std::vector<std::string> seen;
    const std::vector<std::string> items =
        colon == std::string::npos ? std::vector<std::string>{} : Split(text.substr(colon + 1), ',');
    for (const std::string& item : items) {
        const size_t eq = item.find('=');
        const std::string key = item.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
        bool takes = false;
        for (const std::string& k : keys) takes = takes || k == key;
        if (!takes)
            return fail("\"" + key + "\" is no key of " + KindName(settings.kind) + ": its keys are " + Join(keys));
        // The key is recorded as seen before its value is checked. "f,f" therefore reports the
        // missing value of the first f, not the duplicate.
        for (const std::string& s : seen)
            if (s == key) return fail("\"" + key + "\" is given twice");
        seen.push_back(key);
        if (eq == std::string::npos || value.empty()) return fail("\"" + key + "\" needs a value (" + key + "=VALUE)");

        const std::string bad = key + "=" + value + ": ";
        double number = 0;
        long long whole = 0;
        if (key == "f" || key == "f2") {
            // Only the lower bound is checked here; "f=0" and "f=-5" are refused, and no upper
            // limit applies.
            if (!Number(value, number) || number <= 0) return fail(bad + "expected a frequency in Hz above 0");
            (key == "f" ? settings.frequency : settings.frequency2) = number;
        } else if (key == "level") {
            if (!Number(value, number)) return fail(bad + "expected a level in dBFS such as -20 or -0.5");
            settings.levelDb = number;
            // Giving a level also sets scaleToLevel, so leaving level out is different from giving
            // the default level.
            settings.scaleToLevel = true;
        } else if (key == "duty") {
            if (!Number(value, number) || number < 1 || number > 99)
                return fail(bad + "expected a duty cycle from 1 to 99 (%)");
            settings.dutyPercent = number;
        } else if (key == "shape") {
            if (value != "naive" && value != "bandlimited") return fail(bad + "expected naive or bandlimited");
            settings.bandLimited = value == "bandlimited";
        } else if (key == "window") {
            if (value != "none" && value != "hann") return fail(bad + "expected none or hann");
            settings.burstHann = value == "hann";
        } else if (key == "on" || key == "off") {
            // on must be at least 1 cycle and off may be 0; both stop at 1000000. "on=0" is
            // refused while "off=0" passes.
            if (!Whole(value, whole, key == "on" ? 1 : 0, 1000000))
                return fail(bad + (key == "on" ? "expected a whole number of cycles from 1" : "expected a whole number of cycles from 0"));
            (key == "on" ? settings.burstOn : settings.burstOff) = int(whole);
        } else if (key == "seconds") {
            if (!Number(value, number) || number <= 0 || number > 3600)
                return fail(bad + "expected a number of seconds above 0, at most 3600");
            settings.sweepSeconds = number;
        } else if (key == "seed") {
            // The upper bound 2^53 keeps every accepted seed exactly representable in the double
            // that Whole reads it through.
            if (!Whole(value, whole, 0, (1LL << 53))) return fail(bad + "expected a whole number from 0");
            settings.seed = uint64_t(whole);
        } else if (key == "snap") {
            // Only the range 16 to 16777216 is checked here, so "snap=1000" passes.
            if (!Whole(value, whole, 16, 1 << 24)) return fail(bad + "expected an FFT size from 16 to 16777216");
            settings.snapBins = int(whole);
        } else if (key == "dither") {
            if (value != "on" && value != "off") return fail(bad + "expected on or off");
            settings.dither = value == "on";
        } else if (key == "tones") {
            // Duplicate keys are refused earlier, so this clear only drops the default tones.
            settings.tones.clear();
            for (const std::string& tone : Split(value, ';')) {
                const size_t at = tone.find('@');
                Tone t;
                // A tone without '@' keeps -20 dBFS. "100@-20;1000" gives two tones, both at -20,
                // while ";;" or "100@" fails.
                double f = 0, level = -20;
                if (!Number(tone.substr(0, at), f) || f <= 0 ||
                    (at != std::string::npos && !Number(tone.substr(at + 1), level)))
                    return fail(bad + "expected FREQUENCY@LEVEL;... such as 100@-20;1000@-20 (Hz, dBFS)");
                t.frequency = f;
                t.levelDb = level;
                settings.tones.push_back(t);
            }
            // The count is checked after every tone has been parsed, so an overlong list fails
            // here even when each tone is valid.
            if (settings.tones.size() > kMaxTones) return fail(bad + "at most " + std::to_string(kMaxTones) + " tones");
        }
    }
    // Multitone is the only kind that needs a key to be given; without tones, the parse fails even
    // though every item was valid.
    if (settings.kind == Kind::Multitone && settings.tones.empty())
        return fail("multitone needs tones=FREQUENCY@LEVEL;... such as tones=100@-20;1000@-20");
    return true;
}

}  // namespace gen
