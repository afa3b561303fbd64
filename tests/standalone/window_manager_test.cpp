// The `tonvik` application under a real window manager (openbox) on a private Xvfb with a 30-pixel panel
// along the bottom of a 1280 × 800 screen: the window opens, and "L" resizes it, with its frame (the window
// and the window manager's borders and title bar) inside the work area the panel leaves.

#include "app_window.h"

#include <test_support/wait.h>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

using tonvik_test::AppDisplay;
using tonvik_test::AppRun;
using tonvik_test::eventually;
using tonvik_test::read_file;
using tonvik_test::Rect;

// A dock along the bottom of the screen that keeps `height` rows for itself (_NET_WM_STRUT_PARTIAL).
class Panel {
public:
    Panel(const std::string& display, int screen_width, int screen_height, int height)
        : x_(XOpenDisplay(display.c_str())) {
        window_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, screen_height - height, screen_width,
                                      height, 0, 0, 0);
        const Atom dock = XInternAtom(x_, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty(x_, window_, XInternAtom(x_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&dock), 1);
        const long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, screen_width - 1};
        XChangeProperty(x_, window_, XInternAtom(x_, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 12);
        XChangeProperty(x_, window_, XInternAtom(x_, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 4);
        XMapWindow(x_, window_);
        XSync(x_, False);
    }
    ~Panel() { XCloseDisplay(x_); }
    // Maps the panel again: a window manager still starting up may have missed it.
    void map_again() {
        XUnmapWindow(x_, window_);
        XMapWindow(x_, window_);
        XSync(x_, False);
    }

private:
    Display* x_;
    Window window_ = 0;
};

TEST(TonvikWindowManager, TheFrameStaysInTheWorkArea) {
    AppDisplay d(1280, 800);
    AppRun run;
    fs::create_directories(run.dir() / "wm");
    tonvik_test::Child openbox({"openbox", "--sm-disable"},
                               {"DISPLAY=" + d.server().display(), "HOME=" + (run.dir() / "wm").string(),
                                "XDG_CONFIG_HOME=" + (run.dir() / "wm").string()},
                               (run.dir() / "openbox.txt").string());
    ASSERT_TRUE(eventually([&] { return d.work_area().width == 1280; }))
        << read_file(run.dir() / "openbox.txt");
    Panel panel(d.server().display(), 1280, 800, 30);
    const Rect work{0, 0, 1280, 770};
    ASSERT_TRUE(eventually([&] {
        if (d.work_area() == work) return true;
        panel.map_again();
        return false;
    })) << d.work_area().x
        << "," << d.work_area().y << " " << d.work_area().width << "x" << d.work_area().height;

    auto child = run.start(d, {"--backend", "dummy"});
    unsigned long w = 0;
    ASSERT_TRUE(eventually([&] { return (w = d.find("Tonvik")) != 0 && d.viewable(w); }))
        << read_file(run.output());
    EXPECT_TRUE(eventually([&] { return d.size(w) == std::pair(1100, 740); })) << "fits with its frame";
    EXPECT_TRUE(eventually([&] { return work.contains(d.frame(w)); }));
    ASSERT_TRUE(eventually([&] { return fs::exists(run.config() / "defaults.json"); })) << "drawn";

    constexpr int size_y = 49, l_x = 369; // the header's "L" at 1100 × 740
    d.click(w, l_x, size_y);
    // 1500 × 950 fitted with its aspect to the 770 rows less the frame: larger than "M", the frame inside.
    EXPECT_TRUE(eventually([&] { return d.size(w).first > 1100 && work.contains(d.frame(w)); }))
        << d.size(w).first << "x" << d.size(w).second << ", frame at " << d.frame(w).x << "," << d.frame(w).y
        << " " << d.frame(w).width << "x" << d.frame(w).height;
    EXPECT_EQ(d.frame(w).height, work.height) << "the height limits";
    EXPECT_EQ(child->stop(SIGTERM), 0) << read_file(run.output());
}

} // namespace
