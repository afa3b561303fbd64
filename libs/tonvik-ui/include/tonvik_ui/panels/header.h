#pragma once
// The header's rules: the "OVER TARGET" badge and its pulse, the theme and target pickers, the window sizes
// and the GUI zoom steps. Pure functions. GUI thread (they touch nothing shared, so any thread may call
// them).

#include "tonvik_ui/panels/dashboard.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tonvik_ui::panels {

struct WindowSizeChoice {
    std::string_view label;
    std::uint32_t width;  // points
    std::uint32_t height; // points
};
// "S" 760 × 560, "M" 1100 × 740, "L" 1500 × 950.
const std::array<WindowSizeChoice, 3>& window_size_choices();

// The theme picker's entries, in picker order ("aurora", "solar", "graphite", ...).
const std::array<std::string_view, 7>& theme_choices();

// The target picker's current text: the selected target's name, or "target…".
std::string target_picker_text(const ReferenceTarget* selected);
// The reference stored when a target is chosen in the picker: built-in or user after the target's flag.
tonvik_core::state::TargetRef target_ref_for(const ReferenceTarget& target);

// Whether the header shows "OVER TARGET": a target is selected and its verdict on the snapshot's integrated
// loudness, maximum true peak and loudness range fails (a warning shows nothing).
bool over_target(const ReferenceTarget* selected, const tonvik_dsp::engine::MeterSnapshot& snapshot);
// The badge dot's alpha at input time `seconds`: a 1.6 s pulse between 76 and 255.
std::uint8_t badge_pulse_alpha(float seconds);

// GUI zoom, in 32-bit float steps of 0.1 within 0.7..2.0; a stored zoom that is not above 0 counts as 1.0.
float effective_zoom(float ui_zoom);
float zoom_out(float ui_zoom); // max(z − 0.1, 0.7)
float zoom_in(float ui_zoom);  // min(z + 0.1, 2.0)
inline constexpr float zoom_reset = 1.0f;
std::string zoom_label(float ui_zoom); // z × 100 with no decimals and "%": "100%"

} // namespace tonvik_ui::panels
