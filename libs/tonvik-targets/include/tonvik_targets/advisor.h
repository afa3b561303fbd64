// The processing advisor: one short recommendation from loudness, true peak and crest factor.
#pragma once

#include <cstdint>

namespace tonvik_targets::advisor {

// In this order; the view picks its text by it.
enum class AdviceCode {
    TooHot,           // true peak more than 3 dB over the ceiling (severity 2)
    ABitHot,          // more than 0.5 dB, up to 3 dB, over the ceiling (1)
    SourceClipping,   // true peak at or above -0.1 dBTP, whatever the ceiling (2)
    QuietSource,      // loudness more than 6 LU below the target (1)
    LouderThanTarget, // loudness more than 2.5 LU above the target (1)
    GoodToGo,         // none of the above (0)
};

enum class DynamicsClass {
    Low,    // crest factor below 3 dB
    High,   // crest factor above 14 dB
    Normal, // anything else, a crest factor that is not finite included
};

struct Advice {
    float loudness;         // LUFS, the loudness judged
    float true_peak;        // dBTP, the true peak judged
    float true_peak_over;   // dB over the target ceiling, never negative
    float gain_needed;      // LU short of the target loudness, never negative
    float target_loudness;  // LUFS
    float target_true_peak; // dBTP
    std::uint8_t severity;  // 0, 1 or 2; higher is worse
    DynamicsClass dynamics; // from the crest factor
    AdviceCode code;        // the recommendation

    bool operator==(const Advice&) const = default;
};

// GUI thread (pure, no allocation; any thread may call it).
Advice advise(float loudness, float true_peak, float crest, float target_loudness, float target_true_peak);

} // namespace tonvik_targets::advisor
