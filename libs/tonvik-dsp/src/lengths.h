#pragma once

#include <cmath>
#include <cstddef>
#include <limits>

namespace tonvik_dsp::detail {

// A length in samples derived from a sample rate: rounded half away from zero, saturated into size_t
// (negative or NaN gives 0, too large gives the largest size), then raised to at least 1.
inline std::size_t samples_for(double x) noexcept {
    const double r = std::round(x);
    std::size_t n = 0;
    if (r >= 18446744073709551616.0) {
        n = std::numeric_limits<std::size_t>::max();
    } else if (r > 0.0) {
        n = static_cast<std::size_t>(r);
    }
    return n < 1 ? 1 : n;
}

} // namespace tonvik_dsp::detail
