/*
 * Builds a windowed-sinc polyphase filter table once at construction, then starts with an empty
 * delay line; clear() empties it again so filtering restarts from silence.
 */
#include "tonvik_dsp/truepeak.h"

#include <cmath>
#include <numbers>

namespace tonvik_dsp::truepeak {

TruePeak::TruePeak() noexcept {
    for (std::size_t i = 0; i < kPhases * kTaps; ++i) {
        // Hann window over 47 intervals times sinc((i - 23.5) / 4); x is never 0.
        const double x = static_cast<double>(i) - 23.5;
        const double w = 0.5 - 0.5 * std::cos(static_cast<double>(i) * 6.283185307179586 / 47.0);
        // Coefficient i is stored at row i / kPhases, column i % kPhases, so consecutive
        // coefficients fill one row before the next.
        taps_[i / kPhases][i % kPhases] = w * 4.0 * std::sin(x * 0.7853981633974483) / (x * std::numbers::pi);
    }
    clear();
}

void TruePeak::clear() noexcept {
    delay_.fill(0.0);
    // Writing restarts at the delay line's first slot.
    pos_ = 0;
}

} // namespace tonvik_dsp::truepeak
