#define IMGUI_DEFINE_MATH_OPERATORS // ImVec2 arithmetic from imgui_internal.h
#include "tonvik_editor/resize_corner.h"
#include "tonvik_editor/frame.h"

#include <tonvik_ui/ui.h>
#include <window_host/toolkit.h>

#include <algorithm>
#include <cmath>

namespace tonvik_editor {

namespace {

constexpr float grip_size = 20;       // points
constexpr float label_size = 13;      // points
constexpr float drag_margin = 10;     // points between the size label and the outline's corner
constexpr float outline_width = 1.5f; // points
constexpr ImU32 grip_marks = IM_COL32(0x96, 0x96, 0x96, 0xFF);

std::uint32_t to_pixels(float v) {
    const double r = std::round(double(v)); // half away from zero
    if (!(r > 0)) return 0;
    return r >= 4294967295.0 ? 4294967295u : std::uint32_t(r);
}

} // namespace

ImVec2 dragged_size(ImVec2 at_press, ImVec2 moved_by, float zoom) {
    const ImVec2 min(framework::min_editor_size.first / zoom, framework::min_editor_size.second / zoom);
    const float w = at_press.x + moved_by.x, h = at_press.y + moved_by.y;
    return ImVec2(std::isnan(w) ? min.x : std::max(w, min.x), std::isnan(h) ? min.y : std::max(h, min.y));
}

framework::LogicalSize corner_window_size(ImVec2 dragged, float zoom) {
    return framework::at_least_minimum({to_pixels(dragged.x * zoom), to_pixels(dragged.y * zoom)});
}

std::string corner_size_label(framework::LogicalSize size) {
    return std::to_string(size.first) + "\u00D7" + std::to_string(size.second);
}

std::optional<framework::LogicalSize> corner_step(CornerDrag& drag, const CornerInput& in) {
    if (in.started) {
        drag.active = 1;
        drag.moved = 0;
        drag.start_width = in.window.x;
        drag.start_height = in.window.y;
        drag.press_x = in.pressed_at.x;
        drag.press_y = in.pressed_at.y;
    }
    if (drag.active && (in.held || in.ended) && in.moved && in.pointer) {
        const ImVec2 moved_by(in.pointer->x - drag.press_x, in.pointer->y - drag.press_y);
        const ImVec2 size = dragged_size({drag.start_width, drag.start_height}, moved_by, in.zoom);
        drag.moved = 1;
        drag.width = size.x;
        drag.height = size.y;
    }
    // The drag ends when the grip is let go, or stops being pressed without a release (the window lost the
    // pointer); the size stays for the outline of this last frame.
    if (!drag.active || (in.held && !in.ended)) return std::nullopt;
    const bool moved = drag.moved != 0;
    drag.active = 0;
    drag.moved = 0;
    if (!moved) return std::nullopt;
    return corner_window_size({drag.width, drag.height}, in.zoom);
}

bool resize_corner(const ImRect& region, const Captures& captures, CornerDrag& drag) {
    const float z = std::max(window_host::zoom_factor(), 0.01f);
    const ImGuiIO& io = ImGui::GetIO();

    // The grip lives in a small window of its own: above the dashboard's panels, and like every window
    // below the popups, menus and hover texts opened over it, which then take the pointer there too.
    ImRect grip(region.Max - ImVec2(grip_size, grip_size), region.Max);
    grip.ClipWithFull(region);
    ImGui::SetNextWindowPos(grip.Min);
    ImGui::SetNextWindowSize(ImMax(grip.GetSize(), ImVec2(1, 1)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::Begin("##tonvik-resize-grip", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav |
                     ImGuiWindowFlags_NoFocusOnAppearing);
    ImGui::PopStyleVar(2);
    ImGui::InvisibleButton(resize_corner_id, ImMax(grip.GetSize(), ImVec2(1, 1)));
    CornerInput in;
    in.started = ImGui::IsItemActivated();
    in.held = ImGui::IsItemActive();
    in.ended = ImGui::IsItemDeactivated();
    if (ImGui::IsItemHovered() || in.held) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNWSE);

    // The pointer has moved once it is away from where the button went down, or has been away in between:
    // a press alone, also one that arrives in the same frame as a jump of the pointer onto the grip, is no
    // drag. The release frame counts as well: a pointer that moved and let go within one frame ends there.
    const ImVec2 pointer = io.MousePos;
    in.pressed_at = io.MouseClickedPos[ImGuiMouseButton_Left];
    in.moved = io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] > 0.0f || pointer.x != in.pressed_at.x ||
               pointer.y != in.pressed_at.y;
    if (ImGui::IsMousePosValid(&pointer)) in.pointer = pointer;
    in.window = io.DisplaySize;
    in.zoom = z;
    const std::optional<framework::LogicalSize> request = corner_step(drag, in);

    // The outline of the window-to-be (its top-left corner stays where the window's is) and its size, on
    // the whole window, not only the grip. Drawn while there is a size to show, the release frame included.
    ImDrawList* layer = ImGui::GetWindowDrawList();
    layer->PushClipRect(ImVec2(0, 0), io.DisplaySize, false);
    if ((drag.active && drag.moved) || request) {
        const ImVec2 corner(drag.width, drag.height);
        const float inset = outline_width / 2; // the stroke inside the new edges, so a window that keeps a
                                               // side shows it
        layer->AddRect(ImVec2(inset, inset), corner - ImVec2(inset, inset), IM_COL32(255, 255, 255, 140),
                       3.0f, 0, outline_width);
        // Beside the outline's corner, or the window's where the window grows beyond what is seen.
        const ImVec2 label_corner = ImMin(corner, io.DisplaySize) - ImVec2(drag_margin, drag_margin);
        const std::string label = corner_size_label(corner_window_size({drag.width, drag.height}, z));
        ImFont* font = tonvik_ui::ui::font(tonvik_ui::ui::Family::Proportional, label_size);
        window_host::text_at(layer, font, label_size, label_corner, window_host::Align::Max,
                             window_host::Align::Max, IM_COL32(255, 255, 255, 200), label);
    }
    layer->PopClipRect();

    const ImVec2 c = region.Max - ImVec2(4, 4);
    for (float k : {3.0f, 7.0f, 11.0f})
        layer->AddLine(ImVec2(c.x - k, c.y), ImVec2(c.x, c.y - k), grip_marks, 1.0f);
    ImGui::End();
    return request && user_requests_size(captures, *request);
}

} // namespace tonvik_editor
