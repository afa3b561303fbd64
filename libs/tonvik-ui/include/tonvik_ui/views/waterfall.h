#pragma once
// The waterfall view: the last 48 spectrum rows of 64 bands as a landscape drawn on the GPU, orbited by
// dragging and zoomed with the wheel, with an optional wall and frequency label at one band, and the rules
// behind it (camera, row order, gestures, accent band, label). Drawing functions paint into the current
// region (tonvik_ui/ui.h). GUI thread unless said otherwise.

#include "tonvik_ui/views/draw_inputs.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <tonvik_core/state.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tonvik_ui::modules {
struct Modules;
}
namespace tonvik_ui::waterfall_gpu {
class WaterfallCallback;
}

namespace tonvik_ui::views {

// Grid geometry shared with the GPU renderer.
inline constexpr float waterfall_span = 1.7f;          // width and depth of the grid, world units
inline constexpr float waterfall_height_scale = 0.55f; // world height of a row value of 1

struct Vec3 {
    float x, y, z;
};
using Mat4 = std::array<float, 16>; // column-major: element (row, col) at [col * 4 + row]

// The camera of the settings (all in 32-bit floats; any thread).
struct WaterfallCamera {
    Vec3 eye;
    Mat4 view;       // right-handed look-at toward (0, 0.18, 0)
    Mat4 projection; // right-handed perspective, 45° vertical, depth range 0..1, near 0.05, far 20
    Mat4 mvp;        // projection × view
};
// `aspect` is the plot's width / height (used as max(aspect, 0.1)); `zoom` is clamped to 1.3..4.5 and
// `angle` to 0..1 for the camera.
WaterfallCamera waterfall_camera(const tonvik_core::state::WaterfallSettings& settings, float aspect);

// Row instances for the rows written so far: a fill instance spans two rows, a line instance is one row.
std::uint32_t waterfall_instances(std::uint64_t filled, bool line_only); // any thread

// Instances 0..n-1 ordered back to front for an eye position (stable: equal distances keep their order).
std::vector<std::uint32_t> waterfall_order(Vec3 eye, std::uint32_t n); // any thread

// Orbit by a drag of (dx, dy) points and zoom by a vertical scroll of `scroll` points. any thread
void waterfall_drag(tonvik_core::state::WaterfallSettings& settings, float dx, float dy);
void waterfall_scroll(tonvik_core::state::WaterfallSettings& settings, float scroll);

// The tinted band: -1 without the wall, else round(projector × 63) within 0..63. any thread
std::int32_t waterfall_accent_band(bool wall, float projector);

// The frequency the ingest sampled for band `band` (Hz, 32-bit floats). any thread
float waterfall_band_frequency(std::int32_t band, double sample_rate, bool linear);
// "668 Hz" below 1 kHz, else "10.2 kHz". any thread
std::string waterfall_frequency_text(float frequency);
// Where the label of `band` stands in `plot` (screen points): above the wall's top at the newest row; none
// when that point is behind the eye or outside the plot. any thread
std::optional<ImVec2> waterfall_label_point(const Mat4& mvp, std::int32_t band, const ImRect& plot);

// "Clear": an empty history of -inf rows, nothing queued, the GPU texture cleared; the head stays.
void clear_waterfall(modules::Modules& m);

// The frame's landscape seen by `camera`: the callback that paints it, with the queued rows and the
// full-upload flag moved out of `m`; null when there is nothing to draw (the queue then stays).
std::shared_ptr<waterfall_gpu::WaterfallCallback>
waterfall_frame(modules::Modules& m, const tonvik_core::state::WaterfallSettings& settings,
                const theme::Theme& theme, const WaterfallCamera& camera);

// The settings row (wraps when narrow) and the view.
void waterfall_settings_row(modules::Modules& m, const theme::Theme& theme,
                            tonvik_core::state::WaterfallSettings& settings);
void draw_waterfall(modules::Modules& m, const DrawInputs& in,
                    tonvik_core::state::WaterfallSettings& settings);

} // namespace tonvik_ui::views
