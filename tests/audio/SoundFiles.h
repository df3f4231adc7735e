// Sound files for tests: writing generated signals with libsndfile, reading
// files back as raw bytes, and measuring a signal in raw PCM.
#pragma once

#include <QFile>
#include <QString>
#include <cmath>
#include <cstdint>
#include <sndfile.h>
#include <vector>

namespace sndtest {

// A new sound file of `subtype` (SF_FORMAT_FLOAT, SF_FORMAT_PCM_16,
// SF_FORMAT_PCM_U8, ...) in the `major` format, open for writing; null when
// it cannot be made.
inline SNDFILE* CreateWav(const QString& path, int rate, int channels, int subtype, int major = SF_FORMAT_WAV) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = major | subtype;
    return sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
}

// Writes interleaved full-scale floats as a WAV file with `subtype`.
inline bool WriteWav(const QString& path, int rate, int channels, int subtype,
                     const std::vector<float>& samples) {
    SNDFILE* f = CreateWav(path, rate, channels, subtype);
    if (!f) return false;
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
    const bool ok = sf_writef_float(f, samples.data(), frames) == frames;
    return sf_close(f) == 0 && ok;
}

// Writes raw PCM bytes as they are as the data of a WAV file of `subtype`.
inline bool WriteRawWavSubtype(const QString& path, int rate, int channels, int subtype,
                               const std::vector<uint8_t>& bytes) {
    SNDFILE* f = CreateWav(path, rate, channels, subtype);
    if (!f) return false;
    const bool ok = sf_write_raw(f, bytes.data(), sf_count_t(bytes.size())) == sf_count_t(bytes.size());
    return sf_close(f) == 0 && ok;
}

// Writes raw engine PCM (u8 or s16le) as a WAV file of that width.
inline bool WriteRawWav(const QString& path, int rate, int channels, int bits,
                        const std::vector<uint8_t>& bytes) {
    return WriteRawWavSubtype(path, rate, channels, bits == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16, bytes);
}

struct RawWav {
    SF_INFO info{};
    std::vector<uint8_t> bytes;  // the sample data as stored (u8, s16le, s24le, s32le, float)
    bool ok = false;
};
inline RawWav ReadRawWav(const QString& path) {
    RawWav r;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &r.info);
    if (!f) return r;
    // libsndfile reads raw bytes in whole frames only: a size that every
    // frame size (1, 2, 3, 4, 6 or 8 bytes) divides.
    uint8_t chunk[12288];
    for (;;) {
        const sf_count_t got = sf_read_raw(f, chunk, sizeof chunk);
        if (got <= 0) break;
        r.bytes.insert(r.bytes.end(), chunk, chunk + got);
    }
    sf_close(f);
    // An odd-sized data chunk ends with a pad byte, which libsndfile's raw
    // reading can hand out as if it were sound: the frames end before it.
    int width = 0;
    switch (r.info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: width = 1; break;
        case SF_FORMAT_PCM_16: width = 2; break;
        case SF_FORMAT_PCM_24: width = 3; break;
        case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: width = 4; break;
        case SF_FORMAT_DOUBLE: width = 8; break;
        default: break;
    }
    const size_t frameBytes = size_t(width) * size_t(r.info.channels);
    if (frameBytes != 0 && r.bytes.size() > size_t(r.info.frames) * frameBytes)
        r.bytes.resize(size_t(r.info.frames) * frameBytes);
    r.ok = true;
    return r;
}

inline std::vector<float> Sine(double hz, double amplitude, int rate, double seconds, int channels = 1) {
    const int frames = static_cast<int>(seconds * rate);
    std::vector<float> s(size_t(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[size_t(i) * channels + c] = float(amplitude * std::sin(2 * M_PI * hz * i / rate));
    return s;
}

// Channel `channel` of raw PCM in sample units (byte - 128, or the signed word).
inline std::vector<double> Samples(const std::vector<uint8_t>& pcm, int channels, int bits, int channel = 0) {
    const size_t frameBytes = size_t(channels) * bits / 8;
    const size_t frames = pcm.size() / frameBytes;
    std::vector<double> x(frames);
    for (size_t i = 0; i < frames; ++i) {
        const uint8_t* p = &pcm[i * frameBytes + size_t(channel) * bits / 8];
        x[i] = bits == 8 ? double(p[0]) - 128.0 : double(int16_t(p[0] | (p[1] << 8)));
    }
    return x;
}

// Frequency from the rising zero crossings of x[from, to) (hysteresis of a
// tenth of the peak), in Hz at `rate`.
inline double FrequencyOf(const std::vector<double>& x, int rate, size_t from, size_t to) {
    double peak = 0;
    for (size_t i = from; i < to; ++i) peak = std::max(peak, std::fabs(x[i]));
    const double h = peak / 10;
    long first = -1, last = -1;
    int crossings = 0;
    bool below = x[from] < -h;
    for (size_t i = from + 1; i < to; ++i) {
        if (x[i] < -h) below = true;
        if (below && x[i - 1] < 0 && x[i] >= 0) {
            below = false;
            if (first < 0) first = long(i);
            last = long(i);
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return double(crossings - 1) * rate / double(last - first);
}

// Amplitude of the sine component at `hz` over x[from, to) (a single-bin DFT).
inline double AmplitudeAt(const std::vector<double>& x, double hz, int rate, size_t from, size_t to) {
    double re = 0, im = 0;
    for (size_t i = from; i < to; ++i) {
        const double w = 2 * M_PI * hz * double(i) / rate;
        re += x[i] * std::cos(w);
        im += x[i] * std::sin(w);
    }
    return 2 * std::hypot(re, im) / double(to - from);
}

}  // namespace sndtest
