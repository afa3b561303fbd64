// A top-level window's size: fitted to the screen keeping its aspect, never below its minimum; the minimum
// in device pixels at the window's scale, rounded up.
#include <tonvik_x11/window_size.h>

#include <gtest/gtest.h>

namespace {

using tonvik_x11::PixelSize;
using tonvik_x11::PointSize;

constexpr PointSize min_size{420, 360};

TEST(WindowSize, FitsTheScreenKeepingTheAspectAndNeverBelowTheMinimum) {
    struct Case {
        PointSize wanted;
        double scale;
        PixelSize screen;
        PointSize opens; // whole points
    };
    const Case cases[] = {
        {{1100, 740}, 1, {1600, 1000}, {1100, 740}},   // fits
        {{800, 500}, 2, {1600, 1000}, {800, 500}},     // fits exactly
        {{1100, 740}, 2, {1600, 1000}, {743, 500}},    // 1486 × 1000 pixels: the height limits
        {{1100, 740}, 2, {1920, 1080}, {802, 540}},    // 1604 × 1080
        {{1100, 740}, 1.5, {1920, 1080}, {1070, 720}}, // 1605 × 1080
        {{1100, 740}, 1.25, {1366, 768}, {913, 614}},  // 1141 × 768 (614 × 1.25 = 767.5 rounds to 768)
        {{760, 560}, 1, {1280, 800}, {760, 560}}, // the header's "S", "M" and "L" on a 1280 × 800 screen
        {{1100, 740}, 1, {1280, 800}, {1100, 740}},    {{1500, 950}, 1, {1280, 800}, {1263, 800}},
        {{2000, 400}, 1, {1600, 1000}, {1600, 360}}, // the width limits; the height keeps the minimum
        {{1100, 740}, 2, {800, 600}, {420, 360}},    // a screen smaller than the minimum: the minimum
        {{300, 200}, 1, {1600, 1000}, {420, 360}},   // asked below the minimum
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wanted.width << "x" << c.wanted.height << " at " << c.scale
                                        << " on " << c.screen.width << "x" << c.screen.height);
        const PointSize opens = tonvik_x11::fit_to_screen(c.wanted, min_size, c.scale, c.screen);
        EXPECT_EQ(opens.width, c.opens.width);
        EXPECT_EQ(opens.height, c.opens.height);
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
