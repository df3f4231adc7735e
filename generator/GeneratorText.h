// The generator's settings as one line of text, for the command line:
//
//   KIND[:key=value,...]
//     sine:f=997,level=-20
//     square:f=1000,duty=25,shape=bandlimited
//     sweep:f=20,f2=20000,seconds=5
//     multitone:tones=100@-20;1000@-20;10000@-26,snap=65536
//
// Every kind takes `level` (dBFS) and `dither` (on|off); the other keys
// belong to some kinds only (GeneratorKeys). Anything else is refused with a
// one-line reason that names the choices.
#pragma once

#include <string>

#include "generator/Generator.h"

namespace gen {

// The kinds, as "sine, square, ..." for messages and help.
std::string KindNames();
// The keys `kind` takes, as "f, level, dither".
std::string GeneratorKeys(Kind kind);

// Parses `text` into `settings` (starting from the defaults). False with the
// reason in `why`.
bool ParseGeneratorText(const std::string& text, Settings& settings, std::string* why);
// left | right | both | inverted.
bool ParseChannels(const std::string& text, Channels& channels, std::string* why);

}  // namespace gen
