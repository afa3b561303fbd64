#pragma once
// GLX: the framebuffer configuration of our windows and their OpenGL 3.3 core contexts.

#include <epoxy/glx.h>

#include <X11/Xlib.h>

#include <string>

namespace tonvik_x11 {

// The visual a window needs for OpenGL; without a usable configuration, the screen's default visual and
// the reason in `error` (the window still opens; making its context current then fails with it).
struct GlVisual {
    GLXFBConfig fbconfig = nullptr;
    Visual* visual = nullptr;
    int depth = 0;
    std::string error;
};
GlVisual choose_gl_visual(Display* display, int screen);

// Creates an OpenGL 3.3 core context for `window` and makes it current, with swaps that do not wait for
// the display; throws std::runtime_error with the reason.
GLXContext create_gl_context(Display* display, GLXFBConfig fbconfig, ::Window window);
// Throws std::runtime_error when the context cannot be made current.
void make_context_current(Display* display, GLXContext context, ::Window window);

} // namespace tonvik_x11
