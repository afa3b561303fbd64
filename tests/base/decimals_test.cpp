/*
 * Checks base::decimals against a table of value, places, sign rule and expected text. A value
 * that rounds to zero loses its minus sign. A plus appears under if_positive only when the rounded
 * text is nonzero, while always gives it even to zero. NaN and both infinities print as an em
 * dash.
 */
#include "base/decimals.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using base::decimals;
using base::Plus;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(Decimals, NumbersWithoutANegativeZero) {
    // Each case gives the formatting arguments and the exact text expected.
    const struct {
        double value;
        int places;
        Plus plus;
        const char* text;
    } cases[] = {
        {-14.0, 1, Plus::never, "-14.0"},      {-120.0, 1, Plus::never, "-120.0"},
        {-0.04, 1, Plus::never, "0.0"},        {-0.0, 1, Plus::never, "0.0"},
        {0.0, 1, Plus::never, "0.0"},          {0.04, 1, Plus::never, "0.0"},
        {-0.05, 1, Plus::never, "-0.1"},       {-0.06, 1, Plus::never, "-0.1"},
        {-0.4, 0, Plus::never, "0"},           {99.96, 1, Plus::never, "100.0"},
        {0.3, 1, Plus::if_positive, "+0.3"},   {0.04, 1, Plus::if_positive, "0.0"},
        {-0.04, 1, Plus::if_positive, "0.0"},  {-1.0, 1, Plus::if_positive, "-1.0"},
        {0.35, 2, Plus::always, "+0.35"},      {-0.2, 2, Plus::always, "-0.20"},
        {0.0, 2, Plus::always, "+0.00"},       {-0.004, 2, Plus::always, "+0.00"},
        {nan, 1, Plus::never, "\u2014"},       {-inf, 1, Plus::always, "\u2014"},
        {inf, 2, Plus::if_positive, "\u2014"},
    };
    // The value and places are printed with a failure, since several cases share the same expected
    // text.
    for (const auto& c : cases)
        EXPECT_EQ(decimals(c.value, c.places, c.plus), c.text) << c.value << " " << c.places;
}

} // namespace
