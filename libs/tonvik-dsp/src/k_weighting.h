#pragma once

#include <cfloat>
#include <cmath>

namespace tonvik_dsp::engine::detail {

// Decaying state (filter memories, followers, mean squares) must reach zero after the signal stops. Without
// this, exponential decay sticks at the smallest subnormal number (a multiplier above 0.5 rounds it back
// to itself), so levels would never read as silent and every frame would pay for subnormal arithmetic.
// NaN passes through unchanged.
inline double flush_subnormal(double v) noexcept {
    return std::fabs(v) < DBL_MIN ? 0.0 : v;
}

// One second-order section in transposed direct form II (a0 normalised to 1).
struct Biquad {
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    double process(double x) noexcept {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        // Both words together: flushing one alone breaks the cancellation between them and the state
        // would hover near the threshold forever.
        if (std::fabs(z1) < DBL_MIN && std::fabs(z2) < DBL_MIN) z1 = z2 = 0.0;
        return y;
    }
};

// The two stages of the BS.1770 K-weighting pre-filter at sample rate fs (state words zero).
Biquad shelf_stage(double fs) noexcept;
Biquad highpass_stage(double fs) noexcept;

} // namespace tonvik_dsp::engine::detail
