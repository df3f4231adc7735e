/*
 * Builds the files exported from a measurement as byte strings: FRD and CSV text from the chosen
 * Curves, and a mono IEEE-float WAV from a block of samples. Both text formats write numbers
 * through Num and pass the device name through OneLine first, so a line break in it cannot split a
 * comment line.
 */
#include "response/Exports.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace resp {

namespace {

std::string Num(double v) {
    char text[40];
    // The %.10g format gives the 10 significant digits both text formats use, and 40 characters
    // hold any such value.
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

const char* InputName(int channel) { return channel == 0 ? "left" : channel == 1 ? "right" : "none"; }

std::string OneLine(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

}  // namespace

std::string FrdText(const Measurement& m, const Curves& c) {
    // The 11 characters removed are the length of "simulated: ".
    std::string out = "* Frequency response measured by vantor with a synchronized sweep\n"
                      "* device: " + OneLine(m.device.rfind("simulated: ", 0) == 0 ? m.device.substr(11) : m.device) + "\n"
                      "* delay removed: " + Num(m.result.delaySamples) + " samples\n"
                      "* clock offset: " + Num(m.clockOffsetPpm) + " ppm\n";
    if (m.reference >= 0) out += std::string("* relative to the reference input: ") + InputName(m.reference) + "\n";
    if (c.smoothing.kind != Smoothing::Kind::None) out += "* smoothing: " + c.smoothing.Name() + "\n";
    out += "* frequency_hz magnitude_db phase_deg\n";
    double last = 0;
    for (size_t i = 0; i < c.hz.size(); ++i) {
        // The row is skipped when a value is not finite or its frequency does not exceed the last
        // one written. Because last starts at 0, a frequency of 0 or below never appears.
        if (!std::isfinite(c.hz[i]) || !std::isfinite(c.magnitudeDb[i]) || !std::isfinite(c.phaseDeg[i]) ||
            !(c.hz[i] > last))
            continue;
        out += Num(c.hz[i]) + ' ' + Num(c.magnitudeDb[i]) + ' ' + Num(c.phaseDeg[i]) + '\n';
        last = c.hz[i];
    }
    return out;
}

std::string CsvText(const Measurement& m, const Curves& c) {
    std::string out = "# smoothing: " + c.smoothing.Name() + "\n";
    out += "# device: " + OneLine(m.device) + "; delay removed from the phase: " + Num(m.result.delaySamples) +
           " samples; clock offset: " + Num(m.clockOffsetPpm) + " ppm; reference: " + InputName(m.reference) + "\n";
    out += "frequency_hz,magnitude_db,phase_deg,group_delay_ms,thd_db";
    for (int h = 2; h <= kMaxHarmonic; ++h) out += ",h" + std::to_string(h) + "_db";
    out += '\n';
    // Missing values become empty fields, but every frequency keeps its row, unlike FRD.
    auto field = [](double v) { return std::isfinite(v) ? Num(v) : std::string(); };
    for (size_t i = 0; i < c.hz.size(); ++i) {
        out += Num(c.hz[i]) + ',' + field(c.magnitudeDb[i]) + ',' + field(c.phaseDeg[i]) + ',' +
               field(c.groupDelayMs[i]) + ',' + field(c.thdDb[i]);
        for (const auto& h : c.harmonicDb) out += ',' + field(h[i]);
        out += '\n';
    }
    return out;
}

std::string FloatWav(const std::vector<double>& samples, int rate) {
    std::string b;
    auto u32 = [&b](uint32_t v) {
        for (int i = 0; i < 4; ++i) b += char((v >> (8 * i)) & 0xff);
    };
    auto u16 = [&b](uint16_t v) {
        b += char(v & 0xff);
        b += char(v >> 8);
    };
    const uint32_t data = uint32_t(samples.size() * 4);
    b = "RIFF";
    // The RIFF size is the 4 bytes of "WAVE", plus the 26-byte fmt chunk (8-byte header and
    // 18-byte body), plus the 12-byte fact chunk, plus the 8-byte data header and the samples.
    u32(4 + 26 + 12 + 8 + data);
    b += "WAVEfmt ";
    u32(18);
    u16(3);  // IEEE float
    // The fields that follow are 1 channel, the sample rate, a byte rate of rate * 4, a block
    // alignment of 4, 32 bits per sample and an extension size of 0.
    u16(1);
    u32(uint32_t(rate));
    u32(uint32_t(rate) * 4);
    u16(4);
    u16(32);
    u16(0);
    b += "fact";
    u32(4);
    // For the float format, the fact chunk carries the number of sample frames.
    u32(uint32_t(samples.size()));
    b += "data";
    u32(data);
    for (double s : samples) {
        const float f = float(s);
        uint32_t bits;
        // The float's bit pattern is written least significant byte first, like every other field
        // here.
        std::memcpy(&bits, &f, 4);
        u32(bits);
    }
    return b;
}

}  // namespace resp
