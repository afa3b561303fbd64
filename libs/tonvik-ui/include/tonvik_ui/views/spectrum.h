#pragma once
// The spectrum views: the spectrum curves, the 31 spectrum bars and the scrolling spectrogram, with the
// note names and labels they print. Drawing functions paint into the current region (tonvik_ui/ui.h).
// GUI thread

#include "tonvik_ui/spectrum_scale.h"
#include "tonvik_ui/ui.h"
#include "tonvik_ui/views/draw_inputs.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace tonvik_ui::modules {
struct Modules;
}

namespace tonvik_ui::views {

using tonvik_ui::FrequencyScale;
using tonvik_ui::norm_db;

// The musical note nearest to a frequency ("A4" for 440 Hz); "—" below 16 Hz or below C-1.
std::string note_name(float frequency);

// The spectrum bars' header: "Highest: -12.3 dB @ 996.1 Hz (B5)" for the loudest bin of 2..n-1, or
// "Highest: —" when it is at -80 dB or below (or there are fewer than three bins).
std::string highest_text(std::span<const float> spectrum_db, float bin_width);

// A bar's frequency label: "1.2k" from 1000 Hz on, else whole hertz ("25").
std::string band_label(float frequency);

// Sizes of the plots' axis labels, and the least gap between two of them.
inline constexpr float grid_label_size = 9.0f;
inline constexpr float band_label_size = 8.0f;
inline constexpr float label_gap = 3.0f;

// Which of the 31 bars get their frequency label, bar j's centred under it (bars `pitch` wide from `left`,
// labels `widths` wide): of the labels wholly inside `area`, every other one where they keep apart, else
// every third, fourth, ...
std::vector<std::size_t> band_labels_shown(float left, float pitch, std::span<const float> widths,
                                           const ImRect& area);

// The views.
void draw_spectrum(modules::Modules& m, const DrawInputs& in);
void draw_spectrum_bars(modules::Modules& m, const DrawInputs& in);
void draw_spectrogram(modules::Modules& m, const DrawInputs& in, bool& fixed_colormap);

} // namespace tonvik_ui::views
