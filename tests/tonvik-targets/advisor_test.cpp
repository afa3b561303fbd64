/*
 * Tests advise(), which takes loudness, true peak, crest factor and the target loudness and true
 * peak, against tables of cases. The tests cover which advice code and severity the first matching
 * rule gives, that the derived distances never go below zero, and how the crest factor classifies
 * dynamics. Values sit on both sides of each threshold and include NaN and infinities.
 */
#include "tonvik_targets/advisor.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tonvik_targets::advisor;

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

} // namespace

TEST(Advisor, FirstMatchingRuleSetsCodeAndSeverity) {
    struct Case {
        const char* what;
        float loudness, true_peak, target_loudness, target_true_peak;
        AdviceCode code;
        std::uint8_t severity;
    };
    // Most values are multiples of 1/8, exact in binary, so the compared distances are exact:
    // -0.125 against a -1 ceiling is 0.875 over, -3 against -6 is exactly 3, and -2.875 is 3.125.
    const Case cases[] = {
        {"-0.1 dBTP clips whatever the ceiling", -14.0f, -0.1f, -14.0f, 0.0f, AdviceCode::SourceClipping, 2},
        {"0.875 dB over", -14.0f, -0.125f, -14.0f, -1.0f, AdviceCode::ABitHot, 1},
        {"exactly 3 dB over is only a bit hot", -14.0f, -3.0f, -14.0f, -6.0f, AdviceCode::ABitHot, 1},
        {"more than 3 dB over", -14.0f, -2.875f, -14.0f, -6.0f, AdviceCode::TooHot, 2},
        {"exactly 0.5 dB over falls through", -14.0f, -0.5f, -14.0f, -1.0f, AdviceCode::GoodToGo, 0},
        {"6.5 LU short", -20.5f, -4.0f, -14.0f, -1.0f, AdviceCode::QuietSource, 1},
        {"exactly 6 LU short", -20.0f, -4.0f, -14.0f, -1.0f, AdviceCode::GoodToGo, 0},
        {"2.625 LU above", -11.375f, -6.0f, -14.0f, -1.0f, AdviceCode::LouderThanTarget, 1},
        {"exactly 2.5 LU above", -11.5f, -6.0f, -14.0f, -1.0f, AdviceCode::GoodToGo, 0},
        {"loud and hot reports the peak", -8.0f, 0.5f, -14.0f, -1.0f, AdviceCode::SourceClipping, 2},
        {"loud and a bit hot reports the peak", -8.0f, -0.25f, -14.0f, -1.0f, AdviceCode::ABitHot, 1},
        {"quiet and hot reports the peak", -30.0f, -0.25f, -14.0f, -1.0f, AdviceCode::ABitHot, 1},
        {"NaN loudness is good to go", nan_f, -6.0f, -14.0f, -1.0f, AdviceCode::GoodToGo, 0},
        {"NaN true peak falls to the loudness rules", -30.0f, nan_f, -14.0f, -1.0f, AdviceCode::QuietSource,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The crest factor is held at 8, a Normal value, so only the four level arguments vary.
        const Advice a = advise(c.loudness, c.true_peak, 8.0f, c.target_loudness, c.target_true_peak);
        EXPECT_EQ(a.code, c.code);
        EXPECT_EQ(a.severity, c.severity);
    }
}

TEST(Advisor, DistancesAreNeverNegativeAndInputsAreCopied) {
    // -16 against a -14 target needs 2 dB of gain, and -4 is under the -1 ceiling, so the amount
    // over is 0; the other fields echo the inputs.
    Advice a = advise(-16.0f, -4.0f, 8.0f, -14.0f, -1.0f);
    EXPECT_EQ(a, (Advice{-16.0f, -4.0f, 0.0f, 2.0f, -14.0f, -1.0f, 0, DynamicsClass::Normal,
                         AdviceCode::GoodToGo}));

    a = advise(-12.0f, -0.25f, 8.0f, -14.0f, -1.0f);
    EXPECT_EQ(a.true_peak_over, 0.75f);
    EXPECT_EQ(a.gain_needed, 0.0f);

    a = advise(nan_f, nan_f, 8.0f, -14.0f, -1.0f);
    EXPECT_EQ(a.true_peak_over, 0.0f);
    EXPECT_EQ(a.gain_needed, 0.0f);

    // Negative infinite loudness leaves gain_needed infinite; only NaN gives 0.
    a = advise(-inf, -inf, 8.0f, -14.0f, -1.0f);
    EXPECT_EQ(a.true_peak_over, 0.0f);
    EXPECT_EQ(a.gain_needed, inf);
}

TEST(Advisor, ClassifiesDynamicsByCrestFactor) {
    const std::pair<float, DynamicsClass> cases[] = {
        {2.5f, DynamicsClass::Low},     {3.0f, DynamicsClass::Normal}, {14.0f, DynamicsClass::Normal},
        {14.5f, DynamicsClass::High},   {inf, DynamicsClass::Normal},  {-inf, DynamicsClass::Normal},
        {nan_f, DynamicsClass::Normal},
    };
    // The cases put 3 and 14 inside Normal, 2.5 below it and 14.5 above it, and every non-finite
    // crest is Normal.
    for (const auto& [crest, dynamics] : cases) {
        SCOPED_TRACE(crest);
        EXPECT_EQ(advise(-14.0f, -3.0f, crest, -14.0f, -1.0f).dynamics, dynamics);
    }
}
