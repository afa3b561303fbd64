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

} // namespace

PixelSize min_pixels(PointSize min, double scale) {
    return {to_u32(std::ceil(min.width * scale - hair)), to_u32(std::ceil(min.height * scale - hair))};
}

PointSize fit_to_screen(PointSize wanted, PointSize min, double scale, PixelSize screen) {
    const double w = std::max(1.0, std::round(wanted.width)), h = std::max(1.0, std::round(wanted.height));
    // The largest factor that keeps the window's device pixels on the screen; never more than 1.
    const double f = std::min({1.0, screen.width / (w * scale), screen.height / (h * scale)});
    const double fitted_w = f < 1 ? std::floor(w * f + hair) : w;
    const double fitted_h = f < 1 ? std::floor(h * f + hair) : h;
    return {std::max(fitted_w, std::ceil(min.width - hair)),
            std::max(fitted_h, std::ceil(min.height - hair))};
}

} // namespace tonvik_x11
