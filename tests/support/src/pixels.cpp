/*
 * Formats colours for test output, compares them by their largest channel difference, and reads a
 * rectangle of a window back from the X server as row-major Rgb values.
 */
#include "test_support/pixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>

namespace tonvik_test {

std::ostream& operator<<(std::ostream& o, const Rgb& c) {
    return o << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}

// (10, 20, 30) and (14, 10, 31) are 10 apart, the green difference; a small difference in every
// channel adds nothing.
int distance(const Rgb& a, const Rgb& b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

std::vector<Rgb> window_pixels(Display* display, unsigned long window, int x0, int y0, int x1, int y1) {
    std::vector<Rgb> out;
    if (x1 <= x0 || y1 <= y0) return out;
    XWindowAttributes a{};
    // An empty rectangle, a window that is not viewable, or a failed read gives an empty vector,
    // so callers get no pixels instead.
    if (!XGetWindowAttributes(display, window, &a) || a.map_state != IsViewable) return out;
    XImage* image =
        XGetImage(display, window, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0), AllPlanes, ZPixmap);
    if (!image) return out;
    out.reserve(std::size_t(x1 - x0) * std::size_t(y1 - y0));
    for (int y = 0; y < y1 - y0; ++y)
        for (int x = 0; x < x1 - x0; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            out.push_back({int(p >> 16 & 0xff), int(p >> 8 & 0xff), int(p & 0xff)});
        }
    XDestroyImage(image);
    return out;
}

} // namespace tonvik_test
