// One response measurement: its settings, the input it captured and the
// figures the sweep analysis made of it; and the run that makes one through
// the simulated device.
//
//   resp::RunSettings s;            // sweep, level, averages, rate, bits
//   s.chain = "delay=10,peak=1000:2:6";
//   resp::Measurement m;
//   std::string why = resp::RunSimulated(s, m, progress);  // empty when good
//
// The run plays a lead-in of silence (the noise floor is measured there), the
// sweep and a tail for the response to decay; the device's output is what an
// input of `bits` would record (rounded to its steps). A spoiled run (an input
// that clips, no sweep found, harmonics that would overlap, a delay longer
// than the capture) gives its reason and leaves `m` as it was; so does a run
// the progress callback stops (the reason is then kCancelled).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "response/SweepAnalysis.h"

namespace resp {

constexpr int kLeadIn = 16384;    // silence before the sweep
constexpr int kTail = 32768;      // after it
constexpr int kDecayRoom = 8192;  // of the tail, kept for the response's decay

struct RunSettings {
    double rate = 44100;
    int bits = 16;
    double f1 = 20;
    double f2 = 0;  // 0: 20 kHz or 0.45 of the rate, whichever is lower
    int length = 1 << 18;
    double levelDb = -12;
    int averages = 1;
    std::string chain;  // the simulated device
};

struct Measurement {
    // Who and when.
    std::string name;            // shown in lists ("Measurement 1", the file's name)
    std::string date;            // ISO 8601, UTC
    std::string programVersion;
    std::string device;          // "simulated: CHAIN"
    std::string server;          // the sound server ("none (simulated)")
    std::string format;          // "16-bit integer, simulated input"
    // The run.
    double rate = 0;
    int bits = 0;
    double f1 = 0, f2 = 0, f2Asked = 0;
    int64_t lengthSamples = 0;
    double levelDb = 0;
    int averages = 0;
    int leadIn = 0, tail = 0;
    double noiseFloorDbfs = 0;   // RMS of the lead-in as the generator counts levels; -inf when silent
    std::vector<double> capture; // the input as recorded (averaged): lead-in, sweep, tail
    // The figures.
    SweepResult result;

    // The noise floor's spectrum from the lead-in: dBFS per 1/24-octave-wide
    // band as a sine's level counts, at frequencies `hz` (filled).
    std::vector<double> NoiseSpectrumDb(std::vector<double>* hz) const;
    // The sweep's level above the noise at `hz` in each band of NoiseSpectrumDb.
    std::vector<double> MarginDb(const std::vector<double>& hz, const std::vector<double>& noiseDb) const;
};

// Told when a run was stopped by its progress callback.
extern const char* const kCancelled;

// Stages of a run, as the progress callback names them.
enum class RunStage { LeadIn, Sweep, Tail, Analysis };
// Called through the run with the stage and the fraction of the whole run
// done (0..1); returning false stops the run.
using RunProgress = std::function<bool(RunStage, double)>;

// Checks the settings as the run would, without running: empty or the reason.
std::string CheckRunSettings(const RunSettings& s);
// Runs a measurement of the simulated device. Empty when `out` holds the new
// measurement (name, date, version, server left for the caller), else the reason.
std::string RunSimulated(const RunSettings& s, Measurement& out, const RunProgress& progress = {});

// The key figures a report lists.
struct KeyFigures {
    double delaySamples = 0, delayMs = 0;
    int polarity = 1;
    double referenceDb = 0;                    // the magnitude at 1 kHz (or the band's middle)
    double within05Low = 0, within05High = 0;  // Hz: the range within +-0.5 dB of the reference
    double within3Low = 0, within3High = 0;    // Hz: within +-3 dB
    double thd100 = 0, thd1k = 0, thd10k = 0;  // dB; NaN where it does not exist
    double noiseFloorDbfs = 0;
};
// Response limits: from the reference frequency outwards along the 1/24-octave
// table, the last frequencies before the magnitude first leaves the band.
KeyFigures ComputeKeyFigures(const Measurement& m);

}  // namespace resp
