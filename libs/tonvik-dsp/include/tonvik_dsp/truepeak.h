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

    // Any thread that owns the estimator (the audio thread in the live engine).
    double process(double x) noexcept {
        pos_ = (pos_ == 0 ? kTaps : pos_) - 1;
        delay_[pos_] = x;
        delay_[pos_ + kTaps] = x;
        const double* s = &delay_[pos_]; // s[j] is the j-th most recent sample
        double y[kPhases] = {0.0, 0.0, 0.0, 0.0};
        for (std::size_t j = 0; j < kTaps; ++j) {
            for (std::size_t k = 0; k < kPhases; ++k) {
                y[k] += taps_[j][k] * s[j];
            }
        }
        double peak = 0.0; // a NaN point fails the comparison and is ignored
        for (double v : y) {
            const double a = v < 0.0 ? -v : v;
            if (a > peak) peak = a;
        }
        return peak;
    }

    void clear() noexcept; // empties the delay line, keeps the taps

private:
    static constexpr std::size_t kPhases = 4;
    static constexpr std::size_t kTaps = 12; // taps per phase

    // taps_[j][k] = h[4j + k]: phase k, tap j. The phases sit side by side so the four outputs are
    // accumulated together, each still in tap order j = 0 ... 11.
    std::array<std::array<double, kPhases>, kTaps> taps_;
    // The last 12 samples, each stored twice (slots i and i + 12) so the newest 12 are always contiguous
    // from pos_ upwards.
    std::array<double, 2 * kTaps> delay_;
    std::size_t pos_; // slot of the newest sample, 0 ... 11
};

} // namespace tonvik_dsp::truepeak
