#pragma once
// A window with an OpenGL context on a private Xvfb, for benchmarks that measure work done with GL.

#include <functional>
#include <string>

namespace tonvik_x11 {
class Window;
}

namespace tonvik_test {

// Opens a window of `width` × `height` points (scale 1) on the process's private Xvfb, started on first
// use and kept until the process ends, and runs `body` on the window shell's GUI thread with the window's
// GL context current; the window is closed when `body` returns. False, with the reason in `error`, when no
// server could be started or reached (body is then not run).
bool with_gl_window(int width, int height, const std::function<void(tonvik_x11::Window&)>& body,
                    std::string& error);

} // namespace tonvik_test
