// Writes linear PCM in one of the engine's formats into a WAV file
// (libsndfile; 8-bit samples unsigned, 16-, 24- and 32-bit signed
// little-endian, floats as IEEE float, exactly as the engine's rings hold
// them; 24 bits in 32 are stored packed, their value unchanged).
//
// The sound goes into an OutputFile (see platform/OutputFile.h); Commit
// completes it and puts it in place. Until then, and after Discard or a failure,
// the named file is untouched and no partial file is left behind.
//
// Threads: Open, Commit and Discard on one thread; Write may run on another
// one (the sound clock), never at the same time as those.
#pragma once

#include <QString>
#include <cstdint>

#include "audio/SoundLayer.h"
#include "platform/OutputFile.h"

struct sf_private_tag;

class WavFileWriter {
public:
    WavFileWriter();
    ~WavFileWriter();  // discards what was not committed
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    // Starts the temporary file for `path` in `format`. False with the
    // reason in `error` (naming the file).
    bool Open(const QString& path, const PcmFormat& format, QString* error);
    bool IsOpen() const { return m_sound != nullptr; }
    const QString& Path() const { return m_path; }
    const PcmFormat& Format() const { return m_format; }

    // Appends `n` bytes (whole frames). Never allocates. False once a write
    // failed; the failure is reported by Finish or Commit.
    bool Write(const uint8_t* bytes, size_t n);
    uint64_t BytesWritten() const { return m_bytesWritten; }

    // Completes the file (final header, everything checked on the disk)
    // without putting it in place: File() can then be committed together
    // with other outputs (CommitOutputs). False with the reason; the
    // temporary file is then gone.
    bool Finish(QString* error);
    OutputFile& File() { return m_file; }
    // Finish, then puts the file in place under its name.
    bool Commit(QString* error);
    // Drops the temporary file.
    void Discard();

private:
    bool WriteRaw(const uint8_t* bytes, size_t n);

    QString m_path;
    PcmFormat m_format;
    OutputFile m_file;
    sf_private_tag* m_sound = nullptr;
    uint64_t m_bytesWritten = 0;
    bool m_writeFailed = false;
    QString m_writeError;
};
