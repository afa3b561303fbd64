#pragma once
// The resize grip in the bottom-right corner of the dashboard: dragging it shows the new outline and
// size, releasing it asks for that window size.

#include "tonvik_editor/editor.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

namespace tonvik_editor {

inline constexpr const char* resize_corner_id = "tonvik-resize-corner";
inline constexpr const char* resize_overlay_id = "tonvik-resize-overlay";

// The size (points) dragged to with the pointer at `pointer`: p − m0 + (10, 10), at least the minimum
// window of 420 × 360 pixels at zoom `zoom`; a coordinate that is not a number gives the minimum.
ImVec2 dragged_size(ImVec2 pointer, ImVec2 m0, float zoom);
// The window size in pixels of a dragged size: each side × zoom, rounded half away from zero.
framework::LogicalSize corner_window_size(ImVec2 dragged, float zoom);
// "1200×900"
std::string corner_size_label(framework::LogicalSize size);

// GUI thread: the grip, the outline and label while dragging, the request when released. `region` is the
// central panel's rectangle in toolkit points. True when a release asked for a size other than the
// window's current one.
bool resize_corner(const ImRect& region, const Captures& captures, CornerDrag& drag);

} // namespace tonvik_editor
