#pragma once
// What an X server shows of a window, read back for tests that look at pixels. Poll with
// tonvik_test::eventually (test_support/wait.h) until the pixels show what a test waits for: a frame
// reaches the screen when the machine lets it, never at a fixed time.

#include <ostream>
#include <vector>

struct _XDisplay;

namespace tonvik_test {

struct Rgb {
    int r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
std::ostream& operator<<(std::ostream& o, const Rgb& c);
int distance(const Rgb& a, const Rgb& b); // largest channel difference

// The pixels of a rectangle of `window` (x0 and y0 included, x1 and y1 not), row by row, read in one go;
// empty when the window cannot be read (not mapped, or gone).
std::vector<Rgb> window_pixels(_XDisplay* display, unsigned long window, int x0, int y0, int x1, int y1);

} // namespace tonvik_test
