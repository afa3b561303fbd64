/*
 * Level and frequency scales for the spectrum. norm_db maps −96 dB to 0 and −10 dB to 1.
 * FrequencyScale turns a frequency into a bin index and maps a 0..1 fraction logarithmically from
 * log_lowest up to the smaller of half the sample rate and 20 kHz.
 */
#include "tonvik_ui/spectrum_scale.h"

#include <algorithm>
#include <cmath>

namespace tonvik_ui {

float norm_db(float db) {
    return std::clamp((db + 96.0f) / 86.0f, 0.0f, 1.0f);
}

std::uint64_t saturating_index(float x, std::uint64_t limit) {
    // NaN and values at or below zero give 0.
    if (!(x > 0.0f)) return 0;
    if (x >= static_cast<float>(limit)) return limit;
    return static_cast<std::uint64_t>(x);
}

FrequencyScale::FrequencyScale(double sample_rate, std::size_t bins)
    : n(std::max<std::size_t>(bins, 1)) {
    const float rate = float(sample_rate);
    bin_width = rate / (2.0f * float(n));
    top = std::min(rate / 2.0f, 20000.0f);
    span = std::log(top) - log_lowest;
}

std::size_t FrequencyScale::bin(float frequency) const {
    return std::size_t(saturating_index(frequency / bin_width, n - 1));
}

float FrequencyScale::at(float fraction) const {
    return std::exp(log_lowest + fraction * span);
}

} // namespace tonvik_ui
