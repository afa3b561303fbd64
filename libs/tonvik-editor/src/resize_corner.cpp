#define IMGUI_DEFINE_MATH_OPERATORS // ImVec2 arithmetic from imgui_internal.h
#include "tonvik_editor/resize_corner.h"
#include "tonvik_editor/frame.h"

#include <tonvik_ui/ui.h>
#include <window_host/toolkit.h>

#include <algorithm>
#include <cmath>

namespace tonvik_editor {

namespace {

constexpr float grip_size = 20;   // points
constexpr float label_size = 13;  // points
constexpr float drag_margin = 10; // points beyond the pointer
constexpr ImU32 grip_marks = IM_COL32(0x96, 0x96, 0x96, 0xFF);

std::uint32_t to_pixels(float v) {
    const double r = std::round(double(v)); // half away from zero
    if (!(r > 0)) return 0;
    return r >= 4294967295.0 ? 4294967295u : std::uint32_t(r);
}

} // namespace

ImVec2 dragged_size(ImVec2 pointer, ImVec2 m0, float zoom) {
    const ImVec2 min(framework::ResizableEditor::min_size.first / zoom,
                     framework::ResizableEditor::min_size.second / zoom);
    const float w = pointer.x - m0.x + drag_margin, h = pointer.y - m0.y + drag_margin;
    return ImVec2(std::isnan(w) ? min.x : std::max(w, min.x), std::isnan(h) ? min.y : std::max(h, min.y));
}

framework::LogicalSize corner_window_size(ImVec2 dragged, float zoom) {
    return {to_pixels(dragged.x * zoom), to_pixels(dragged.y * zoom)};
}

std::string corner_size_label(framework::LogicalSize size) {
    return std::to_string(size.first) + "\u00D7" + std::to_string(size.second);
}

bool resize_corner(const ImRect& region, const Captures& captures, CornerDrag& drag) {
    const float z = std::max(window_host::zoom_factor(), 0.01f);
    const ImVec2 m0 = region.Min, m1 = region.Max;

    // The grip lives in a small window of its own so that it stays above the dashboard's panels.
    ImRect grip(m1 - ImVec2(grip_size, grip_size), m1);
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
    const bool started = ImGui::IsItemActivated();
    const bool dragging = ImGui::IsItemActive();
    const bool ended = ImGui::IsItemDeactivated();
    if (ImGui::IsItemHovered() || dragging) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNWSE);
    ImGui::End();

    if (started) {
        drag.active = 1;
        drag.width = m1.x - m0.x;
        drag.height = m1.y - m0.y;
    }
    // The size follows the pointer once it has moved from where the button went down: a press alone, also
    // one that arrives in the same frame as a jump of the pointer onto the grip, resizes nothing. The
    // release frame counts as well: a pointer that moved and let go within one frame ends where it let go.
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 pointer = io.MousePos;
    const ImVec2 pressed_at = io.MouseClickedPos[ImGuiMouseButton_Left];
    const bool moved = io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] > 0.0f ||
                       pointer.x != pressed_at.x || pointer.y != pressed_at.y;
    if (drag.active && (dragging || ended) && moved && ImGui::IsMousePosValid(&pointer)) {
        const ImVec2 size = dragged_size(pointer, m0, z);
        drag.width = size.x;
        drag.height = size.y;
    }

    // The overlay: above everything, clipped to the whole content area, so the outline may reach beyond
    // the window's current contents.
    ImDrawList* overlay = ImGui::GetForegroundDrawList();
    if (drag.active) {
        const ImVec2 corner = m0 + ImVec2(drag.width, drag.height);
        overlay->AddRect(m0, corner, IM_COL32(255, 255, 255, 140), 3.0f, 0, 1.5f);
        const std::string label = corner_size_label(corner_window_size({drag.width, drag.height}, z));
        ImFont* font = tonvik_ui::ui::font(tonvik_ui::ui::Family::Proportional, label_size);
        window_host::text_at(overlay, font, label_size, corner - ImVec2(drag_margin, drag_margin),
                             window_host::Align::Max, window_host::Align::Max, IM_COL32(255, 255, 255, 200),
                             label);
    }
    bool user_changed = false;
    if (ended || (drag.active && !dragging)) {
        const bool was_active = drag.active != 0;
        drag.active = 0;
        if (was_active)
            user_changed = user_requests_size(captures, corner_window_size({drag.width, drag.height}, z));
    }

    const ImVec2 c = m1 - ImVec2(4, 4);
    for (float k : {3.0f, 7.0f, 11.0f})
        overlay->AddLine(ImVec2(c.x - k, c.y), ImVec2(c.x, c.y - k), grip_marks, 1.0f);
    return user_changed;
}

} // namespace tonvik_editor
