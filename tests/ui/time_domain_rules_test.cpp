// The rules behind the waveform, goniometer and scope views, as tables of cases.
#include "tonvik_ui/views/time_domain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>

namespace {

using namespace tonvik_ui::views;
using tonvik_ui::samples::SampleHistory;
// Quiet NaN passed to each rule to check that an unusable input gives zero columns or no point.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// A history holding `frames` (oldest first), each as both channels.
SampleHistory history_of(std::initializer_list<std::pair<int, float>> runs) {
    // Runs are appended in the given order, each pushing `count` frames of `value` into both
    // channels, so {{10, -0.5f}, {90, 0.5f}} gives 100 frames whose step up to 0.5 is at index 10.
    SampleHistory h;
    for (const auto& [count, value] : runs)
        for (int i = 0; i < count; ++i)
            h.push({value, value});
    return h;
}

TEST(WaveformRules, LanesShareTheHeight) {
    const ImRect r(10, 100, 410, 206); // H = 106: lanes of 50 points
    const WaveformLane left = waveform_lane(r, 0), right = waveform_lane(r, 1);
    // The expected values fit a 2-point margin above, between and below the lanes (2 + 50 + 2 + 50
    // + 2 = 106): left top 100 + 2, centre at top + 25, right top 102 + 52, and an amplitude of
    // 24, one point inside the half lane.
    EXPECT_FLOAT_EQ(left.top, 102);
    EXPECT_FLOAT_EQ(left.centre, 127);
    EXPECT_FLOAT_EQ(left.amplitude, 24);
    EXPECT_FLOAT_EQ(right.top, 154);
    EXPECT_FLOAT_EQ(right.centre, 179);
}

TEST(WaveformRules, ColumnsAreTheNewestBlocksUpToTheWidth) {
    EXPECT_EQ(waveform_columns(300.7f, 120), 120u); // fewer blocks than points: the right-hand part
    // The width is floored (300.7 gives 300) and capped at the number of blocks; zero, negative
    // and NaN widths give no columns.
    EXPECT_EQ(waveform_columns(300.7f, 4096), 300u);
    EXPECT_EQ(waveform_columns(0.0f, 4096), 0u);
    EXPECT_EQ(waveform_columns(-3.0f, 4096), 0u);
    EXPECT_EQ(waveform_columns(nan, 4096), 0u);

    // Ring indices: the newest shown column is the block just before the head, across the wrap.
    const std::tuple<std::uint64_t, std::size_t, std::size_t, std::size_t> cases[] = {
        {10, 5, 0, 5}, {10, 5, 4, 9}, {2, 5, 0, 4093}, {2, 5, 4, 1}, {0, 4096, 0, 0}, {7, 4096, 4095, 6}};
    // With a ring of 4096 blocks the cases fit block = (head - n + j) mod 4096: head 2, n 5, j 0
    // gives -3, which wraps to 4093, and j = n - 1 lands on head - 1, as 7, 4096, 4095 giving 6
    // shows.
    for (const auto& [head, n, j, block] : cases)
        EXPECT_EQ(waveform_block(head, n, j), block) << head << " " << n << " " << j;
}

TEST(WaveformRules, EnvelopeAndRmsClampToTheLane) {
    // Lane {top 2, centre 27, amplitude 24}: a value maps to centre - value * amplitude after
    // clamping to [-1, 1], so the maximum 1.5 is drawn as 1.0 at 27 - 24 = 3, the minimum -0.2 at
    // 27 + 4.8 = 31.8, and an RMS of 0.3 spans 7.2 points each side of the centre.
    const WaveformLane lane{2, 27, 24};
    const WaveformColumn c = waveform_column(-0.2f, 1.5f, 0.3f, lane);
    EXPECT_FLOAT_EQ(c.envelope_top, 3);        // clamped at 1.0
    EXPECT_FLOAT_EQ(c.envelope_bottom, 31.8f); // -0.2
    EXPECT_FLOAT_EQ(c.rms_top, 27 - 7.2f);
    EXPECT_FLOAT_EQ(c.rms_bottom, 27 + 7.2f);
    // An out-of-range minimum of -3 and RMS of 2 both clamp to full scale: the envelope reaches 27
    // + 24 = 51 and the RMS band reaches 3.
    const WaveformColumn loud = waveform_column(-3.0f, 0.0f, 2.0f, lane);
    EXPECT_FLOAT_EQ(loud.envelope_bottom, 51);
    EXPECT_FLOAT_EQ(loud.rms_top, 3);
}

TEST(GoniometerRules, MidUpSideAcross) {
    EXPECT_FLOAT_EQ(goniometer_radius(200, 100), 38);
    const ImRect area(0, 0, 200, 200);
    const ImVec2 c(100, 100);
    const float g = 50, d = 0.70710677f * g;
    struct Case {
        float l, r;
        float x, y;
    };
    // Each case fits x = 100 + (r - l) * d and y = 100 - (l + r) * d with d = g / √2, so the sum
    // of the channels points up and their difference points across; full-scale mono reaches 2d.
    const Case cases[] = {
        {1, 0, 100 - d, 100 - d},               // left only: towards "+L"
        {0, 1, 100 + d, 100 - d},               // right only: towards "+R"
        {0.5f, 0.5f, 100, 100 - 2 * 0.5f * d},  // mono: straight up
        {1, 1, 100, 100 - 1.4142135f * g},      // full-scale mono: 1.41 G above the centre
        {0.5f, -0.5f, 100 - 2 * 0.5f * d, 100}, // out of phase: across
    };
    for (const Case& k : cases) {
        const auto p = goniometer_point(k.l, k.r, c, g, area);
        ASSERT_TRUE(p) << k.l << " " << k.r;
        EXPECT_NEAR(p->x, k.x, 1e-4) << k.l << " " << k.r;
        EXPECT_NEAR(p->y, k.y, 1e-4) << k.l << " " << k.r;
    }
    const ImRect short_area(0, 40, 200, 160); // (1, 1) lands at y = 29.3, above the area
    EXPECT_FALSE(goniometer_point(1, 1, c, g, short_area));
    // Half-scale mono lands at 100 - 35.4 = 64.6, inside 40..160, so only the full-scale point is
    // rejected; a NaN channel also gives no point.
    EXPECT_TRUE(goniometer_point(0.5f, 0.5f, c, g, short_area));
    EXPECT_FALSE(goniometer_point(nan, 0, c, g, area));
}

TEST(ScopeRules, NothingUnderSixteenFrames) {
    // Fifteen frames give no window; sixteen are enough.
    EXPECT_FALSE(scope_window(history_of({{15, 0.5f}})));
    EXPECT_TRUE(scope_window(history_of({{16, 0.5f}})));
}

TEST(ScopeRules, TriggerOnTheFirstRisingCrossingOfTheFirstHalf) {
    struct Case {
        const char* what;
        SampleHistory history;
        std::size_t n, start, count;
    };
    // Across the cases n is the frame count, stopping at 4096, and count is n / 2 rounded down (17
    // gives 8). Start is the first index below count whose sample is above zero while the one
    // before it is zero or below; with no such crossing, start is 0. The NaN case shows that
    // neither -0.5 to NaN nor NaN to 0.5 counts, so the first crossing is at 18. In the full
    // history the window covers the newest 4096 frames, whose first 100 are still -0.5.
    const Case cases[] = {
        {"silence", history_of({{100, 0.0f}}), 100, 0, 50},
        {"DC", history_of({{100, 0.3f}}), 100, 0, 50},
        {"crossing at 10", history_of({{10, -0.5f}, {90, 0.5f}}), 100, 10, 50},
        {"zero counts as below", history_of({{10, 0.0f}, {90, 0.5f}}), 100, 10, 50},
        {"first of two", history_of({{10, -0.5f}, {10, 0.5f}, {10, -0.5f}, {70, 0.5f}}), 100, 10, 50},
        {"last place of the first half", history_of({{49, -0.5f}, {51, 0.5f}}), 100, 49, 50},
        {"in the second half", history_of({{50, -0.5f}, {50, 0.5f}}), 100, 0, 50},
        {"falling only", history_of({{10, 0.5f}, {90, -0.5f}}), 100, 0, 50},
        {"odd count", history_of({{3, -0.5f}, {14, 0.5f}}), 17, 3, 8},
        {"NaN never matches", history_of({{9, -0.5f}, {1, nan}, {5, 0.5f}, {3, -0.5f}, {82, 0.5f}}), 100, 18,
         50},
        {"full history: the newest 4096", history_of({{4096, -0.5f}, {100, -0.5f}, {3996, 0.5f}}), 4096, 100,
         2048},
    };
    for (const Case& c : cases) {
        const auto w = scope_window(c.history);
        ASSERT_TRUE(w) << c.what;
        EXPECT_EQ(w->n, c.n) << c.what;
        EXPECT_EQ(w->start, c.start) << c.what;
        EXPECT_EQ(w->count, c.count) << c.what;
    }
}

TEST(ScopeRules, FramesOfTheWindowAndColumns) {
    SampleHistory h;
    for (int i = 0; i < 300; ++i)
        h.push({float(i), -float(i)}); // frame i holds i, oldest first
    ScopeWindow w{200, 10, 100};       // the newest 200: p = 0 is frame 100
    // frame(h, p) reads history frame size - n + p, here 300 - 200 + p; start is not added.
    EXPECT_EQ(w.frame(h, 0)[0], 100.0f);
    EXPECT_EQ(w.frame(h, 199)[0], 299.0f);
    EXPECT_EQ(w.frame(h, 199)[1], -299.0f);

    const std::tuple<std::size_t, std::size_t, std::size_t> cases[] = {
        {0, 400, 10}, {399, 400, 109}, {1, 400, 10},  {2, 400, 10}, {4, 400, 11}, // more columns than frames
        {0, 25, 10},  {1, 25, 14},     {24, 25, 106},                             // fewer: every fourth
    };
    // The cases fit p = start + floor(k * count / m): with 400 columns over 100 frames, column 399
    // gives 10 + 99 = 109 and neighbouring columns share a frame; with 25 columns each step skips
    // four frames, so 24 gives 106.
    for (const auto& [k, m, p] : cases)
        EXPECT_EQ(w.frame_of_column(k, m), p) << k << " of " << m;
}

TEST(TimeDomainRules, SampleHeights) {
    // sample_y(v, centre, amplitude) gives centre - v * amplitude with v clamped to [-1, 1]: 1 and
    // 3 both give 10, and -0.25 gives 50 + 10 = 60; column_count floors a width and gives 0 for a
    // negative one.
    EXPECT_FLOAT_EQ(sample_y(1, 50, 40), 10);
    EXPECT_FLOAT_EQ(sample_y(-1, 50, 40), 90);
    EXPECT_FLOAT_EQ(sample_y(3, 50, 40), 10);
    EXPECT_FLOAT_EQ(sample_y(-0.25f, 50, 40), 60);
    EXPECT_EQ(column_count(99.9f), 99u);
    EXPECT_EQ(column_count(-1), 0u);
}

} // namespace
