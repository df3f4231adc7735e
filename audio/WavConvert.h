// Sound files as capture input: reading one (any format libsndfile reads)
// and converting it, once, into one of the engine's twelve formats.
//
// Conversion, in this order:
//   channels  a mono file feeds both channels of a stereo format; a stereo
//             file gives its first two channels to a stereo format and their
//             mean to a mono one; files of more channels give the mean of all
//             channels to mono and their first two to stereo;
//   rate      libsamplerate (band-limited sinc, medium quality) when the
//             file's rate differs from the format's;
//   width     full scale 1.0 is 32768 for 16-bit and 128 for 8-bit samples
//             (so 8- and 16-bit files at the format's rate pass unchanged),
//             rounded half away from zero and clipped to the sample range.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "audio/SoundLayer.h"

// A sound file read into memory.
struct DecodedSound {
    std::vector<float> samples;  // interleaved frames, full scale -1..1
    int64_t frames = 0;
    int rate = 0;                // frames per second
    int channels = 0;
    int bits = 0;  // width of the file's integer samples (8, 16, 24, 32); 0 for float or compressed
};

// Reads the whole file. False with a reason (naming nothing but the cause)
// when it cannot be opened, holds no sound or cannot be read.
bool ReadSoundFile(const QString& path, DecodedSound& sound, QString* error);

// The file's own format when it is one of the twelve the engine runs
// (11025, 22050 or 44100 Hz; 8- or 16-bit integer samples; one or two
// channels).
std::optional<PcmFormat> OwnFormat(const DecodedSound& sound);

// The format a file is best shown in when its own is not one of the twelve:
// the highest of the three rates not above the file's (11025 Hz for slower
// files), 8 bits for 8-bit files and 16 for all others, mono for mono files
// and stereo for all others. Equals OwnFormat when that exists.
PcmFormat ClosestFormat(const DecodedSound& sound);

// Converts `sound` into `format` (one of the twelve): whole frames of linear
// PCM as the engine's rings hold them. False with a reason on failure.
bool ConvertSound(const DecodedSound& sound, const PcmFormat& format, std::vector<uint8_t>& out,
                  QString* error);
