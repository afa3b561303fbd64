#pragma once

#include <array>
#include <cstddef>

namespace tonvik_dsp::truepeak {

// Inter-sample peak estimate of one channel: 4x oversampling through a fixed 48-tap polyphase FIR
// (Hann-windowed sinc). Feed one sample at a time; each call returns, linear, the largest absolute value
// of the four interpolated points the new sample completes. No allocation; owned by one thread.
class TruePeak {
public:
    TruePeak() noexcept; // computes the taps; empty delay line

    // any thread that owns the estimator (the audio thread in the live engine).
    double process(double x) noexcept {
        pos_ = (pos_ == 0 ? kTaps : pos_) - 1;
        delay_[pos_] = x;
        delay_[pos_ + kTaps] = x;
        const double* s = &delay_[pos_]; // s[j] is the j-th most recent sample
        Phases y = taps_[0] * s[0];
#pragma GCC unroll 12
        for (std::size_t j = 1; j < kTaps; ++j)
            y += taps_[j] * s[j];
        // The largest of 0 and the four |y|; a NaN point fails the comparison and is ignored.
        double peak = 0.0;
        for (std::size_t k = 0; k < kPhases; ++k) {
            const double a = __builtin_fabs(y[k]);
            peak = a > peak ? a : peak;
        }
        return peak;
    }

    void clear() noexcept; // empties the delay line, keeps the taps

private:
    static constexpr std::size_t kPhases = 4;
    static constexpr std::size_t kTaps = 12; // taps per phase

    // The four phases' outputs side by side, computed together (each lane in plain IEEE double arithmetic).
    using Phases = double __attribute__((vector_size(kPhases * sizeof(double))));

    // taps_[j][k] = h[4j + k]: phase k, tap j. Each phase is still summed in tap order j = 0 ... 11.
    std::array<Phases, kTaps> taps_;
    // The last 12 samples, each stored twice (slots i and i + 12) so the newest 12 are always contiguous
    // from pos_ upwards.
    std::array<double, 2 * kTaps> delay_;
    std::size_t pos_; // slot of the newest sample, 0 ... 11
};

} // namespace tonvik_dsp::truepeak
