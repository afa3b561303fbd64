// The meter scale, smoothing and holds the loudness, levels and meter views share.
#include "tonvik_ui/views/meter_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace tonvik_ui::views;
constexpr float inf = std::numeric_limits<float>::infinity();

TEST(MeterScale, PositionsOfTheStopsAndBetween) {
    const std::pair<float, float> cases[] = {{6, 0},        {12, 0},     {0, 1.0f / 12},    {-6, 1.0f / 6},
                                             {-18, 0.375f}, {-24, 0.5f}, {-96, 1},          {-200, 1},
                                             {-inf, 1},     {inf, 0},    {std::nanf(""), 1}};
    for (const auto& [db, position] : cases)
        EXPECT_FLOAT_EQ(scale_position(db), position) << db;
}

TEST(MeterScale, Smoothing) {
    EXPECT_EQ(smooth_towards(-inf, -20.0f, 0.05f, 16.0f), -20.0f); // jumps to the first finite value
    EXPECT_EQ(smooth_towards(-20.0f, -inf, 0.05f, 16.0f), -20.0f); // ignores non-finite values
    EXPECT_FLOAT_EQ(smooth_towards(-20.0f, -10.0f, 0.05f, 20.0f), -20.0f + 10.0f * (1.0f - std::exp(-1.0f)));
}

TEST(MeterScale, HoldsStayTwoSecondsThenFall) {
    float held = -inf, age = 0;
    update_hold(-10.0f, held, age, 6.0f, 16.0f);
    EXPECT_EQ(held, -10.0f);
    for (int i = 0; i < 124; ++i) // 1984 ms
        update_hold(-30.0f, held, age, 6.0f, 16.0f);
    EXPECT_EQ(held, -10.0f);
    update_hold(-30.0f, held, age, 6.0f, 16.0f); // 2000 ms: the first fall
    EXPECT_FLOAT_EQ(held, -10.0f - 6.0f * 0.016f);
    update_hold(-5.0f, held, age, 6.0f, 16.0f); // a new maximum takes over
    EXPECT_EQ(held, -5.0f);
    EXPECT_EQ(age, 0.0f);
    held = -inf;
    update_hold(std::nanf(""), held, age, 6.0f, 16.0f);
    EXPECT_EQ(held, -inf);
}

} // namespace
