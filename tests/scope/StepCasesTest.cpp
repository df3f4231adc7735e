// The tests' table of step controls walks every row of the form's
// step-control table: a row without its case would go untested.
#include <gtest/gtest.h>

#include <set>

#include "StepCases.h"
#include "scope/StepControls.h"

namespace {

TEST(StepCases, EveryRowHasItsCaseAtItsPlaceAndRange) {
    std::set<int> spins;
    for (const stepcases::StepCase& c : stepcases::All()) spins.insert(c.spin);
    const std::span<const steps::StepRow> rows = steps::Rows();
    EXPECT_EQ(spins.size(), rows.size());
    for (const steps::StepRow& r : rows) {
        SCOPED_TRACE(::testing::Message() << "up-down " << r.spin);
        int eightBit = 0, sixteenBit = 0;
        for (const stepcases::StepCase& c : stepcases::All()) {
            if (c.spin != r.spin) continue;
            (c.sixteenBit ? sixteenBit : eightBit)++;
            EXPECT_EQ(c.buddy, r.buddy) << c.name;
            EXPECT_EQ(c.readouts.at(0).editId, r.text) << c.name;
            EXPECT_EQ(c.ownText, r.textMember) << c.name;
            EXPECT_EQ(c.lower, r.lower) << c.name;
            EXPECT_EQ(c.upper, r.upper) << c.name;
            EXPECT_EQ(c.start, r.start) << c.name;
        }
        EXPECT_EQ(eightBit, 1);
        // A control whose values differ in 16-bit samples has a case for them.
        EXPECT_EQ(sixteenBit, r.values16.empty() ? 0 : 1);
    }
}

}  // namespace
