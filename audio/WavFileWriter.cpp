/*
 * Streams PCM bytes into a WAV file through libsndfile, whose virtual I/O callbacks read, write
 * and seek the QIODevice of an OutputFile. Open checks the format, opens the OutputFile and starts
 * libsndfile on its device. Write passes bytes through raw, first repacking 24-in-32 samples to
 * three bytes each. Finish closes libsndfile so the header gets its sizes, then finishes the
 * OutputFile, and Commit also puts it in place. The first short write latches m_writeFailed and
 * its reason, so later writes return false and Finish reports that reason; Open and Finish
 * failures that go through `fail` end in Discard.
 */
#include "audio/WavFileWriter.h"

#include <sndfile.h>

#include "audio/WavConvert.h"

#include <algorithm>
#include <cstring>

namespace {

// libsndfile writes through the output's device: every byte is counted and
// checked there.
QIODevice* Dev(void* user) { return static_cast<QIODevice*>(user); }
sf_count_t VioLength(void* user) { return Dev(user)->size(); }
// Turns whence into an absolute position: SEEK_CUR at position 44 with offset -4 seeks to 40. A
// negative target or a refused seek gives -1, which libsndfile takes as failure; otherwise the new
// position is returned.
sf_count_t VioSeek(sf_count_t offset, int whence, void* user) {
    QIODevice* d = Dev(user);
    const sf_count_t base = whence == SEEK_CUR ? d->pos() : whence == SEEK_END ? d->size() : 0;
    if (base + offset < 0 || !d->seek(base + offset)) return -1;
    return d->pos();
}
// A device error (a negative result) becomes zero bytes, so libsndfile sees a short read instead
// of a negative count.
sf_count_t VioRead(void* ptr, sf_count_t count, void* user) {
    const qint64 got = Dev(user)->read(static_cast<char*>(ptr), count);
    return got < 0 ? 0 : got;
}
// The same for writes: an error becomes zero bytes written, so sf_write_raw comes back short and
// WriteRaw latches the failure.
sf_count_t VioWrite(const void* ptr, sf_count_t count, void* user) {
    const qint64 wrote = Dev(user)->write(static_cast<const char*>(ptr), count);
    return wrote < 0 ? 0 : wrote;
}
sf_count_t VioTell(void* user) { return Dev(user)->pos(); }

// The file keeps the stream's sample type; 24 bits in 32 are stored packed.
int Subtype(SampleType sample) {
    switch (sample) {
        case SampleType::U8: return SF_FORMAT_PCM_U8;
        case SampleType::S16: return SF_FORMAT_PCM_16;
        case SampleType::S24:
        case SampleType::S24In32: return SF_FORMAT_PCM_24;
        case SampleType::S32: return SF_FORMAT_PCM_32;
        case SampleType::F32: return SF_FORMAT_FLOAT;
    }
    // Reached only for a value outside the enum; Open has already refused anything that is not an
    // engine format.
    return SF_FORMAT_PCM_16;
}

}  // namespace

WavFileWriter::WavFileWriter() = default;

WavFileWriter::~WavFileWriter() { Discard(); }

bool WavFileWriter::Open(const QString& path, const PcmFormat& format, QString* error) {
    // Reopening first drops any previous, uncommitted file.
    Discard();
    auto fail = [&](const QString& why) {
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, why);
        Discard();
        return false;
    };
    if (!format.IsEngineFormat()) return fail(QStringLiteral("unsupported sound format"));
    m_path = path;
    m_format = format;
    m_bytesWritten = 0;
    m_writeFailed = false;
    m_writeError.clear();

    m_file.SetPath(path);
    if (!m_file.Open(error)) return false;

    SF_INFO info{};
    info.samplerate = static_cast<int>(format.rate);
    info.channels = format.channels;
    info.format = SF_FORMAT_WAV | Subtype(format.sample);
    // One callback table serves every writer; what differs per writer is the device, passed as the
    // user pointer.
    static SF_VIRTUAL_IO io{VioLength, VioSeek, VioRead, VioWrite, VioTell};
    m_sound = sf_open_virtual(&io, SFM_WRITE, &info, m_file.Device());
    if (m_sound == nullptr) return fail(SoundFileReason(nullptr));
    return true;
}

bool WavFileWriter::Write(const uint8_t* bytes, size_t n) {
    if (m_sound == nullptr || m_writeFailed) return false;
    // Each 4-byte stream sample keeps its first three bytes. For example, 8192 bytes are 2048
    // samples, written in two passes of 1024 samples (3072 bytes each).
    if (m_format.sample == SampleType::S24In32) {
        // Packed through a buffer on the stack, a piece at a time.
        uint8_t packed[3 * 1024];
        while (n >= 4) {
            const size_t samples = std::min<size_t>(n / 4, 1024);
            for (size_t i = 0; i < samples; ++i) std::memcpy(packed + 3 * i, bytes + 4 * i, 3);
            if (!WriteRaw(packed, 3 * samples)) return false;
            bytes += 4 * samples;
            n -= 4 * samples;
        }
        return true;
    }
    return WriteRaw(bytes, n);
}

bool WavFileWriter::WriteRaw(const uint8_t* bytes, size_t n) {
    const sf_count_t wrote = sf_write_raw(m_sound, bytes, static_cast<sf_count_t>(n));
    // Any short count latches the failure. The device's own error text is preferred when it says
    // more than Qt's default text; otherwise libsndfile's reason for this handle is used.
    if (wrote != static_cast<sf_count_t>(n)) {
        m_writeFailed = true;
        const QString device = m_file.Device() ? m_file.Device()->errorString() : QString();
        m_writeError = device.isEmpty() || device == QLatin1String("Unknown error")
                           ? SoundFileReason(m_sound)
                           : device;
        return false;
    }
    // For 24-in-32 input this counts the packed three bytes per sample, not the four that came in.
    m_bytesWritten += n;
    return true;
}

bool WavFileWriter::Finish(QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(m_path, why);
        Discard();
        return false;
    };
    // There is nothing to finish when Open was never called or failed, or when a previous Finish
    // or Discard already closed the handle.
    if (m_sound == nullptr || !m_file.IsOpen()) return fail(QStringLiteral("the file was never started"));
    if (m_writeFailed) return fail(m_writeError);
    // Closing writes the final header (sizes) into the temporary file.
    const int closed = sf_close(m_sound);
    // Cleared before the result is checked, so the Discard inside fail does not close the handle a
    // second time.
    m_sound = nullptr;
    if (closed != 0) return fail(QStringLiteral("the file could not be completed (error %1 on closing it)").arg(closed));
    return m_file.Finish(error);
}

// The file is committed only after Finish succeeded; a failed Finish has already discarded it.
bool WavFileWriter::Commit(QString* error) { return Finish(error) && m_file.Commit(error); }

void WavFileWriter::Discard() {
    if (m_sound != nullptr) {
        sf_close(m_sound);
        m_sound = nullptr;
    }
    m_file.Discard();
}
