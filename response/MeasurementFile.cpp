/*
 * Turns a Measurement into a self-checking byte string and back. SaveMeasurement writes a magic
 * line and a version line, then one "key value" text line per field in the order Fields gives,
 * then an "array NAME COUNT" line per array, a "data" line, every array's doubles as 8
 * little-endian bytes in the listed order, and finally an 8-byte FNV-1a checksum of everything
 * before it. OpenMeasurement checks the magic, the version range and the checksum first. It then
 * collects the header lines into a map and runs the same Fields walk through Reader. It rejects
 * unknown, duplicate or missing fields and arrays, and assigns `out` only once every check has
 * passed.
 */
#include "response/MeasurementFile.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <vector>

namespace resp {

// Written as the file's first line, with a newline after it; OpenMeasurement refuses any bytes
// that do not begin with exactly that line.
const char* const kMeasurementMagic = "VANTOR RESPONSE MEASUREMENT";

namespace {

// TableArray, TableRows and the table size check on opening all use this width, and TableRows
// copies kMaxHarmonic - 1 values into each row's harmonicDb.
constexpr size_t kTableColumns = 5 + (kMaxHarmonic - 1);  // frequency, magnitude, phase, group delay, THD, H2..H9

// The standard 64-bit FNV-1a hash. Each byte is taken as unsigned, so the sum does not depend on
// whether char is signed.
uint64_t Fnv1a(const char* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) {
        h ^= uint8_t(p[i]);
        h *= 1099511628211ull;
    }
    return h;
}

// Escapes only the backslash, newline and carriage return, so a value always stays on its own
// header line; spaces pass through because the reader splits only at the first space.
std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// Accepts only the three escapes Escape makes. A lone trailing backslash or any other escaped
// character fails, which Reader reports as a damaged field.
bool Unescape(const std::string& s, std::string* out) {
    out->clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            *out += s[i];
            continue;
        }
        if (++i >= s.size()) return false;
        if (s[i] == '\\')
            *out += '\\';
        else if (s[i] == 'n')
            *out += '\n';
        else if (s[i] == 'r')
            *out += '\r';
        else
            return false;
    }
    return true;
}

// Writes NaN and the infinities as words because %g output for them varies by platform;
// ParseNumber reads "nan" itself and leaves "inf" and "-inf" to strtod.
std::string Number(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);  // reads back to the same double
    return text;
}

bool ParseNumber(const std::string& s, double* v) {
    if (s == "nan") {
        *v = NAN;
        return true;
    }
    // strtod would skip leading blanks, so they are refused here to keep the text one exact token;
    // end must also reach the string's end, so trailing text fails too.
    if (s.empty() || std::isspace(uint8_t(s[0]))) return false;
    char* end = nullptr;
    errno = 0;
    *v = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size() && errno != ERANGE;
}

bool ParseInt(const std::string& s, int64_t* v) {
    // Only a digit or a minus may start the text, so strtoll's own tolerance of leading blanks and
    // '+' is not used; "+5" and " 5" are refused.
    if (s.empty() || !(std::isdigit(uint8_t(s[0])) || s[0] == '-')) return false;
    char* end = nullptr;
    errno = 0;
    const long long x = std::strtoll(s.c_str(), &end, 10);
    if (end != s.c_str() + s.size() || errno == ERANGE) return false;
    *v = x;
    return true;
}

// The table's rows as one array of kTableColumns doubles a row.
std::vector<double> TableArray(const std::vector<ResponseRow>& t) {
    std::vector<double> a;
    a.reserve(t.size() * kTableColumns);
    for (const ResponseRow& r : t) {
        a.insert(a.end(), {r.frequencyHz, r.magnitudeDb, r.phaseDeg, r.groupDelayMs, r.thdDb});
        a.insert(a.end(), r.harmonicDb.begin(), r.harmonicDb.end());
    }
    return a;
}

std::vector<ResponseRow> TableRows(const std::vector<double>& a) {
    // Any remainder after the last whole row would be dropped, which is why OpenMeasurement
    // refuses a table whose size is not a multiple of kTableColumns before calling this.
    std::vector<ResponseRow> t(a.size() / kTableColumns);
    for (size_t i = 0; i < t.size(); ++i) {
        const double* p = a.data() + i * kTableColumns;
        t[i].frequencyHz = p[0];
        t[i].magnitudeDb = p[1];
        t[i].phaseDeg = p[2];
        t[i].groupDelayMs = p[3];
        t[i].thdDb = p[4];
        std::copy(p + 5, p + kTableColumns, t[i].harmonicDb.begin());
    }
    return t;
}

// Interleaves the parts as real, imaginary, so bin i sits at 2i and 2i + 1; OpenMeasurement
// rebuilds the complex values the same way.
std::vector<double> ComplexArray(const std::vector<std::complex<double>>& v) {
    std::vector<double> a(v.size() * 2);
    for (size_t i = 0; i < v.size(); ++i) {
        a[2 * i] = v[i].real();
        a[2 * i + 1] = v[i].imag();
    }
    return a;
}

// The fields in the file's order for its `version`. `V` writes or reads them.
template <class V, class M>
void Fields(V& v, M& m, int version) {
    v.Text("name", m.name);
    v.Text("date", m.date);
    v.Text("program_version", m.programVersion);
    v.Text("device", m.device);
    v.Text("server", m.server);
    v.Text("format", m.format);
    v.Real("rate", m.rate);
    v.Int("bits", m.bits);
    v.Real("f1_hz", m.f1);
    v.Real("f2_hz", m.f2);
    v.Real("f2_asked_hz", m.f2Asked);
    v.Int("length_samples", m.lengthSamples);
    v.Real("level_dbfs", m.levelDb);
    v.Int("averages", m.averages);
    v.Int("lead_in_samples", m.leadIn);
    v.Int("tail_samples", m.tail);
    v.Real("noise_floor_dbfs", m.noiseFloorDbfs);
    v.Real("result_rate", m.result.rate);
    v.Real("delay_samples", m.result.delaySamples);
    v.Real("delay_ms", m.result.delayMs);
    v.Int("polarity", m.result.polarity);
    v.Int("impulse_start", m.result.impulseStart);
    v.Int("linear_pad", m.result.linearPad);
    v.Int("harmonic_pad", m.result.harmonicPad);
    v.Real("band_low_hz", m.result.bandLow);
    v.Real("band_high_hz", m.result.bandHigh);
    v.Int("harmonics", m.result.harmonics);
    if (version < 2) return;
    // Version 2: the timing markers, the fades and the reference channel.
    v.Real("fade_octaves", m.fadeOctaves);
    v.Int("marker_spacing_samples", m.markerSpacing);
    v.Int("channel", m.channel);
    v.Int("reference", m.reference);
    v.Real("reference_delay_samples", m.referenceDelaySamples);
    v.Real("clock_offset_ppm", m.clockOffsetPpm);
    v.Int("span_skip_samples", m.spanSkip);
}

struct Writer {
    std::string out;
    void Text(const char* key, const std::string& s) { out += std::string(key) + ' ' + Escape(s) + '\n'; }
    void Real(const char* key, double x) { out += std::string(key) + ' ' + Number(x) + '\n'; }
    template <class I>
    void Int(const char* key, I x) {
        // Every integer type is widened to int64_t, so the text is always plain decimal with an
        // optional minus.
        out += std::string(key) + ' ' + std::to_string(int64_t(x)) + '\n';
    }
};

struct Reader {
    std::map<std::string, std::string> values;
    std::set<std::string> used;
    std::string why;
    // The key is marked used even when it is missing, and only the first problem is kept in why;
    // later fields are still read but add no second reason.
    const std::string* Find(const char* key) {
        used.insert(key);
        const auto it = values.find(key);
        if (it == values.end()) {
            if (why.empty()) why = std::string("the field ") + key + " is missing";
            return nullptr;
        }
        return &it->second;
    }
    void Text(const char* key, std::string& s) {
        const std::string* v = Find(key);
        if (v && !Unescape(*v, &s) && why.empty()) why = std::string("the field ") + key + " is damaged";
    }
    void Real(const char* key, double& x) {
        const std::string* v = Find(key);
        if (v && !ParseNumber(*v, &x) && why.empty()) why = std::string("the field ") + key + " is not a number";
    }
    template <class I>
    void Int(const char* key, I& x) {
        const std::string* v = Find(key);
        int64_t n = 0;
        if (!v) return;
        // Refuses a negative value for an unsigned member and anything outside I's range. For
        // example, 3000000000 for an int member exceeds INT_MAX and is refused. On refusal x keeps
        // its earlier value and why records the reason.
        if (!ParseInt(*v, &n) || (n < 0 && (!std::numeric_limits<I>::is_signed || n < int64_t(std::numeric_limits<I>::min()))) ||
            (n > 0 && uint64_t(n) > uint64_t(std::numeric_limits<I>::max()))) {
            if (why.empty()) why = std::string("the field ") + key + " is not a whole number in range";
            return;
        }
        x = I(n);
    }
};

}  // namespace

std::string SaveMeasurement(const Measurement& m) {
    Writer w;
    // The version written is always the newest one, so Fields writes the version 2 members as
    // well.
    w.out = std::string(kMeasurementMagic) + "\nversion " + std::to_string(kMeasurementFileVersion) + "\n";
    Fields(w, m, kMeasurementFileVersion);
    std::vector<std::pair<std::string, std::vector<double>>> arrays;
    arrays.emplace_back("capture", m.capture);
    arrays.emplace_back("reference_capture", m.referenceCapture);
    std::vector<double> latencies;
    // Each run's latency is stored as an output, input pair, so this array always holds an even
    // count; OpenMeasurement refuses an odd one.
    for (const ServerLatency& l : m.latencies) latencies.insert(latencies.end(), {l.outputMs, l.inputMs});
    arrays.emplace_back("server_latency_ms", latencies);
    arrays.emplace_back("impulse", m.result.impulse);
    arrays.emplace_back("linear", ComplexArray(m.result.linear));
    // harmonicMag[0] is named harmonic2, so the names follow the harmonic numbers; OpenMeasurement
    // looks them up by the same names, from 2 to result.harmonics.
    for (size_t i = 0; i < m.result.harmonicMag.size(); ++i)
        arrays.emplace_back("harmonic" + std::to_string(i + 2), m.result.harmonicMag[i]);
    arrays.emplace_back("table", TableArray(m.result.table));
    // All array names and counts come before the data line, so the reader knows every length
    // before it reads a single byte of data.
    for (const auto& [name, a] : arrays) w.out += "array " + name + ' ' + std::to_string(a.size()) + '\n';
    w.out += "data\n";
    for (const auto& [name, a] : arrays)
        for (double x : a) {
            uint64_t bits;
            std::memcpy(&bits, &x, 8);
            // The bytes are taken least significant first by shifting, so the file's byte order is
            // the same on every host.
            for (int i = 0; i < 8; ++i) w.out += char((bits >> (8 * i)) & 0xff);
        }
    // The sum covers the magic, the header and the data; its own 8 bytes are added after it, least
    // significant first.
    const uint64_t sum = Fnv1a(w.out.data(), w.out.size());
    for (int i = 0; i < 8; ++i) w.out += char((sum >> (8 * i)) & 0xff);
    return w.out;
}

std::string OpenMeasurement(const std::string& bytes, Measurement& out) {
    const std::string magic = std::string(kMeasurementMagic) + "\n";
    if (bytes.compare(0, magic.size(), magic) != 0) return "this is not a response measurement file";
    size_t pos = magic.size();
    auto line = [&](std::string* l) {
        const size_t end = bytes.find('\n', pos);
        if (end == std::string::npos) return false;
        *l = bytes.substr(pos, end - pos);
        pos = end + 1;
        return true;
    };
    std::string l;
    // l.substr(8) skips the text "version " including its space.
    if (!line(&l) || l.rfind("version ", 0) != 0) return "the file is damaged: its version is missing";
    int64_t version = 0;
    if (!ParseInt(l.substr(8), &version)) return "the file is damaged: its version is not a number";
    if (version > kMeasurementFileVersion)
        return "the file was written by a newer version of the program (format " + std::to_string(version) +
               "); this one reads format " + std::to_string(kMeasurementFileVersion);
    if (version < kOldestMeasurementFileVersion)
        return "the file's format " + std::to_string(version) + " is not one this program reads (formats " +
               std::to_string(kOldestMeasurementFileVersion) + " to " + std::to_string(kMeasurementFileVersion) + ")";
    // The checksum is checked before any field is parsed, so a file altered anywhere before its
    // last 8 bytes is refused as one whole.
    if (bytes.size() < pos + 8) return "the file is damaged: it is cut short";
    const size_t bodyEnd = bytes.size() - 8;
    uint64_t sum = 0;
    for (int i = 0; i < 8; ++i) sum |= uint64_t(uint8_t(bytes[bodyEnd + size_t(i)])) << (8 * i);
    if (sum != Fnv1a(bytes.data(), bodyEnd)) return "the file is damaged: its checksum does not match";

    Reader r;
    std::vector<std::pair<std::string, uint64_t>> arrays;
    for (;;) {
        // pos > bodyEnd means the last line read ran into the checksum bytes; the header must end
        // with its data line before those bytes.
        if (!line(&l) || pos > bodyEnd) return "the file is damaged: its fields do not end";
        if (l == "data") break;
        const size_t space = l.find(' ');
        if (space == std::string::npos) return "the file is damaged: a field has no value";
        const std::string key = l.substr(0, space), value = l.substr(space + 1);
        if (key == "array") {
            const size_t s2 = value.find(' ');
            int64_t count = 0;
            if (s2 == std::string::npos || !ParseInt(value.substr(s2 + 1), &count) || count < 0)
                return "the file is damaged: an array's count";
            arrays.emplace_back(value.substr(0, s2), uint64_t(count));
        } else if (!r.values.emplace(key, value).second) {
            return "the file is damaged: the field " + key + " appears twice";
        }
    }
    Measurement m;
    Fields(r, m, int(version));
    if (!r.why.empty()) return "the file is damaged: " + r.why;
    // A version 1 file is read only with the version 1 keys, so any version 2 field found in it is
    // refused here as unknown.
    for (const auto& [key, value] : r.values)
        if (!r.used.count(key)) return "the file holds a field this program does not know (" + key + ")";

    // The arrays.
    uint64_t total = 0;
    for (const auto& a : arrays) {
        // Each count is checked against the bytes left before any vector is sized, so a damaged
        // count cannot ask for more memory than the data holds.
        if (a.second > (bodyEnd - pos) / 8) return "the file is damaged: the array " + a.first + " does not fit";
        total += a.second;
    }
    // The data must fill the space between the data line and the checksum exactly, with no bytes
    // left over at either end.
    if (total * 8 != bodyEnd - pos) return "the file is damaged: its data is not as long as its arrays";
    std::map<std::string, std::vector<double>> data;
    for (const auto& [name, count] : arrays) {
        std::vector<double> v(count);
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t bits = 0;
            for (int b = 0; b < 8; ++b) bits |= uint64_t(uint8_t(bytes[pos + size_t(b)])) << (8 * b);
            std::memcpy(&v[i], &bits, 8);
            pos += 8;
        }
        if (!data.emplace(name, std::move(v)).second) return "the file is damaged: the array " + name + " appears twice";
    }
    // Each array found is removed from data, so whatever remains afterwards is an array this
    // program does not know.
    auto take = [&](const std::string& name, std::vector<double>* v) {
        const auto it = data.find(name);
        if (it == data.end()) return false;
        *v = std::move(it->second);
        data.erase(it);
        return true;
    };
    std::vector<double> linear, table;
    if (!take("capture", &m.capture) || !take("impulse", &m.result.impulse) || !take("linear", &linear) ||
        !take("table", &table))
        return "the file is damaged: an array is missing";
    // Version 1 files have no reference capture or latency arrays, so for them those members stay
    // empty.
    if (version >= 2) {
        std::vector<double> latencies;
        if (!take("reference_capture", &m.referenceCapture) || !take("server_latency_ms", &latencies))
            return "the file is damaged: an array is missing";
        if (latencies.size() % 2) return "the file is damaged: an array's size";
        for (size_t i = 0; i < latencies.size(); i += 2) m.latencies.push_back({latencies[i], latencies[i + 1]});
    }
    // The count is checked before resizing harmonicMag, which holds harmonics - 1 arrays. For
    // example, harmonics 3 means harmonic2 and harmonic3; harmonics 1 means none.
    if (m.result.harmonics < 1 || m.result.harmonics > kMaxHarmonic) return "the file is damaged: the harmonics' count";
    m.result.harmonicMag.resize(size_t(m.result.harmonics - 1));
    for (int h = 2; h <= m.result.harmonics; ++h)
        if (!take("harmonic" + std::to_string(h), &m.result.harmonicMag[size_t(h - 2)]))
            return "the file is damaged: the array harmonic" + std::to_string(h) + " is missing";
    if (!data.empty()) return "the file holds an array this program does not know (" + data.begin()->first + ")";
    if (linear.size() % 2 || table.size() % kTableColumns) return "the file is damaged: an array's size";
    m.result.linear.resize(linear.size() / 2);
    for (size_t i = 0; i < m.result.linear.size(); ++i) m.result.linear[i] = {linear[2 * i], linear[2 * i + 1]};
    m.result.table = TableRows(table);
    // What the figures need to be read at all.
    if (!(m.rate > 0) || m.result.rate != m.rate || m.result.linear.size() != m.result.linearPad / 2 + 1 ||
        m.result.linearPad < 4)
        return "the file is damaged: its figures do not agree with its settings";
    for (const auto& h : m.result.harmonicMag)
        if (h.size() != m.result.harmonicPad / 2 + 1) return "the file is damaged: a harmonic's size";
    // `out` is assigned only here, so every failure above leaves the caller's measurement as it
    // was.
    out = std::move(m);
    return {};
}

}  // namespace resp
