// A measurement through the simulated device: the run's progress and cancel,
// the key figures against the closed form, the measurement file read back to
// the last bit (and refused when it is not one we can read), and the exports
// parsed back.
#include "response/Curves.h"
#include "response/Exports.h"
#include "response/Measurement.h"
#include "response/MeasurementFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

namespace {

using resp::Measurement;

// One short measurement, made once for the suite.
const Measurement& Measured() {
    // Built once, on first use, and shared by every test that calls Measured(). A test that has to
    // change it takes a copy first. The key-figures test checks the delay, high-pass and low-pass
    // set in this chain.
    static const Measurement m = [] {
        resp::RunSettings s;
        s.chain = "delay=40.25,highpass=100,lowpass=5000,a2=0.01,noise=-100";
        Measurement out;
        // An empty string means the run succeeded; anything else is the reason it did not.
        const std::string why = resp::RunSimulated(s, out);
        EXPECT_EQ(why, "");
        // The line break and the backslash make the round-trip tests show that such characters
        // survive the file's text fields.
        out.name = "bench\nwith a line break \\ and a backslash";
        // Fixed values keep SaveMeasurement's output the same on every call, which the
        // byte-for-byte comparisons below depend on.
        out.date = "2026-12-14T00:00:00Z";
        out.programVersion = "1.3";
        return out;
    }();
    return m;
}

// Compares bit patterns instead of using ==, so a NaN matches the same NaN and -0 does not match
// +0. The 8 is the size of a double. Empty vectors are settled before memcmp, so no data pointer
// of an empty vector is passed.
bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * 8) == 0);
}

// The scalar form has the same bit-pattern rule as above.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, 8) == 0; }

// 64-bit FNV-1a over the bytes. Each byte is xored in and then multiplied by the FNV prime. This
// is the sum Resealed appends as the last 8 bytes of a file.
uint64_t Fnv1a(const std::string& s) {
    uint64_t h = 1469598103934665603ull;
    for (char c : s) {
        h ^= uint8_t(c);
        h *= 1099511628211ull;
    }
    return h;
}

// The file with its body changed by `edit` and its checksum made right again.
std::string Resealed(const std::string& file, const std::function<void(std::string&)>& edit) {
    // The last 8 bytes are the checksum; everything before them is the body it covers.
    std::string body = file.substr(0, file.size() - 8);
    edit(body);
    const uint64_t sum = Fnv1a(body);
    // The sum is appended least significant byte first, so a sum of 0x0102 ends the body with 02
    // 01 and then six zero bytes.
    for (int i = 0; i < 8; ++i) body += char((sum >> (8 * i)) & 0xff);
    return body;
}

void Replace(std::string& s, const std::string& from, const std::string& to) {
    // Only the first occurrence is replaced. If the text is absent, the assertion ends the edit
    // early and reports which text it was.
    const size_t at = s.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    s.replace(at, from.size(), to);
}

TEST(Measurement, RunTellsItsProgressAndACancelLeavesNothing) {
    resp::RunSettings s;
    // Two averages mean two runs, so the progress reports cover both sweeps.
    s.averages = 2;
    s.chain = "delay=3";
    std::vector<std::pair<resp::RunStage, double>> seen;
    Measurement m;
    ASSERT_EQ(resp::RunSimulated(s, m, [&](resp::RunStage st, double f) {
                  seen.emplace_back(st, f);
                  return true;
              }),
              "");
    ASSERT_GE(seen.size(), 7u);
    // Progress never falls back, even from one run to the next, and the last report is Analysis at
    // exactly 1.0.
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].second, seen[i - 1].second);
    EXPECT_EQ(seen.front().first, resp::RunStage::LeadIn);
    EXPECT_EQ(seen.back().first, resp::RunStage::Analysis);
    EXPECT_DOUBLE_EQ(seen.back().second, 1.0);
    EXPECT_NEAR(m.result.delaySamples, 3, 0.05);

    // Stopped in the second run's sweep: the reason, and the measurement given is untouched.
    Measurement kept = Measured();
    // The callback counts only Sweep reports and returns false on the second one. Returning false
    // cancels the run.
    int calls = 0;
    EXPECT_EQ(resp::RunSimulated(s, kept, [&](resp::RunStage st, double) { return !(st == resp::RunStage::Sweep && ++calls == 2); }),
              resp::kCancelled);
    // Comparing the saved files compares every field at once, which shows the cancelled run wrote
    // nothing into `kept`.
    EXPECT_EQ(resp::SaveMeasurement(kept), resp::SaveMeasurement(Measured()));
}

TEST(Measurement, KeyFiguresFollowTheClosedForm) {
    // A second-order Butterworth high-pass at 100 Hz and low-pass at 5 kHz:
    // -3 dB at both corners, -0.5 dB where (fc/f)^4 = 10^0.05 - 1.
    const resp::KeyFigures k = resp::ComputeKeyFigures(Measured());
    // The corners found are checked to within one table step. The extra 1 % allows for the side
    // where the table row can land just outside it.
    const double step = std::pow(2.0, 1.0 / 24);  // the table's spacing
    EXPECT_NEAR(k.referenceDb, 0, 0.05);
    EXPECT_GE(k.within3Low, 100 / step / 1.01);
    EXPECT_LE(k.within3Low, 100 * step);
    EXPECT_GE(k.within3High, 5000 / step);
    EXPECT_LE(k.within3High, 5000 * step * 1.01);
    // For these filters |H|^2 = 1/(1 + (fc/f)^4). Here 10^0.05 - 1 ≈ 0.1220 and its fourth root r
    // ≈ 0.591, so the -0.5 dB points lie near 100 / 0.591 ≈ 169 Hz and 5000 × 0.591 ≈ 2955 Hz.
    const double r = std::pow(std::pow(10.0, 0.05) - 1, 0.25);
    EXPECT_GE(k.within05Low, 100 / r / step / 1.01);
    EXPECT_LE(k.within05Low, 100 / r * step);
    EXPECT_GE(k.within05High, 5000 * r / step);
    EXPECT_LE(k.within05High, 5000 * r * step * 1.01);
    // The peak of the response: the pure delay plus the filters' own lag.
    EXPECT_GT(k.delaySamples, 40.25);
    EXPECT_LT(k.delaySamples, 45);
    // At the 44100 Hz rate there are 44.1 samples per millisecond, so 44.1 samples are 1 ms.
    EXPECT_NEAR(k.delayMs, k.delaySamples / 44.1, 1e-9);
    EXPECT_EQ(k.polarity, 1);
    EXPECT_TRUE(std::isfinite(k.thd1k));
    EXPECT_TRUE(std::isnan(k.thd10k)) << "H2 of 10 kHz lies above the band";
}

TEST(MeasurementFile, ReopensEqualToTheLastBit) {
    const Measurement& m = Measured();
    const std::string file = resp::SaveMeasurement(m);
    Measurement back;
    ASSERT_EQ(resp::OpenMeasurement(file, back), "");
    EXPECT_EQ(back.name, m.name);
    EXPECT_EQ(back.date, m.date);
    EXPECT_EQ(back.device, m.device);
    EXPECT_EQ(back.format, m.format);
    EXPECT_EQ(back.server, m.server);
    EXPECT_EQ(back.programVersion, m.programVersion);
    // Scalar doubles are compared by bits, so a NaN or a rounding change in the text form would
    // show.
    for (auto [a, b] : {std::pair{back.rate, m.rate}, {back.f1, m.f1}, {back.f2, m.f2}, {back.f2Asked, m.f2Asked},
                        {back.levelDb, m.levelDb}, {back.noiseFloorDbfs, m.noiseFloorDbfs},
                        {back.result.delaySamples, m.result.delaySamples}, {back.result.delayMs, m.result.delayMs},
                        {back.result.bandLow, m.result.bandLow}, {back.result.bandHigh, m.result.bandHigh}})
        EXPECT_TRUE(SameBits(a, b)) << a << " " << b;
    EXPECT_EQ(back.lengthSamples, m.lengthSamples);
    EXPECT_EQ(back.averages, m.averages);
    EXPECT_EQ(back.result.polarity, m.result.polarity);
    EXPECT_EQ(back.result.impulseStart, m.result.impulseStart);
    EXPECT_TRUE(SameBits(back.capture, m.capture));
    EXPECT_TRUE(SameBits(back.result.impulse, m.result.impulse));
    ASSERT_EQ(back.result.linear.size(), m.result.linear.size());
    // The linear response is compared as raw memory, 16 bytes per element.
    EXPECT_EQ(std::memcmp(back.result.linear.data(), m.result.linear.data(), m.result.linear.size() * 16), 0);
    ASSERT_EQ(back.result.harmonicMag.size(), m.result.harmonicMag.size());
    for (size_t i = 0; i < m.result.harmonicMag.size(); ++i)
        EXPECT_TRUE(SameBits(back.result.harmonicMag[i], m.result.harmonicMag[i]));
    ASSERT_EQ(back.result.table.size(), m.result.table.size());
    // Rows are compared as raw memory, so every member of ResponseRow must come back bit for bit.
    EXPECT_EQ(std::memcmp(back.result.table.data(), m.result.table.data(), m.result.table.size() * sizeof(resp::ResponseRow)), 0);
    // And what is computed from it is the same.
    EXPECT_TRUE(SameBits(back.result.ThdDb(1000), m.result.ThdDb(1000)));
    // Saving what was read gives the same bytes, so nothing is lost, reordered or reformatted on
    // the way through.
    EXPECT_EQ(resp::SaveMeasurement(back), file);
}

TEST(MeasurementFile, RefusesWhatItCannotReadWithoutTouchingTheMeasurement) {
    const std::string file = resp::SaveMeasurement(Measured());
    const std::string header = std::string(resp::kMeasurementMagic) + "\nversion 2\n";
    // rfind with position 0 is a starts-with test: the file must begin with the magic line
    // followed by "version 2".
    ASSERT_EQ(file.rfind(header, 0), 0u);
    std::string flipped = file;
    // A single bit in the middle of the body is flipped while the stored checksum is left as it
    // was, so the check must fail.
    flipped[file.size() / 2] ^= 0x10;
    // The cases edited with Resealed get a fresh checksum. That lets each one reach the check it
    // is aimed at instead of failing on the checksum.
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"empty", "", "not a response measurement file"},
        {"another file", "RIFF....WAVEfmt ", "not a response measurement file"},
        {"a newer version", Resealed(file, [](std::string& b) { Replace(b, "version 2\n", "version 3\n"); }),
         "written by a newer version of the program (format 3)"},
        {"an older version", Resealed(file, [](std::string& b) { Replace(b, "version 2\n", "version 0\n"); }),
         "format 0 is not one this program reads"},
        {"a byte changed", flipped, "checksum does not match"},
        {"cut short", file.substr(0, file.size() - 100), "checksum does not match"},
        {"a missing field", Resealed(file, [](std::string& b) { Replace(b, "\npolarity 1\n", "\n"); }),
         "the field polarity is missing"},
        {"an unknown field", Resealed(file, [](std::string& b) { Replace(b, "\npolarity 1\n", "\npolarity 1\nwobble 3\n"); }),
         "a field this program does not know (wobble)"},
        {"a field that is not a number", Resealed(file, [](std::string& b) { Replace(b, "\nrate 44100\n", "\nrate fast\n"); }),
         "the field rate is not a number"},
        {"a field of format 2 in a file of format 1",
         Resealed(file, [](std::string& b) { Replace(b, "version 2\n", "version 1\n"); }),
         "a field this program does not know (channel)"},
        {"an array longer than the file", Resealed(file, [](std::string& b) { Replace(b, "array impulse ", "array impulse 9"); }),
         "does not fit"},
    };
    // Each case opens into a copy of the shared measurement. Saving that copy afterwards must give
    // the original file, so a refused file leaves the target untouched.
    for (const Case& c : cases) {
        Measurement m = Measured();
        const std::string why = resp::OpenMeasurement(c.bytes, m);
        EXPECT_NE(why.find(c.message), std::string::npos) << c.what << ": " << why;
        EXPECT_EQ(resp::SaveMeasurement(m), file) << c.what;
    }
}

// What a file of format 1 held: the fields and arrays of format 2 left out.
TEST(MeasurementFile, ReadsFormatOneWithoutTheMarkersFigures) {
    const Measurement& m = Measured();
    // The array lines below are removed only as header lines, which removes the whole array only
    // when the array holds no elements.
    ASSERT_TRUE(m.referenceCapture.empty() && m.latencies.empty());
    const std::string old = Resealed(resp::SaveMeasurement(m), [](std::string& b) {
        Replace(b, "version 2\n", "version 1\n");
        for (const char* line : {"fade_octaves ", "marker_spacing_samples ", "channel ", "reference ", "reference_delay_samples ",
                                 "clock_offset_ppm ", "span_skip_samples ", "array reference_capture ", "array server_latency_ms "}) {
            const size_t at = b.find(std::string("\n") + line);
            ASSERT_NE(at, std::string::npos) << line;
            // Erases from just after the newline up to and including the next newline, which is
            // the whole field line.
            b.erase(at + 1, b.find('\n', at + 1) - at);
        }
    });
    Measurement back;
    ASSERT_EQ(resp::OpenMeasurement(old, back), "");
    // Fields absent from a format 1 file come back as 0, -1 or NaN, as checked here.
    EXPECT_EQ(back.clockOffsetPpm, 0);
    EXPECT_EQ(back.fadeOctaves, 0);
    EXPECT_EQ(back.reference, -1);
    EXPECT_EQ(back.channel, -1);
    EXPECT_TRUE(std::isnan(back.referenceDelaySamples));
    EXPECT_TRUE(SameBits(back.capture, m.capture));
    EXPECT_TRUE(SameBits(back.result.impulse, m.result.impulse));
    EXPECT_TRUE(SameBits(back.result.delaySamples, m.result.delaySamples));
    // Saved again it is a file of the present format.
    EXPECT_EQ(resp::SaveMeasurement(back).rfind(std::string(resp::kMeasurementMagic) + "\nversion 2\n", 0), 0u);
}

// The run the script and the window share: the timing markers' clock
// offset taken out, the response relative to a reference input, and the
// figures of that kept in the file.
TEST(MeasurementFile, KeepsTheClockOffsetAndTheReference) {
    resp::RunSettings s;
    // Reference input 0. The exports below name it "left".
    s.reference = 0;
    s.chain = "delay=50.25,lowpass=16000:0.8,ppm=10,noise=-100,channel=right,delay=123.37,gain=-6";
    Measurement m;
    ASSERT_EQ(resp::RunSimulated(s, m), "");
    EXPECT_NEAR(m.clockOffsetPpm, 10, 0.05);
    EXPECT_NEAR(m.result.delaySamples, 123.37, 0.05);
    EXPECT_GT(m.referenceDelaySamples, 50.25);
    EXPECT_EQ(m.channel, 1);
    EXPECT_EQ(m.reference, 0);
    // An exact comparison holds because 1/8 is exactly representable as a double.
    EXPECT_EQ(m.fadeOctaves, 1.0 / 8);
    EXPECT_EQ(m.referenceCapture.size(), m.capture.size());
    for (const resp::ResponseRow& row : m.result.table)
        if (row.frequencyHz >= 20 && row.frequencyHz <= 18000) ASSERT_NEAR(row.magnitudeDb, -6, 0.01) << row.frequencyHz;
    // One latency holds a NaN, so the round trip shows a NaN survives bit for bit.
    m.latencies = {{12.5, std::nan("")}, {13.25, -2}};
    const std::string file = resp::SaveMeasurement(m);
    Measurement back;
    ASSERT_EQ(resp::OpenMeasurement(file, back), "");
    for (auto [a, b] : {std::pair{back.clockOffsetPpm, m.clockOffsetPpm}, {back.referenceDelaySamples, m.referenceDelaySamples},
                        {back.fadeOctaves, m.fadeOctaves}, {back.latencies[0].inputMs, m.latencies[0].inputMs},
                        {back.latencies[1].inputMs, m.latencies[1].inputMs}})
        EXPECT_TRUE(SameBits(a, b)) << a << " " << b;
    EXPECT_EQ(back.channel, 1);
    EXPECT_EQ(back.reference, 0);
    EXPECT_EQ(back.markerSpacing, m.markerSpacing);
    EXPECT_EQ(back.spanSkip, m.spanSkip);
    EXPECT_TRUE(SameBits(back.referenceCapture, m.referenceCapture));
    EXPECT_EQ(resp::SaveMeasurement(back), file);
    // The exports name them.
    const resp::Curves c = resp::MakeCurves(m.result, resp::Smoothing::None(), resp::TableFrequencies(m.result));
    EXPECT_NE(resp::FrdText(m, c).find("* relative to the reference input: left\n"), std::string::npos);
    const std::string frd = resp::FrdText(m, c);
    const size_t at = frd.find("* clock offset: ");
    ASSERT_NE(at, std::string::npos);
    // 16 is the length of "* clock offset: ", so stod reads the number that follows it.
    EXPECT_NEAR(std::stod(frd.substr(at + 16)), m.clockOffsetPpm, 1e-6);
    EXPECT_NE(resp::CsvText(m, c).find("; reference: left\n"), std::string::npos);
}

// getline splits on '\n'. A final newline adds no empty last line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Keeps empty fields, a trailing one included: "a,,b" gives {"a", "", "b"} and "" gives {""}. The
// CSV check counts on this, because an empty field means no value.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t at; (at = s.find(sep, from)) != std::string::npos; from = at + 1) out.push_back(s.substr(from, at - from));
    out.push_back(s.substr(from));
    return out;
}

TEST(Exports, FrdAndCsvParseBackToTheCurves) {
    const Measurement& m = Measured();
    for (const resp::Smoothing& s : {resp::Smoothing::None(), resp::Smoothing::Octave(6), resp::Smoothing::Variable()}) {
        SCOPED_TRACE(s.Name());
        const resp::Curves c = resp::MakeCurves(m.result, s, resp::TableFrequencies(m.result));
        // FRD: comments only at the top, three numbers a line, strictly increasing.
        const std::vector<std::string> frd = Lines(resp::FrdText(m, c));
        size_t i = 0;
        while (i < frd.size() && frd[i].rfind("*", 0) == 0) ++i;
        ASSERT_GT(i, 0u);
        ASSERT_EQ(frd.size() - i, c.hz.size());  // every row has its values here
        for (double last = 0; i < frd.size(); ++i) {
            std::istringstream row(frd[i]);
            double f, mag, phase;
            std::string rest;
            ASSERT_TRUE(row >> f >> mag >> phase) << frd[i];
            // Nothing may follow the three numbers on a row.
            ASSERT_FALSE(row >> rest) << frd[i];
            ASSERT_GT(f, last);
            last = f;
            // k is the number of comment lines, so file row i is curve row i - k.
            const size_t k = frd.size() - c.hz.size();
            // The tolerance is relative to the value but never finer than 1e-8 absolute, since the
            // text holds a rounded decimal.
            EXPECT_NEAR(mag, c.magnitudeDb[i - k], 1e-8 * std::max(1.0, std::abs(mag)));
            EXPECT_NEAR(phase, c.phaseDeg[i - k], 1e-8 * std::max(1.0, std::abs(phase)));
        }
        // CSV: the smoothing named, the columns, empty fields where nothing exists.
        const std::vector<std::string> csv = Lines(resp::CsvText(m, c));
        ASSERT_GE(csv.size(), 3u);
        EXPECT_EQ(csv[0], "# smoothing: " + s.Name());
        size_t head = 0;
        while (csv[head].rfind("#", 0) == 0) ++head;
        EXPECT_EQ(csv[head], "frequency_hz,magnitude_db,phase_deg,group_delay_ms,thd_db,h2_db,h3_db,h4_db,h5_db,h6_db,h7_db,h8_db,h9_db");
        ASSERT_EQ(csv.size() - head - 1, c.hz.size());
        int empty = 0;
        for (size_t r = 0; r < c.hz.size(); ++r) {
            const std::vector<std::string> f = Split(csv[head + 1 + r], ',');
            ASSERT_EQ(f.size(), 13u);
            const double expect[] = {c.hz[r], c.magnitudeDb[r], c.phaseDeg[r], c.groupDelayMs[r], c.thdDb[r]};
            for (size_t k = 0; k < 13; ++k) {
                // Columns 0 to 4 come from the curves. Columns 5 to 12 are H2 to H9, taken from
                // harmonicDb[0] to harmonicDb[7].
                const double want = k < 5 ? expect[k] : c.harmonicDb[k - 5][r];
                // A NaN or infinite value is written as an empty field.
                if (!std::isfinite(want)) {
                    EXPECT_EQ(f[k], "");
                    ++empty;
                } else {
                    EXPECT_NEAR(std::stod(f[k]), want, 1e-8 * std::max(1.0, std::abs(want)));
                }
            }
        }
        // Harmonics of high fundamentals fall above the band and have no value, so some field must
        // be empty.
        EXPECT_GT(empty, 0) << "harmonics above the band";
    }
    // Without smoothing the curves are the measurement's own table.
    const resp::Curves none = resp::MakeCurves(m.result, resp::Smoothing::None(), resp::TableFrequencies(m.result));
    // Exact equality: without smoothing the curves are copies of the table.
    for (size_t r = 0; r < m.result.table.size(); ++r) {
        EXPECT_EQ(none.magnitudeDb[r], m.result.table[r].magnitudeDb);
        EXPECT_EQ(none.phaseDeg[r], m.result.table[r].phaseDeg);
    }
}

TEST(Exports, SmoothingChangesTheCurvesOnlyNotTheMeasurement) {
    Measurement m = Measured();
    const std::string before = resp::SaveMeasurement(m);
    const resp::Curves none = resp::MakeCurves(m.result, resp::Smoothing::None(), resp::TableFrequencies(m.result));
    const resp::Curves third = resp::MakeCurves(m.result, resp::Smoothing::Octave(3), resp::TableFrequencies(m.result));
    // Making curves, smoothed or not, leaves the saved measurement byte-for-byte unchanged.
    EXPECT_EQ(resp::SaveMeasurement(m), before);
    // The smoothed curve agrees with the plain one where the response is
    // smooth (1 kHz) and rounds off the corners (the 5 kHz low-pass falls
    // faster than a 1/3-octave window is wide).
    double differ = 0;
    for (size_t r = 0; r < none.hz.size(); ++r) {
        // Only rows within 1 Hz of 1 kHz are checked for agreement.
        if (std::abs(none.hz[r] - 1000) < 1) EXPECT_NEAR(third.magnitudeDb[r], none.magnitudeDb[r], 0.02);
        if (none.hz[r] > 5000 && none.hz[r] < 15000) differ = std::max(differ, std::abs(third.magnitudeDb[r] - none.magnitudeDb[r]));
    }
    // Somewhere between 5 kHz and 15 kHz the 1/3-octave curve must move by more than 0.1 dB.
    EXPECT_GT(differ, 0.1);
}

TEST(Exports, WavHoldsTheImpulseResponseAsFloat) {
    const Measurement& m = Measured();
    const std::string wav = resp::FloatWav(m.result.impulse, int(m.rate));
    ASSERT_EQ(wav.substr(0, 4), "RIFF");
    ASSERT_EQ(wav.substr(8, 4), "WAVE");
    // Reads 4 bytes at a byte offset, in the host's byte order.
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, wav.data() + at, 4);
        return v;
    };
    auto u16 = [&](size_t at) {
        uint16_t v;
        std::memcpy(&v, wav.data() + at, 2);
        return v;
    };
    // The RIFF size counts everything after the first 8 bytes.
    EXPECT_EQ(u32(4), wav.size() - 8);
    size_t pos = 12, data = 0, size = 0;
    bool fmt = false;
    // Walks the chunks: each one has a 4-byte id and a 4-byte size, then its data.
    while (pos + 8 <= wav.size()) {
        const std::string id = wav.substr(pos, 4);
        const uint32_t n = u32(pos + 4);
        if (id == "fmt ") {
            // Offsets within the fmt chunk: format tag at +8, channel count at +10, sample rate at
            // +12, bits per sample at +22.
            EXPECT_EQ(u16(pos + 8), 3);   // IEEE float
            EXPECT_EQ(u16(pos + 10), 1);  // mono
            EXPECT_EQ(u32(pos + 12), uint32_t(m.rate));
            EXPECT_EQ(u16(pos + 22), 32);
            fmt = true;
        }
        if (id == "data") data = pos + 8, size = n;
        // A chunk of odd size is followed by one pad byte; for example, n = 17 moves pos on by 8 +
        // 17 + 1 = 26.
        pos += 8 + n + (n & 1);
    }
    ASSERT_TRUE(fmt);
    // 4 bytes per 32-bit float sample.
    ASSERT_EQ(size, m.result.impulse.size() * 4);
    for (size_t i = 0; i < m.result.impulse.size(); ++i) {
        float f;
        std::memcpy(&f, wav.data() + data + 4 * i, 4);
        // Each sample must equal the double rounded to float, exactly.
        ASSERT_EQ(f, float(m.result.impulse[i])) << i;
    }
}

}  // namespace
