// Rows of labels thinned to keep apart, as tables of cases.
#include "tonvik_ui/text_fit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tonvik_ui::ui;

TEST(TextFit, SpacedLabelsKeepTheirGap) {
    const struct Case {
        std::vector<float> centres, sizes;
        float lo, hi, gap;
        std::size_t min_step;
        std::vector<std::size_t> shown;
    } cases[] = {
        // Labels 4 wide every 10: all fit with a gap of 3 (6 between them).
        {{0, 10, 20, 30, 40}, {4, 4, 4, 4, 4}, -10, 50, 3, 1, {0, 1, 2, 3, 4}},
        // From every second on, as the spectrum bars ask.
        {{0, 10, 20, 30, 40}, {4, 4, 4, 4, 4}, -10, 50, 3, 2, {0, 2, 4}},
        // 8 wide: neighbours leave 2, every second leaves 12.
        {{0, 10, 20, 30, 40}, {8, 8, 8, 8, 8}, -10, 50, 3, 1, {0, 2, 4}},
        // One wide label decides the step for the whole row.
        {{0, 10, 20, 30, 40}, {4, 4, 30, 4, 4}, -10, 50, 3, 1, {0, 2, 4}}, // exactly the gap
        {{0, 10, 20, 30, 40}, {4, 4, 34, 4, 4}, -10, 50, 3, 1, {0, 3}},
        // Labels that would leave [lo, hi] are not counted: the row starts at the first inside.
        {{0, 10, 20, 30, 40}, {4, 4, 4, 4, 4}, 1, 39, 3, 2, {1, 3}},
        // Nothing fits: the first alone.
        {{0, 1, 2}, {4, 4, 4}, -10, 50, 3, 1, {0}},
        {{}, {}, 0, 10, 3, 1, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(spaced_labels(c.centres, c.sizes, c.lo, c.hi, c.gap, c.min_step), c.shown);
}

} // namespace
