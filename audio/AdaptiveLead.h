// How much silence the monitor keeps queued ahead of the newest block (its
// lead), as a jitter buffer keeps it: the base lead while the sending keeps
// up; after the sending was measured held up for some time, enough to cover
// such a hold-up next time (plus a guard), never more than the bound; then,
// once no hold-up came for a while, back down slowly to the base.
//
// A pure policy: times are seconds on any monotonic clock, leads are
// milliseconds; the caller applies the answer (a larger lead at a start
// over, a little less queued sound once in a while as it shrinks).
#pragma once

#include <algorithm>

class AdaptiveLead {
public:
    struct Params {
        double baseMs = 120;            // the lead while nothing is held up
        double maxMs = 120;             // never more (the bound on the delay added)
        double guardMs = 10;            // kept beyond the hold-up measured
        double holdSeconds = 10;        // no shrinking for this long after a hold-up
        double shrinkMsPerSecond = 2;   // then this much less each second, down to the base
    };

    AdaptiveLead() = default;
    explicit AdaptiveLead(const Params& p) : m_p(p), m_peakMs(Clamp(p.baseMs)) {}

    // The sending was held up `heldUpMs` (beyond its usual pace) at `now`:
    // the lead covers that much from now on, within the bound.
    void HeldUp(double heldUpMs, double now) {
        const double wanted = Clamp(heldUpMs + m_p.guardMs);
        const double current = LeadMs(now);
        if (wanted > current) {
            m_peakMs = wanted;
            m_since = now;
        } else if (heldUpMs > 0 && wanted >= current - m_p.guardMs) {
            // About the same hold-up again: keep what is there a while longer.
            m_peakMs = current;
            m_since = now;
        }
    }

    // The lead wanted at `now`.
    double LeadMs(double now) const {
        const double shrinking = now - m_since - m_p.holdSeconds;
        if (shrinking <= 0) return m_peakMs;
        return Clamp(std::max(m_p.baseMs, m_peakMs - shrinking * m_p.shrinkMsPerSecond));
    }

    // Forgets every hold-up (a new run).
    void Reset() {
        m_peakMs = Clamp(m_p.baseMs);
        m_since = -1e300;
    }

    const Params& params() const { return m_p; }

private:
    double Clamp(double ms) const { return std::clamp(ms, m_p.baseMs, std::max(m_p.baseMs, m_p.maxMs)); }

    Params m_p;
    double m_peakMs = 120;    // the lead last grown to (or kept)
    double m_since = -1e300;  // when
};
