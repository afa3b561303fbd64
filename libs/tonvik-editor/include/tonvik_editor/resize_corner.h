#pragma once
// The resize grip in the bottom-right corner of the dashboard: dragging it grows or shrinks the window by
// the pointer's movement, shows the window's new outline and size, and releasing it asks for that size. A
// press that does not move asks for nothing.

#include "tonvik_editor/editor.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>

namespace tonvik_editor {

inline constexpr const char* resize_corner_id = "tonvik-resize-corner";

// The window size (points) a drag leads to: the size at the press plus the pointer's movement since the
// press, at least the minimum window of 420 × 360 pixels at zoom `zoom`; a side that is not a number gives
// the minimum.
ImVec2 dragged_size(ImVec2 at_press, ImVec2 moved_by, float zoom);
// The window size in pixels of a dragged size: each side × zoom, rounded half away from zero, at least the
// minimum window (so the label shows what the window will take).
framework::LogicalSize corner_window_size(ImVec2 dragged, float zoom);
// "1200×900"
std::string corner_size_label(framework::LogicalSize size);

// What the toolkit reports about the grip and the pointer in one frame, in toolkit points.
struct CornerInput {
    bool started = false;          // the grip was pressed in this frame
    bool held = false;             // the grip is pressed (the press frame included)
    bool ended = false;            // the grip was let go in this frame
    bool moved = false;            // the pointer has moved since the press
    std::optional<ImVec2> pointer; // none while it is not known
    ImVec2 pressed_at;             // where the button went down
    ImVec2 window;                 // the window's size
    float zoom = 1;                // the toolkit's zoom (at least 0.01)
};

// One frame of the grip's drag: a press starts it and takes the window's size and the pointer's place;
// once the pointer has moved, the size is the size at the press plus the movement (dragged_size); letting
// go ends it. Returns the window size (pixels) to ask for when a drag that moved ends, none otherwise (a
// press let go where it went down asks for nothing). // GUI thread, no toolkit calls
std::optional<framework::LogicalSize> corner_step(CornerDrag& drag, const CornerInput& in);

// GUI thread: the grip, the outline and label while dragging, the request when released. `region` is the
// central panel's rectangle in toolkit points. All of it is drawn in the grip's own window, below popups,
// menus and hover texts, which also take the pointer where they cover the grip. True when a release asked for
// a size other than the window's current one.
bool resize_corner(const ImRect& region, const Captures& captures, CornerDrag& drag);

} // namespace tonvik_editor
