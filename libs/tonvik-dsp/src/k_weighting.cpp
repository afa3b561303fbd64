#include "tonvik_dsp/k_weighting.h"

#include <cmath>

namespace tonvik_dsp::k_weighting {

Biquad shelf_stage(double fs) noexcept {
    const double k = std::tan(5284.078578647628 / fs); // tan(pi f0 / fs), f0 = 1681.974450955533 Hz
    const double q = 0.7071752369554196;
    const double vh = 1.5848647011308556;
    const double vb = 1.2587209302325617;
    const double a0 = 1.0 + k / q + k * k;
    Biquad s;
    s.b0 = (vh + vb * k / q + k * k) / a0;
    s.b1 = 2.0 * (k * k - vh) / a0;
    s.b2 = (vh - vb * k / q + k * k) / a0;
    s.a1 = 2.0 * (k * k - 1.0) / a0;
    s.a2 = (1.0 - k / q + k * k) / a0;
    return s;
}

Biquad highpass_stage(double fs) noexcept {
    const double k = std::tan(119.8061151453059 / fs); // tan(pi f0 / fs), f0 = 38.13547087602444 Hz
    const double q = 0.5003270373238773;
    const double d = 1.0 + k / q + k * k;
    Biquad s;
    s.b0 = 1.0; // the numerator is deliberately not divided by d
    s.b1 = -2.0;
    s.b2 = 1.0;
    s.a1 = 2.0 * (k * k - 1.0) / d;
    s.a2 = (1.0 - k / q + k * k) / d;
    return s;
}

} // namespace tonvik_dsp::k_weighting
