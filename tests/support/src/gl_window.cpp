#include "test_support/gl_window.h"

#include "test_support/xvfb.h"

#include <tonvik_x11/shell.h>

#include <X11/Xlib.h>

#include <exception>
#include <memory>

namespace tonvik_test {

namespace {

// The window only carries the context: it answers no event and draws nothing on its own.
struct NoHandler : tonvik_x11::WindowHandler {
    tonvik_x11::EventStatus on_event(tonvik_x11::Window&, const tonvik_x11::Event&) override {
        return tonvik_x11::EventStatus::Ignored;
    }
    void on_frame(tonvik_x11::Window&) override {}
};

} // namespace

bool with_gl_window(int width, int height, const std::function<void(tonvik_x11::Window&)>& body,
                    std::string& error) {
    // Started by the first caller (a benchmark runs on the main thread, which outlives every run): the
    // server ends with the process.
    static std::unique_ptr<Xvfb> server;
    try {
        if (!server) server = std::make_unique<Xvfb>();
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    Display* d = XOpenDisplay(server->display().c_str());
    if (!d) {
        error = "cannot connect to " + server->display();
        return false;
    }
    tonvik_x11::WindowOpenOptions o;
    o.width = width;
    o.height = height;
    o.scale = 1.0;
    auto handle = tonvik_x11::open_parented(
        DefaultRootWindow(d), o, [](tonvik_x11::Window&) { return std::make_unique<NoHandler>(); });
    handle.call([&](tonvik_x11::Window& w, tonvik_x11::WindowHandler&) {
        w.make_gl_current();
        body(w);
    });
    handle.close();
    tonvik_x11::finish_closing(); // nothing of the window is left when this returns
    XCloseDisplay(d);
    return true;
}

} // namespace tonvik_test
