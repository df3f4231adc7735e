/*
 * Checks the three text helpers the frequency pane prints with: FixedText for fixed-point values
 * in a right-aligned field, PaddedInt for right-aligned integers and TruncToInt for turning
 * doubles into ints. The cases pin down that exact binary halves round away from zero, that text
 * wider than its field is printed in full, and what TruncToInt returns for NaN and for values out
 * of int range.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "frequency/FreqFormat.h"

namespace {

// One FixedText call: the field width, the digits after the point, the value and the exact text
// expected.
struct FixedCase {
    int width, decimals;
    double value;
    const char* text;
};

class FixedTextTest : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedTextTest, PrintsLikePrintfWithHalvesAwayFromZero) {
    const FixedCase& c = GetParam();
    EXPECT_EQ(frequency::FixedText(c.width, c.decimals, c.value), QString::fromLatin1(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FixedTextTest,
    ::testing::Values(
        // Exact binary halves: the C library would print 5512, 2, 0.2, 0.12.
        FixedCase{6, 0, 5512.5, "  5513"}, FixedCase{6, 0, 2.5, "     3"},
        FixedCase{6, 0, -2.5, "    -3"}, FixedCase{6, 1, 0.25, "   0.3"},
        FixedCase{5, 2, 0.125, " 0.13"}, FixedCase{5, 2, -0.125, "-0.13"},
        FixedCase{6, 0, 1102.5, "  1103"},
        // Not halves: plain rounding to nearest.
        FixedCase{6, 0, 3.5000000001, "     4"}, FixedCase{6, 0, 5555.56640625, "  5556"},
        FixedCase{6, 0, 43.06640625, "    43"}, FixedCase{5, 2, 9.999999999999998, "10.00"},
        FixedCase{6, 1, 0.05, "   0.1"}, FixedCase{6, 0, 0.0, "     0"},
        // Wider than the field: printed in full.
        FixedCase{6, 0, 1234567.0, "1234567"}));

TEST(PaddedInt, PadsToWidth) {
    EXPECT_EQ(frequency::PaddedInt(5, 9), QStringLiteral("    9"));
    EXPECT_EQ(frequency::PaddedInt(6, -60), QStringLiteral("   -60"));
    EXPECT_EQ(frequency::PaddedInt(5, -4000), QStringLiteral("-4000"));
}

TEST(TruncToInt, TruncatesTowardZeroAndSaturatesOutOfRange) {
    EXPECT_EQ(frequency::TruncToInt(19.999999999999996), 19);
    EXPECT_EQ(frequency::TruncToInt(-80.000000000000004), -80);
    // Truncation goes toward zero, so -0.9 gives 0 where flooring would give -1.
    EXPECT_EQ(frequency::TruncToInt(-0.9), 0);
    EXPECT_EQ(frequency::TruncToInt(std::nan("")), 0);
    // Infinities saturate at plus or minus one billion; NaN, above, gives 0.
    EXPECT_EQ(frequency::TruncToInt(HUGE_VAL), 1000000000);
    EXPECT_EQ(frequency::TruncToInt(-HUGE_VAL), -1000000000);
}

}  // namespace
