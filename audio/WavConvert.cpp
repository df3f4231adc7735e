#include "audio/WavConvert.h"

#include "audio/SampleFormat.h"
#include "audio/SampleRates.h"
#include "platform/FileNames.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int IntegerWidth(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_16: return 16;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32: return 32;
    default: return 0;
    }
}

bool IsClassicRate(int rate) { return rate > 0 && rates::IsFormRate(static_cast<uint32_t>(rate)); }

constexpr sf_count_t kChunkFrames = 4096;     // frames read from the file at a time
constexpr long kResampledFrames = 8192;       // frames the resampler gives at a time
// The highest file rate read: conversion from faster files costs more than
// real time allows on a small machine (a run would get a part of its sound).
constexpr int kMaxFileRate = 384000;

// Waits until `fd` (opened non-blocking) has bytes to read, for up to
// `waitMs`. False when nothing came.
bool WaitReadable(int fd, int waitMs) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int rc = ::poll(&p, 1, waitMs);
        if (rc < 0 && errno == EINTR) continue;
        return rc > 0;
    }
}

// Copies what arrives on `fd` (opened non-blocking) until its end into an
// unnamed temporary file; answers that file's descriptor, at its start, or
// -1 with the reason. The first bytes may take `waitMs`; once the stream
// flows, a pause of kStallMs ends it with a reason.
constexpr int kStallMs = 30000;
constexpr off_t kMaxStreamBytes = off_t(2) << 30;  // a stream that never ends must not fill the disk
int SpoolStream(int fd, int waitMs, QString* why) {
    const QByteArray tmp = QFile::encodeName(QDir::tempPath());
    int spool = ::open(tmp.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (spool < 0) {
        QByteArray name = tmp + "/vantor-input-XXXXXX";
        spool = ::mkostemp(name.data(), O_CLOEXEC);
        if (spool >= 0) ::unlink(name.constData());
    }
    if (spool < 0) {
        *why = QStringLiteral("no temporary file to hold the stream: %1").arg(qt_error_string(errno));
        return -1;
    }
    auto fail = [&](const QString& text) {
        *why = text;
        ::close(spool);
        return -1;
    };
    char buffer[65536];
    bool started = false;
    off_t total = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            started = true;
            total += got;
            if (total > kMaxStreamBytes) return fail(QStringLiteral("the stream is longer than 2 GiB"));
            for (ssize_t done = 0; done < got;) {
                const ssize_t wrote = ::write(spool, buffer + done, size_t(got - done));
                if (wrote < 0 && errno == EINTR) continue;
                if (wrote <= 0) return fail(QStringLiteral("no room to hold the stream: %1").arg(qt_error_string(errno)));
                done += wrote;
            }
            continue;
        }
        if (got == 0) {
            // The end; a FIFO whose writer has not come yet also reads as
            // empty, so wait for its first bytes.
            if (started) break;
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN) {
            return fail(qt_error_string(errno));
        }
        const int limit = started ? kStallMs : waitMs;
        if (!WaitReadable(fd, limit)) {
            if (started) return fail(QStringLiteral("the stream stopped: nothing arrived for %1 s").arg(limit / 1000.0));
            return fail(QStringLiteral("nothing arrived from the FIFO within %1 s").arg(limit / 1000.0));
        }
        if (!started) {
            // Readable with nothing to read: the writer came and went.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0 && !(p.revents & POLLIN)) break;
        }
    }
    ::lseek(spool, 0, SEEK_SET);
    return spool;
}

}  // namespace

// libsndfile's own text for the failure of `file` (nullptr: the last
// open), as a reason of ours: one line, without the library's "Error :"
// prefixes and its internal names.
QString SoundFileReason(SNDFILE* file) {
    const int code = sf_error(file);
    switch (code) {
    case SF_ERR_NO_ERROR: return QStringLiteral("the file could not be decoded");
    case SF_ERR_UNRECOGNISED_FORMAT: return QStringLiteral("it is not in a sound file format this program reads");
    case SF_ERR_MALFORMED_FILE: return QStringLiteral("the file is damaged: its format is known but its contents are malformed");
    case SF_ERR_UNSUPPORTED_ENCODING: return QStringLiteral("its sound encoding is not supported");
    default: break;
    }
    QString text = QString::fromUtf8(sf_strerror(file)).simplified();
    if (text.contains(QLatin1String("SF_INFO")))
        return QStringLiteral("its header is incomplete: it gives no usable rate, channel count or format");
    static const QRegularExpression prefix(QStringLiteral("^(internal error|error|system error)\\s*:\\s*"),
                                           QRegularExpression::CaseInsensitiveOption);
    text.remove(prefix);
    while (text.endsWith(QLatin1Char('.'))) text.chop(1);
    if (text.isEmpty()) return QStringLiteral("the file could not be decoded");
    // A library text such as "flac decoder lost sync": what failed first.
    return QStringLiteral("the file could not be decoded (%1)").arg(text.left(1).toLower() + text.mid(1));
}


std::optional<PcmFormat> FileEngineFormat(const SoundFileInfo& sound) {
    if (sound.rate <= 0 || !IsEngineRate(uint32_t(sound.rate))) return std::nullopt;
    if (sound.channels != 1 && sound.channels != 2) return std::nullopt;
    std::optional<SampleType> sample = sound.floating ? SampleType::F32 : IntegerSampleOfWidth(sound.bits);
    if (!sample) return std::nullopt;
    const PcmFormat f = PcmFormat::Make(uint32_t(sound.rate), sound.channels, *sample);
    return f.IsEngineFormat() ? std::optional<PcmFormat>(f) : std::nullopt;
}

std::optional<PcmFormat> OwnFormat(const SoundFileInfo& sound) {
    if (!IsClassicRate(sound.rate)) return std::nullopt;
    if (sound.bits != 8 && sound.bits != 16) return std::nullopt;
    if (sound.channels != 1 && sound.channels != 2) return std::nullopt;
    return PcmFormat::Make(static_cast<uint32_t>(sound.rate), sound.channels, sound.bits);
}

PcmFormat ClosestFormat(const SoundFileInfo& sound) {
    const uint32_t rate = rates::HighestNotAbove(sound.rate > 0 ? static_cast<uint32_t>(sound.rate) : 0);
    return PcmFormat::Make(rate, sound.channels == 1 ? 1 : 2, sound.bits == 8 ? 8 : 16);
}

struct SoundFileReader::Impl {
    ~Impl() {
        if (file) sf_close(file);
        if (resampler) src_delete(resampler);
    }

    SNDFILE* file = nullptr;
    PcmFormat format;
    bool started = false;
    bool failed = false;  // reading failed: silence from now on
    QString failure;      // why (the first failure)

    void Fail(const QString& why) {
        if (!failed) failure = why;
        failed = true;
    }

    // One piece on its way: read frames (file's channels), mapped frames
    // (format's channels), resampled frames, and the converted bytes not
    // yet handed out.
    std::vector<float> read, mapped, resampled;
    SRC_STATE* resampler = nullptr;
    double ratio = 1.0;
    long mappedFrames = 0, mappedUsed = 0;
    bool fileEnded = false;  // this pass read the file's last frame
    bool passEnded = false;
    std::vector<uint8_t> pending;
    size_t pendingPos = 0, pendingLen = 0;
    uint64_t passSoFar = 0;  // bytes handed out in this pass

    // The file's next frames, mapped to the format's channels; 0 at its end.
    long ReadMapped(int fileChannels) {
        const sf_count_t got = sf_readf_float(file, read.data(), kChunkFrames);
        if (got <= 0) {
            if (sf_error(file) != SF_ERR_NO_ERROR) Fail(SoundFileReason(file));
            return 0;
        }
        // A sample that is not a number has no level to show or play.
        for (size_t i = 0, n = size_t(got) * fileChannels; i < n; ++i) {
            if (std::isfinite(read[i])) continue;
            Fail(std::isnan(read[i]) ? QStringLiteral("it holds samples that are not numbers (NaN)")
                                     : QStringLiteral("it holds infinite samples"));
            return 0;
        }
        const int to = format.channels;
        for (sf_count_t f = 0; f < got; ++f) {
            const float* in = &read[size_t(f) * fileChannels];
            float* o = &mapped[size_t(f) * to];
            if (to == 1) {
                double sum = 0.0;
                for (int c = 0; c < fileChannels; ++c) sum += in[c];
                o[0] = static_cast<float>(sum / fileChannels);
            } else {
                o[0] = in[0];
                o[1] = fileChannels == 1 ? in[0] : in[1];
            }
        }
        return long(got);
    }

    // `frames` frames of `pcm` (format's channels) into the pending bytes:
    // 8- and 16-bit as before, 24-bit and float bit for bit where the file
    // holds the same width (a float reads a 24-bit file's values exactly).
    void Quantize(const float* pcm, long frames) {
        const size_t samples = size_t(frames) * format.channels;
        ConvertFromFloat(pcm, samples, format.sample, pending.data());
        pendingPos = 0;
        pendingLen = samples * size_t(SampleBytes(format.sample));
    }
};

SoundFileReader::SoundFileReader() : m_impl(std::make_unique<Impl>()) {}

SoundFileReader::~SoundFileReader() = default;

bool SoundFileReader::Open(const QString& path, QString* error, int waitMs) {
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    m_impl = std::make_unique<Impl>();
    m_info = {};
    m_passBytes = 0;

    const QByteArray name = EncodeFileName(path);  // the name's bytes as given, UTF-8 or not
    struct stat st{};
    if (::stat(name.constData(), &st) != 0) return fail(qt_error_string(errno));
    if (S_ISDIR(st.st_mode)) return fail(QStringLiteral("it is a folder"));
    if (S_ISSOCK(st.st_mode)) return fail(QStringLiteral("it is a socket"));
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return fail(QStringLiteral("it is a device, not a sound file"));
    // Never blocks: a FIFO without a writer would hold open() forever, and
    // a device may never deliver.
    int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(qt_error_string(errno));
    if (S_ISFIFO(st.st_mode)) {
        // A stream (a pipe or FIFO): its bytes, read to its end, go into
        // an unnamed temporary file, which is then read like any file.
        QString why;
        const int spool = SpoolStream(fd, waitMs, &why);
        ::close(fd);
        if (spool < 0) return fail(why);
        fd = spool;
    } else {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }

    SF_INFO info{};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, /*close_desc=*/1);
    if (file == nullptr) return fail(SoundFileReason(nullptr));
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(file);
        return fail(QStringLiteral("not a sound file this program can read"));
    }
    if (info.samplerate > kMaxFileRate) {
        sf_close(file);
        return fail(QStringLiteral("its rate of %1 Hz is above the %2 Hz this program converts in real time")
                        .arg(info.samplerate)
                        .arg(kMaxFileRate));
    }
    m_info.rate = info.samplerate;
    m_info.channels = info.channels;
    m_info.bits = IntegerWidth(info.format);
    m_info.floating = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT ||
                      (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE;
    const size_t channels = size_t(info.channels);
    m_impl->file = file;

    // It must hold sound; the header's frame count is not trusted.
    std::vector<float> first(channels);
    const sf_count_t got = sf_readf_float(file, first.data(), 1);
    if (got <= 0) {
        const bool readError = sf_error(file) != SF_ERR_NO_ERROR;
        const QString why = readError ? SoundFileReason(file) : QStringLiteral("the file holds no sound");
        m_impl = std::make_unique<Impl>();
        return fail(why);
    }
    if (sf_seek(file, 0, SEEK_SET) != 0) {
        m_impl = std::make_unique<Impl>();
        return fail(QStringLiteral("it cannot be read again from its start"));
    }
    return true;
}

bool SoundFileReader::Start(const PcmFormat& format, QString* error) {
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    Impl& d = *m_impl;
    if (!d.file) return fail(QStringLiteral("the file is not open"));
    if (!format.IsEngineFormat()) return fail(QStringLiteral("unsupported sound format"));
    const int from = m_info.channels, to = format.channels;
    if (d.resampler) {
        src_delete(d.resampler);
        d.resampler = nullptr;
    }
    d.ratio = double(format.rate) / m_info.rate;
    if (static_cast<uint32_t>(m_info.rate) != format.rate) {
        if (!src_is_valid_ratio(d.ratio))
            return fail(QStringLiteral("its rate of %1 Hz cannot be converted to %2 Hz").arg(m_info.rate).arg(format.rate));
        int rc = 0;
        d.resampler = src_new(SRC_SINC_MEDIUM_QUALITY, to, &rc);
        if (!d.resampler) return fail(QString::fromUtf8(src_strerror(rc)));
    }
    d.format = format;
    d.read.assign(size_t(kChunkFrames) * from, 0.f);
    d.mapped.assign(size_t(kChunkFrames) * to, 0.f);
    d.resampled.assign(size_t(kResampledFrames) * to, 0.f);
    d.pending.assign(size_t(std::max<long>(kResampledFrames, kChunkFrames)) * format.blockAlign, 0);
    d.started = true;
    d.failed = false;
    d.failure.clear();
    m_passBytes = 0;
    if (!Restart()) return fail(QStringLiteral("it cannot be read again from its start"));
    return true;
}

bool SoundFileReader::Restart() {
    Impl& d = *m_impl;
    d.pendingPos = d.pendingLen = 0;
    d.mappedFrames = d.mappedUsed = 0;
    d.fileEnded = d.passEnded = false;
    d.passSoFar = 0;
    if (d.resampler) src_reset(d.resampler);
    if (sf_seek(d.file, 0, SEEK_SET) != 0) {
        d.Fail(QStringLiteral("it cannot be read again from its start"));
        return false;
    }
    return true;
}

bool SoundFileReader::Produce() {
    Impl& d = *m_impl;
    if (d.passEnded || d.failed) return false;
    if (!d.resampler) {
        const long frames = d.ReadMapped(m_info.channels);
        if (frames == 0) {
            d.passEnded = true;
            return false;
        }
        d.Quantize(d.mapped.data(), frames);
        return true;
    }
    if (d.mappedUsed == d.mappedFrames && !d.fileEnded) {
        d.mappedFrames = d.ReadMapped(m_info.channels);
        d.mappedUsed = 0;
        if (d.mappedFrames == 0) d.fileEnded = true;
        if (d.failed) return false;
    }
    SRC_DATA data{};
    data.data_in = d.mapped.data() + size_t(d.mappedUsed) * d.format.channels;
    data.input_frames = d.mappedFrames - d.mappedUsed;
    data.data_out = d.resampled.data();
    data.output_frames = kResampledFrames;
    data.src_ratio = d.ratio;
    data.end_of_input = d.fileEnded ? 1 : 0;
    if (const int rc = src_process(d.resampler, &data); rc != 0) {
        d.Fail(QStringLiteral("its rate could not be converted: %1").arg(QString::fromUtf8(src_strerror(rc))));
        return false;
    }
    d.mappedUsed += data.input_frames_used;
    if (data.output_frames_gen == 0 && d.fileEnded) {
        d.passEnded = true;
        return false;
    }
    d.Quantize(d.resampled.data(), data.output_frames_gen);
    return true;
}

size_t SoundFileReader::ReadPass(uint8_t* out, size_t n) {
    Impl& d = *m_impl;
    if (!d.started || d.failed) return 0;
    if (d.passEnded && !Restart()) return 0;
    size_t written = 0;
    while (written < n) {
        if (d.pendingPos == d.pendingLen) {
            if (!Produce()) break;
            continue;
        }
        const size_t chunk = std::min(n - written, d.pendingLen - d.pendingPos);
        if (out) std::memcpy(out + written, d.pending.data() + d.pendingPos, chunk);
        d.pendingPos += chunk;
        written += chunk;
    }
    d.passSoFar += written;
    if (written < n && !d.failed) {
        // The pass ended. Every pass of a file gives the same sound; one
        // that gives none, or another length, means the file was changed
        // (cut short, say) while it was read: looping on it would play
        // something else than the file, or spin on nothing.
        if (d.passSoFar == 0)
            d.Fail(m_passBytes != 0 ? QStringLiteral("the file was cut short while it was read: it holds no sound now")
                                    : QStringLiteral("it holds too little sound to play"));
        else if (m_passBytes == 0)
            m_passBytes = d.passSoFar;
        else if (d.passSoFar != m_passBytes)
            d.Fail(QStringLiteral("the file changed while it was read"));
    }
    if (written < n) d.passEnded = true;
    return written;
}

void SoundFileReader::Read(uint8_t* out, size_t n) {
    Impl& d = *m_impl;
    size_t written = 0;
    // A short pass is followed by the next one; each pass gives sound or
    // fails the reader, so this ends.
    while (written < n && d.started && !d.failed) written += ReadPass(out ? out + written : nullptr, n - written);
    if (written < n && out) std::memset(out + written, d.format.SilenceByte(), n - written);
}

bool SoundFileReader::Failed() const { return m_impl->failed; }

const QString& SoundFileReader::Failure() const { return m_impl->failure; }

void SoundFileReader::Skip(uint64_t bytes) {
    // Whole passes change nothing (the sound repeats); the rest is read and
    // dropped, the only way through a converted stream.
    if (m_passBytes != 0) bytes %= m_passBytes;
    while (bytes != 0) {
        const size_t step = size_t(std::min<uint64_t>(bytes, uint64_t(1) << 20));
        Read(nullptr, step);
        bytes -= step;
    }
}
