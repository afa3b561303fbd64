// A top-level window's size: fitted to the room the desktop leaves (the work area less the window manager's
// frame, else the screen) keeping its aspect, never below its minimum; its frame kept in the work area; the
// minimum in device pixels at the window's scale, rounded up.
#include <tonvik_x11/window_size.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using tonvik_x11::Desktop;
using tonvik_x11::FrameExtents;
using tonvik_x11::PixelPoint;
using tonvik_x11::PixelRect;
using tonvik_x11::PixelSize;
using tonvik_x11::PointSize;

constexpr PointSize min_size{420, 360};

// A desktop whose work area, where there is one, starts at the screen's top-left corner.
Desktop desk(PixelSize screen, std::optional<PixelSize> work_area = std::nullopt, FrameExtents frame = {}) {
    std::optional<PixelRect> area;
    if (work_area) area = PixelRect{0, 0, work_area->width, work_area->height};
    return {screen, area, frame};
}

TEST(WindowSize, FitsTheRoomKeepingTheAspectAndNeverBelowTheMinimum) {
    struct Case {
        PointSize wanted;
        double scale;
        Desktop desktop;
        PointSize opens; // whole points
    };
    constexpr FrameExtents openbox{1, 1, 20, 5}; // a frame with a title bar: 2 × 25 pixels more
    constexpr PixelSize panel_below{1280, 770};  // a 30-pixel panel along the bottom of 1280 × 800
    const Case cases[] = {
        // The screen alone (no window manager).
        {{1100, 740}, 1, desk({1600, 1000}), {1100, 740}},   // fits
        {{800, 500}, 2, desk({1600, 1000}), {800, 500}},     // fits exactly
        {{1100, 740}, 2, desk({1600, 1000}), {743, 500}},    // 1486 × 1000 pixels: the height limits
        {{1100, 740}, 2, desk({1920, 1080}), {802, 540}},    // 1604 × 1080
        {{1100, 740}, 1.5, desk({1920, 1080}), {1070, 720}}, // 1605 × 1080
        {{1100, 740}, 1.25, desk({1366, 768}), {913, 614}}, // 1141 × 768 (614 × 1.25 = 767.5 rounds to 768)
        {{760, 560},
         1,
         desk({1280, 800}),
         {760, 560}}, // the header's "S", "M" and "L" on a 1280 × 800 screen
        {{1100, 740}, 1, desk({1280, 800}), {1100, 740}},
        {{1500, 950}, 1, desk({1280, 800}), {1263, 800}},
        {{2000, 400}, 1, desk({1600, 1000}), {1600, 360}}, // the width limits; the height keeps the minimum
        {{1100, 740}, 2, desk({800, 600}), {420, 360}},    // a screen smaller than the minimum: the minimum
        {{300, 200}, 1, desk({1600, 1000}), {420, 360}},   // asked below the minimum
        // A window manager's work area and frame.
        {{1500, 950}, 1, desk({1280, 800}, PixelSize{1280, 800}, openbox), {1223, 775}}, // 1225 × 800 framed
        {{1100, 740}, 1, desk({1280, 800}, PixelSize{1280, 800}, openbox), {1100, 740}}, // 1102 × 765 fits
        {{1500, 950}, 1, desk({1280, 800}, panel_below, openbox), {1176, 745}},          // 1178 × 770 framed
        {{1100, 740}, 1, desk({1280, 800}, panel_below, openbox), {1100, 740}},          // 765 of 770 rows
        {{1100, 740},
         1,
         desk({1280, 800}, PixelSize{1280, 740}, openbox),
         {1062, 715}}, // the frame's 25 rows
        {{1100, 740}, 2, desk({1600, 1000}, PixelSize{1600, 960}, openbox), {694, 467}}, // 1388 × 934 pixels
        {{1100, 740}, 1, desk({1280, 800}, std::nullopt, openbox), {1100, 740}}, // frame, no work area
        {{1500, 950}, 1, desk({1280, 800}, std::nullopt, openbox), {1223, 775}}, // the screen less it
        {{1500, 950}, 1, desk({1280, 800}, PixelSize{1920, 1080}), {1263, 800}}, // never beyond the screen
        {{1500, 950}, 1, desk({1280, 800}, PixelSize{0, 0}), {1263, 800}},       // an empty area: the screen
        {{760, 560}, 1, desk({800, 400}, PixelSize{800, 400}, openbox), {508, 375}}, // 375 rows left
        {{760, 560}, 1, desk({800, 380}, PixelSize{800, 380}, openbox), {481, 360}}, // 355 rows: the minimum
        {{1100, 740},
         1,
         desk({1280, 800}, PixelSize{1280, 800}, {900, 900, 900, 900}),
         {420, 360}}, // no room
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.wanted.width << "x" << c.wanted.height << " at " << c.scale << " on "
                     << c.desktop.screen.width << "x" << c.desktop.screen.height << ", work area "
                     << (c.desktop.work_area ? std::to_string(c.desktop.work_area->width) + "x" +
                                                   std::to_string(c.desktop.work_area->height)
                                             : "none")
                     << ", frame " << c.desktop.frame.left << "/" << c.desktop.frame.right << "/"
                     << c.desktop.frame.top << "/" << c.desktop.frame.bottom);
        const PointSize opens = tonvik_x11::allowed_size(c.wanted, min_size, c.scale, c.desktop);
        EXPECT_EQ(opens.width, c.opens.width);
        EXPECT_EQ(opens.height, c.opens.height);
    }
}

TEST(WindowSize, TheRoomIsTheWorkAreaElseTheScreenLessTheFrame) {
    struct Case {
        Desktop desktop;
        PixelSize room;
    };
    const Case cases[] = {
        {desk({1280, 800}), {1280, 800}},
        {desk({1280, 800}, PixelSize{1280, 770}), {1280, 770}},
        {desk({1280, 800}, PixelSize{1200, 900}), {1200, 800}},
        {desk({1280, 800}, PixelSize{1280, 770}, {4, 6, 30, 10}), {1270, 730}},
        {desk({1280, 800}, std::nullopt, {4, 6, 30, 10}), {1270, 760}},
        {desk({100, 100}, std::nullopt, {60, 60, 0, 100}), {0, 0}}, // a frame wider than the screen
    };
    for (const Case& c : cases)
        EXPECT_EQ(tonvik_x11::room(c.desktop), c.room);
}

// Where a top-level window's frame goes for a size: moved as little as needed to lie in the work area.
TEST(WindowSize, TheFrameMovesAsLittleAsKeepsItInTheWorkArea) {
    struct Case {
        const char* name;
        PixelPoint frame_at;
        PixelSize window;
        Desktop desktop;
        PixelPoint placed;
    };
    constexpr FrameExtents openbox{1, 1, 20, 5};
    constexpr PixelSize screen{1280, 800};
    const Desktop panel_right{screen, PixelRect{0, 0, 1180, 800}, openbox};   // 100 pixels on the right
    const Desktop panel_below{screen, PixelRect{0, 0, 1280, 740}, openbox};   // 60 pixels along the bottom
    const Desktop panel_left{screen, PixelRect{100, 30, 1180, 770}, openbox}; // and 30 along the top
    const Case cases[] = {
        {"inside: stays", {10, 10}, {1100, 695}, panel_below, {10, 10}},
        {"under a right panel: left by what it is over", {181, 0}, {1097, 775}, panel_right, {81, 0}},
        {"below the work area's end: up by what it is over", {0, 60}, {1100, 695}, panel_below, {0, 20}},
        {"both sides at once", {300, 200}, {1100, 740}, panel_below, {178, 0}},
        {"left of and above a work area that starts inside the screen",
         {0, 0},
         {800, 600},
         panel_left,
         {100, 30}},
        {"off the screen's top-left corner", {-50, -40}, {800, 600}, panel_below, {0, 0}},
        {"wider than the work area: its start", {50, 10}, {1300, 600}, panel_right, {0, 10}},
        {"taller than the work area: its start, the title bar in sight",
         {0, 50},
         {800, 900},
         panel_below,
         {0, 0}},
        {"no window manager: the screen, no frame",
         {600, 300},
         {1100, 740},
         Desktop{screen, std::nullopt, {}},
         {180, 60}},
        {"an empty work area: the screen",
         {600, 0},
         {1100, 740},
         Desktop{screen, PixelRect{0, 0, 0, 0}, {}},
         {180, 0}},
        {"a work area beyond the screen: the screen's part of it",
         {400, 0},
         {1100, 740},
         Desktop{screen, PixelRect{0, 0, 1920, 1080}, {}},
         {180, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PixelPoint placed = tonvik_x11::placed_frame(c.frame_at, c.window, c.desktop);
        EXPECT_EQ(placed.x, c.placed.x);
        EXPECT_EQ(placed.y, c.placed.y);
    }
}

TEST(WindowSize, TheMinimumInDevicePixelsRoundsUp) {
    struct Case {
        double scale;
        PixelSize pixels;
    };
    const Case cases[] = {
        {1, {420, 360}},   {2, {840, 720}},    {1.5, {630, 540}},  {1.25, {525, 450}},
        {1.1, {462, 396}}, {1.33, {559, 479}}, {0.75, {315, 270}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(tonvik_x11::min_pixels(min_size, c.scale), c.pixels);
    }
}

} // namespace
