#include "tonvik_x11/window_size.h"

#include <algorithm>
#include <cmath>

namespace tonvik_x11 {

namespace {

// Products such as 420 × 1.1 land a hair above or below the whole number they stand for; rounding up or
// down must not count that hair.
constexpr double hair = 1e-6;

std::uint32_t to_u32(double v) {
    return v <= 0 ? 0 : v >= 4294967295.0 ? 4294967295u : std::uint32_t(v);
}

// What is left of `side` pixels once `a` and `b` are taken off it.
std::uint32_t less(std::uint32_t side, std::uint32_t a, std::uint32_t b) {
    const std::uint64_t taken = std::uint64_t{a} + b;
    return taken >= side ? 0 : std::uint32_t(side - taken);
}

// The work area, or the screen where there is none: a work area of no size is no answer (a window
// manager that has not worked it out yet).
PixelRect area_of(const Desktop& desktop) {
    const PixelRect screen{0, 0, desktop.screen.width, desktop.screen.height};
    if (!desktop.work_area || desktop.work_area->width == 0 || desktop.work_area->height == 0) return screen;
    return *desktop.work_area;
}

// Where a side of `length` starting at `at` goes to lie between `start` and `end`, moved as little as
// needed; where it is longer, at `start`.
std::int64_t kept_within(std::int64_t at, std::int64_t length, std::int64_t start, std::int64_t end) {
    return std::max(start, std::min(at, end - length));
}

} // namespace

PixelSize min_pixels(PointSize min, double scale) {
    return {to_u32(std::ceil(min.width * scale - hair)), to_u32(std::ceil(min.height * scale - hair))};
}

PixelSize room(const Desktop& desktop) {
    const PixelRect area = area_of(desktop);
    const PixelSize in_screen{std::min(area.width, desktop.screen.width),
                              std::min(area.height, desktop.screen.height)};
    const FrameExtents& f = desktop.frame;
    return {less(in_screen.width, f.left, f.right), less(in_screen.height, f.top, f.bottom)};
}

PixelPoint placed_frame(PixelPoint frame_at, PixelSize window, const Desktop& desktop) {
    const PixelRect area = area_of(desktop);
    // The part of the area on the screen.
    const std::int64_t left = std::max<std::int64_t>(area.x, 0), top = std::max<std::int64_t>(area.y, 0);
    const std::int64_t right = std::min<std::int64_t>(area.x + area.width, desktop.screen.width);
    const std::int64_t bottom = std::min<std::int64_t>(area.y + area.height, desktop.screen.height);
    const FrameExtents& f = desktop.frame;
    const std::int64_t width = std::int64_t{window.width} + f.left + f.right;
    const std::int64_t height = std::int64_t{window.height} + f.top + f.bottom;
    return {kept_within(frame_at.x, width, left, right), kept_within(frame_at.y, height, top, bottom)};
}

PointSize allowed_size(PointSize wanted, PointSize min, double scale, const Desktop& desktop) {
    const PixelSize space = room(desktop);
    const double w = std::max(1.0, std::round(wanted.width)), h = std::max(1.0, std::round(wanted.height));
    // The largest factor that keeps the window's device pixels in the room; never more than 1.
    const double f = std::min({1.0, space.width / (w * scale), space.height / (h * scale)});
    const double fitted_w = f < 1 ? std::floor(w * f + hair) : w;
    const double fitted_h = f < 1 ? std::floor(h * f + hair) : h;
    return {std::max(fitted_w, std::ceil(min.width - hair)),
            std::max(fitted_h, std::ceil(min.height - hair))};
}

} // namespace tonvik_x11
