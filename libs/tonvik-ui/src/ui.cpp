#include "tonvik_ui/ui.h"

#include <algorithm>
#include <cmath>

namespace tonvik_ui::ui {

std::string_view family_name(Family family) {
    switch (family) {
    case Family::Monospace:
        return "monospace";
    case Family::Bold:
        return "sg-bold";
    case Family::MonoMedium:
        return "jbm-medium";
    case Family::Proportional:
        break;
    }
    return "proportional";
}

std::vector<float> font_sizes() {
    return {8.0f,  8.5f,  9.0f,  9.5f,  10.0f, 11.0f, 12.0f, 12.5f,
            13.0f, 14.0f, 15.0f, 16.0f, 18.0f, 20.0f, 22.0f};
}

ImFont* font(Family family, float size) {
    return window_host::font(family_name(family), size);
}

TextWidth text_width(Family family, float size) {
    ImFont* f = font(family, size);
    return [f, size](std::string_view text) { return window_host::text_size(f, size, text).x; };
}

ImVec2 available() {
    return ImGui::GetContentRegionAvail();
}

Response allocate(ImVec2 size, Sense sense, const char* id) {
    size.x = std::max(size.x, 0.0f);
    size.y = std::max(size.y, 0.0f);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    Response r;
    r.rect = ImRect(min, ImVec2(min.x + size.x, min.y + size.y));
    if (sense == Sense::Hover) {
        ImGui::Dummy(size);
        r.hovered = ImGui::IsItemHovered();
        return r;
    }
    // An invisible button needs a non-zero size; a zero one still takes its place in the layout.
    if (size.x <= 0 || size.y <= 0) {
        ImGui::Dummy(size);
        return r;
    }
    r.clicked = ImGui::InvisibleButton(id, size); // pressed and released over it
    r.hovered = ImGui::IsItemHovered();
    if (sense == Sense::Drag) {
        r.drag_started = ImGui::IsItemActivated();
        r.dragging = ImGui::IsItemActive();
        r.drag_stopped = ImGui::IsItemDeactivated();
        // Movement counts from where the button went down. The frame of the press may also carry a jump
        // of the pointer onto the control (a tablet tap, a remote desktop, a fast hand: the move and the
        // press arrive together); that jump is no drag.
        if (r.dragging && !r.drag_started) r.drag_delta = ImGui::GetIO().MouseDelta;
    }
    return r;
}

ImRect plot_area(float min_height) {
    const ImVec2 avail = available();
    return allocate(ImVec2(avail.x, std::max(avail.y, min_height)), Sense::Hover).rect;
}

void body_region(const char* id, ImVec2 size, const std::function<void()>& draw) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    const bool open = ImGui::BeginChild(id, size, false,
                                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                            ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    if (open) draw();
    ImGui::EndChild();
}

Painter::Painter(const ImRect& clip)
    : list_(ImGui::GetWindowDrawList()) {
    list_->PushClipRect(clip.Min, clip.Max, true); // intersected with the current clip rectangle
    clip_ = ImRect(list_->GetClipRectMin(), list_->GetClipRectMax());
}

Painter::~Painter() {
    list_->PopClipRect();
}

void Painter::rect_filled(const ImRect& r, Color32 color, float rounding) const {
    list_->AddRectFilled(r.Min, r.Max, im(color), rounding);
}

void Painter::rect_stroke(const ImRect& r, Color32 color, float width, float rounding) const {
    // Dear ImGui strokes a rectangle along a path half a point inside it (a 1-point stroke then covers the
    // edge pixels exactly) and centres the stroke on that path: wider strokes move in by the rest of half
    // their width.
    const float h = width * 0.5f - 0.5f;
    list_->AddRect(ImVec2(r.Min.x + h, r.Min.y + h), ImVec2(r.Max.x - h, r.Max.y - h), im(color),
                   std::max(rounding - h, 0.0f), 0, width);
}

void Painter::line(ImVec2 a, ImVec2 b, Color32 color, float width) const {
    list_->AddLine(a, b, im(color), width);
}

void Painter::dashed_line(ImVec2 a, ImVec2 b, Color32 color, float width, float dash, float gap,
                          float offset) const {
    window_host::dashed_line(list_, a, b, im(color), width, dash, gap, offset);
}

void Painter::polyline(std::span<const ImVec2> points, Color32 color, float width) const {
    // Long paths go out in pieces that overlap by one point, each well under Dear ImGui's 16-bit limit.
    constexpr std::size_t piece = 4096;
    for (std::size_t start = 0; start + 1 < points.size(); start += piece) {
        const std::size_t n = std::min(piece + 1, points.size() - start);
        list_->AddPolyline(points.data() + start, int(n), im(color), 0, width);
    }
}

// Dear ImGui picks a circle's segment count from a table indexed by its radius: a radius that is not a
// finite number would index outside it.
static bool drawable_radius(float radius) {
    return std::isfinite(radius) && radius > 0.0f;
}

void Painter::circle_filled(ImVec2 centre, float radius, Color32 color) const {
    if (drawable_radius(radius)) list_->AddCircleFilled(centre, radius, im(color));
}

void Painter::circle_stroke(ImVec2 centre, float radius, Color32 color, float width) const {
    if (drawable_radius(radius)) list_->AddCircle(centre, radius, im(color), 0, width);
}

ImRect Painter::text(ImVec2 pos, Anchor anchor, std::string_view text, float size, Color32 color,
                     Family family) const {
    ImFont* f = font(family, size);
    const ImVec2 box = window_host::text_size(f, size, text);
    window_host::text_at(list_, f, size, pos, anchor.h, anchor.v, im(color), text);
    auto offset = [](Align a, float extent) {
        return a == Align::Min ? 0.0f : a == Align::Center ? extent * 0.5f : extent;
    };
    const ImVec2 min(pos.x - offset(anchor.h, box.x), pos.y - offset(anchor.v, box.y));
    return ImRect(min, ImVec2(min.x + box.x, min.y + box.y));
}

void Painter::image(ImTextureID texture, const ImRect& r, ImVec2 uv0, ImVec2 uv1, Color32 tint) const {
    list_->AddImage(texture, r.Min, r.Max, uv0, uv1, im(tint));
}

void Painter::triangles(std::span<const Vertex> vertices) const {
    constexpr std::size_t chunk = 3 * 10000;
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    for (std::size_t start = 0; start + 3 <= vertices.size(); start += chunk) {
        const std::size_t n = std::min(chunk, vertices.size() - start) / 3 * 3;
        list_->PrimReserve(int(n), int(n));
        const auto base = static_cast<ImDrawIdx>(list_->_VtxCurrentIdx);
        for (std::size_t i = 0; i < n; ++i) {
            const Vertex& v = vertices[start + i];
            list_->_VtxWritePtr[i] = ImDrawVert{v.pos, uv, im(v.color)};
            list_->_IdxWritePtr[i] = static_cast<ImDrawIdx>(base + i);
        }
        list_->_VtxWritePtr += n;
        list_->_IdxWritePtr += n;
        list_->_VtxCurrentIdx += unsigned(n);
    }
}

} // namespace tonvik_ui::ui
