/*
 * Draws three time-domain views into the current plot area: a two-lane waveform history, a
 * goniometer point cloud and a triggered oscilloscope trace. Small pure helpers work out the
 * geometry: pixel columns, lane layout, ring-buffer indices, the 45° stereo rotation and the
 * trigger window. The draw functions feed those helpers from Modules' waveform blocks or from the
 * sample history, which is read by age through at_age. Each draw function builds a triangle mesh
 * or polylines for the Painter.
 */
#include "tonvik_ui/views/time_domain.h"

#include "tonvik_ui/modules.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tonvik_ui::views {

using theme::Color32;
using ui::Painter;
using Vertex = ui::Painter::Vertex;

std::size_t column_count(float width) {
    // Zero, negative and NaN widths all fail this test and give no columns; a positive width
    // truncates, so 300.7 gives 300.
    if (!(width > 0)) return 0;
    return std::size_t(std::min(width, 1e9f)); // saturating, as no screen comes near it
}

float sample_y(float v, float centre, float amplitude) {
    // Screen y grows downward, so positive samples go up, and values past full scale pin to the
    // edge. With centre 100 and amplitude 50, v = 0.5 gives 75 and v = 3 gives 50.
    return centre - std::clamp(v, -1.0f, 1.0f) * amplitude;
}

WaveformLane waveform_lane(const ImRect& area, int lane) {
    // Two lanes share the height with three 2-pixel gaps: top, between and bottom. For a 106-pixel
    // area lh is 50, and lane 1 starts 54 below Min.y, centred at 79 with amplitude 24. That
    // leaves 1 pixel of slack above and below a full-scale peak.
    const float lh = (area.GetHeight() - 6.0f) / 2.0f;
    const float top = area.Min.y + 2.0f + float(lane) * (lh + 2.0f);
    return {top, top + lh / 2.0f, 0.48f * lh};
}

std::size_t waveform_columns(float width, std::uint64_t count) {
    // Never more columns than the plot has pixels, nor more than blocks stored.
    return std::size_t(std::min<std::uint64_t>(column_count(width), count));
}

std::size_t waveform_block(std::uint64_t head, std::size_t n, std::size_t j) {
    constexpr std::uint64_t ring = modules::Modules::waveform_blocks;
    // Index of the j-th of the last n blocks, oldest first, ending with the block just before
    // head. Adding ring before subtracting n % ring keeps the unsigned sum from wrapping. With a
    // ring of 8, head 2 and n 3, j = 0, 1, 2 give 7, 0, 1.
    return std::size_t((head + ring - n % ring + j) % ring);
}

WaveformColumn waveform_column(float minimum, float maximum, float rms, const WaveformLane& lane) {
    // Extremes go through sample_y. The RMS band is symmetric about the centre, and its value is
    // clamped to [0, 1] so it fits the lane.
    const float r = std::clamp(rms, 0.0f, 1.0f) * lane.amplitude;
    return {sample_y(maximum, lane.centre, lane.amplitude), sample_y(minimum, lane.centre, lane.amplitude),
            lane.centre - r, lane.centre + r};
}

float goniometer_radius(float w, float h) {
    // The 12-pixel margin inside the smaller side leaves room for the axis labels drawn just
    // beyond the radius.
    return std::min(w, h) / 2.0f - 12.0f;
}

std::optional<ImVec2> goniometer_point(float l, float r, ImVec2 centre, float radius, const ImRect& area) {
    // The stereo plane turned by 45°, where s is 1/√2: the side signal r - l moves right and the
    // mid l + r moves up. Pure left (1, 0) lands up and to the left by s·radius, on the +L
    // diagonal; l = r = 0.5 lands s·radius straight up.
    constexpr float s = 0.70710677f;
    const float x = centre.x + (r - l) * s * radius;
    const float y = centre.y - (l + r) * s * radius;
    // Points off the area are dropped, as is any NaN coordinate, since NaN fails every comparison.
    if (!(x >= area.Min.x && x <= area.Max.x && y >= area.Min.y && y <= area.Max.y)) return std::nullopt;
    return ImVec2(x, y);
}

const samples::StereoFrame& ScopeWindow::frame(const samples::SampleHistory& history, std::size_t p) const {
    // p counts positions within the window from its oldest end: p = 0 reads age n - 1, and p = n -
    // 1 reads age 0.
    return history.at_age(n - 1 - p);
}

std::size_t ScopeWindow::frame_of_column(std::size_t k, std::size_t m) const {
    // Spreads m columns over count frames by integer division, with the product widened to 64
    // bits. k = 0 gives start, and any k < m stays below start + count. With count 2048 and m 500,
    // column 250 reads frame start + 1024.
    return start + std::size_t(std::uint64_t(k) * count / m);
}

std::optional<ScopeWindow> scope_window(const samples::SampleHistory& history) {
    ScopeWindow w;
    // At most 4096 frames are used; with fewer than 16 there is too little to trigger on, and no
    // trace is drawn.
    w.n = std::size_t(std::min<std::uint64_t>(history.filled, 4096));
    if (w.n < 16) return std::nullopt;
    auto mono = [&](std::size_t p) {
        const samples::StereoFrame& f = w.frame(history, p);
        return (f[0] + f[1]) * 0.5f;
    };
    // Trigger search: the first rising zero crossing of the mono mix in the window's first half,
    // so a full half-window of frames still follows it.
    for (std::size_t p = 1; p < w.n / 2; ++p) {
        if (mono(p - 1) <= 0.0f && mono(p) > 0.0f) { // rising; a NaN never matches
            w.start = p;
            break;
        }
    }
    // When a crossing is found, start is below n / 2, so count is n / 2. With n 4096 and a
    // crossing at 300, positions 300 to 2347 are shown.
    w.count = std::min(w.n - w.start, w.n / 2);
    return w;
}

namespace {

// A quad as two triangles over the corners top-left, top-right, bottom-left, bottom-right: (0, 1, 2) and
// (2, 1, 3).
void add_quad(std::vector<Vertex>& mesh, ImVec2 min, ImVec2 max, Color32 color) {
    const Vertex tl{min, color}, tr{{max.x, min.y}, color}, bl{{min.x, max.y}, color}, br{max, color};
    mesh.insert(mesh.end(), {tl, tr, bl, bl, tr, br});
}

} // namespace

void draw_waveform(const modules::Modules& m, const DrawInputs& in) {
    const theme::Theme& t = in.theme;
    const ImRect r = ui::plot_area();
    const Painter p(r);
    p.rect_filled(r, t.plot_bg, 3.0f);

    const std::size_t n = waveform_columns(r.GetWidth(), m.waveform_count);
    std::vector<Vertex> mesh;
    // Each column has two quads of six vertices.
    mesh.reserve(n * 12);
    for (int k = 0; k < 2; ++k) {
        const WaveformLane lane = waveform_lane(r, k);
        p.line(ImVec2(r.Min.x, lane.centre), ImVec2(r.Max.x, lane.centre), t.grid);
        const Color32 colour = k == 0 ? t.series_a : t.series_b;
        const Color32 envelope = theme::with_alpha(colour, 120);
        // One buffer serves both lanes; clearing it keeps lane R from redrawing lane L's quads.
        mesh.clear();
        for (std::size_t j = 0; j < n; ++j) {
            const modules::WaveformBlock& b = m.waveform[waveform_block(m.waveform_head, n, j)];
            const WaveformColumn c = k == 0 ? waveform_column(b.min_l, b.max_l, b.rms_l, lane)
                                            : waveform_column(b.min_r, b.max_r, b.rms_r, lane);
            // Columns are right-aligned and one pixel wide, so j = n - 1 sits at Max.x - 1. With
            // fewer blocks than pixels, the left of the plot stays empty.
            const float x = r.Max.x - float(n - j);
            // The envelope goes in before the RMS band, so the band is drawn over it.
            add_quad(mesh, ImVec2(x, c.envelope_top), ImVec2(x + 1, c.envelope_bottom), envelope);
            add_quad(mesh, ImVec2(x, c.rms_top), ImVec2(x + 1, c.rms_bottom), colour);
        }
        p.triangles(mesh);
        p.text(ImVec2(r.Min.x + 4, lane.top + 9), ui::left_center, k == 0 ? "L" : "R", 9.0f, t.label_dim);
    }
}

void draw_goniometer(const DrawInputs& in) {
    const theme::Theme& t = in.theme;
    const ImRect r = ui::plot_area();
    const Painter p(r);
    p.rect_filled(r, t.plot_bg, 3.0f);

    const ImVec2 c = r.GetCenter();
    const float g = goniometer_radius(r.GetWidth(), r.GetHeight());
    // d is g / √2, where goniometer_point puts a full-scale single channel, so the diagonals end
    // at those points.
    const float d = 0.70710677f * g;
    p.line(ImVec2(c.x, c.y - g), ImVec2(c.x, c.y + g), t.grid_strong);
    p.line(ImVec2(c.x - g, c.y), ImVec2(c.x + g, c.y), t.grid);
    p.line(ImVec2(c.x - d, c.y - d), ImVec2(c.x + d, c.y + d), t.grid_strong);
    p.line(ImVec2(c.x + d, c.y - d), ImVec2(c.x - d, c.y + d), t.grid_strong);

    p.text(ImVec2(c.x - d - 4, c.y - d - 4), ui::right_bottom, "+L", 9.0f, t.label_dim);
    p.text(ImVec2(c.x + d + 4, c.y - d - 4), ui::left_bottom, "+R", 9.0f, t.label_dim);
    p.text(ImVec2(c.x, c.y - g - 2), ui::center_bottom, "M", 9.0f, t.label_dim);
    p.text(ImVec2(r.Min.x + 4, c.y + 10), ui::left_center, "out of phase", 9.0f, t.label_dim);
    p.text(ImVec2(r.Max.x - 4, c.y + 10), ui::right_center, "out of phase", 9.0f, t.label_dim);

    // Up to 2048 frames from age 0 upward, each drawn as a 1.5-pixel square at low alpha, so dense
    // regions build up brighter.
    const std::size_t n = std::size_t(std::min<std::uint64_t>(in.history.filled, 2048));
    const Color32 colour = theme::with_alpha(t.accent, 90);
    std::vector<Vertex> mesh;
    mesh.reserve(n * 6);
    for (std::size_t a = 0; a < n; ++a) {
        const samples::StereoFrame& f = in.history.at_age(a);
        if (const auto q = goniometer_point(f[0], f[1], c, g, r))
            add_quad(mesh, ImVec2(q->x - 0.75f, q->y - 0.75f), ImVec2(q->x + 0.75f, q->y + 0.75f), colour);
    }
    p.triangles(mesh);
}

void draw_scope(const DrawInputs& in) {
    const theme::Theme& t = in.theme;
    const ImRect r = ui::plot_area();
    const Painter p(r);
    p.rect_filled(r, t.plot_bg, 3.0f);

    const float cy = (r.Min.y + r.Max.y) / 2.0f;
    p.line(ImVec2(r.Min.x, cy), ImVec2(r.Max.x, cy), t.grid_strong);
    const std::optional<ScopeWindow> w = scope_window(in.history);
    // With too little history, only the background and centre line are shown.
    if (!w) return;

    const std::size_t m = column_count(r.GetWidth());
    // The same 0.48 scaling as the waveform lanes, applied to the whole height.
    const float a = 0.48f * r.GetHeight();
    std::vector<ImVec2> left(m), right(m);
    for (std::size_t k = 0; k < m; ++k) {
        // One frame per pixel column, picked by frame_of_column, with no min/max folding.
        const samples::StereoFrame& f = w->frame(in.history, w->frame_of_column(k, m));
        const float x = r.Min.x + float(k);
        left[k] = ImVec2(x, sample_y(f[0], cy, a));
        right[k] = ImVec2(x, sample_y(f[1], cy, a));
    }
    // Right is drawn first so the left trace lies over it.
    p.polyline(right, t.series_b, 1.1f);
    p.polyline(left, t.series_a, 1.2f);
}

} // namespace tonvik_ui::views
