#pragma once
// How levels and frequencies are laid out wherever spectra are drawn or summarised (module state, spectrum,
// spectrogram and waterfall): a level as a fraction of a plot's height, and a logarithmic frequency axis over
// the FFT bins. Single-precision throughout, so every user lands on the same bins.

#include <cstddef>
#include <cstdint>

namespace tonvik_ui {

// Level in dB to a fraction of a plot's height: -96 dB and below at 0, -10 dB and above at 1.
float norm_db(float db);

// trunc(x) as an unsigned integer, saturating: negative or NaN gives 0, anything from `limit` up gives limit.
std::uint64_t saturating_index(float x, std::uint64_t limit);

// `bins` FFT bins covering 0 Hz to Nyquist, shown on a logarithmic axis from 20 Hz up to Nyquist or 20 kHz,
// whichever is lower.
struct FrequencyScale {
    static constexpr float log_lowest = 2.9957323f; // natural logarithm of 20 Hz, the axis' lower end

    FrequencyScale(double sample_rate, std::size_t bins);
    std::size_t bin(float frequency) const; // the bin holding `frequency`, the last one above Nyquist
    float at(float fraction) const;         // the frequency `fraction` of the way along the axis

    std::size_t n;
    float bin_width; // Hz
    float top;       // Hz
    float span;      // natural-log width of the axis
};

} // namespace tonvik_ui
