// The `tonvik` application with its window on a private Xvfb: the window "Tonvik" appears at 1100 × 740
// (at the --dpi-scale scale), or smaller, keeping its aspect, where that does not fit the screen, and asks
// the window manager to keep it at least 420 × 360 points; defaults.json is written, the resize corner
// grows and shrinks the window by the pointer's movement (a press that does not move leaves it, a drag the
// minimum clamps holds up nothing),
// closing the window and SIGTERM end it with status 0, a killed JACK server with status 1 and its message.

#include "app_window.h"
#include "servers.h"

#include <test_support/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <filesystem>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using tonvik_test::after_frames_ran;
using tonvik_test::AppDisplay;
using tonvik_test::AppRun;
using tonvik_test::drag_grip;
using tonvik_test::eventually;
using tonvik_test::grip_at;
using tonvik_test::grip_shown;
using tonvik_test::read_file;

TEST(TonvikWindow, OpensSavesDefaultsResizesFromTheCornerAndClosesWithStatusZero) {
    AppDisplay d;
    AppRun run;
    auto child = run.start(d, {"--backend", "dummy"});
    unsigned long w = 0;
    ASSERT_TRUE(eventually([&] { return (w = d.find("Tonvik")) != 0; })) << read_file(run.output());
    EXPECT_TRUE(eventually([&] { return d.size(w) == std::pair(1100, 740); }));
    EXPECT_TRUE(eventually([&] { return fs::exists(run.config() / "defaults.json"); }))
        << "written on the first frame";

    // The grip's three marks end on the column 4 points left of the dashboard's right edge (16 points
    // from the window's): the marks' grey is there, and not 3 points further right. The window shows them
    // once its first frames are painted, which on a loaded machine may take a while.
    auto grey = [](std::array<int, 3> c) {
        return std::abs(c[0] - 150) < 40 && std::abs(c[1] - 150) < 40 && std::abs(c[2] - 150) < 40;
    };
    int marks = 0, beside = 0;
    EXPECT_TRUE(eventually([&] {
        marks = beside = 0;
        for (int y = 600; y < 740; ++y) {
            marks += grey(d.pixel(w, 1100 - 16 - 4 - 1, y));
            beside += grey(d.pixel(w, 1100 - 16 + 2, y));
        }
        return marks >= 2;
    })) << "no grip marks painted";
    EXPECT_GE(marks, 2);
    EXPECT_EQ(beside, 0);

    // Drag the grip by (+60, +40): the outline starts at the window's top-left corner and brightens its
    // top row; the release grows the window by 60 × 40. Then (−60, −40) takes it back.
    const auto before = d.pixel(w, 400, 0);
    const auto [gx, gy] = grip_at({1100, 740});
    d.move_to(w, gx, gy);
    d.button(true);
    d.move_to(w, gx + 30, gy + 20);
    d.move_to(w, gx + 60, gy + 40);
    std::array<int, 3> during{};
    EXPECT_TRUE(eventually([&] {
        during = d.pixel(w, 400, 0);
        return during[0] + during[1] + during[2] > before[0] + before[1] + before[2] + 150;
    })) << "outline "
        << during[0] << " over " << before[0];
    d.button(false);
    EXPECT_TRUE(eventually([&] { return d.size(w) == std::pair(1160, 780); }))
        << d.size(w).first << "x" << d.size(w).second;
    const auto [gx2, gy2] = grip_at({1160, 780});
    drag_grip(d, w, {1160, 780}, gx2 - 60, gy2 - 40);
    EXPECT_TRUE(eventually([&] { return d.size(w) == std::pair(1100, 740); }))
        << d.size(w).first << "x" << d.size(w).second;

    d.close(w);
    EXPECT_TRUE(eventually([&] { return !child->running(); }));
    EXPECT_EQ(child->stop(SIGKILL), 0) << read_file(run.output());
}

// A press on the grip that does not move leaves the window as it is, at the opening size and at the
// minimum; a drag that the minimum clamps to the size the window has does not hold up the next drag.
TEST(TonvikWindow, AStillPressOnTheGripChangesNothingAndAClampedDragHoldsUpNothing) {
    AppDisplay d;
    AppRun run;
    auto child = run.start(d, {"--backend", "dummy"});
    unsigned long w = 0;
    ASSERT_TRUE(eventually([&] { return (w = d.find("Tonvik")) != 0 && d.viewable(w); }))
        << read_file(run.output());
    const std::pair<int, int> opening(1100, 740), minimum(420, 360);
    ASSERT_TRUE(eventually([&] { return d.size(w) == opening; }));

    auto still_press = [&](std::pair<int, int> size) {
        ASSERT_TRUE(grip_shown(d, w, size)) << "no grip painted at " << size.first << "x" << size.second;
        const auto [x, y] = grip_at(size);
        d.move_to(w, x, y);
        d.button(true);
        d.button(false);
        after_frames_ran(d, w);
        EXPECT_EQ(d.size(w), size) << "changed to " << d.size(w).first << "x" << d.size(w).second;
    };
    still_press(opening);
    // Down to the minimum: a drag to the dashboard's top-left corner asks for 420 × 360.
    drag_grip(d, w, opening, 100, 100);
    ASSERT_TRUE(eventually([&] { return d.size(w) == minimum; }))
        << d.size(w).first << "x" << d.size(w).second;
    still_press(minimum);

    // A drag the minimum clamps to the size the window has ...
    drag_grip(d, w, minimum, 50, 50);
    after_frames_ran(d, w);
    EXPECT_EQ(d.size(w), minimum);
    // ... and the next drag, +200, +150 from the marks, grows the window by as much.
    const auto [gx, gy] = grip_at(minimum);
    drag_grip(d, w, minimum, gx + 200, gy + 150);
    const std::pair<int, int> dragged(420 + 200, 360 + 150);
    EXPECT_TRUE(eventually([&] { return d.size(w) == dragged; }))
        << d.size(w).first << "x" << d.size(w).second;
    EXPECT_EQ(child->stop(SIGTERM), 0) << read_file(run.output());
}

TEST(TonvikWindow, OpensAtTheDpiScaleAndStopsOnSigterm) {
    AppDisplay d(2560, 1600); // room for 1650 × 1110 pixels
    AppRun run;
    auto child = run.start(d, {"--backend", "dummy", "--dpi-scale", "1.5"});
    unsigned long w = 0;
    ASSERT_TRUE(eventually([&] { return (w = d.find("Tonvik")) != 0; })) << read_file(run.output());
    EXPECT_TRUE(eventually([&] { return d.size(w) == std::pair(1650, 1110); }));
    EXPECT_TRUE(eventually([&] { return fs::exists(run.config() / "defaults.json"); }))
        << "a first frame before the signal";
    EXPECT_EQ(child->stop(SIGTERM), 0) << read_file(run.output());
    EXPECT_EQ(d.find("Tonvik"), 0u);
}

// At scale 2 the default 1100 × 740 points are 2200 × 1480 pixels, more than a 1600 × 1000 screen: the
// window opens at 743 × 500 points (the height fills the screen, the width keeps the aspect), lays the
// dashboard out at that size, and asks for at least 420 × 360 points, in pixels.
// At scale 2 the default 1100 × 740 points do not fit these screens: the window opens shrunk with its shape
// kept, tells the window manager its minimum, and stays at that size (on the smaller screen it is below the
// 600 × 480 that a stored size is repaired from, and a window shrunk to fit is not such a size).
TEST(TonvikWindow, FitsTheScreenAndAsksTheWindowManagerForItsMinimum) {
    struct Case {
        int screen_width, screen_height;
        int points_width, points_height; // the window's size at scale 2
    };
    for (const Case c : {Case{1600, 1000, 743, 500}, Case{1280, 800, 594, 400}}) {
        SCOPED_TRACE(std::to_string(c.screen_width) + "x" + std::to_string(c.screen_height));
        AppDisplay d(c.screen_width, c.screen_height);
        AppRun run;
        auto child = run.start(d, {"--backend", "dummy", "--dpi-scale", "2"});
        unsigned long w = 0;
        ASSERT_TRUE(eventually([&] { return (w = d.find("Tonvik")) != 0 && d.viewable(w); }))
            << read_file(run.output());
        const std::pair fitted(2 * c.points_width, 2 * c.points_height);
        EXPECT_EQ(d.size(w), fitted);
        EXPECT_EQ(d.min_size(w), std::pair(840, 720));

        // The grip's marks end 4 points left of the dashboard's right edge, 16 points from the window's: at
        // scale 2 on the pixel columns 2 × (width − 16 − 5) and one more, with nothing 3 points right of
        // them.
        auto greys = [&](int column) {
            int n = 0;
            for (int y = fitted.second - 280; y < fitted.second; ++y) {
                const auto px = d.pixel(w, column, y);
                n += std::abs(px[0] - 150) < 40 && std::abs(px[1] - 150) < 40 && std::abs(px[2] - 150) < 40;
            }
            return n;
        };
        const int marks = 2 * (c.points_width - 16 - 5), beside = 2 * (c.points_width - 16 + 2);
        EXPECT_TRUE(eventually([&] { return greys(marks) + greys(marks + 1) >= 2; }))
            << "no grip marks painted";
        EXPECT_EQ(greys(beside), 0);
        EXPECT_EQ(d.size(w), fitted) << "the window keeps the size it opened at";
        EXPECT_EQ(child->stop(SIGTERM), 0) << read_file(run.output());
    }
}

TEST(TonvikWindow, AKilledJackServerEndsTheRunWithItsMessage) {
    AppDisplay d;
    AppRun run;
    tonvik_test::JackServer server;
    ASSERT_TRUE(server.ready());
    auto child = run.start(d, {"--backend", "jack"});
    ASSERT_TRUE(eventually([&] { return d.find("Tonvik") != 0; })) << read_file(run.output());
    EXPECT_TRUE(eventually([&] { return fs::exists(run.config() / "defaults.json"); }))
        << "a first frame before the server goes";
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
        std::vector<std::string>{TONVIK_BINARY_DIR "/tonvik", "--backend", "dummy"},
        std::vector<std::string>{"DISPLAY=", "HOME=" + run.home().string(),
                                 "XDG_CONFIG_HOME=", "TONVIK_LOG=stderr", "TONVIK_NO_UPDATE_CHECK=1"},
        run.output().string());
    EXPECT_TRUE(eventually([&] {
        return read_file(run.output()).find("running without a window") != std::string::npos;
    })) << read_file(run.output());
    EXPECT_EQ(child->stop(SIGINT), 0);
}

} // namespace
