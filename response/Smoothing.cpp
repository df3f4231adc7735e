/*
 * Smooths a sampled curve by averaging, for each sample, a step function on the ln f axis over a
 * window whose width comes from a Smoothing setting. Steps turns the samples into cells with edges
 * half-way between neighbours and keeps a running integral, so Average integrates any window
 * exactly. Smooth zeroes NaN samples and divides by a second Steps of 1/0 weights so they do not
 * count. SmoothDb smooths in power and converts back, while SmoothPower and SmoothMean pass
 * straight through. Key, FromKey and Choices all work from the same fixed list of settings.
 */
#include "response/Smoothing.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace resp {

namespace {

// The octave fractions Choices offers, in the order it lists them after None.
const int kFractions[] = {1, 3, 6, 12, 24, 48};

// The step function's running integral over x = ln f.
struct Steps {
    std::vector<double> edge;      // n + 1 cell edges
    std::vector<double> integral;  // n + 1: the integral up to each edge
    std::vector<double> value;

    Steps(std::span<const double> hz, std::span<const double> v) : value(v.begin(), v.end()) {
        const size_t n = hz.size();
        edge.resize(n + 1);
        integral.resize(n + 1);
        // A lone sample gets a tiny cell around its own ln f, so the width is never zero and At
        // and Average still work.
        if (n == 1) {
            edge[0] = std::log(hz[0]) - 1e-9;
            edge[1] = std::log(hz[0]) + 1e-9;
        } else {
            for (size_t i = 1; i < n; ++i) edge[i] = 0.5 * (std::log(hz[i - 1]) + std::log(hz[i]));
            // The outer edges mirror the inner half-cell: for 100 and 200 Hz, edge[1] is ln 141.4,
            // so edge[0] is ln 70.7 and edge[2] is ln 282.8.
            edge[0] = std::log(hz[0]) - (edge[1] - std::log(hz[0]));
            edge[n] = std::log(hz[n - 1]) + (std::log(hz[n - 1]) - edge[n - 1]);
        }
        integral[0] = 0;
        for (size_t i = 0; i < n; ++i) integral[i + 1] = integral[i] + v[i] * (edge[i + 1] - edge[i]);
    }

    // The integral from the first edge to x (inside the edges).
    double At(double x) const {
        // k is the first edge above x, so cell k - 1 holds x; its integral up to that edge plus
        // the partial cell gives the result.
        const size_t k = size_t(std::upper_bound(edge.begin(), edge.end(), x) - edge.begin());
        if (k == 0) return 0;
        if (k >= edge.size()) return integral.back();
        return integral[k - 1] + value[k - 1] * (x - edge[k - 1]);
    }

    // The average over [lo, hi] cut to the edges.
    double Average(double lo, double hi) const {
        lo = std::max(lo, edge.front());
        hi = std::min(hi, edge.back());
        // A window that collapses or lies outside the edges falls back to the first value.
        if (!(hi > lo)) return value.empty() ? 0 : value[0];
        return (At(hi) - At(lo)) / (hi - lo);
    }
};

std::vector<double> Smooth(std::span<const double> hz, std::span<const double> v, const Smoothing& s) {
    const size_t n = std::min(hz.size(), v.size());
    std::vector<double> out(v.begin(), v.begin() + long(n));
    // With fewer than two samples, the values come back unchanged.
    if (s.kind == Smoothing::Kind::None || n < 2) return out;
    // NaN samples (values that do not exist) are left out of the averages:
    // the average is then the valid samples' integral over their own width.
    std::vector<double> valued(v.begin(), v.begin() + long(n)), valid;
    if (std::any_of(valued.begin(), valued.end(), [](double x) { return std::isnan(x); })) {
        valid.assign(n, 1.0);
        for (size_t i = 0; i < n; ++i)
            if (std::isnan(valued[i])) valued[i] = valid[i] = 0;
    }
    const Steps steps(hz.first(n), valued);
    // The weights exist only when some sample is NaN.
    const std::unique_ptr<Steps> weights = valid.empty() ? nullptr : std::make_unique<Steps>(hz.first(n), valid);
    const double ln2 = std::log(2.0);
    for (size_t i = 0; i < n; ++i) {
        if (std::isnan(v[i])) continue;  // stays absent
        // half is half the width in ln units: b octaves times ln 2, halved.
        const double x = std::log(hz[i]), half = 0.5 * s.WidthOctaves(hz[i]) * ln2;
        // The window holds the sample's own cell at least, so a window
        // narrower than the sampling gives the samples back.
        const double lo = std::min(x - half, steps.edge[i]), hi = std::max(x + half, steps.edge[i + 1]);
        // A window no wider than the sample's own cell averages to the sample itself, so it is
        // kept as it is.
        if (hi - lo <= steps.edge[i + 1] - steps.edge[i]) continue;
        out[i] = steps.Average(lo, hi);
        // Dividing by the share of valid width in the window leaves absent cells out of the
        // average.
        if (weights) out[i] /= weights->Average(lo, hi);
    }
    return out;
}

}  // namespace

double Smoothing::WidthOctaves(double hz) const {
    switch (kind) {
    case Kind::None:
        return 0;
    case Kind::Octave:
        return fraction > 0 ? 1.0 / fraction : 0;
    case Kind::Variable: {
        // t is 0 at 100 Hz and 1 at 10 kHz; at 1 kHz t is 0.5, so the width is the geometric mean
        // of 1/48 and 1/3, which is 1/12.
        const double t = std::clamp(std::log(hz / 100) / std::log(100.0), 0.0, 1.0);
        return std::exp(std::log(1.0 / 48) + t * (std::log(1.0 / 3) - std::log(1.0 / 48)));
    }
    }
    return 0;
}

std::string Smoothing::Name() const {
    switch (kind) {
    case Kind::None:
        return "none";
    case Kind::Octave:
        return "1/" + std::to_string(fraction) + " octave";
    case Kind::Variable:
        return "variable (1/48 octave below 100 Hz to 1/3 octave above 10 kHz)";
    }
    return {};
}

std::string Smoothing::Key() const {
    switch (kind) {
    case Kind::None:
        return "none";
    case Kind::Octave:
        return "1/" + std::to_string(fraction);
    case Kind::Variable:
        return "variable";
    }
    return {};
}

// On false, *out is left untouched.
bool Smoothing::FromKey(const std::string& key, Smoothing* out) {
    for (const Smoothing& s : Choices())
        if (s.Key() == key) {
            *out = s;
            return true;
        }
    return false;
}

std::vector<Smoothing> Smoothing::Choices() {
    std::vector<Smoothing> c{None()};
    for (int f : kFractions) c.push_back(Octave(f));
    c.push_back(Variable());
    return c;
}

std::vector<double> SmoothPower(std::span<const double> hz, std::span<const double> power, const Smoothing& s) {
    return Smooth(hz, power, s);
}

std::vector<double> SmoothDb(std::span<const double> hz, std::span<const double> db, const Smoothing& s) {
    if (s.kind == Smoothing::Kind::None) return {db.begin(), db.end()};
    std::vector<double> p(db.size());
    // NaN stays NaN; -inf dB becomes a power of 0.
    for (size_t i = 0; i < db.size(); ++i) p[i] = std::isnan(db[i]) ? db[i] : std::pow(10.0, db[i] / 10);
    std::vector<double> out = Smooth(hz, p, s);
    for (double& x : out)
        if (!std::isnan(x)) x = x > 0 ? 10 * std::log10(x) : -INFINITY;
    return out;
}

std::vector<double> SmoothMean(std::span<const double> hz, std::span<const double> values, const Smoothing& s) {
    return Smooth(hz, values, s);
}

}  // namespace resp
