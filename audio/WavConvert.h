// Sound files as capture input: reading one (any format libsndfile reads)
// piece by piece and converting it into one of the engine's formats.
//
// Conversion, in this order:
//   channels  a mono file feeds both channels of a stereo format; a stereo
//             file gives its first two channels to a stereo format and their
//             mean to a mono one; files of more channels give the mean of all
//             channels to mono and their first two to stereo;
//   rate      libsamplerate (band-limited sinc, medium quality) when the
//             file's rate differs from the format's; files above 384000 Hz
//             are refused (converting them costs more than real time);
//   width     full scale 1.0 is 32768 for 16-bit and 128 for 8-bit samples,
//             8388608 for 24-bit ones (so 8-, 16- and 24-bit files at the
//             format's rate pass unchanged), rounded half away from zero and
//             clipped to the sample range (however far beyond it); a float
//             format takes the values as they are (a float file at its rate
//             passes bit for bit, samples above 1.0 included); samples that
//             are not numbers or infinite fail the reading.
//
// Memory stays bounded whatever the file's length: the file is read and
// converted a few thousand frames at a time. The length a file's header
// gives is never relied on: a stream whose length is unknown is read to its
// end. A pipe or FIFO is read to its end (at most 2 GiB) into an unnamed
// temporary file, which then serves the loops like a file. A FIFO is opened
// without blocking: when nothing arrives from it within a few seconds,
// opening fails with a reason. Devices and sockets are refused.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "audio/SoundLayer.h"

// What a sound file's header tells.
struct SoundFileInfo {
    int rate = 0;      // frames per second
    int channels = 0;
    int bits = 0;      // width of the file's integer samples (8, 16, 24, 32); 0 for float or compressed
    bool floating = false;  // float or double samples
};

// The engine format that keeps the file's sound as it is: its own rate
// (one of EngineRates), channels (one or two) and sample type (8-, 16-,
// 24- or 32-bit integers; float and double files give f32). None when the
// file has no such format.
std::optional<PcmFormat> FileEngineFormat(const SoundFileInfo& sound);

// Why libsndfile failed on `file` (nullptr: the last open), in words of
// ours: one line, without the library's prefixes and internal names.
QString SoundFileReason(struct sf_private_tag* file);

// The file's own format when it is one of the twelve the engine runs
// (11025, 22050 or 44100 Hz; 8- or 16-bit integer samples; one or two
// channels).
std::optional<PcmFormat> OwnFormat(const SoundFileInfo& sound);

// The format a file is best shown in when its own is not one of the twelve:
// the highest of the three rates not above the file's (11025 Hz for slower
// files), 8 bits for 8-bit files and 16 for all others, mono for mono files
// and stereo for all others. Equals OwnFormat when that exists.
PcmFormat ClosestFormat(const SoundFileInfo& sound);

// A sound file read and converted piece by piece, looping from its end back
// to its start. Open and Start on one thread; Read and Skip then on any one
// thread at a time.
class SoundFileReader {
public:
    SoundFileReader();
    ~SoundFileReader();
    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;

    // Opens the file and checks that it holds sound. False with a reason
    // (naming nothing but the cause). `waitMs`: how long a FIFO may take to
    // deliver its first bytes.
    bool Open(const QString& path, QString* error, int waitMs = 3000);
    const SoundFileInfo& Info() const { return m_info; }

    // Converts from the file's start into `format` (an engine format) from
    // now on. False with a reason.
    bool Start(const PcmFormat& format, QString* error);

    // The next `n` bytes (whole frames) of the converted sound, going back
    // to the file's start at its end. Never allocates. Should the file fail
    // to read (a decoding error, samples that are not numbers, a file cut
    // short or changed while it was read), the rest is silence and Failed
    // tells why.
    void Read(uint8_t* out, size_t n);
    // Goes past `bytes` bytes (whole frames), looping likewise.
    void Skip(uint64_t bytes);
    // The next bytes of the current pass only: answers how many were
    // written, fewer than `n` where the file ends (the next call starts the
    // next pass).
    size_t ReadPass(uint8_t* out, size_t n);

    // Bytes one pass over the file gives in the current format; 0 until a
    // pass has ended.
    uint64_t PassBytes() const { return m_passBytes; }

    // Whether reading has failed since Start, and why (a reason naming
    // nothing but the cause; empty while it has not).
    bool Failed() const;
    const QString& Failure() const;

private:
    struct Impl;
    bool Produce();  // converts the next piece into the pending bytes; false at the pass's end
    bool Restart();

    std::unique_ptr<Impl> m_impl;
    SoundFileInfo m_info;
    uint64_t m_passBytes = 0;
};
