// The `tonvik` application with its window on a private Xvfb: the window "Tonvik" appears at 1100 × 740
// (at the --dpi-scale scale), defaults.json is written, the resize corner resizes the window, closing
// the window and SIGTERM end it with status 0, a killed JACK server with status 1 and its message.

#include "servers.h"

#include <test_support/wait.h>
#include <test_support/xvfb.h>

#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string app = TONVIK_BINARY_DIR "/tonvik";

using tonvik_test::eventually;
using tonvik_test::read_file;

struct Display_ {
    tonvik_test::Xvfb server;
    Display* x = XOpenDisplay(server.display().c_str());
    ~Display_() { XCloseDisplay(x); }

    // The top-level window named `name`, or 0.
    Window find(const std::string& name) {
        Window root = 0, up = 0, *kids = nullptr;
        unsigned n = 0;
        Window found = 0;
        XSync(x, False);
        if (XQueryTree(x, DefaultRootWindow(x), &root, &up, &kids, &n)) {
            for (unsigned i = 0; i < n && !found; ++i) {
                char* title = nullptr;
                if (XFetchName(x, kids[i], &title) && title) {
                    if (name == title) found = kids[i];
                    XFree(title);
                }
            }
            if (kids) XFree(kids);
        }
        return found;
    }
    std::pair<int, int> size(Window w) {
        XWindowAttributes a{};
        XSync(x, False);
        if (!XGetWindowAttributes(x, w, &a)) return {0, 0};
        return {a.width, a.height};
    }
    void move_to(Window w, int px, int py) {
        Window child = 0;
        int rx = 0, ry = 0;
        XTranslateCoordinates(x, w, DefaultRootWindow(x), px, py, &rx, &ry, &child);
        XTestFakeMotionEvent(x, -1, rx, ry, CurrentTime);
        XSync(x, False);
        std::this_thread::sleep_for(250ms); // a few frames, also on a loaded machine
    }
    void button(bool down) {
        XTestFakeButtonEvent(x, 1, down, CurrentTime);
        XSync(x, False);
        std::this_thread::sleep_for(250ms);
    }
    // What a window manager sends when the user closes the window.
    void close(Window w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(x, w, False, NoEventMask, &e);
        XSync(x, False);
    }
    // The colour of a pixel, as (r, g, b).
    std::array<int, 3> pixel(Window w, int px, int py) {
        XImage* image = XGetImage(x, w, px, py, 1, 1, AllPlanes, ZPixmap);
        if (!image) return {-1, -1, -1};
        const unsigned long v = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return {int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255)};
    }
};

struct AppRun {
    fs::path dir = fs::temp_directory_path() / tonvik_test::unique_name("tonvik-window-");
    AppRun() { fs::create_directories(dir); }
    ~AppRun() { fs::remove_all(dir); }
    std::unique_ptr<tonvik_test::Child> start(const Display_& d, std::vector<std::string> args) {
        args.insert(args.begin(), app);
        std::vector<std::string> env{"DISPLAY=" + d.server.display(), "XDG_CONFIG_HOME=" + dir.string(),
                                     "TONVIK_LOG=stderr",
                                     "GLIBC_TUNABLES=glibc.malloc.trim_threshold=536870912:glibc.malloc."
                                     "mmap_threshold=536870912"};
        // Under AddressSanitizer the application's exit would report the few blocks Mesa's GL driver leaves
        // behind once it is unloaded (no module name left to suppress them by): its exit status is what
        // these tests check, so its leak check is off; the editor's code is leak-checked in-process.
        if (const char* asan = std::getenv("ASAN_OPTIONS"))
            env.push_back(std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0");
        return std::make_unique<tonvik_test::Child>(args, env, output().string());
    }
    fs::path output() const { return dir / "output.txt"; }
    fs::path defaults() const { return dir / "com.Quorbell.Tonvik" / "defaults.json"; }
};

TEST(TonvikWindow, OpensSavesDefaultsResizesFromTheCornerAndClosesWithStatusZero) {
    Display_ d;
    AppRun run;
    auto child = run.start(d, {"--backend", "dummy"});
    Window w = 0;
    ASSERT_TRUE(eventually([&] { return (w = d.find("Tonvik")) != 0; })) << read_file(run.output());
    EXPECT_TRUE(eventually([&] { return d.size(w) == std::pair(1100, 740); }));
    EXPECT_TRUE(eventually([&] { return fs::exists(run.defaults()); })) << "written on the first frame";
    std::this_thread::sleep_for(500ms);

    // The grip's three marks end on the column 4 points left of the dashboard's right edge (16 points
    // from the window's): the marks' grey is there, and not 3 points further right.
    auto grey = [](std::array<int, 3> c) {
        return std::abs(c[0] - 150) < 40 && std::abs(c[1] - 150) < 40 && std::abs(c[2] - 150) < 40;
    };
    int marks = 0, beside = 0;
    for (int y = 600; y < 740; ++y) {
        marks += grey(d.pixel(w, 1100 - 16 - 4 - 1, y));
        beside += grey(d.pixel(w, 1100 - 16 + 2, y));
    }
    EXPECT_GE(marks, 2);
    EXPECT_EQ(beside, 0);

    // Drag the grip: the outline starts at the dashboard's top-left corner (16, 12) and brightens it.
    const auto before = d.pixel(w, 400, 12);
    d.move_to(w, 1100 - 16 - 8, 740 - 34 - 8 - 8);
    d.button(true);
    d.move_to(w, 900, 650);
    d.move_to(w, 800, 620);
    std::array<int, 3> during{};
    EXPECT_TRUE(eventually([&] {
        during = d.pixel(w, 400, 12);
        return during[0] + during[1] + during[2] > before[0] + before[1] + before[2] + 150;
    })) << "outline "
        << during[0] << " over " << before[0];
    d.button(false);
    EXPECT_TRUE(eventually([&] { return d.size(w) == std::pair(800 - 16 + 10, 620 - 12 + 10); }))
        << d.size(w).first << "x" << d.size(w).second;

    d.close(w);
    EXPECT_TRUE(eventually([&] { return !child->running(); }));
    EXPECT_EQ(child->stop(SIGKILL), 0) << read_file(run.output());
}

TEST(TonvikWindow, OpensAtTheDpiScaleAndStopsOnSigterm) {
    Display_ d;
    AppRun run;
    auto child = run.start(d, {"--backend", "dummy", "--dpi-scale", "1.5"});
    Window w = 0;
    ASSERT_TRUE(eventually([&] { return (w = d.find("Tonvik")) != 0; })) << read_file(run.output());
    EXPECT_TRUE(eventually([&] { return d.size(w) == std::pair(1650, 1110); }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(child->stop(SIGTERM), 0) << read_file(run.output());
    EXPECT_EQ(d.find("Tonvik"), 0u);
}

TEST(TonvikWindow, AKilledJackServerEndsTheRunWithItsMessage) {
    Display_ d;
    AppRun run;
    tonvik_test::JackServer server;
    ASSERT_TRUE(server.ready());
    auto child = run.start(d, {"--backend", "jack"});
    ASSERT_TRUE(eventually([&] { return d.find("Tonvik") != 0; })) << read_file(run.output());
    std::this_thread::sleep_for(300ms);
    // SIGTERM, not SIGKILL: a jackd killed outright never leaves the system-wide table of JACK servers, which
    // holds eight, so repeated runs would leave no room for the servers of later tests.
    kill(server.pid(), SIGTERM);
    EXPECT_TRUE(eventually([&] { return !child->running(); }));
    EXPECT_EQ(child->stop(SIGKILL), 1);
    EXPECT_NE(read_file(run.output()).find("tonvik: the audio server stopped the stream\n"),
              std::string::npos)
        << read_file(run.output());
    EXPECT_EQ(d.find("Tonvik"), 0u);
}

TEST(TonvikWindow, WithoutADisplayRunsHeadless) {
    AppRun run;
    auto child = std::make_unique<tonvik_test::Child>(
        std::vector<std::string>{app, "--backend", "dummy"},
        std::vector<std::string>{"DISPLAY=", "XDG_CONFIG_HOME=" + run.dir.string(), "TONVIK_LOG=stderr"},
        run.output().string());
    EXPECT_TRUE(eventually([&] {
        return read_file(run.output()).find("running without a window") != std::string::npos;
    })) << read_file(run.output());
    EXPECT_EQ(child->stop(SIGINT), 0);
}

} // namespace
