#pragma once
// The waterfall's landscape, drawn on the GPU inside the GUI's render pass by a paint callback. Positions
// and colours come from the vertex shader alone (vertex and instance indices, a 64 × 48 height texture, the
// row order and a 224-byte uniform block); there are no vertex buffers. The GL objects belong to the
// renderer of the window (window_host::CallbackResources), so two windows share none.

#include "tonvik_ui/modules.h"
#include "tonvik_ui/theme.h"

#include <window_host/toolkit.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tonvik_ui::waterfall_gpu {

inline constexpr int bands = 64; // values per row
inline constexpr int depth = 48; // rows in the history
inline constexpr int max_instances = 48;

// The shader's uniform block `Uniforms` (std140), byte for byte. Colours are linear RGB.
struct WfUniforms {
    std::array<float, 16> mvp;   // projection × view, column-major
    std::array<float, 4> params; // bands, rows, head row, accent band (-1: none)
    std::array<float, 4> fog;    // rgb: plot_bg; a: height scale
    std::array<float, 4> accent; // rgb: highlight; a: 1
    std::array<float, 4> ramp0;  // rgb: accent; w: stop position 0
    std::array<float, 4> ramp1;  // rgb: text_dim; w: 0.1
    std::array<float, 4> ramp2;  // text_dim at 0.28
    std::array<float, 4> ramp3;  // text_dim at 0.46
    std::array<float, 4> ramp4;  // text_dim at 0.64
    std::array<float, 4> ramp5;  // text_dim at 0.82
    std::array<float, 4> ramp6;  // text_dim at 1.0

    // any thread
    WfUniforms(const std::array<float, 16>& mvp, std::uint64_t head, std::int32_t accent_band,
               const theme::Theme& theme, float height_scale);
};
static_assert(sizeof(WfUniforms) == 224);
static_assert(offsetof(WfUniforms, params) == 64 && offsetof(WfUniforms, fog) == 80 &&
              offsetof(WfUniforms, accent) == 96 && offsetof(WfUniforms, ramp0) == 112 &&
              offsetof(WfUniforms, ramp6) == 208);

// An 8-bit sRGB channel as a linear value (0..1). any thread
float linear_from_srgb(std::uint8_t c);

// One frame's landscape: built by the view, painted by the window's renderer, then dropped.
class WaterfallCallback : public window_host::PaintCallback {
public:
    explicit WaterfallCallback(const WfUniforms& uniforms)
        : uniforms(uniforms) {}

    std::vector<modules::WaterfallUpload> uploads; // rows for the history texture, oldest first
    std::vector<std::uint32_t> row_order;          // instance i draws grid row row_order[i], back to front
    WfUniforms uniforms;
    std::uint32_t wall_segments = 0; // 0: no wall
    bool full_upload = false;        // clear the history texture before the uploads
    bool line_only = false;          // lines instead of the filled surface

    // GUI thread, with the window's GL context current.
    void prepare(const window_host::PaintTarget& target) override;
    void paint(const window_host::PaintTarget& target, const window_host::PaintInfo& info) override;
};

// GUI thread, with a GL context current: compiles the shader and compares its uniform blocks with
// WfUniforms and the order block; empty when they match, else what differs.
std::string check_shader_layout();

} // namespace tonvik_ui::waterfall_gpu
