#pragma once
// What the X server and the window manager tell about the room on the desktop (EWMH root and window
// properties), for sizing and placing a top-level window. GUI thread

#include "tonvik_x11/window_size.h"

#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <vector>

namespace tonvik_x11 {

// The 32-bit items of the property `name` of `type` (format 32 arrives as longs); empty when it is not
// there.
std::vector<unsigned long> read_longs(Display* display, ::Window window, const char* name, Atom type);

// The screen, the work area of the current desktop (_NET_WORKAREA, _NET_CURRENT_DESKTOP) and the frame
// around `window` (_NET_FRAME_EXTENTS; none for a window not created yet), each as far as it is known.
Desktop read_desktop(Display* display, ::Window window);

// The frame a window manager puts around `window`, once it has said so; none before that, or without one.
std::optional<FrameExtents> read_frame_extents(Display* display, ::Window window);

// Asks the window manager for the frame `window` will get once mapped (_NET_REQUEST_FRAME_EXTENTS), where
// it offers that, and waits up to `wait` for the answer. Other events stay queued. `window` must listen for
// property changes. Returns the frame, or none (no window manager, one that does not offer it, no answer).
std::optional<FrameExtents> request_frame_extents(Display* display, ::Window window,
                                                  std::chrono::milliseconds wait);

} // namespace tonvik_x11
