#pragma once
// The spectrum views: the spectrum curves, the 31 spectrum bars and the scrolling spectrogram, and the rules
// behind them. Drawing functions paint into the current region (tonvik_ui/ui.h).  // GUI thread

#include "tonvik_ui/views/draw_inputs.h"

#include <cstddef>
#include <span>
#include <string>

namespace tonvik_ui::modules {
struct Modules;
}

namespace tonvik_ui::views {

// Level in dB to a fraction of a plot's height: -96 dB and below at the bottom, -10 dB and above at the top.
float norm_db(float db);

// The logarithmic frequency axis the spectrum views and the module state share: bins of width
// sample_rate / (2 n), from 20 Hz up to min(Nyquist, 20 kHz), in 32-bit floats.
struct FrequencyScale {
    static constexpr float ln20 = 2.9957323f; // ln(20 Hz)

    FrequencyScale(double sample_rate, std::size_t bins);
    std::size_t bin(float frequency) const; // min(trunc(f / bw), n - 1), negative or NaN giving 0
    float at(float fraction) const;         // exp(ln20 + fraction × span)

    std::size_t n;
    float bin_width; // Hz
    float top;       // Hz
    float span;      // ln(top) - ln20
};

// The musical note nearest to a frequency ("A4" for 440 Hz); "—" below 16 Hz or below C-1.
std::string note_name(float frequency);

// The spectrum bars' header: "Highest: -12.3 dB @ 996.1 Hz (B5)" for the loudest bin of 2..n-1, or
// "Highest: —" when it is at -80 dB or below (or there are fewer than three bins).
std::string highest_text(std::span<const float> spectrum_db, float bin_width);

// A bar's frequency label: "1.2k" from 1000 Hz on, else whole hertz ("25").
std::string band_label(float frequency);

// The views.
void draw_spectrum(modules::Modules& m, const DrawInputs& in);
void draw_spectrum_bars(modules::Modules& m, const DrawInputs& in);
void draw_spectrogram(modules::Modules& m, const DrawInputs& in, bool& fixed_colormap);

} // namespace tonvik_ui::views
