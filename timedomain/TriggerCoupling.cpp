// Trigger search and AC/DC coupling of the shown channel.
#include "scope/ScopeState.h"
#include "timedomain/Coupling.h"

namespace {

// Values at the start of an array that coupling works on: the first 1800 for
// 16-bit samples, all 3600 for 8-bit ones.
int CoupledCount(const ScopeState& s) { return s.m_sixteenBit ? 1800 : 3600; }

// Subtracts the mean of a[0] .. a[n-1] from each of them and returns it. The
// sum is kept in extended precision so 3600 large 16-bit values lose nothing.
double RemoveMean(double* a, int n) {
    long double sum = 0.0L;
    for (int k = 0; k < n; ++k) sum += a[k];
    const double mean = static_cast<double>(sum / n);
    for (int k = 0; k < n; ++k) a[k] = a[k] - mean;
    return mean;
}

void AddMean(double* a, int n, double mean) {
    for (int k = 0; k < n; ++k) a[k] = mean + a[k];
}

}  // namespace

int ScopeState::FindTrigger(const double* a, int level) {
    const double l = level;
    for (int i = 0; i < 3000; ++i) {
        if (a[i] < l && l < a[i + 1]) {
            m_triggerIndex = i;
            return 1;
        }
    }
    return 0;
}

// AC: `a` has just been filled from a block; remove its mean and remember
// that `a` now lacks it. DC: give the mean back, but only to the array that
// lacks it and only once.
void ScopeState::ApplyCoupling(double* a) {
    if (m_acCoupling) {
        const int n = CoupledCount(*this);
        m_dcMean = RemoveMean(a, n);
        m_meanRemovedFrom = a;
        m_meanRemovedCount = n;
    } else if (a == m_meanRemovedFrom) {
        AddMean(a, m_meanRemovedCount, m_dcMean);
        m_meanRemovedFrom = nullptr;
        m_meanRemovedCount = 0;
    }
}

namespace timedomain {

// Coupling before a redraw from the stored arrays (no new block since the last
// coupling). In AC mode an array that is already centred keeps the total
// mean taken from it, so a later switch to DC restores the true level; when
// the other array is the centred one (the channel changed) it gets its mean
// back first, so switching back to it later starts from its real values.
void CoupleStoredArray(ScopeState& s, double* a) {
    if (s.m_acCoupling && s.m_meanRemovedFrom != nullptr) {
        if (s.m_meanRemovedFrom == a) {
            s.m_dcMean += RemoveMean(a, s.m_meanRemovedCount);
            return;
        }
        AddMean(s.m_meanRemovedFrom, s.m_meanRemovedCount, s.m_dcMean);
        s.m_meanRemovedFrom = nullptr;
        s.m_meanRemovedCount = 0;
    }
    s.ApplyCoupling(a);
}

}  // namespace timedomain
