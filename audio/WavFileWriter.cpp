#include "audio/WavFileWriter.h"

#include <QFileInfo>
#include <QSaveFile>
#include <sndfile.h>

bool CheckOutputPath(const QString& path, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, why);
        return false;
    };
    if (path.isEmpty()) return fail(QStringLiteral("no file name"));
    const QFileInfo file(path);
    if (file.isDir()) return fail(QStringLiteral("it is a folder"));
    const QFileInfo folder(file.absolutePath());
    if (!folder.exists()) return fail(QStringLiteral("the folder %1 does not exist").arg(folder.filePath()));
    if (!folder.isDir()) return fail(QStringLiteral("%1 is not a folder").arg(folder.filePath()));
    if (!folder.isWritable()) return fail(QStringLiteral("the folder %1 is not writable").arg(folder.filePath()));
    if (file.exists() && !file.isWritable()) return fail(QStringLiteral("the file is not writable"));
    return true;
}

WavFileWriter::WavFileWriter() = default;

WavFileWriter::~WavFileWriter() { Discard(); }

bool WavFileWriter::Open(const QString& path, const PcmFormat& format, QString* error) {
    Discard();
    auto fail = [&](const QString& why) {
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, why);
        Discard();
        return false;
    };
    if (!format.IsSupported()) return fail(QStringLiteral("unsupported sound format"));
    m_path = path;
    m_format = format;
    m_bytesWritten = 0;
    m_writeFailed = false;
    m_writeError.clear();

    m_file = std::make_unique<QSaveFile>(path);
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(m_file->errorString());

    SF_INFO info{};
    info.samplerate = static_cast<int>(format.rate);
    info.channels = format.channels;
    info.format = SF_FORMAT_WAV | (format.bits == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
    // libsndfile writes through the temporary file's descriptor; the
    // QSaveFile keeps it and renames the file once it is complete.
    m_sound = sf_open_fd(m_file->handle(), SFM_WRITE, &info, /*close_desc=*/0);
    if (m_sound == nullptr) return fail(QString::fromUtf8(sf_strerror(nullptr)));
    return true;
}

bool WavFileWriter::Write(const uint8_t* bytes, size_t n) {
    if (m_sound == nullptr || m_writeFailed) return false;
    const sf_count_t wrote = sf_write_raw(m_sound, bytes, static_cast<sf_count_t>(n));
    if (wrote != static_cast<sf_count_t>(n)) {
        m_writeFailed = true;
        m_writeError = QString::fromUtf8(sf_strerror(m_sound));
        return false;
    }
    m_bytesWritten += n;
    return true;
}

bool WavFileWriter::Commit(QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(m_path, why);
        Discard();
        return false;
    };
    if (m_sound == nullptr || !m_file) return fail(QStringLiteral("the file was never started"));
    if (m_writeFailed) return fail(m_writeError);
    // Closing writes the final header (sizes) into the temporary file.
    const int closed = sf_close(m_sound);
    m_sound = nullptr;
    if (closed != 0) return fail(QString::fromUtf8(sf_error_number(closed)));
    if (!m_file->commit()) return fail(m_file->errorString());
    m_file.reset();
    return true;
}

void WavFileWriter::Discard() {
    if (m_sound != nullptr) {
        sf_close(m_sound);
        m_sound = nullptr;
    }
    if (m_file) {
        m_file->cancelWriting();
        m_file.reset();  // removes the temporary file
    }
}
