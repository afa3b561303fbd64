#pragma once
// The time-domain views: the scrolling waveform overview, the goniometer and the triggered scope, and the
// rules behind them. The rules are pure functions (any thread); the drawing functions paint into the current
// region (tonvik_ui/ui.h) on the GUI thread.

#include "tonvik_ui/samples.h"
#include "tonvik_ui/ui.h"
#include "tonvik_ui/views/draw_inputs.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tonvik_ui::modules {
struct Modules;
}

namespace tonvik_ui::views {

// A width in points as a count of one-point columns: truncated, 0 for negative or NaN widths.
std::size_t column_count(float width);

// y of a sample value v around `centre`: +1.0 sits `amplitude` above it, -1.0 below; values beyond ±1 are
// clamped.
float sample_y(float v, float centre, float amplitude);

// --- waveform ---

// One of the waveform's two lanes (0 left, 1 right), stacked in the area with 2 points around and between
// them; a sample of ±1.0 reaches 48 % of the lane height from its centre.
struct WaveformLane {
    float top, centre, amplitude;
};
WaveformLane waveform_lane(const ImRect& area, int lane);

// How many of the newest blocks the waveform shows: one per point of the width, no more than there are.
std::size_t waveform_columns(float width, std::uint64_t count);

// The ring index of column j (0 = the oldest shown) of n shown columns, the ring's next slot being `head`.
std::size_t waveform_block(std::uint64_t head, std::size_t n, std::size_t j);

// A column's two bands: the min/max envelope and, drawn over it, ±RMS around the lane's centre.
struct WaveformColumn {
    float envelope_top, envelope_bottom, rms_top, rms_bottom;
};
WaveformColumn waveform_column(float minimum, float maximum, float rms, const WaveformLane& lane);

// --- goniometer ---

// Radius of the goniometer's circle of full scale in an area of w × h points.
float goniometer_radius(float w, float h);

// Where the frame (l, r) lands: side to the right, mid upwards, so left-only leans to the upper left. None
// when the point lies outside `area` (or is not a number).
std::optional<ImVec2> goniometer_point(float l, float r, ImVec2 centre, float radius, const ImRect& area);

// --- scope ---

// The frames the scope shows: of the n newest frames (p = 0 the oldest of them, n - 1 the newest), `count`
// frames from the first rising zero crossing `start` of the mono sum in the first half (0 when there is
// none).
struct ScopeWindow {
    std::size_t n = 0, start = 0, count = 0;

    // The frame p of the window.
    const samples::StereoFrame& frame(const samples::SampleHistory& history, std::size_t p) const;
    // The frame p that column k of m columns shows.
    std::size_t frame_of_column(std::size_t k, std::size_t m) const;
};

// The scope's window over the history's newest 4096 frames; none while it holds fewer than 16.
std::optional<ScopeWindow> scope_window(const samples::SampleHistory& history);

// --- the views ---

void draw_waveform(const modules::Modules& m, const DrawInputs& in);
void draw_goniometer(const DrawInputs& in);
void draw_scope(const DrawInputs& in);

} // namespace tonvik_ui::views
