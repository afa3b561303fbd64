#pragma once
// The correlation, bit monitor, meter and overview views, and the rules behind them. Drawing functions
// paint into the current region (tonvik_ui/ui.h).
// The rules are pure functions (any thread); `smooth_stereo` and the drawing functions: GUI thread.

#include "tonvik_ui/theme.h"
#include "tonvik_ui/ui.h"
#include "tonvik_ui/views/draw_inputs.h"
#include "tonvik_ui/views/readout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tonvik_ui::modules {
struct Modules;
struct ClockSlot;
} // namespace tonvik_ui::modules

namespace tonvik_ui::views {

// --- correlation ---

// Balance (-1 all left .. +1 all right) and stereo width (side power over mid + side power, 0..1) of
// the RMS levels; silent or missing levels count as zero and give 0 for either reading. Mid and side both
// at or below the reading of silence (silence_db) are silence: width 0, as for a signal without side.
struct StereoReadings {
    float balance;
    float width;
};
StereoReadings stereo_readings(const tonvik_dsp::engine::MeterSnapshot& snapshot);

// Moves the correlation view's three readings a fifth of the way towards the snapshot's.
void smooth_stereo(modules::Modules& m, const tonvik_dsp::engine::MeterSnapshot& snapshot);

// "+0.35", "-0.20": a reading with its sign and two decimals.
std::string signed_hundredths(float value);

// "50%": a width of 0..1 in whole percent.
std::string width_percent(float width);

// A reading as signed_hundredths shows it: rounded to two decimals, -0.004 giving 0.
float shown_hundredths(float value);

// The correlation marker's colour, of the reading as shown (shown_hundredths): `level_over` below 0,
// `level_warn` below 0.5, `level_ok` from there; so "+0.00" is never marked as negative.
theme::Color32 correlation_color(const theme::Theme& theme, float correlation);

// --- bit monitor ---

inline constexpr std::size_t bit_lanes = 24;

// Effective bit depth: 1 + the index of the last lane (lane 0 = most significant bit) above 0.5, 0 when
// none is.
int bit_depth_estimate(std::span<const float, bit_lanes> lanes);

// "48.0 kHz · 2 ch · ≈16-bit".
std::string bit_monitor_label(double sample_rate, unsigned channels, int bits);

// Alpha of lane i's bar in the accent colour for an activity v, dimmer towards the least significant bit;
// none when the lane is idle (v at or below 0.05), which is drawn in `raised`.
std::optional<std::uint8_t> lane_alpha(float v, std::size_t lane);

// --- meter ---

// Height fraction of a level on the meter's linear scale: 0 at -60 dB, 1 at +6 dB, clamped.
float meter_fraction(float db);

// Tick labels: "+6", "0", "-12", ...
std::string meter_tick_label(int db);

// --- overview ---

// The clock face of an area: its centre and radius R = min(W, H) / 2 - 16.
struct Clock {
    ImVec2 centre;
    float radius;
};
Clock clock_of(const ImRect& area);

// Radius of a level in LUFS or dB: 0.22 R at -60 and below, R at 0 and above.
float level_radius(float level, float radius);

// Gauge fraction of a loudness: 0 at -24 LUFS, 1 at 0 LUFS, clamped.
float gauge_fraction(float lufs);

// Angle in radians of a gauge fraction: 150° + 240° f, clockwise on screen from the positive x axis.
float gauge_angle(float fraction);

// The `segments` + 1 points of the gauge arc from fraction a to fraction b at radius g around `centre`.
std::vector<ImVec2> gauge_arc_points(float a, float b, int segments, ImVec2 centre, float g);

// The live clock's curves: runs of slots with a short-term loudness, each of at least two slots, as the
// loudness polyline and the true-peak polyline of the same slots.
struct ClockCurve {
    std::vector<ImVec2> loudness;
    std::vector<ImVec2> true_peak;
};
std::vector<ClockCurve> live_clock_curves(std::span<const modules::ClockSlot> slots, const Clock& clock);

// How far a loaded file has played, 0..1: position (0 when unknown) over the duration, 0 for a file
// without duration.
double file_fraction(std::optional<double> position, double duration_s);

// How many of a file's n overview points the clock shows at a played fraction: ⌈φ n⌉, at most n (with
// n counted as at least 1).
std::size_t revealed_points(double fraction, std::size_t n);

// The width left for the file name written from `left` on the line from `top` to `bottom` before the gauge
// gets in its way: up to `gap` before the point where the gauge's outer reach (G + 4, the target tick's outer
// end) crosses the line, or up to `right` where it does not; never below 0.
float overview_name_room(const Clock& clock, float left, float right, float top, float bottom, float gap);

// Where the overview's integrated value and its "LUFS INT" label go. `value` and `label` give each text's
// size at a font size. In the middle (the value 22 points on the centre, the label 8.5 points 18 below it)
// when both lie inside the clock's outer ring; else, clear of the drawing, right-aligned `centre_text_gap`
// left of the gauge's outer reach and centred on the clock's height within `room`, at the largest sizes
// (down to 10 and 8 points) that fit between `room`'s left edge and there; nowhere when nothing fits.
inline constexpr float centre_text_gap = 2.0f;
using TextSize = std::function<ImVec2(float size)>;
struct CentreText {
    bool shown = false;
    bool centred = false; // anchored at their centres; else at their right-centre points
    ImVec2 value_at{0, 0};
    float value_size = 0;
    ImVec2 label_at{0, 0};
    float label_size = 0;
};
CentreText overview_centre_text(const Clock& clock, const ImRect& room, const TextSize& value,
                                const TextSize& label);

// --- the views ---

void draw_correlation(modules::Modules& m, const DrawInputs& in);
void draw_bit_monitor(modules::Modules& m, const DrawInputs& in);
void draw_meter(const DrawInputs& in);
void draw_overview(modules::Modules& m, const DrawInputs& in);

} // namespace tonvik_ui::views
