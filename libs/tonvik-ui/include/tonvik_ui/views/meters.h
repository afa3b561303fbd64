#pragma once
// The loudness and levels views: readouts, bar meters on the shared meter scale (meter_scale.h), holds, the
// short-term history, and the rules behind them. The rules are pure functions (any thread); `advance_*`
// and the drawing functions (which paint into the current region, tonvik_ui/ui.h) run on the GUI thread.

#include "tonvik_ui/ui.h"
#include "tonvik_ui/views/draw_inputs.h"
#include "tonvik_ui/views/readout.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tonvik_ui::modules {
struct Modules;
}

namespace tonvik_ui::views {

// Smoothing rates (per millisecond) and hold fall rates (dB per second) of the two views.
inline constexpr float momentary_rate = 0.05f;
inline constexpr float short_term_rate = 0.06f;
inline constexpr float loudness_fall_db_per_s = 6.0f;
inline constexpr float level_rate = 0.03f;
inline constexpr float level_fall_db_per_s = 12.0f;

// The loudness the bars are judged against: the selected target's, else -14 LUFS.
float loudness_target(const tonvik_targets::model::ReferenceTarget* target);
// The true-peak ceiling the levels view marks: the selected target's, else -1 dBTP.
float true_peak_ceiling(const tonvik_targets::model::ReferenceTarget* target);

// A stop's label on the meter scale: "+6", "0", "-12".
std::string scale_label(int level);

// The stops of the loudness and levels scales, top to bottom.
inline constexpr int scale_stops[] = {6, 0, -6, -12, -24, -48, -96};
// Which of the stops' labels (at `ys`, each `label_height` tall) are drawn: of those wholly inside the area,
// the top one and every step-th below it, the smallest step at which the labels keep 1 point apart.
inline constexpr float scale_label_gap = 1.0f;
std::vector<std::size_t> scale_labels_shown(std::span<const float> ys, float label_height,
                                            const ImRect& area);

// The meter scale laid out vertically: +6 dB at `top`, -96 dB at `top + height`.
struct MeterScale {
    float top, height;

    float y(float db) const; // top + scale_position(db) × height
    float bottom() const { return top + height; }
};
// From 40 points under the top to 18 above the bottom (loudness), from 42 to 16 (levels): so the bars'
// letters under it stay inside a short area, the scale is as short as that leaves, down to nothing.
MeterScale loudness_scale(const ImRect& area);
MeterScale levels_scale(const ImRect& area);

// x of readout column i of n across the area.
float readout_x(const ImRect& area, int i, int n);
// The width a readout's label and value may take: their column less its 6-point indent and a gap.
inline constexpr float readout_gap = 4.0f;
float readout_room(const ImRect& area, int n);
// The largest of the views' font sizes (ui::font_sizes), at most `nominal`, at which a text is at most `room`
// wide (`width` gives its width at a size); the smallest size where none is.
float fitting_size(float nominal, float room, const std::function<float(float)>& width);

// A loudness bar more than 1 LU over the target is opaque and overlaid above the target line.
bool loudness_over_target(float loudness, float target);
std::uint8_t loudness_bar_alpha(float loudness, float target); // 255 over the target, else 220

// Appends one short-term reading (as it is, -inf included) to the history, keeping the newest 1500.
void push_short_term(std::deque<float>& history, float short_term);

// Point i of the short-term history plot of width `width` from `x0`: 1500 values span the width; a
// non-finite value sits at -96 dB.
ImVec2 history_point(std::size_t i, float value, float x0, float width, const MeterScale& scale);

// The louder of the two RMS readings, ignoring a NaN one.
float louder_rms(float rms_l, float rms_r);

// The true-peak readout and a held peak turn red above -1 dBTP, whatever the target's ceiling.
bool over_true_peak_limit(float dbtp);

// The levels view's four lanes in an area `width` wide: bars 26 wide, 40 apart; where four of those do not
// fit before the area's last 4 points (narrower than 180), closer, the bars keeping 14 points between them
// (and at least 2 wide).
struct LevelsLanes {
    float pitch, bar;
};
LevelsLanes levels_lanes(float width);

// x of the bracket from a levels bar's RMS up to its held peak: 3 points right of the bar (lanes 0 and 2) or
// 5 left of it (lanes 1 and 3), the bar `bar` wide from x0.
float hold_bracket_x(int lane, float x0, float bar = 26.0f);

// One frame of the loudness view's state: smoothing, holds and the history, over `dt_ms`.
void advance_loudness(modules::Modules& m, const tonvik_dsp::engine::MeterSnapshot& s, float dt_ms);
// One frame of the levels view's state: smoothing and holds of the four lanes, over `dt_ms`.
void advance_levels(modules::Modules& m, const tonvik_dsp::engine::MeterSnapshot& s, float dt_ms);

// The views; each advances its state by the frame's stable time step.
void draw_loudness(modules::Modules& m, const DrawInputs& in);
void draw_levels(modules::Modules& m, const DrawInputs& in);

} // namespace tonvik_ui::views
