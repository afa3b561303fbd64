#pragma once
// How big a top-level window may be: it opens, and is resized, no larger than the screen, and the window
// manager is told the smallest size to keep. Logical points × the window's scale = device pixels.

#include <cstdint>

namespace tonvik_x11 {

struct PointSize {
    double width = 0, height = 0; // logical points
    friend bool operator==(const PointSize&, const PointSize&) = default;
};
struct PixelSize {
    std::uint32_t width = 0, height = 0; // device pixels
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The smallest window, in device pixels, for a minimum of `min` points at `scale`: each side rounded up, so
// the window manager never gives less than the minimum. // any thread
PixelSize min_pixels(PointSize min, double scale);

// The size in whole points a top-level window asked to be `wanted` opens at (or is resized to) on a screen of
// `screen` device pixels: `wanted` when it fits; else shrunk, keeping its aspect, until it fits (each side
// rounded down). Never below `min`, also on a screen smaller than that. // any thread
PointSize fit_to_screen(PointSize wanted, PointSize min, double scale, PixelSize screen);

} // namespace tonvik_x11
