// One response measurement: its settings, the input it captured and the
// figures the sweep analysis made of it; and the run that makes one, through
// the simulated device or through a sound card.
//
//   resp::RunSettings s;            // sweep, level, averages, rate, bits, reference
//   s.chain = "delay=10,peak=1000:2:6";
//   resp::Measurement m;
//   std::string why = resp::RunSimulated(s, m, progress);  // empty when good
//   resp::RunVerdict v = resp::RunMeasurement(s, m, progress, card);  // through a card
//
// The run (response/SweepRun.h) plays a lead-in of silence (the noise floor
// is measured there), a timing marker, the sweep faded in and out, a tail
// for the response to decay and a second marker; what comes back is what an
// input of `bits` records (rounded to its steps: integers of 8, 16, 24 or
// 32 bits, or 32-bit float), put back on the output's
// time scale from the markers before the analysis. With a reference channel
// (the input wired straight from the output) the other input's response is
// taken relative to it. A spoiled run (an input that clips, no sweep found,
// harmonics that would overlap, a delay longer than the capture, clocks more
// than 50 ppm apart, a gap or lost block) gives its reason and leaves `m` as
// it was; so does a run the progress callback stops (the reason is then
// kCancelled).
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "response/SweepAnalysis.h"

namespace resp {

struct RunSettings {
    double rate = 44100;
    int bits = 16;               // the samples' width: 8, 16, 24 or 32
    bool floatSamples = false;   // with 32 bits: IEEE float (full scale 1.0), not integers
    double f1 = 20;
    double f2 = 0;  // 0: 20 kHz or 0.45 of the rate, whichever is lower
    int length = 1 << 18;
    double levelDb = -12;
    int averages = 1;
    int reference = -1;  // the input wired straight from the output: 0 left, 1 right, -1 none
    std::string chain;   // the simulated device (response/Dut.h); not used through a sound card
};

// The sound server's own latency figures for one run's streams, in ms; NaN
// where the server gives none.
struct ServerLatency {
    double outputMs = std::numeric_limits<double>::quiet_NaN();
    double inputMs = std::numeric_limits<double>::quiet_NaN();
};

struct Measurement {
    // Who and when.
    std::string name;            // shown in lists ("Measurement 1", the file's name)
    std::string date;            // ISO 8601, UTC
    std::string programVersion;
    std::string device;          // "simulated: CHAIN", or the devices of a sound card (the caller's)
    std::string server;          // the sound server ("none (simulated)")
    std::string format;          // "16-bit integer, simulated input", "32-bit float, stereo, sound card"
    // The run.
    double rate = 0;
    int bits = 0;                // the samples' width (32 for float ones too)
    double f1 = 0, f2 = 0, f2Asked = 0;
    int64_t lengthSamples = 0;
    double levelDb = 0;
    int averages = 0;
    int leadIn = 0, tail = 0;
    double fadeOctaves = 0;       // the sweep's fades
    int64_t markerSpacing = 0;    // samples played from the first timing marker to the second
    int channel = -1;             // the input measured: 0 left, 1 right, -1 both alike (a simulated chain without channel=)
    int reference = -1;           // the reference input: 0 left, 1 right, -1 none
    double referenceDelaySamples = std::numeric_limits<double>::quiet_NaN();  // the reference's own delay
    double clockOffsetPpm = 0;    // the input's clock against the output's, from the markers
    int64_t spanSkip = 0;         // whole samples after the sweep's start where the analysed span begins
    std::vector<ServerLatency> latencies;  // through a sound card: each run's
    double noiseFloorDbfs = 0;   // RMS of the lead-in as the generator counts levels; -inf when silent
    // The input measured: the first run's lead-in as recorded, then the sweep
    // and the tail as analysed (the runs averaged, on the output's time scale,
    // from spanSkip samples after the sweep's start). referenceCapture: the
    // reference input alike (empty without one).
    std::vector<double> capture;
    std::vector<double> referenceCapture;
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

// One run through a sound card: `played` on the output (both channels
// alike) and both inputs recorded from the same moment. `moved` is told the
// frames recorded so far as they come; when it returns false the recording
// stops (why kCancelled).
struct CardRecording {
    std::string why;        // empty when the run went through
    bool spoiled = false;   // why tells of a spoiled run (a gap or a lost block), not of a failure to run
    bool clipped = false;   // a sample at either end of the scale
    std::string server;     // the sound server's name
    std::vector<std::vector<double>> channels;  // per input, at least played.size() frames, in [-1, 1)
    ServerLatency latency;
};
using CardRun = std::function<CardRecording(const std::vector<double>& played, const std::function<bool(size_t)>& moved)>;

// Checks the settings as the run would, without running: empty or the reason.
// Through a sound card (`simulated` false) the chain is not looked at.
std::string CheckRunSettings(const RunSettings& s, bool simulated = true);

struct RunVerdict {
    enum class Kind { Good, Refused, Spoiled, Failed, Cancelled } kind = Kind::Good;
    std::string why;  // empty when good; "the run was refused: ..." for Refused
};
// Runs a measurement: through the sound card `card` when given, else through
// the simulated device. Good when `out` holds the new measurement (name,
// date, version and a card's device left for the caller).
RunVerdict RunMeasurement(const RunSettings& s, Measurement& out, const RunProgress& progress = {}, const CardRun& card = {});
// The simulated device's run: empty when good, else the reason.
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
