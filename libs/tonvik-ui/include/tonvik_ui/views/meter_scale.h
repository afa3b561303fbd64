#pragma once
// What the loudness, levels and meter views share: the piecewise dB scale from +6 dB (top) to -96 dB
// (bottom), smoothing and holds driven by the frame's time step, and the bar fill.

#include "tonvik_ui/ui.h"

#include <cstdint>

namespace tonvik_ui::views {

// Position of a level on the meter scale, 0 at +6 dB (top) to 1 at -96 dB (bottom), linear between the
// stops +6, 0, -6, -12, -24, -48, -96 dB at 0, 1/12, 1/6, 1/4, 1/2, 3/4, 1; levels outside are clamped and
// NaN gives 1.
float scale_position(float db);

// Moves a smoothed reading `s` towards `x` at rate `k` over `dt_ms`: s + (x - s)(1 - exp(-k dt)); a
// non-finite x leaves s alone, a non-finite s jumps to x.
float smooth_towards(float s, float x, float k, float dt_ms);

// A held maximum: a finite x at or above the hold takes it over (age 0); otherwise the hold ages by dt and,
// once 2 s old, falls by `fall_db_per_s`. A non-finite hold waits for a finite x.
void update_hold(float x, float& held, float& age_ms, float fall_db_per_s, float dt_ms);

// A bar from (x0, y0) to (x1, y1): its top quarter fades from `accent_alt` to `accent`, the rest is
// `accent`, both at `alpha`. Bars 0.5 points tall or less are not drawn.
void gradient_bar(const ui::Painter& painter, const ImRect& r, const theme::Theme& theme, std::uint8_t alpha);

} // namespace tonvik_ui::views
