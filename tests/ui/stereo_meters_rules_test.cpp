// The rules behind the correlation, bit monitor, meter and overview views, as tables of cases.
#include "tonvik_ui/modules.h"
#include "tonvik_ui/views/stereo_meters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using namespace tonvik_ui::views;
using tonvik_dsp::engine::MeterSnapshot;
using tonvik_ui::modules::ClockSlot;
using tonvik_ui::modules::Modules;
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float pi = std::numbers::pi_v<float>;

MeterSnapshot levels(float rms_l, float rms_r, float rms_mid, float rms_side) {
    MeterSnapshot s;
    s.rms_l = rms_l;
    s.rms_r = rms_r;
    s.rms_mid = rms_mid;
    s.rms_side = rms_side;
    return s;
}

TEST(CorrelationRules, BalanceAndWidth) {
    struct Case {
        MeterSnapshot snapshot;
        float balance, width;
    } cases[] = {
        {levels(-120, -120, -120, -120), 0.0f, 0.0f},         // digital silence: no width
        {levels(-130, -130, -127, -140), 0.0f, 0.0f},         // a decayed level below silence too
        {levels(-120, -120, -120, -100), 0.0f, 100.0f / 101}, // side above silence: 1e-10 / (1e-12 + 1e-10)
        {levels(-120, -120, -100, -120), 0.0f, 1.0f / 101},   // mid above silence: side's floor still counts
        {levels(-20, -20, -20, -120), 0.0f, 1e-10f},          // mono: no side
        {levels(-20, -inf, -26, -26), -1.0f, 0.5f},           // left only: mid and side equal
        {levels(-inf, -20, -26, -26), 1.0f, 0.5f},            // right only
        {levels(-inf, -inf, -inf, -inf), 0.0f, 0.0f},         // nothing at all
        {levels(nan, -20, -inf, -20), 1.0f, 1.0f},            // a NaN level counts as zero
        {levels(-6.0206f, 0, -20, -20), 1.0f / 3, 0.5f},      // left half the right's amplitude
    };
    for (const Case& c : cases) {
        const StereoReadings r = stereo_readings(c.snapshot);
        EXPECT_NEAR(r.balance, c.balance, 1e-4f) << c.snapshot.rms_l << " " << c.snapshot.rms_r;
        EXPECT_NEAR(r.width, c.width, 1e-4f) << c.snapshot.rms_mid << " " << c.snapshot.rms_side;
    }
}

TEST(CorrelationRules, SmoothingByAFifthPerDrawnFrame) {
    Modules m;
    MeterSnapshot s = levels(-20, -20, -26, -26); // balanced, mid and side equal: width 0.5
    s.correlation = 1.0f;
    smooth_stereo(m, s);
    EXPECT_FLOAT_EQ(m.corr_smooth, 0.2f);
    EXPECT_FLOAT_EQ(m.width_smooth, 0.1f);
    EXPECT_FLOAT_EQ(m.balance_smooth, 0.0f);
    smooth_stereo(m, s);
    EXPECT_FLOAT_EQ(m.corr_smooth, 0.36f);
    for (int i = 0; i < 100; ++i)
        smooth_stereo(m, s);
    EXPECT_EQ(width_percent(m.width_smooth), "50%");

    // Then silence (the floor of every level): the width falls back to nothing.
    const MeterSnapshot silence;
    smooth_stereo(m, silence);
    EXPECT_NEAR(m.width_smooth, 0.4f, 1e-6f);
    for (int i = 0; i < 100; ++i)
        smooth_stereo(m, silence);
    EXPECT_EQ(width_percent(m.width_smooth), "0%");
}

TEST(CorrelationRules, Texts) {
    const std::pair<float, const char*> signed_cases[] = {
        {0.35f, "+0.35"}, {-0.2f, "-0.20"},  {0.0f, "+0.00"}, {1.0f, "+1.00"},
        {-1.0f, "-1.00"}, {-0.004f, "+0.00"}}; // a balance settling towards the centre from the left
    for (const auto& [v, text] : signed_cases)
        EXPECT_EQ(signed_hundredths(v), text);
    const std::pair<float, const char*> width_cases[] = {
        {0.0f, "0%"}, {0.5f, "50%"}, {1.0f, "100%"}, {0.996f, "100%"}, {-0.0f, "0%"}};
    for (const auto& [v, text] : width_cases)
        EXPECT_EQ(width_percent(v), text);
}

TEST(CorrelationRules, MarkerColour) {
    const auto t = tonvik_ui::theme::Theme::preset("aurora");
    EXPECT_EQ(correlation_color(t, -0.01f), t.level_over);
    EXPECT_EQ(correlation_color(t, -0.006f), t.level_over) << "shown as -0.01";
    // A reading shown as "+0.00" (a smoothed value settling towards zero from below) is not negative.
    EXPECT_EQ(signed_hundredths(-0.004f), "+0.00");
    EXPECT_EQ(correlation_color(t, -0.004f), t.level_warn);
    EXPECT_EQ(correlation_color(t, -1e-30f), t.level_warn);
    EXPECT_EQ(correlation_color(t, 0.0f), t.level_warn);
    EXPECT_EQ(correlation_color(t, 0.4951f), t.level_ok) << "shown as +0.50";
    EXPECT_EQ(correlation_color(t, 0.49f), t.level_warn);
    EXPECT_EQ(correlation_color(t, 0.5f), t.level_ok);
    EXPECT_EQ(correlation_color(t, 1.0f), t.level_ok);
}

TEST(BitMonitorRules, DepthEstimate) {
    std::array<float, 24> lanes{};
    EXPECT_EQ(bit_depth_estimate(lanes), 0);
    lanes.fill(0.5f); // exactly 0.5 is not lit
    EXPECT_EQ(bit_depth_estimate(lanes), 0);
    lanes = {};
    lanes[23] = 1.0f; // bit 0 alone
    EXPECT_EQ(bit_depth_estimate(lanes), 24);
    lanes = {};
    for (std::size_t i = 0; i < 16; ++i)
        lanes[i] = 0.9f; // 16-bit material padded to 24 bits
    lanes[20] = 0.4f;    // a fading lane below the threshold
    EXPECT_EQ(bit_depth_estimate(lanes), 16);
    EXPECT_EQ(bit_monitor_label(48000.0, 2, 16), "48.0 kHz \u00b7 2 ch \u00b7 \u224816-bit");
    EXPECT_EQ(bit_monitor_label(44100.0, 1, 0), "44.1 kHz \u00b7 1 ch \u00b7 \u22480-bit");
}

TEST(BitMonitorRules, LaneAlpha) {
    struct Case {
        float v;
        std::size_t lane;
        std::optional<std::uint8_t> alpha;
    } cases[] = {
        {1.0f, 0, 255},           // (0.35 + 0.65) × 255
        {1.0f, 23, 140},          // × (1 − 0.45) = 140.25
        {0.5f, 0, 172},           // 0.675 × 255 = 172.125
        {0.05f, 0, std::nullopt}, // idle: `raised`
        {0.0f, 5, std::nullopt},  {nan, 5, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lane_alpha(c.v, c.lane), c.alpha) << c.v << " lane " << c.lane;
}

TEST(MeterRules, ScaleTicksAndValues) {
    const std::pair<float, float> fractions[] = {{6, 1},    {9, 1},    {0, 60.0f / 66}, {-60, 0},
                                                 {-120, 0}, {-inf, 0}, {inf, 1},        {-27, 0.5f}};
    for (const auto& [db, f] : fractions)
        EXPECT_FLOAT_EQ(meter_fraction(db), f) << db;
    EXPECT_EQ(meter_fraction(nan), 0.0f); // no level: nothing drawn
    const std::pair<int, const char*> ticks[] = {{6, "+6"}, {0, "0"}, {-12, "-12"}, {-60, "-60"}};
    for (const auto& [db, text] : ticks)
        EXPECT_EQ(meter_tick_label(db), text);
    EXPECT_EQ(one_decimal(-120.0f), "-120.0");
    EXPECT_EQ(one_decimal(-3.04f), "-3.0");
    EXPECT_EQ(one_decimal(-inf), "\u2014");
    EXPECT_EQ(one_decimal(nan), "\u2014");
}

TEST(OverviewRules, ClockRadiiAndGauge) {
    const Clock clock = clock_of(ImRect(ImVec2(10, 20), ImVec2(310, 220)));
    EXPECT_FLOAT_EQ(clock.centre.x, 160.0f);
    EXPECT_FLOAT_EQ(clock.centre.y, 120.0f);
    EXPECT_FLOAT_EQ(clock.radius, 84.0f); // min(300, 200) / 2 − 16
    const std::pair<float, float> radii[] = {{-60, 0.22f * 84}, {-90, 0.22f * 84}, {-inf, 0.22f * 84},
                                             {0, 84},           {6, 84},           {-30, 0.61f * 84}};
    for (const auto& [level, radius] : radii)
        EXPECT_FLOAT_EQ(level_radius(level, 84.0f), radius) << level;

    const std::pair<float, float> fractions[] = {{-24, 0}, {-30, 0},    {0, 1},
                                                 {3, 1},   {-12, 0.5f}, {-23, 1.0f / 24}};
    for (const auto& [lufs, f] : fractions)
        EXPECT_FLOAT_EQ(gauge_fraction(lufs), f) << lufs;
    EXPECT_FLOAT_EQ(gauge_angle(0.0f), 150.0f * pi / 180);
    EXPECT_FLOAT_EQ(gauge_angle(1.0f), 390.0f * pi / 180);

    const auto arc = gauge_arc_points(0.0f, 1.0f, 48, ImVec2(100, 100), 50.0f);
    ASSERT_EQ(arc.size(), 49u);
    EXPECT_NEAR(arc[24].x, 100.0f, 1e-3f); // half way: straight up
    EXPECT_NEAR(arc[24].y, 50.0f, 1e-3f);
    EXPECT_NEAR(arc[0].x, 100.0f - 50.0f * std::sqrt(3.0f) / 2, 1e-3f); // lower left
    EXPECT_NEAR(arc[0].y, 125.0f, 1e-3f);
    EXPECT_NEAR(arc[48].x, 100.0f + 50.0f * std::sqrt(3.0f) / 2, 1e-3f); // lower right
    EXPECT_NEAR(arc[48].y, 125.0f, 1e-3f);
}

TEST(OverviewRules, LiveCurvesBreakAtEmptySlotsAndDropLoneSlots) {
    std::array<ClockSlot, 240> slots;
    slots.fill({-inf, -inf});
    for (std::size_t i = 0; i < 5; ++i)
        slots[i] = {-20.0f, -3.0f};
    slots[10] = {-10.0f, -1.0f}; // isolated: not drawn
    for (std::size_t i = 100; i < 103; ++i)
        slots[i] = {0.0f, 6.0f};
    slots[239] = {-60.0f, -90.0f}; // a run at the end of the dial
    slots[238] = {-60.0f, -90.0f};
    const Clock clock{ImVec2(0, 0), 100.0f};
    const auto curves = live_clock_curves(slots, clock);
    ASSERT_EQ(curves.size(), 3u);
    EXPECT_EQ(curves[0].loudness.size(), 5u);
    EXPECT_EQ(curves[0].true_peak.size(), 5u);
    EXPECT_EQ(curves[1].loudness.size(), 3u);
    EXPECT_EQ(curves[2].loudness.size(), 2u);
    // Slot 0 sits just right of twelve o'clock, at the level's radius.
    const float theta0 = 0.5f * 2 * pi / 240 - pi / 2;
    EXPECT_NEAR(curves[0].loudness[0].x, level_radius(-20, 100) * std::cos(theta0), 1e-3f);
    EXPECT_NEAR(curves[0].loudness[0].y, level_radius(-20, 100) * std::sin(theta0), 1e-3f);
    EXPECT_GT(curves[0].loudness[0].x, 0.0f);
    // True peaks are clamped to −60 … 0.
    EXPECT_NEAR(std::hypot(curves[1].true_peak[0].x, curves[1].true_peak[0].y), 100.0f, 1e-3f);
    EXPECT_NEAR(std::hypot(curves[2].true_peak[0].x, curves[2].true_peak[0].y), 22.0f, 1e-3f);

    slots.fill({-inf, -inf});
    EXPECT_TRUE(live_clock_curves(slots, clock).empty());
}

TEST(OverviewRules, TheFileNamesRoomEndsBeforeTheGauge) {
    // Centre (200, 100), R 39: the gauge reaches 39 + 7 + 4 = 50 from the centre. Name from x 10, gap 6.
    const Clock clock{ImVec2(200, 100), 39};
    const struct {
        float top, bottom, right, room;
    } cases[] = {
        {60, 70, 390, 144},   // 30 above the centre: crosses at 200 - 40, ends 6 before
        {30, 40, 390, 380},   // 60 above: clear of the gauge, up to the right
        {40, 50, 390, 380},   // touching the gauge's reach: clear
        {95, 105, 390, 134},  // through the centre: 200 - 50 - 6
        {130, 140, 390, 144}, // below the centre as above it
        {60, 70, 100, 90},    // a right end before the gauge
    };
    for (const auto& c : cases)
        EXPECT_NEAR(overview_name_room(clock, 10, c.right, c.top, c.bottom, 6), c.room, 1e-3f)
            << c.top << ".." << c.bottom;
    EXPECT_EQ(overview_name_room(Clock{ImVec2(200, 100), 189}, 10, 390, 60, 70, 6), 0.0f)
        << "a gauge reaching past the name's start leaves no room";
}

TEST(OverviewRules, FilePlaybackReveal) {
    struct Case {
        std::optional<double> position;
        double duration;
        double fraction;
    } fractions[] = {
        {std::nullopt, 100, 0}, {0.0, 100, 0}, {25.0, 100, 0.25}, {150.0, 100, 1},
        {-3.0, 100, 0},         {10.0, 0, 0},  {10.0, -1, 0},
    };
    for (const Case& c : fractions)
        EXPECT_DOUBLE_EQ(file_fraction(c.position, c.duration), c.fraction);

    struct Reveal {
        double fraction;
        std::size_t n, k;
    } reveals[] = {
        {0.0, 1440, 0}, {1.0, 1440, 1440}, {0.5, 1440, 720}, {0.0001, 1440, 1}, {0.25, 3, 1},
        {0.34, 3, 2},   {0.5, 0, 1},       {1.0, 0, 1},      {0.0, 0, 0},
    };
    for (const Reveal& r : reveals)
        EXPECT_EQ(revealed_points(r.fraction, r.n), r.k) << r.fraction << " of " << r.n;
}

// Where the overview's value and "LUFS INT" go, with texts 0.6 of their size wide per character and as
// tall as their size.
TEST(OverviewRules, CentreTextInsideTheClockOrBesideIt) {
    auto mono = [](int chars) {
        return [chars](float size) { return ImVec2(0.6f * size * float(chars), size); };
    };
    const TextSize value = mono(5), label = mono(8); // "-18.7", "LUFS INT"
    struct Case {
        ImRect area;
        bool shown, centred;
        float value_size, label_size;
        float value_x; // the value's anchor: the centre, or the right edge beside the clock
    } cases[] = {
        // A default overview panel, 338 × 184: R 76, the texts well inside the 0 dB ring.
        {ImRect(0, 0, 338, 184), true, true, 22, 8.5f, 169},
        // Compact, 158 × 70: R 19. Beside the gauge, which reaches 79 − 19 − 7 − 4 = 49: up to 47, from 4,
        // so the value may be 43 wide (14 points: 42) and the label 8.5 points (40.8).
        {ImRect(0, 0, 158, 70), true, false, 14, 8.5f, 47},
        // Narrower: 130 × 70, room from 4 to 33 for 29 points: the value at 10 (30) does not fit.
        {ImRect(0, 0, 130, 70), false, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const Clock clock = clock_of(c.area);
        const ImRect room(c.area.Min.x + 4, c.area.Min.y + 2, c.area.Max.x - 4, c.area.Max.y - 2);
        const CentreText at = overview_centre_text(clock, room, value, label);
        EXPECT_EQ(at.shown, c.shown) << c.area.GetWidth();
        if (!c.shown) continue;
        EXPECT_EQ(at.centred, c.centred) << c.area.GetWidth();
        EXPECT_FLOAT_EQ(at.value_size, c.value_size) << c.area.GetWidth();
        EXPECT_FLOAT_EQ(at.label_size, c.label_size) << c.area.GetWidth();
        EXPECT_FLOAT_EQ(at.value_at.x, c.value_x) << c.area.GetWidth();
        EXPECT_FLOAT_EQ(at.label_at.x, c.value_x) << c.area.GetWidth();
    }
    // Beside the clock the two lines are centred on its height, the label under the value.
    const CentreText at =
        overview_centre_text(clock_of(ImRect(0, 0, 158, 70)), ImRect(4, 2, 154, 68), value, label);
    EXPECT_FLOAT_EQ(at.value_at.y, 35 - 22.5f / 2 + 7);
    EXPECT_FLOAT_EQ(at.label_at.y, 35 - 22.5f / 2 + 14 + 4.25f);
    // Kept below a file name's line: a room starting at 18 pushes them down.
    const CentreText low =
        overview_centre_text(clock_of(ImRect(0, 0, 158, 40)), ImRect(4, 18, 154, 38), value, label);
    ASSERT_TRUE(low.shown);
    EXPECT_GE(low.value_at.y - low.value_size / 2, 18.0f);
}

} // namespace
