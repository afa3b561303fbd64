// Parameters: normalised storage, stepping, texts both ways.

#include "framework/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using framework::BoolParam;
using framework::EnumParam;

// Three variants give two steps, so each index i is stored at i / 2 in the normalised range, and
// the default index 1 sits at 0.5.
TEST(EnumParam, StoresTheVariantIndexAsASteppedNormalisedValue) {
    EnumParam p("Source", {"A", "B", "C"}, 1);
    EXPECT_EQ(p.step_count(), 2u);
    EXPECT_EQ(p.index(), 1);
    EXPECT_FLOAT_EQ(p.default_normalized(), 0.5f);

    struct Case {
        float set;
        int index;
    };
    // Values are clamped and snapped to the nearest step: 0.24 × 2 = 0.48 gives index 0, 0.26 × 2
    // = 0.52 gives 1, 0.8 × 2 = 1.6 gives 2, while -3 and 7 land on the ends.
    for (Case c : {Case{0.0f, 0}, {0.24f, 0}, {0.26f, 1}, {0.8f, 2}, {1.0f, 2}, {-3.0f, 0}, {7.0f, 2}}) {
        p.set_normalized(c.set);
        EXPECT_EQ(p.index(), c.index) << c.set;
        EXPECT_FLOAT_EQ(p.normalized(), c.index / 2.0f) << c.set; // snapped to the step
    }
    // The last case left index 2, so an index still at 2 shows the NaN was dropped rather than
    // clamped to 0.
    p.set_normalized(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(p.index(), 2); // NaN is ignored
    // normalized_of converts a plain index: 1 of 2 steps is 0.5, and 9 lies past the last variant
    // and comes out at 1.
    EXPECT_FLOAT_EQ(p.normalized_of(1.0), 0.5f);
    EXPECT_FLOAT_EQ(p.normalized_of(9.0), 1.0f);
}

TEST(EnumParam, TextsBothWays) {
    EnumParam p("Analyze", {"Post (main)", "Pre (sidechain)"}, 0);
    EXPECT_EQ(p.text_of(0.0f), "Post (main)");
    EXPECT_EQ(p.text_of(1.0f), "Pre (sidechain)");
    EXPECT_EQ(p.normalized_from_text("Pre (sidechain)"), 1.0f);
    // Text matching ignores case and surrounding spaces but needs the whole variant name, so a
    // prefix or an empty text yields no value.
    EXPECT_EQ(p.normalized_from_text("  post (MAIN) "), 0.0f);
    EXPECT_EQ(p.normalized_from_text("Pre"), std::nullopt);
    EXPECT_EQ(p.normalized_from_text(""), std::nullopt);
}

TEST(BoolParam, TextsBothWays) {
    BoolParam p("Reset", false);
    EXPECT_FALSE(p.value());
    EXPECT_EQ(p.text_of(0.0f), "Off");
    EXPECT_EQ(p.text_of(1.0f), "On");
    for (const char* on : {"On", "on", "true", "1"})
        EXPECT_EQ(p.normalized_from_text(on), 1.0f) << on;
    for (const char* off : {"Off", "FALSE", "0"})
        EXPECT_EQ(p.normalized_from_text(off), 0.0f) << off;
    EXPECT_EQ(p.normalized_from_text("maybe"), std::nullopt);
    // 0.7 already reads as on, so the bool does not need exactly 1.
    p.set_normalized(0.7f);
    EXPECT_TRUE(p.value());
}

// With a DirectGuiContext the begin, set and end calls write straight into the parameter, so its
// value is on as soon as the gesture ends.
TEST(ParamSetter, DirectContextSetsTheValue) {
    BoolParam p("Reset", false);
    framework::DirectGuiContext context;
    framework::ParamSetter setter(context);
    setter.begin_set_parameter(p);
    setter.set_parameter_normalized(p, 1.0f);
    setter.end_set_parameter(p);
    EXPECT_TRUE(p.value());
}

} // namespace
