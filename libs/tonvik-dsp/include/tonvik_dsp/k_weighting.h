#pragma once

#include <cfloat>
#include <cmath>

namespace tonvik_dsp::k_weighting {

// One second-order section in transposed direct form II (a0 normalised to 1).
struct Biquad {
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    // any thread; one section belongs to one caller.
    double process(double x) noexcept {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        // After the signal stops the state decays into the subnormal range, where every further sample
        // costs many times a normal one (a long silent tail would slow a whole-file pass by half or more)
        // and the output never reaches zero. Both words together: flushing one alone breaks the
        // cancellation between them and the state would hover near the threshold forever.
        if (std::fabs(z1) < DBL_MIN && std::fabs(z2) < DBL_MIN) z1 = z2 = 0.0;
        return y;
    }
};

// The two stages of the BS.1770 K-weighting pre-filter at sample rate fs, by the bilinear transform of
// the analogue prototypes (state words zero). Any thread.
Biquad shelf_stage(double fs) noexcept;
Biquad highpass_stage(double fs) noexcept;

// The K-weighting of one channel: the high-shelf stage, then the high-pass.
struct Filter {
    Biquad shelf;
    Biquad highpass;

    // any thread, before use.
    static Filter at(double fs) noexcept { return {shelf_stage(fs), highpass_stage(fs)}; }
    // any thread; one filter belongs to one caller.
    double process(double x) noexcept { return highpass.process(shelf.process(x)); }
};

} // namespace tonvik_dsp::k_weighting
