#include "audio/WavConvert.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <samplerate.h>
#include <sndfile.h>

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

bool IsEngineRate(int rate) { return rate == 11025 || rate == 22050 || rate == 44100; }

}  // namespace

bool ReadSoundFile(const QString& path, DecodedSound& sound, QString* error) {
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (file == nullptr) return fail(QString::fromUtf8(sf_strerror(nullptr)));
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(file);
        return fail(QStringLiteral("not a sound file this program can read"));
    }

    DecodedSound read;
    read.rate = info.samplerate;
    read.channels = info.channels;
    read.bits = IntegerWidth(info.format);
    // The frame count in the header is only a hint: read until the end.
    read.samples.reserve(static_cast<size_t>(std::max<sf_count_t>(info.frames, 0)) * info.channels);
    constexpr sf_count_t kChunkFrames = 16384;
    std::vector<float> chunk(static_cast<size_t>(kChunkFrames) * info.channels);
    for (;;) {
        const sf_count_t got = sf_readf_float(file, chunk.data(), kChunkFrames);
        if (got <= 0) break;
        read.samples.insert(read.samples.end(), chunk.begin(), chunk.begin() + got * info.channels);
    }
    const int readError = sf_error(file);
    const QString readErrorText = QString::fromUtf8(sf_strerror(file));
    sf_close(file);
    if (readError != SF_ERR_NO_ERROR) return fail(readErrorText);
    read.frames = static_cast<int64_t>(read.samples.size()) / read.channels;
    if (read.frames == 0) return fail(QStringLiteral("the file holds no sound"));
    sound = std::move(read);
    return true;
}

std::optional<PcmFormat> OwnFormat(const DecodedSound& sound) {
    if (!IsEngineRate(sound.rate)) return std::nullopt;
    if (sound.bits != 8 && sound.bits != 16) return std::nullopt;
    if (sound.channels != 1 && sound.channels != 2) return std::nullopt;
    return PcmFormat::Make(static_cast<uint32_t>(sound.rate), sound.channels, sound.bits);
}

PcmFormat ClosestFormat(const DecodedSound& sound) {
    const uint32_t rate = sound.rate >= 44100 ? 44100 : sound.rate >= 22050 ? 22050 : 11025;
    return PcmFormat::Make(rate, sound.channels == 1 ? 1 : 2, sound.bits == 8 ? 8 : 16);
}

bool ConvertSound(const DecodedSound& sound, const PcmFormat& format, std::vector<uint8_t>& out,
                  QString* error) {
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (!format.IsSupported()) return fail(QStringLiteral("unsupported sound format"));
    if (sound.frames <= 0 || sound.channels < 1 || sound.rate < 1)
        return fail(QStringLiteral("the file holds no sound"));

    // Channels first, at the file's rate.
    const int from = sound.channels;
    const int to = format.channels;
    const size_t frames = static_cast<size_t>(sound.frames);
    std::vector<float> mapped(frames * to);
    for (size_t f = 0; f < frames; ++f) {
        const float* in = &sound.samples[f * from];
        float* o = &mapped[f * to];
        if (to == 1) {
            double sum = 0.0;
            for (int c = 0; c < from; ++c) sum += in[c];
            o[0] = static_cast<float>(sum / from);
        } else {
            o[0] = in[0];
            o[1] = from == 1 ? in[0] : in[1];
        }
    }

    // Then the rate.
    std::vector<float> resampled;
    const std::vector<float>* pcm = &mapped;
    if (static_cast<uint32_t>(sound.rate) != format.rate) {
        const double ratio = double(format.rate) / sound.rate;
        if (!src_is_valid_ratio(ratio))
            return fail(QStringLiteral("its rate of %1 Hz cannot be converted to %2 Hz")
                            .arg(sound.rate)
                            .arg(format.rate));
        const long outFrames = static_cast<long>(std::ceil(double(frames) * ratio)) + 16;
        resampled.resize(static_cast<size_t>(outFrames) * to);
        SRC_DATA data{};
        data.data_in = mapped.data();
        data.input_frames = static_cast<long>(frames);
        data.data_out = resampled.data();
        data.output_frames = outFrames;
        data.src_ratio = ratio;
        data.end_of_input = 1;
        const int rc = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, to);
        if (rc != 0) return fail(QString::fromUtf8(src_strerror(rc)));
        if (data.output_frames_gen <= 0) return fail(QStringLiteral("the file holds no sound"));
        resampled.resize(static_cast<size_t>(data.output_frames_gen) * to);
        pcm = &resampled;
    }

    // Then the width.
    const size_t samples = pcm->size();
    out.assign(samples * (format.bits / 8), 0);
    if (format.bits == 8) {
        for (size_t i = 0; i < samples; ++i) {
            const long v = std::lround(double((*pcm)[i]) * 128.0) + 128;
            out[i] = static_cast<uint8_t>(std::clamp<long>(v, 0, 255));
        }
    } else {
        for (size_t i = 0; i < samples; ++i) {
            const long v = std::clamp<long>(std::lround(double((*pcm)[i]) * 32768.0), -32768, 32767);
            const uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(v));
            out[2 * i] = static_cast<uint8_t>(u & 0xff);
            out[2 * i + 1] = static_cast<uint8_t>(u >> 8);
        }
    }
    return true;
}
