#pragma once

#include <bit>
#include <cstdint>
#include <numbers>

namespace tonvik_dsp::spectrum::detail {

constexpr double kDbPerNeper = 20.0 / std::numbers::ln10; // 20 log10(x) = kDbPerNeper x ln(x)

// 20 log10(v) for a positive normal float, evaluated in double without a library call so that a loop over
// many bins vectorises: the exponent comes from the bits, ln of the mantissa (in [sqrt(1/2), sqrt(2)))
// from the atanh series 2 (t + t^3/3 + ...), t = (m - 1) / (m + 1), |t| < 0.172, truncated after t^15.
// The error is about 1e-13 dB, so the result rounded to float is the correctly rounded value except in rare
// near-ties. Zero, subnormal, infinite and NaN inputs give meaningless values: callers handle them apart.
inline double db_of_normal(float v) noexcept {
    // v = m x 2^k with m in [sqrt(1/2), sqrt(2)), split in integer arithmetic without branches.
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    const std::int32_t k = static_cast<std::int32_t>(bits - 0x3F3504F3u) >> 23;
    const double m = static_cast<double>(std::bit_cast<float>(bits - (static_cast<std::uint32_t>(k) << 23)));
    const double e = static_cast<double>(k);
    const double t = (m - 1.0) / (m + 1.0);
    const double s = t * t;
    const double series =
        1.0 + s * (1.0 / 3 +
                   s * (1.0 / 5 + s * (1.0 / 7 + s * (1.0 / 9 + s * (1.0 / 11 + s * (1.0 / 13 + s / 15))))));
    return kDbPerNeper * (e * std::numbers::ln2 + 2.0 * t * series);
}

} // namespace tonvik_dsp::spectrum::detail
