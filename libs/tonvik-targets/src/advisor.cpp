/*
 * Turns one loudness, true-peak and crest measurement into an Advice. It computes the amount over
 * the ceiling and the amount short of the target, picks one recommendation by fixed thresholds,
 * and adds its severity and a dynamics class.
 */
#include "tonvik_targets/advisor.h"

#include <cmath>

namespace tonvik_targets::advisor {

namespace {

// max(d, 0) where a NaN difference counts as 0.
float positive_part(float d) {
    return d > 0.0f ? d : 0.0f;
}

// The first rule that holds wins: clipping and true-peak rules come before the loudness rules.
AdviceCode recommend(float true_peak, float true_peak_over, float gain_needed, float above_target) {
    // Checked before the ceiling rules. Example: a true peak of -0.05 dBTP against a -1 dBTP
    // ceiling is 0.95 dB over, which would be ABitHot, but the result is SourceClipping.
    if (true_peak >= -0.1f) return AdviceCode::SourceClipping;
    if (true_peak_over > 3.0f) return AdviceCode::TooHot;
    if (true_peak_over > 0.5f) return AdviceCode::ABitHot;
    if (gain_needed > 6.0f) return AdviceCode::QuietSource;
    if (above_target > 2.5f) return AdviceCode::LouderThanTarget;
    return AdviceCode::GoodToGo;
}

std::uint8_t severity(AdviceCode code) {
    switch (code) {
    case AdviceCode::TooHot:
    case AdviceCode::SourceClipping:
        return 2;
    case AdviceCode::ABitHot:
    case AdviceCode::QuietSource:
    case AdviceCode::LouderThanTarget:
        return 1;
    case AdviceCode::GoodToGo:
        break;
    }
    return 0;
}

} // namespace

Advice advise(float loudness, float true_peak, float crest, float target_loudness, float target_true_peak) {
    Advice a{};
    a.loudness = loudness;
    a.true_peak = true_peak;
    a.true_peak_over = positive_part(true_peak - target_true_peak);
    a.gain_needed = positive_part(target_loudness - loudness);
    a.target_loudness = target_loudness;
    a.target_true_peak = target_true_peak;

    // The raw difference goes in, whether negative or NaN, so only a source louder than the target
    // by more than 2.5 LU meets that rule.
    a.code = recommend(true_peak, a.true_peak_over, a.gain_needed, loudness - target_loudness);
    a.severity = severity(a.code);

    // Example: a crest of 2 is Low and 15 is High; exactly 3 or 14 is Normal.
    if (std::isfinite(crest) && crest < 3.0f)
        a.dynamics = DynamicsClass::Low;
    else if (std::isfinite(crest) && crest > 14.0f)
        a.dynamics = DynamicsClass::High;
    else
        a.dynamics = DynamicsClass::Normal;
    return a;
}

} // namespace tonvik_targets::advisor
