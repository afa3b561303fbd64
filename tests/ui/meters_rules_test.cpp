// The rules behind the loudness and levels views, as tables of cases.
#include "tonvik_ui/views/meters.h"

#include "tonvik_ui/modules.h"

#include <tonvik_targets/model.h>

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include <cmath>
#include <limits>

namespace {

using namespace tonvik_ui::views;
using tonvik_dsp::engine::MeterSnapshot;
using tonvik_targets::model::ReferenceTarget;
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(MetersRules, TargetAndCeilingFallBack) {
    ReferenceTarget target;
    EXPECT_EQ(loudness_target(nullptr), -14.0f);
    EXPECT_EQ(true_peak_ceiling(nullptr), -1.0f);
    EXPECT_EQ(loudness_target(&target), -14.0f);  // a target without a loudness
    EXPECT_EQ(true_peak_ceiling(&target), -1.0f); // nor a ceiling
    target.lufs = -23.0f;
    target.true_peak_max_dbtp = -2.0f;
    EXPECT_EQ(loudness_target(&target), -23.0f);
    EXPECT_EQ(true_peak_ceiling(&target), -2.0f);
}

TEST(MetersRules, Texts) {
    const std::pair<float, const char*> readings[] = {{-14.0f, "-14.0"}, {-23.04f, "-23.0"}, {7.25f, "7.2"},
                                                      {0.0f, "0.0"},     {-inf, "—"},        {inf, "—"},
                                                      {nan, "—"}};
    for (const auto& [value, text] : readings)
        EXPECT_EQ(one_decimal(value), text) << value;
    const std::pair<int, const char*> labels[] = {{6, "+6"},    {0, "0"},     {-6, "-6"},  {-12, "-12"},
                                                  {-24, "-24"}, {-48, "-48"}, {-96, "-96"}};
    for (const auto& [level, text] : labels)
        EXPECT_EQ(scale_label(level), text);
}

TEST(MetersRules, ScaleGeometry) {
    const ImRect r(10, 100, 410, 278); // 400 × 178
    const MeterScale loud = loudness_scale(r), levels = levels_scale(r);
    EXPECT_FLOAT_EQ(loud.top, 140);
    EXPECT_FLOAT_EQ(loud.height, 120);
    EXPECT_FLOAT_EQ(levels.top, 142);
    EXPECT_FLOAT_EQ(levels.height, 120);
    const std::pair<float, float> ys[] = {{6, 140},   {12, 140},   {0, 150},  {-18, 185},
                                          {-96, 260}, {-120, 260}, {nan, 260}};
    for (const auto& [db, y] : ys)
        EXPECT_FLOAT_EQ(loud.y(db), y) << db;
    EXPECT_FLOAT_EQ(loud.bottom(), 260);
    // A short area shortens the scale so that the bars' letters under it stay inside (a compact panel's
    // 70 points leave 12); one too short for any scale has none.
    EXPECT_FLOAT_EQ(loudness_scale(ImRect(0, 0, 158, 70)).height, 12);
    EXPECT_FLOAT_EQ(levels_scale(ImRect(0, 0, 158, 70)).height, 12);
    EXPECT_FLOAT_EQ(loudness_scale(ImRect(0, 0, 200, 50)).height, 0);
    EXPECT_FLOAT_EQ(levels_scale(ImRect(0, 0, 200, 40)).height, 0);

    EXPECT_FLOAT_EQ(readout_x(r, 0, 4), 16);
    EXPECT_FLOAT_EQ(readout_x(r, 1, 4), 116);
    EXPECT_FLOAT_EQ(readout_x(r, 4, 5), 336);
}

// Which of the seven stop labels (9 points tall, kept 1 point apart) a scale of a given height shows.
TEST(MetersRules, ScaleLabelsThinOutOnShortScales) {
    const struct Case {
        float height;
        std::vector<int> shown;
    } cases[] = {
        {240, {6, 0, -6, -12, -24, -48, -96}}, // 20 points between the top stops
        {120, {6, 0, -6, -12, -24, -48, -96}}, // exactly 10
        {110, {6, -6, -24, -96}},              // 9.2 apart: every second
        {40, {6, -12, -96}},                   // every third
        {20, {6, -24}},                        // every fourth
        {12, {6, -96}},                        // a compact loudness panel: the ends
        {5, {6}},
    };
    for (const Case& c : cases) {
        const ImRect area(0, 0, 158, 60 + c.height);
        const MeterScale scale{40, c.height};
        std::vector<float> ys;
        for (int d : scale_stops)
            ys.push_back(scale.y(float(d)));
        std::vector<int> shown;
        for (std::size_t i : scale_labels_shown(ys, 9.0f, area))
            shown.push_back(scale_stops[i]);
        EXPECT_EQ(shown, c.shown) << c.height;
    }
    // A label that would cross the area's edge is left out: the scale reaching the very top.
    const MeterScale top{4, 120};
    std::vector<float> ys;
    for (int d : scale_stops)
        ys.push_back(top.y(float(d)));
    EXPECT_EQ(scale_labels_shown(ys, 9.0f, ImRect(0, 0, 158, 200)).front(), 1u) << "+6 would poke out";
}

// Readouts shrink to their column: five of them in a compact panel's 158 points leave 21.6 each.
TEST(MetersRules, ReadoutsFitTheirColumns) {
    EXPECT_FLOAT_EQ(readout_room(ImRect(0, 0, 400, 100), 4), 90);
    EXPECT_NEAR(readout_room(ImRect(0, 0, 158, 70), 5), 21.6f, 1e-4f);
    const auto mono5 = [](float size) { return 5 * 0.6f * size; }; // "-20.0"
    const std::tuple<float, float, float> cases[] = {
        {14, 90, 14},   // room to spare: the size asked for
        {15, 40, 13},   // 45 at 15, 42 at 14, 39 at 13
        {14, 21.6f, 8}, // nothing fits: the smallest
        {10, 30, 10},   // never larger than asked
    };
    for (const auto& [nominal, room, size] : cases)
        EXPECT_FLOAT_EQ(fitting_size(nominal, room, mono5), size) << nominal << " in " << room;
}

TEST(MetersRules, LoudnessOverTheTargetFromOneLuAbove) {
    const std::tuple<float, float, bool, int> cases[] = {
        {-12.5f, -14.0f, true, 255},  // 1.5 LU over
        {-13.0f, -14.0f, false, 220}, // exactly T + 1
        {-14.0f, -14.0f, false, 220}, {-22.0f, -23.0f, false, 220}, {-21.9f, -23.0f, true, 255},
    };
    for (const auto& [v, target, over, alpha] : cases) {
        EXPECT_EQ(loudness_over_target(v, target), over) << v << " " << target;
        EXPECT_EQ(loudness_bar_alpha(v, target), alpha) << v << " " << target;
    }
}

TEST(MetersRules, ShortTermHistoryKeepsTheNewest1500) {
    std::deque<float> history;
    push_short_term(history, -inf);
    EXPECT_EQ(history.size(), 1u);
    EXPECT_EQ(history.back(), -inf);
    for (int i = 0; i < 1600; ++i)
        push_short_term(history, float(-i));
    EXPECT_EQ(history.size(), 1500u);
    EXPECT_EQ(history.front(), -100.0f);
    EXPECT_EQ(history.back(), -1599.0f);

    const MeterScale s{40, 120};
    const ImVec2 first = history_point(0, -18.0f, 126, 300, s);
    EXPECT_FLOAT_EQ(first.x, 126);
    EXPECT_FLOAT_EQ(first.y, 85);
    EXPECT_FLOAT_EQ(history_point(1499, -inf, 126, 300, s).x, 426); // a full history spans the width
    EXPECT_FLOAT_EQ(history_point(1499, -inf, 126, 300, s).y, 160); // -inf counts as -96
    EXPECT_FLOAT_EQ(history_point(749, nan, 126, 300, s).y, 160);
}

TEST(MetersRules, LevelsReadouts) {
    EXPECT_EQ(louder_rms(-30, -20), -20);
    EXPECT_EQ(louder_rms(nan, -20), -20);
    EXPECT_EQ(louder_rms(-20, nan), -20);
    EXPECT_TRUE(std::isnan(louder_rms(nan, nan)));
    // A fixed limit: -0.9 dBTP is over even when the target's ceiling is -2.
    EXPECT_TRUE(over_true_peak_limit(-0.9f));
    EXPECT_FALSE(over_true_peak_limit(-1.0f));
    EXPECT_FALSE(over_true_peak_limit(-inf));
    EXPECT_FALSE(over_true_peak_limit(nan));
    EXPECT_EQ(hold_bracket_x(0, 100), 129);
    EXPECT_EQ(hold_bracket_x(1, 100), 95);
    EXPECT_EQ(hold_bracket_x(2, 100), 129);
    EXPECT_EQ(hold_bracket_x(3, 100), 95);
    EXPECT_EQ(hold_bracket_x(0, 100, 20.5f), 123.5f);
    // Four lanes 40 apart from 30 need 180 points; a compact panel's 158 bring them closer.
    const std::tuple<float, float, float> lanes[] = {
        {400, 40, 26}, {180, 40, 26}, {158, 34.5f, 20.5f}, {60, 10, 2}};
    for (const auto& [width, pitch, bar] : lanes) {
        EXPECT_FLOAT_EQ(levels_lanes(width).pitch, pitch) << width;
        EXPECT_FLOAT_EQ(levels_lanes(width).bar, bar) << width;
    }
}

// Frames of 100 ms with the readings below the hold: nothing moves for 2 s, then the hold falls at the
// view's rate.
TEST(MetersRules, HoldsWaitTwoSecondsThenFallAtTheViewsRate) {
    tonvik_ui::modules::Modules m;
    MeterSnapshot s;
    s.momentary = -10.0f;
    s.short_term = -12.0f;
    s.tp_l = -3.0f;
    advance_loudness(m, s, 100.0f);
    advance_levels(m, s, 100.0f);
    EXPECT_EQ(m.loudness_smooth[0], -10.0f); // the first finite reading is taken as it is
    EXPECT_EQ(m.loudness_hold[0], -10.0f);
    EXPECT_EQ(m.loudness_hold[1], -12.0f);
    EXPECT_EQ(m.level_hold[0], -3.0f);
    EXPECT_EQ(m.level_peak[0], -3.0f);

    s.momentary = s.short_term = -40.0f;
    s.tp_l = -40.0f;
    for (int i = 0; i < 19; ++i) { // 1.9 s
        advance_loudness(m, s, 100.0f);
        advance_levels(m, s, 100.0f);
    }
    EXPECT_EQ(m.loudness_hold[0], -10.0f);
    EXPECT_EQ(m.level_hold[0], -3.0f);
    EXPECT_FLOAT_EQ(m.loudness_hold_ms[0], 1900.0f);
    for (int i = 0; i < 11; ++i) { // 2.0 s to 3.0 s: eleven falls of 100 ms
        advance_loudness(m, s, 100.0f);
        advance_levels(m, s, 100.0f);
    }
    EXPECT_NEAR(m.loudness_hold[0], -10.0f - 6.0f * 1.1f, 1e-4);
    EXPECT_NEAR(m.loudness_hold[1], -12.0f - 6.0f * 1.1f, 1e-4);
    EXPECT_NEAR(m.level_hold[0], -3.0f - 12.0f * 1.1f, 1e-4);

    s.tp_l = -5.0f; // a new maximum resets the age
    advance_levels(m, s, 100.0f);
    EXPECT_EQ(m.level_hold[0], -5.0f);
    EXPECT_EQ(m.level_hold_ms[0], 0.0f);
    EXPECT_EQ(m.short_term_history.size(), 31u); // one value per drawing
}

TEST(MetersRules, SmoothingRatesAndLanes) {
    tonvik_ui::modules::Modules m;
    MeterSnapshot s;
    s.momentary = s.short_term = -20.0f;
    s.tp_l = -1.0f, s.tp_r = -2.0f, s.peak_mid = -3.0f, s.peak_side = -4.0f;
    s.rms_l = -11.0f, s.rms_r = -12.0f, s.rms_mid = -13.0f, s.rms_side = -14.0f;
    advance_loudness(m, s, 16.0f);
    advance_levels(m, s, 16.0f);
    EXPECT_EQ(m.level_peak, (std::array<float, 4>{-1, -2, -3, -4}));
    EXPECT_EQ(m.level_rms, (std::array<float, 4>{-11, -12, -13, -14}));
    EXPECT_EQ(m.level_hold, (std::array<float, 4>{-1, -2, -3, -4}));

    s.momentary = s.short_term = -10.0f;
    s.tp_l = 9.0f;
    advance_loudness(m, s, 20.0f);
    advance_levels(m, s, 20.0f);
    EXPECT_FLOAT_EQ(m.loudness_smooth[0], -20.0f + 10.0f * (1.0f - std::exp(-0.05f * 20)));
    EXPECT_FLOAT_EQ(m.loudness_smooth[1], -20.0f + 10.0f * (1.0f - std::exp(-0.06f * 20)));
    EXPECT_FLOAT_EQ(m.level_peak[0], -1.0f + 10.0f * (1.0f - std::exp(-0.03f * 20)));

    s.momentary = -inf; // no measurement: the shown value stays, the history records it
    advance_loudness(m, s, 20.0f);
    EXPECT_FLOAT_EQ(m.loudness_smooth[0], -20.0f + 10.0f * (1.0f - std::exp(-0.05f * 20)));
    EXPECT_EQ(m.short_term_history.back(), -10.0f);
}

} // namespace
