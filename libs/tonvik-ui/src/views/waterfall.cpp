/*
 * Turns the spectral history kept in Modules into a 3D landscape drawn on the GPU, along with the
 * controls that steer it. draw_waterfall runs each frame. It draws the settings row and applies
 * drag and wheel gestures to WaterfallSettings. It queues every stored row when a window first
 * shows the view or rows were dropped. Then it builds a camera, hands a WaterfallCallback to the
 * paint pass and labels the wall's frequency. Modules' history ring, head, filled count, upload
 * queue and flags are shared state; waterfall_frame moves the queue out and clears the full-upload
 * flag, so each is sent once.
 */
#include "tonvik_ui/views/waterfall.h"

#include "tonvik_ui/modules.h"
#include "tonvik_ui/ui.h"
#include "tonvik_ui/views/spectrum.h"
#include "tonvik_ui/waterfall_gpu.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <utility>

namespace tonvik_ui::views {

namespace state = tonvik_core::state;
using modules::Modules;

namespace {

constexpr float pi = std::numbers::pi_v<float>;
// Bounds of the camera's distance from the origin, applied both when building the camera and on
// each scroll.
constexpr float min_zoom = 1.3f, max_zoom = 4.5f;
constexpr float near_plane = 0.05f, far_plane = 20.0f;
constexpr float cot_half_fov = 2.4142134f; // cot(22.5°): a vertical field of view of 45°
constexpr Vec3 look_target{0.0f, 0.18f, 0.0f};
// 250 points of horizontal drag move rotate by 1, a half turn of yaw.
constexpr float gesture_gain = 0.004f; // settings units per point of drag or scroll
constexpr int last_band = modules::Modules::waterfall_row_size - 1;
constexpr int last_row = modules::Modules::waterfall_rows - 1;

Vec3 sub(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
float dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 normalise(Vec3 v) {
    const float l = std::sqrt(dot(v, v));
    return {v.x / l, v.y / l, v.z / l};
}

// Column-major 4×4 product a·b: element (row, col) lives at col * 4 + row, the layout GL expects.
Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 r{};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + row] * b[col * 4 + k];
            r[col * 4 + row] = sum;
        }
    return r;
}

// Floats in their total order (NaN above everything) as integers that compare the same way.
std::int32_t total_order_key(float v) {
    const auto bits = std::bit_cast<std::int32_t>(v);
    // The bits of positive floats already order correctly as integers. For negative floats,
    // flipping every bit but the sign reverses their order, so -2 gets a smaller key than -1.
    return bits < 0 ? bits ^ std::numeric_limits<std::int32_t>::max() : bits;
}

// Modules keeps raw dB rows; the GPU gets them normalised, oldest first.
void queue_whole_history(Modules& m) {
    m.waterfall_uploads.clear();
    m.waterfall_rows_dropped = false;
    // The number of rows stored so far, at most the ring size.
    const std::uint64_t rows = std::min<std::uint64_t>(m.waterfall_filled, Modules::waterfall_rows);
    // age runs from rows - 1 down to 0, so the queue is oldest first. The row of age a is head - 1
    // - a modulo the ring: with head 5 and three rows, ages 2, 1, 0 map to rows 2, 3, 4.
    for (std::uint64_t age = rows; age-- > 0;) {
        const auto row = std::uint32_t((m.waterfall_head + 2 * Modules::waterfall_rows - 1 - age) %
                                       Modules::waterfall_rows);
        modules::WaterfallUpload upload{row, {}};
        for (std::size_t k = 0; k < Modules::waterfall_row_size; ++k)
            upload.values[k] = norm_db(m.waterfall_history[row][k]);
        m.waterfall_uploads.push_back(upload);
    }
    // Makes prepare zero the whole texture before writing these rows, so slots not yet filled read
    // as the floor.
    m.waterfall_full_upload = true;
}

} // namespace

WaterfallCamera waterfall_camera(const state::WaterfallSettings& settings, float aspect) {
    // rotate in [-1, 1] spans a full turn of yaw.
    const float yaw = settings.rotate * pi;
    // Pitch runs from 0.12 to 1.42 radians, short of π/2. At π/2 the forward vector would be
    // parallel to up, and the cross product below would be zero.
    const float pitch = 0.12f + 1.3f * std::clamp(settings.angle, 0.0f, 1.0f); // never over the top
    const float r = std::clamp(settings.zoom, min_zoom, max_zoom);
    WaterfallCamera c;
    // The eye sits on a sphere of radius r about the origin and looks at look_target, slightly
    // above the origin.
    c.eye = {r * std::cos(pitch) * std::sin(yaw), r * std::sin(pitch), r * std::cos(pitch) * std::cos(yaw)};

    // A look-at basis: f points forward, s to the right and u is the true up. The rows below are
    // its rotation with the eye's translation folded in, transposed into column-major storage.
    const Vec3 f = normalise(sub(look_target, c.eye));
    const Vec3 s = normalise(cross(f, Vec3{0.0f, 1.0f, 0.0f}));
    const Vec3 u = cross(s, f);
    const float rows[4][4] = {
        {s.x, s.y, s.z, -dot(s, c.eye)},
        {u.x, u.y, u.z, -dot(u, c.eye)},
        {-f.x, -f.y, -f.z, dot(f, c.eye)},
        {0.0f, 0.0f, 0.0f, 1.0f},
    };
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            c.view[col * 4 + row] = rows[row][col];

    // A perspective that maps view depth -near to 0 and -far to 1 after the divide by w = -z. At z
    // = -0.05, z_clip is 0; at z = -20, z_clip is 20, which equals w. Aspects below 0.1 are raised
    // to 0.1 to bound the x scale.
    c.projection = {};
    c.projection[0] = cot_half_fov / std::max(aspect, 0.1f);
    c.projection[5] = cot_half_fov;
    c.projection[10] = far_plane / (near_plane - far_plane);
    c.projection[14] = far_plane * near_plane / (near_plane - far_plane);
    c.projection[11] = -1.0f;
    // There is no model matrix: the landscape's own coordinates are the world coordinates.
    c.mvp = multiply(c.projection, c.view);
    return c;
}

std::uint32_t waterfall_instances(std::uint64_t filled, bool line_only) {
    const auto rows = std::int64_t(std::min<std::uint64_t>(filled, Modules::waterfall_rows));
    // One instance fewer than stored rows, though line mode shows something as soon as one row
    // exists. filled 1 gives 0 instances for fill and 1 for lines; a full ring of R rows gives R -
    // 1.
    const std::int64_t minimum = line_only && filled > 0 ? 1 : 0;
    return std::uint32_t(std::max(rows - 1, minimum));
}

std::vector<std::uint32_t> waterfall_order(Vec3 eye, std::uint32_t n) {
    std::vector<std::uint32_t> order(n);
    std::vector<std::int32_t> keys(n);
    for (std::uint32_t d = 0; d < n; ++d) {
        order[d] = d;
        // Each instance's z is the middle of its slot along the span. Distances stay squared,
        // since only their order matters.
        const float z = ((float(d) + 0.5f) / float(last_row) - 0.5f) * waterfall_span;
        const Vec3 to = sub(Vec3{0.0f, 0.2f, z}, eye);
        keys[d] = total_order_key(dot(to, to));
    }
    // Farthest first, because paint draws with the depth test off. stable_sort keeps equal
    // distances in index order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return keys[a] > keys[b]; });
    return order;
}

void waterfall_drag(state::WaterfallSettings& settings, float dx, float dy) {
    // Dragging right turns and dragging down tilts: 100 points right add 0.4 to rotate, 72° of
    // yaw. Each setting stays within its slider's range.
    settings.rotate = std::clamp(settings.rotate + gesture_gain * dx, -1.0f, 1.0f);
    settings.angle = std::clamp(settings.angle + gesture_gain * dy, 0.0f, 1.0f);
}

void waterfall_scroll(state::WaterfallSettings& settings, float scroll) {
    // Without wheel motion the stored zoom is left untouched, even if it is out of range;
    // waterfall_camera clamps it anyway.
    if (scroll == 0.0f) return;
    // A positive scroll shortens the distance, zooming in.
    settings.zoom = std::clamp(settings.zoom - gesture_gain * scroll, min_zoom, max_zoom);
}

std::int32_t waterfall_accent_band(bool wall, float projector) {
    if (!wall) return -1;
    const float p = std::clamp(projector, 0.0f, 1.0f); // an edited state file cannot move it off the grid
    // Picks the band nearest the projector's position: with 64 bands (last_band 63), a projector
    // of 0.5 rounds 31.5 to 32. A NaN projector survives clamp, round and min, and falls to band
    // 0.
    const float a = std::min(std::round(p * float(last_band)), float(last_band));
    return std::isnan(a) ? 0 : std::int32_t(a);
}

float waterfall_band_frequency(std::int32_t band, double sample_rate, bool linear) {
    // p is the band's centre as a fraction of the row, and the top frequency is the Nyquist
    // frequency capped at 20 kHz. At 48 kHz with linear spacing, p = 0.5 gives 20 + 0.5 × 19980 =
    // 10010 Hz. Otherwise bands are spaced evenly in log between exp(log_lowest) and the top.
    const float p = (float(band) + 0.5f) / float(Modules::waterfall_row_size);
    const float top = std::min(float(sample_rate) * 0.5f, 20000.0f);
    if (linear) return 20.0f + p * (top - 20.0f);
    return std::exp(FrequencyScale::log_lowest + p * (std::log(top) - FrequencyScale::log_lowest));
}

std::string waterfall_frequency_text(float frequency) {
    char text[32];
    // Under 1000 Hz the text is whole hertz, such as "440 Hz"; from there up it is kilohertz to
    // one place, so 10010 gives "10.0 kHz".
    if (frequency < 1000.0f)
        std::snprintf(text, sizeof text, "%.0f Hz", double(frequency));
    else
        std::snprintf(text, sizeof text, "%.1f kHz", double(frequency / 1000.0f));
    return text;
}

std::optional<ImVec2> waterfall_label_point(const Mat4& mvp, std::int32_t band, const ImRect& plot) {
    // A point above the band's position across the span, at fixed height and depth, in homogeneous
    // coordinates. The loop multiplies it by the column-major mvp.
    const float p[4] = {(float(band) / float(last_band) - 0.5f) * waterfall_span, 0.62f, -0.85f, 1.0f};
    float clip[4] = {};
    for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 4; ++k)
            clip[row] += mvp[k * 4 + row] * p[k];
    // A point behind the camera, or a NaN, gets no label. Otherwise the divide by w gives
    // coordinates in [-1, 1], mapped to pixels with y flipped; a point off the plot is dropped.
    if (!(clip[3] > 0.0f)) return std::nullopt;
    const ImVec2 centre = plot.GetCenter();
    const ImVec2 at(centre.x + clip[0] / clip[3] * plot.GetWidth() * 0.5f,
                    centre.y - clip[1] / clip[3] * plot.GetHeight() * 0.5f);
    if (!(at.x >= plot.Min.x && at.x <= plot.Max.x && at.y >= plot.Min.y && at.y <= plot.Max.y))
        return std::nullopt;
    return at;
}

void clear_waterfall(Modules& m) {
    // Every cell of the raw dB history is reset to -infinity.
    for (auto& row : m.waterfall_history)
        row.fill(-std::numeric_limits<float>::infinity());
    m.waterfall_filled = 0;
    m.waterfall_uploads.clear();
    m.waterfall_rows_dropped = false;
    // Forces the next waterfall_frame to return a callback even with no rows, so prepare zeros the
    // texture and the old landscape disappears.
    m.waterfall_full_upload = true;
}

std::shared_ptr<waterfall_gpu::WaterfallCallback> waterfall_frame(Modules& m,
                                                                  const state::WaterfallSettings& settings,
                                                                  const theme::Theme& theme,
                                                                  const WaterfallCamera& camera) {
    // With one row or none, and nothing to send, there is nothing to draw or upload; returning
    // null skips the paint callback.
    if (m.waterfall_filled <= 1 && m.waterfall_uploads.empty() && !m.waterfall_full_upload) return nullptr;

    const std::int32_t accent = waterfall_accent_band(settings.wall, settings.projector);
    auto frame = std::make_shared<waterfall_gpu::WaterfallCallback>(
        waterfall_gpu::WfUniforms(camera.mvp, m.waterfall_head, accent, theme, waterfall_height_scale));
    frame->row_order =
        waterfall_order(camera.eye, waterfall_instances(m.waterfall_filled, settings.line_only));
    const auto rows = std::uint32_t(std::min<std::uint64_t>(m.waterfall_filled, Modules::waterfall_rows));
    // One fewer than the stored rows, and none without the wall.
    frame->wall_segments = settings.wall && rows > 1 ? rows - 1 : 0;
    frame->line_only = settings.line_only;
    // The full upload is handed over once; clearing the flag means later frames send only new
    // rows.
    frame->full_upload = std::exchange(m.waterfall_full_upload, false);
    if (!m.waterfall_uploads.empty()) {
        // The rows go as they are; the queue gets fresh room so that the ingest need not allocate.
        frame->uploads = std::move(m.waterfall_uploads);
        // A moved-from vector is valid but unspecified; clear makes it empty before the reserve.
        m.waterfall_uploads.clear();
        m.waterfall_uploads.reserve(Modules::max_waterfall_uploads + 1);
    }
    return frame;
}

void waterfall_settings_row(Modules& m, const theme::Theme& t, state::WaterfallSettings& s) {
    // The font and frame padding are pushed for the whole row and popped at its end; toggle pushes
    // and pops its own alignment in between.
    ImGui::PushFont(ui::font(ui::Family::Proportional, ui::small_text));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 1));
    const float slider_width = 56.0f;
    // The row wraps against the right edge of the available space, and each widget reports its
    // width to place before it is submitted.
    window_host::WrappingRow row(ImGui::GetCursorScreenPos().x + ui::available().x);

    auto label = [&](const char* text) {
        row.place(ImGui::CalcTextSize(text).x);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(ui::im(t.label_dim)), "%s", text);
    };
    auto slider = [&](const char* id, float& value, float lo, float hi) {
        row.place(slider_width);
        ImGui::SetNextItemWidth(slider_width);
        // The empty format hides the number, and AlwaysClamp keeps typed values inside lo..hi.
        ImGui::SliderFloat(id, &value, lo, hi, "",
                           ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoRoundToFormat);
    };
    auto toggle = [&](const char* text, bool& value) {
        const ImVec2 size = ImGui::CalcTextSize(text);
        row.place(size.x + 8.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));
        // Selectable shows the on state as selected, and a click flips the bool.
        if (ImGui::Selectable(text, value, 0, ImVec2(size.x + 8.0f, ImGui::GetFrameHeight()))) value = !value;
        ImGui::PopStyleVar();
        // A toggle that is on also gets a border, drawn around the item just submitted.
        if (value)
            ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                                ImGui::GetColorU32(ImGuiCol_Border), 2.0f);
    };

    label("rotate");
    slider("##wf-rotate", s.rotate, -1.0f, 1.0f);
    label("angle");
    slider("##wf-angle", s.angle, 0.0f, 1.0f);
    label("proj");
    slider("##wf-projector", s.projector, 0.0f, 1.0f);
    toggle("Wall", s.wall);
    toggle("Line", s.line_only);
    toggle("Linear", s.linear);
    toggle("Freeze", s.frozen);
    // A small button's width is its text plus the horizontal frame padding on both sides.
    row.place(ImGui::CalcTextSize("Clear").x + ImGui::GetStyle().FramePadding.x * 2);
    if (ImGui::SmallButton("Clear")) clear_waterfall(m);

    ImGui::PopStyleVar();
    ImGui::PopFont();
}

void draw_waterfall(Modules& m, const DrawInputs& in, state::WaterfallSettings& settings) {
    const theme::Theme& t = in.theme;
    // The freeze and linear choices are copied into Modules every frame.
    m.waterfall_frozen = settings.frozen;
    m.waterfall_linear = settings.linear;

    // The controls come first, so the plot below takes the remaining height.
    waterfall_settings_row(m, t, settings);

    const ImVec2 avail = ui::available();
    // The plot is at least 40 pixels tall, even when little room remains.
    const ui::Response area =
        ui::allocate(ImVec2(avail.x, std::max(avail.y, 40.0f)), ui::Sense::Drag, "##waterfall-plot");
    const ImRect r = area.rect;
    {
        const ui::Painter p(r);
        p.rect_filled(r, t.plot_bg, 3.0f);
    }

    // Orbit and zoom. The wheel over the plot belongs to the zoom, not to a scroll area around it.
    if (area.dragging) waterfall_drag(settings, area.drag_delta.x, area.drag_delta.y);
    window_host::claim_wheel(r.Min, r.Max);
    if (area.hovered) {
        waterfall_scroll(settings, window_host::wheel_delta().points.y);
        ImGui::SetMouseCursor(window_host::cursor_grab);
    }

    // A window drawing the waterfall for the first time starts from an empty texture, and one whose queue
    // overflowed while the waterfall was not drawn misses rows: send it every row.
    const ImGuiID sent = window_host::temp_id("waterfall-history-sent");
    if (!window_host::temp_get<bool>(sent) || m.waterfall_rows_dropped) {
        window_host::temp_insert(sent, true);
        queue_whole_history(m);
    }

    // When the plot has no area, the history queued above stays in place for a later frame.
    if (!(r.GetWidth() > 0 && r.GetHeight() > 0)) return;
    // Drag and scroll were applied above, so this frame's camera already reflects them.
    const WaterfallCamera camera = waterfall_camera(settings, r.GetWidth() / r.GetHeight());
    auto frame = waterfall_frame(m, settings, t, camera);
    if (!frame) return;
    window_host::add_paint_callback(ImGui::GetWindowDrawList(), r.Min, r.Max, std::move(frame));

    if (!settings.wall) return;
    // The same band the GPU highlights as its accent, since the wall check above passed.
    const std::int32_t band = waterfall_accent_band(true, settings.projector);
    const auto at = waterfall_label_point(camera.mvp, band, r);
    if (!at) return;
    const ui::Painter p(r);
    p.text(*at, ui::center_bottom,
           waterfall_frequency_text(waterfall_band_frequency(band, m.sample_rate, settings.linear)), 10.0f,
           t.label);
}

} // namespace tonvik_ui::views
