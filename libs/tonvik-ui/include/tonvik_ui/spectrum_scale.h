#pragma once
// The scales the module state and the spectrum, spectrogram and waterfall views share: levels onto a height
// fraction, and the logarithmic frequency axis over the spectrum's bins. All in 32-bit floats.

#include <cstddef>
#include <cstdint>

namespace tonvik_ui {

// Level in dB to a fraction of a plot's height: -96 dB and below at 0, -10 dB and above at 1.
float norm_db(float db);

// trunc(x) as an unsigned integer, saturating: negative or NaN gives 0, anything from `limit` up gives limit.
std::uint64_t saturating_index(float x, std::uint64_t limit);

// Bins of width sample_rate / (2 n), shown from 20 Hz up to min(Nyquist, 20 kHz) on a logarithmic axis.
struct FrequencyScale {
    static constexpr float ln20 = 2.9957323f; // ln(20 Hz)

    FrequencyScale(double sample_rate, std::size_t bins);
    std::size_t bin(float frequency) const; // min(trunc(f / bw), n - 1)
    float at(float fraction) const;         // exp(ln20 + fraction × span)

    std::size_t n;
    float bin_width; // Hz
    float top;       // Hz
    float span;      // ln(top) - ln20
};

} // namespace tonvik_ui
