#pragma once
// How big a top-level window may be: it opens, and is resized, no larger than the room the desktop leaves it
// (the work area a window manager keeps free of panels, less the frame it puts around the window; the screen
// where there is no window manager), its frame is kept in the work area, and the window manager is told the
// smallest size to keep. Logical points × the window's scale = device pixels.

#include <cstdint>
#include <optional>

namespace tonvik_x11 {

struct PointSize {
    double width = 0, height = 0; // logical points
    friend bool operator==(const PointSize&, const PointSize&) = default;
};
struct PixelSize {
    std::uint32_t width = 0, height = 0; // device pixels
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The frame a window manager draws around a window: device pixels on each side (_NET_FRAME_EXTENTS).
struct FrameExtents {
    std::uint32_t left = 0, right = 0, top = 0, bottom = 0;
    friend bool operator==(const FrameExtents&, const FrameExtents&) = default;
};

// A place on the screen, in device pixels from the root window's top-left corner.
struct PixelPoint {
    std::int64_t x = 0, y = 0;
    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};
struct PixelRect {
    std::int64_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// What the desktop leaves a top-level window, as the X server and the window manager tell it.
struct Desktop {
    PixelSize screen;                   // the root window
    std::optional<PixelRect> work_area; // _NET_WORKAREA of the current desktop; none without a window manager
    FrameExtents frame;                 // _NET_FRAME_EXTENTS of the window; none (zero) without a frame
};

// The smallest window, in device pixels, for a minimum of `min` points at `scale`: each side rounded up, so
// the window manager never gives less than the minimum. // any thread
PixelSize min_pixels(PointSize min, double scale);

// The device pixels a window's contents may take on `desktop`: the work area (the screen where there is none,
// and never more than the screen) less the frame on each side. // any thread
PixelSize room(const Desktop& desktop);

// The size in whole points a top-level window asked to be `wanted` opens at (or is resized to) on `desktop`:
// `wanted` when it fits the room; else shrunk, keeping its aspect, until it fits (each side rounded down).
// Never below `min`, also where the room is smaller than that. // any thread
PointSize allowed_size(PointSize wanted, PointSize min, double scale, const Desktop& desktop);

// Where the top-left corner of a top-level window's frame (the window of `window` pixels and the frame
// around it) goes so that all of the frame lies in the work area (the screen where there is none, and never
// beyond the screen): `frame_at`, moved as little as needed. On a side where the frame is larger than the
// area it starts where the area starts, so its title bar stays in sight. // any thread
PixelPoint placed_frame(PixelPoint frame_at, PixelSize window, const Desktop& desktop);

} // namespace tonvik_x11
