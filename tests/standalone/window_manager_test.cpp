// The `tonvik` application under a real window manager (openbox) on a private 1280 × 800 Xvfb with a panel:
// the window opens, and "L" resizes it, with its frame (the window and the window manager's borders and
// title bar) inside the work area the panel leaves; a frame moved partly under the panel, or past the work
// area's end, comes back into it, moved as little as needed, when a size button asks for the size the window
// has.

#include "app_window.h"

#include <test_support/wait.h>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using tonvik_test::AppDisplay;
using tonvik_test::AppRun;
using tonvik_test::eventually;
using tonvik_test::read_file;
using tonvik_test::Rect;

// A dock along one side of the screen that keeps `thickness` rows or columns for itself
// (_NET_WM_STRUT_PARTIAL).
class Panel {
public:
    enum class Side { Right, Bottom };
    Panel(const std::string& display, int screen_width, int screen_height, Side side, int thickness)
        : x_(XOpenDisplay(display.c_str())) {
        const bool right = side == Side::Right;
        window_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), right ? screen_width - thickness : 0,
                                      right ? 0 : screen_height - thickness, right ? thickness : screen_width,
                                      right ? screen_height : thickness, 0, 0, 0);
        const Atom dock = XInternAtom(x_, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty(x_, window_, XInternAtom(x_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&dock), 1);
        // left, right, top, bottom, then the start and end of each along its edge
        long strut[12] = {};
        if (right) {
            strut[1] = thickness;
            strut[7] = screen_height - 1;
        } else {
            strut[3] = thickness;
            strut[11] = screen_width - 1;
        }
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

// openbox on a private 1280 × 800 Xvfb with a panel on one side, the work area it leaves known to it.
struct Desk {
    AppDisplay d{1280, 800};
    AppRun run;
    std::unique_ptr<tonvik_test::Child> openbox;
    std::unique_ptr<Panel> panel;

    Desk(Panel::Side side, int thickness, Rect work) {
        fs::create_directories(run.dir() / "wm");
        openbox = std::make_unique<tonvik_test::Child>(
            std::vector<std::string>{"openbox", "--sm-disable"},
            std::vector<std::string>{"DISPLAY=" + d.server().display(), "HOME=" + (run.dir() / "wm").string(),
                                     "XDG_CONFIG_HOME=" + (run.dir() / "wm").string()},
            (run.dir() / "openbox.txt").string());
        EXPECT_TRUE(eventually([&] { return d.work_area().width == 1280; }))
            << read_file(run.dir() / "openbox.txt");
        panel = std::make_unique<Panel>(d.server().display(), 1280, 800, side, thickness);
        EXPECT_TRUE(eventually([&] {
            if (d.work_area() == work) return true;
            panel->map_again();
            return false;
        })) << d.work_area().x
            << "," << d.work_area().y << " " << d.work_area().width << "x" << d.work_area().height;
    }
};

std::string where(const Rect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

constexpr int size_y = 49, m_x = 346, l_x = 369; // the header's "M" and "L"

// Clicks the header's size button at (x, y) once the window shows it hovered: a window just mapped and
// framed by the window manager may not take the first pointer events yet, so the pointer is moved there
// until the button shows that it is under it.
void click_size_button(AppDisplay& d, unsigned long w, int x) {
    const std::string idle = d.area(w, x - 8, size_y - 6, 16, 12);
    int nudge = 0;
    ASSERT_TRUE(eventually([&] {
        d.move_to(w, x + nudge++ % 2, size_y);
        return d.area(w, x - 8, size_y - 6, 16, 12) != idle;
    })) << "the button at "
        << x << " is never shown under the pointer";
    d.button(true);
    d.button(false);
    d.move_to(w, 700, 20); // the header's empty middle: nothing there reacts to hovering
}

TEST(TonvikWindowManager, TheFrameStaysInTheWorkArea) {
    const Rect work{0, 0, 1280, 770};
    Desk desk(Panel::Side::Bottom, 30, work);
    AppDisplay& d = desk.d;
    auto child = desk.run.start(d, {"--backend", "dummy"});
    unsigned long w = 0;
    ASSERT_TRUE(eventually([&] { return (w = d.find("Tonvik")) != 0 && d.viewable(w); }))
        << read_file(desk.run.output());
    EXPECT_TRUE(eventually([&] { return d.size(w) == std::pair(1100, 740); })) << "fits with its frame";
    EXPECT_TRUE(eventually([&] { return work.contains(d.frame(w)); }));
    ASSERT_TRUE(eventually([&] { return fs::exists(desk.run.config() / "defaults.json"); })) << "drawn";

    click_size_button(d, w, l_x);
    // 1500 × 950 fitted with its aspect to the 770 rows less the frame: larger than "M", the frame inside.
    EXPECT_TRUE(eventually([&] { return d.size(w).first > 1100 && work.contains(d.frame(w)); }))
        << d.size(w).first << "x" << d.size(w).second << ", frame at " << where(d.frame(w));
    EXPECT_EQ(d.frame(w).height, work.height) << "the height limits";
    EXPECT_EQ(child->stop(SIGTERM), 0) << read_file(desk.run.output());
}

// A size button that asks for the size the window has (the window manager then moves nothing) still
// brings a frame that lies partly outside the work area back into it, moved as little as needed.
TEST(TonvikWindowManager, ASizeButtonBringsTheFrameBackIntoTheWorkArea) {
    struct Case {
        const char* name;
        Panel::Side side;
        int thickness;
        Rect work;
        int button_x;                 // the header's button pressed twice
        std::pair<int, int> size;     // its size fitted to the room
        int shift_x, shift_y;         // how far the test moves the frame past the work area's end
        bool right_edge, bottom_edge; // the frame ends where the work area does
    };
    const Case cases[] = {
        {"L with a panel on the right",
         Panel::Side::Right,
         100,
         {0, 0, 1180, 800},
         l_x,
         {1178, 746},
         100,
         0,
         true,
         false},
        {"M with a panel below",
         Panel::Side::Bottom,
         60,
         {0, 0, 1280, 740},
         m_x,
         {1062, 715},
         0,
         60,
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk(c.side, c.thickness, c.work);
        AppDisplay& d = desk.d;
        auto child = desk.run.start(d, {"--backend", "dummy"});
        unsigned long w = 0;
        ASSERT_TRUE(eventually([&] { return (w = d.find("Tonvik")) != 0 && d.viewable(w); }))
            << read_file(desk.run.output());
        ASSERT_TRUE(eventually([&] { return fs::exists(desk.run.config() / "defaults.json"); })) << "drawn";
        // The button's size, fitted to the room, with the frame inside the work area.
        click_size_button(d, w, c.button_x);
        ASSERT_TRUE(eventually([&] { return d.size(w) == c.size && c.work.contains(d.frame(w)); }))
            << d.size(w).first << "x" << d.size(w).second << ", frame at " << where(d.frame(w));
        ASSERT_TRUE(tonvik_test::grip_shown(d, w, c.size)) << "not laid out at the size";

        // Moved so that the frame reaches past the work area's end, as a user may drag it.
        const Rect framed = d.frame(w);
        const int off_x = c.shift_x ? c.work.x + c.work.width - framed.width + c.shift_x : framed.x;
        const int off_y = c.shift_y ? c.work.y + c.work.height - framed.height + c.shift_y : framed.y;
        d.move_frame(w, off_x, off_y);
        ASSERT_TRUE(eventually([&] { return d.frame(w).x == off_x && d.frame(w).y == off_y; }))
            << "the frame at " << where(d.frame(w)) << ", not " << off_x << "," << off_y;

        click_size_button(d, w, c.button_x);
        EXPECT_TRUE(eventually([&] { return c.work.contains(d.frame(w)); }))
            << "the frame at " << where(d.frame(w)) << " outside the work area " << where(c.work);
        const Rect back = d.frame(w);
        EXPECT_EQ(d.size(w), c.size) << "the size stays";
        if (c.right_edge) {
            EXPECT_EQ(back.x + back.width, c.work.x + c.work.width) << "moved as little as needed";
        }
        if (c.bottom_edge) {
            EXPECT_EQ(back.y + back.height, c.work.y + c.work.height) << "moved as little as needed";
        }
        EXPECT_EQ(c.right_edge ? back.y : back.x, c.right_edge ? framed.y : framed.x) << "not moved along";
        EXPECT_EQ(child->stop(SIGTERM), 0) << read_file(desk.run.output());
    }
}

} // namespace
