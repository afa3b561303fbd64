#pragma once

#include <cmath>
#include <limits>

namespace tonvik_dsp::levels {

// The two conversions every meter and the file analysis share. Any thread.

// A linear magnitude in dB: 20 log10(x) for x > 0, else exactly -120 (no floor for tiny positive x).
inline double db(double linear) noexcept {
    return linear > 0.0 ? 20.0 * std::log10(linear) : -120.0;
}

// A mean K-weighted power as loudness: 10 log10(P) - 0.691 LUFS for P > 0, else minus infinity (also NaN).
inline double loudness_of(double mean_power) noexcept {
    return mean_power > 0.0 ? 10.0 * std::log10(mean_power) - 0.691
                            : -std::numeric_limits<double>::infinity();
}

} // namespace tonvik_dsp::levels
