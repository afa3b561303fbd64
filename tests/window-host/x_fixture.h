#pragma once
// A private X server (Xvfb with Mesa's GLX) per test, a host-side X connection to act as the host would
// (parent window, pixel reads, XTest input, clipboard), and helpers to run an editor in it.

#include <gtest/gtest.h>

#include "editor_window.h"
#include "test_support/wait.h"
#include "test_support/xvfb.h"
#include "window_host/window.h"

#include <X11/extensions/XTest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace test {

using namespace std::chrono_literals;

using tonvik_test::eventually;

struct Rgb {
    int r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
inline std::ostream& operator<<(std::ostream& o, const Rgb& c) {
    return o << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}

// State the test's closures share with the test body.
struct TestState : window_host::UserState {
    std::function<void(window_host::RootRegion&, window_host::WindowQueue&)> on_update;
    int frames = 0;
    int hidden = 0;    // runs of the hidden closure
    int ticks = 0;     // runs of the hidden tick
    std::string trace; // in order: "f" for each frame, "t" for each hidden tick
};

class XTest : public ::testing::Test {
protected:
    void SetUp() override {
        tonvik_test::keep_gl_driver_loaded();
        server = std::make_unique<tonvik_test::Xvfb>();
        host = XOpenDisplay(server->display().c_str());
        ASSERT_NE(host, nullptr);
        const int screen = DefaultScreen(host);
        parent = XCreateSimpleWindow(host, RootWindow(host, screen), 0, 0, 800, 600, 0, 0,
                                     BlackPixel(host, screen));
        XMapWindow(host, parent);
        XSync(host, False);
        state = std::make_shared<TestState>();
        editor_state = std::make_shared<framework::EditorState>(framework::LogicalSize{400, 300});
    }
    void TearDown() override {
        editor = {};
        window_host::finish_closing(); // the GUI thread's connection goes before the server
        if (host) XCloseDisplay(host);
        server.reset();
    }

    window_host::EditorWindowOptions make_editor(std::optional<double> scale = 1.0) {
        window_host::EditorWindowOptions e;
        e.state = editor_state;
        e.scale_factor = scale;
        e.build = [this](ImGuiContext&, window_host::WindowQueue& q, window_host::UserState&) {
            if (on_build) on_build(q);
        };
        e.update = [](window_host::RootRegion& root, window_host::WindowQueue& q, window_host::UserState& s) {
            auto& ts = static_cast<TestState&>(s);
            std::lock_guard lock(ts.mutex);
            ++ts.frames;
            ts.trace += 'f';
            if (ts.on_update) ts.on_update(root, q);
        };
        e.hidden = [](window_host::UserState& s) { ++static_cast<TestState&>(s).hidden; }; // s is locked
        e.hidden_tick = [](window_host::UserState& s, float) {                             // s is locked
            auto& ts = static_cast<TestState&>(s);
            ++ts.ticks;
            ts.trace += 't';
        };
        e.user_state = state;
        return e;
    }
    void open(std::optional<double> scale = 1.0) {
        editor = window_host::spawn_editor_window(make_editor(scale), parent);
    }

    // Runs `f` on the GUI thread with the editor window.
    void on_gui(const std::function<void(window_host::EditorWindow&, tonvik_x11::Window&)>& f) {
        window_host::with_editor_window(editor, f);
    }
    int painted() {
        int n = 0;
        on_gui([&](window_host::EditorWindow& w, tonvik_x11::Window&) { n = w.painted_frames(); });
        return n;
    }
    void set_update(std::function<void(window_host::RootRegion&, window_host::WindowQueue&)> f) {
        std::lock_guard lock(state->mutex);
        state->on_update = std::move(f);
    }
    int frames() {
        std::lock_guard lock(state->mutex);
        return state->frames;
    }
    int hidden_runs() {
        std::lock_guard lock(state->mutex);
        return state->hidden;
    }
    int ticks() {
        std::lock_guard lock(state->mutex);
        return state->ticks;
    }
    std::string trace() {
        std::lock_guard lock(state->mutex);
        return state->trace;
    }
    // Waits until the window has had `n` more hidden ticks (some 6 × n ticks of the frame timer): the
    // clock of a hidden window that needs no second window (an application's window runs its own GUI
    // thread, and Dear ImGui must not run on two at once).
    void let_hidden_ticks_pass(int n = 3) {
        const int target = ticks() + n;
        ASSERT_TRUE(eventually([&] { return ticks() >= target; }));
    }
    // Waits until `n` more frames have run.
    void wait_frames(int n) {
        const int target = frames() + n;
        ASSERT_TRUE(eventually([&] { return frames() >= target; }));
    }

    // A pixel of a window as shown; {-1, -1, -1} while the window is not viewable (reading an unmapped
    // window is an X error that would end the test process).
    Rgb pixel(Window w, int x, int y) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(host, w, &a) || a.map_state != IsViewable) return {-1, -1, -1};
        XImage* image = XGetImage(host, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return {-1, -1, -1};
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return {int(p >> 16 & 0xff), int(p >> 8 & 0xff), int(p & 0xff)};
    }
    bool viewable(Window w) {
        XWindowAttributes a{};
        return XGetWindowAttributes(host, w, &a) && a.map_state == IsViewable;
    }
    // A window of the host's, `inside` another (the root when 0), mapped.
    Window host_window(Window inside = 0, int width = 800, int height = 600) {
        const Window w = XCreateSimpleWindow(host, inside ? inside : DefaultRootWindow(host), 0, 0, width,
                                             height, 0, 0, BlackPixel(host, DefaultScreen(host)));
        XMapWindow(host, w);
        XSync(host, False);
        return w;
    }
    std::pair<int, int> geometry(Window w) {
        XWindowAttributes a{};
        XGetWindowAttributes(host, w, &a);
        return {a.width, a.height};
    }
    std::vector<Window> children(Window w) {
        Window root = 0, par = 0, *kids = nullptr;
        unsigned n = 0;
        std::vector<Window> out;
        if (XQueryTree(host, w, &root, &par, &kids, &n)) out.assign(kids, kids + n);
        if (kids) XFree(kids);
        return out;
    }
    // The application's top-level window, titled "Tonvik" (in a window manager's frame, if there is one);
    // 0 while there is none.
    Window top_level(Window under = 0, int depth = 0) {
        Window top = 0;
        for (Window w : children(under ? under : DefaultRootWindow(host))) {
            char* name = nullptr;
            if (XFetchName(host, w, &name) && name) {
                if (std::string(name) == "Tonvik") top = w;
                XFree(name);
            }
            if (!top && depth < 2) top = top_level(w, depth + 1);
            if (top) break;
        }
        return top;
    }
    // Starts openbox on the test's server and waits until it manages windows (it has set its check
    // window on the root).
    std::unique_ptr<tonvik_test::Child> start_window_manager() {
        auto wm = std::make_unique<tonvik_test::Child>(
            std::vector<std::string>{"openbox", "--sm-disable"},
            std::vector<std::string>{"DISPLAY=" + server->display()}, "/dev/null");
        const Atom check = XInternAtom(host, "_NET_SUPPORTING_WM_CHECK", False);
        EXPECT_TRUE(eventually([&] {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            const bool set = XGetWindowProperty(host, DefaultRootWindow(host), check, 0, 1, False, XA_WINDOW,
                                                &type, &format, &count, &after, &data) == Success &&
                             count == 1;
            if (data) XFree(data);
            return set;
        })) << "no window manager";
        return wm;
    }
    // Asks a top-level window to close, as a window manager's close button does.
    void send_close(Window top) {
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = top;
        close.xclient.message_type = XInternAtom(host, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = long(XInternAtom(host, "WM_DELETE_WINDOW", False));
        XSendEvent(host, top, False, 0, &close);
        XFlush(host);
    }

    std::unique_ptr<tonvik_test::Xvfb> server;
    Display* host = nullptr;
    Window parent = 0;
    std::shared_ptr<TestState> state;
    std::shared_ptr<framework::EditorState> editor_state;
    std::function<void(window_host::WindowQueue&)> on_build;
    window_host::EditorHandle editor;
};

} // namespace test
