/*
 * Checks the trigger search and AC coupling of the time-domain analysis. A parameterized table
 * gives each case a level, a fill of the block and the crossing index expected, or that none is
 * found. Further tests check that the search keeps inside a shorter or empty span, that coupling
 * writes a centred copy and leaves its input alone, that the sum is kept in extended precision,
 * and how the coupled count follows the sample width.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>

#include "timedomain/SignalAnalysis.h"
#include "timedomain/TimePane.h"

namespace {

// ---- Trigger search ---------------------------------------------------------

struct TriggerCase {
    const char* name;
    int level;
    std::function<void(double*)> fill;  // writes 3600 values
    // 1 or 0, compared with has_value(); when 0, index is 1234, the fallback that value_or gives.
    int found;
    int index;  // expected m_triggerIndex afterwards (preset to 1234)
};

void Flat(double* a, double v) { std::fill(a, a + timedomain::kBlockFrames, v); }

class TriggerSearch : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(TriggerSearch, FindsTheFirstStrictRisingCrossing) {
    const TriggerCase& c = GetParam();
    double a[timedomain::kBlockFrames];
    c.fill(a);
    const std::optional<int> crossing = timedomain::FindTrigger(a, c.level);
    EXPECT_EQ(crossing.has_value(), c.found);
    EXPECT_EQ(crossing.value_or(1234), c.index);
}

// Each case is named after its name field, so a failure names the case.
INSTANTIATE_TEST_SUITE_P(
    Cases, TriggerSearch,
    ::testing::Values(
        TriggerCase{"RisingThroughLevel", 20,
                    [](double* a) { Flat(a, 0); a[700] = 19; a[701] = 21; }, 1, 700},
        TriggerCase{"SampleExactlyAtLevelIsNoCrossing", 20,
                    [](double* a) {
                        // 19 to 20 and 20 to 21 each touch the level, so neither pair is strictly
                        // below and above it; 21 to 0 falls.
                        Flat(a, 0);
                        a[100] = 19; a[101] = 20; a[102] = 21; a[103] = 0;
                    },
                    0, 1234},
        TriggerCase{"FallingCrossingIgnored", 0,
                    [](double* a) { std::fill(a, a + 500, 5.0); std::fill(a + 500, a + 3600, -5.0); },
                    0, 1234},
        TriggerCase{"CrossingAt2999Found", -60,
                    [](double* a) { Flat(a, -61); std::fill(a + 3000, a + 3600, -59.0); }, 1, 2999},
        TriggerCase{"CrossingAt3000NotFound", -60,
                    [](double* a) { Flat(a, -61); std::fill(a + 3001, a + 3600, -59.0); }, 0, 1234},
        TriggerCase{"FirstOfSeveralCrossings", 0,
                    [](double* a) {
                        // Blocks of 50 alternate -10 and 10: a[49] is -10 and a[50] is 10, so the
                        // first rising pair starts at 49.
                        for (int i = 0; i < 3600; ++i) a[i] = (i / 50) % 2 ? 10 : -10;
                    },
                    1, 49},
        TriggerCase{"LevelComparedAsDouble", 0,
                    [](double* a) { Flat(a, 0); a[5] = -0.5; a[6] = 0.5; }, 1, 5},
        TriggerCase{"NothingFoundInSilence", 0, [](double* a) { Flat(a, 0); }, 0, 1234}),
    [](const auto& info) { return std::string(info.param.name); });

// The search reads a[0] .. a[3000] and no further, also in a shorter span.
TEST(TriggerSearchArray, StaysInsideTheSpanItIsGiven) {
    // The 4-long span ends at a[3], so the search stops at i = 2 and never sees the 1; the full
    // array reaches i = 3 (-1 to 1).
    double a[5] = {-1, -1, -1, -1, 1};
    EXPECT_EQ(timedomain::FindTrigger(std::span(a, 4), 0), std::nullopt);
    EXPECT_EQ(timedomain::FindTrigger(a, 0), 3);
    // An empty span makes the search's end -1, so its loop never runs.
    EXPECT_EQ(timedomain::FindTrigger(std::span<const double>(), 0), std::nullopt);
}

// ---- Coupling ---------------------------------------------------------------

TEST(CoupleAc, CentresTheLeadingValuesOfACopyAndLeavesTheInputAlone) {
    // The mean of the first four values is (1 + 2 + 3 + 6) / 4 = 3, so they become -2, -1, 0, 3;
    // 100 and -100 lie past the count and are copied as they are.
    const double in[6] = {1, 2, 3, 6, 100, -100};
    double out[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(timedomain::CoupleAc(in, out, 4), 3.0);
    EXPECT_EQ(std::vector<double>(out, out + 6), (std::vector<double>{-2, -1, 0, 3, 100, -100}));
    EXPECT_EQ(std::vector<double>(in, in + 6), (std::vector<double>{1, 2, 3, 6, 100, -100}));
}

TEST(CoupleAc, SumsInExtendedPrecision) {
    // A double running sum drops the 1 added to 1e17 and ends at 1 (mean
    // 0.25); the extended sum keeps both ones.
    const double in[4] = {1e17, 1, -1e17, 1};
    double out[4];
    EXPECT_EQ(timedomain::CoupleAc(in, out, 4), 0.5);
}

// The count is 1800 for 16 bits and 3600 for 8 bits, cut to the length given.
TEST(CoupleAc, CountFollowsTheSampleWidth) {
    EXPECT_EQ(timedomain::CoupledCount(false, 3600), 3600);
    EXPECT_EQ(timedomain::CoupledCount(true, 3600), 1800);
    EXPECT_EQ(timedomain::CoupledCount(false, 100), 100);  // never past the array
}

}  // namespace
