/*
 * Picks a GLX framebuffer configuration and matching X visual for a window, then creates and binds
 * an OpenGL 3.3 core context on it. choose_gl_visual runs first: its fbconfig goes to
 * create_gl_context once the window exists, and make_context_current rebinds that context before
 * later drawing. A failed choice is reported in GlVisual::error rather than thrown, while context
 * failures throw.
 */
#include "glx.h"

#include <stdexcept>

namespace tonvik_x11 {

GlVisual choose_gl_visual(Display* d, int screen) {
    // Starts from the screen's default visual and depth, so every early return still yields a
    // visual a window can be created with.
    GlVisual gl{nullptr, DefaultVisual(d, screen), DefaultDepth(d, screen), {}};
    int glx_major = 0, glx_minor = 0;
    // Accepts 1.3 or later: 1.4 passes on the minor number and 2.0 on the major, while 1.2 fails.
    if (!(glXQueryVersion(d, &glx_major, &glx_minor) && (glx_major > 1 || glx_minor >= 3))) {
        gl.error = "the X server offers no GLX 1.3";
        return gl;
    }
    const int attributes[] = {GLX_X_RENDERABLE,
                              True,
                              GLX_DRAWABLE_TYPE,
                              GLX_WINDOW_BIT,
                              GLX_RENDER_TYPE,
                              GLX_RGBA_BIT,
                              GLX_X_VISUAL_TYPE,
                              GLX_TRUE_COLOR,
                              GLX_RED_SIZE,
                              8,
                              GLX_GREEN_SIZE,
                              8,
                              GLX_BLUE_SIZE,
                              8,
                              GLX_DOUBLEBUFFER,
                              True,
                              None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(d, screen, attributes, &count);
    if (configs && count > 0) {
        // Takes the first matching configuration; if no visual comes from it, the default visual
        // and depth set above stay.
        gl.fbconfig = configs[0];
        if (XVisualInfo* vi = glXGetVisualFromFBConfig(d, gl.fbconfig)) {
            gl.visual = vi->visual;
            gl.depth = vi->depth;
            XFree(vi);
        }
    } else {
        gl.error = "no GLX framebuffer configuration with 8-bit RGB and double buffering";
    }
    // The handle in configs[0] is copied before the array is freed.
    if (configs) XFree(configs);
    return gl;
}

GLXContext create_gl_context(Display* d, GLXFBConfig fbconfig, ::Window window) {
    if (!epoxy_has_glx_extension(d, DefaultScreen(d), "GLX_ARB_create_context_profile"))
        throw std::runtime_error("GLX_ARB_create_context_profile is not available");
    const int attributes[] = {
        GLX_CONTEXT_MAJOR_VERSION_ARB,    3,   GLX_CONTEXT_MINOR_VERSION_ARB, 3, GLX_CONTEXT_PROFILE_MASK_ARB,
        GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
    GLXContext context = glXCreateContextAttribsARB(d, fbconfig, nullptr, True, attributes);
    // Waits for the server so that any X error from the create request is reported before the null
    // check.
    XSync(d, False);
    if (!context) throw std::runtime_error("cannot create an OpenGL 3.3 core context");
    if (!glXMakeCurrent(d, window, context)) {
        // Destroys the context so that a failed bind does not leak it.
        glXDestroyContext(d, context);
        throw std::runtime_error("cannot make the OpenGL context current");
    }
    // Every window of the thread shares one frame timer: a swap must not wait for the display.
    if (epoxy_has_glx_extension(d, DefaultScreen(d), "GLX_EXT_swap_control"))
        glXSwapIntervalEXT(d, window, 0);
    else if (epoxy_has_glx_extension(d, DefaultScreen(d), "GLX_MESA_swap_control"))
        glXSwapIntervalMESA(0);
    return context;
}

void make_context_current(Display* d, GLXContext context, ::Window window) {
    // Rebinds only when another context or drawable is current, avoiding a redundant
    // glXMakeCurrent on every call.
    if (glXGetCurrentContext() != context || glXGetCurrentDrawable() != window)
        if (!glXMakeCurrent(d, window, context))
            throw std::runtime_error("cannot make the OpenGL context current");
}

} // namespace tonvik_x11
