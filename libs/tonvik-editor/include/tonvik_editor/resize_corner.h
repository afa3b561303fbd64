#pragma once
// The resize grip in the bottom-right corner of the dashboard: dragging it shows the new outline and
// size, releasing it asks for that window size. A press that does not move asks for nothing.

#include "tonvik_editor/editor.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>

namespace tonvik_editor {

inline constexpr const char* resize_corner_id = "tonvik-resize-corner";
inline constexpr const char* resize_overlay_id = "tonvik-resize-overlay";

// The size (points) dragged to with the pointer at `pointer`: p − m0 + (10, 10), at least the minimum
// window of 420 × 360 pixels at zoom `zoom`; a coordinate that is not a number gives the minimum.
ImVec2 dragged_size(ImVec2 pointer, ImVec2 m0, float zoom);
// The window size in pixels of a dragged size: each side × zoom, rounded half away from zero, at least the
// minimum window (so the label shows what the window will take).
framework::LogicalSize corner_window_size(ImVec2 dragged, float zoom);
// "1200×900"
std::string corner_size_label(framework::LogicalSize size);

// What the toolkit reports about the grip and the pointer in one frame.
struct CornerInput {
    bool started = false;          // the grip was pressed in this frame
    bool held = false;             // the grip is pressed (the press frame included)
    bool ended = false;            // the grip was let go in this frame
    bool moved = false;            // the pointer has moved since the press
    std::optional<ImVec2> pointer; // toolkit points; none while it is not known
    ImVec2 m0;                     // the dashboard's top-left corner, toolkit points
    float zoom = 1;                // the toolkit's zoom (at least 0.01)
};

// One frame of the grip's drag: a press starts it; once the pointer has moved, the size follows the pointer
// (dragged_size); letting go ends it. Returns the window size (pixels) to ask for when a drag that moved
// ends, none otherwise (a press let go where it went down asks for nothing). // GUI thread, no toolkit calls
std::optional<framework::LogicalSize> corner_step(CornerDrag& drag, const CornerInput& in);

// GUI thread: the grip, the outline and label while dragging, the request when released. `region` is the
// central panel's rectangle in toolkit points. True when a release asked for a size other than the
// window's current one.
bool resize_corner(const ImRect& region, const Captures& captures, CornerDrag& drag);

} // namespace tonvik_editor
