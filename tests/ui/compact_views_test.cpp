// The views in the body of a one-row, one-column panel ("Compact 1×1": 158 × 70 points): their texts stay
// inside the body, keep apart from each other and stay clear of the drawing.
// TONVIK_VIEW_CAPTURE=<directory> keeps a PNG of each test's window.
#include "test_support/view_harness.h"

#include "tonvik_ui/modules.h"
#include "tonvik_ui/views/meters.h"
#include "tonvik_ui/views/stereo_meters.h"

#include <tonvik_media/media.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using tonvik_test::Rgb;
using tonvik_test::rgb;
using tonvik_ui::modules::Modules;
namespace theme = tonvik_ui::theme;
namespace views = tonvik_ui::views;
namespace state = tonvik_core::state;

// Runs of indices where `marked` holds, joining runs less than `join` apart: (first, last) each.
std::vector<std::pair<int, int>> runs(const std::vector<bool>& marked, int join) {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < int(marked.size()); ++i) {
        if (!marked[std::size_t(i)]) continue;
        if (!out.empty() && i - out.back().second <= join) {
            out.back().second = i;
        } else {
            out.push_back({i, i});
        }
    }
    return out;
}

class CompactViews : public ::testing::Test {
protected:
    void SetUp() override {
        harness = std::make_unique<tonvik_test::ViewHarness>(ImVec2(180, 90));
        modules = std::make_unique<Modules>();
    }
    void TearDown() override {
        harness->capture(std::string("compact_") +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        harness.reset();
    }
    void show(state::ModuleKind kind) {
        harness->show(body, [this, kind] {
            const views::DrawInputs in{snapshot, history, t,
                                       nullptr,  48000.0, analysis ? &*analysis : nullptr};
            state::WaterfallSettings waterfall;
            bool fixed_colormap = false;
            modules->draw(kind, in, waterfall, fixed_colormap);
        });
        harness->frames();
    }
    // Columns (x) or rows (y) of a rectangle with a pixel other than `bg`.
    std::vector<bool> marked_columns(Rgb bg, int x0, int y0, int x1, int y1) {
        const auto px = harness->pixels(x0, y0, x1, y1);
        std::vector<bool> out(std::size_t(x1 - x0), false);
        for (int y = 0; y < y1 - y0; ++y)
            for (int x = 0; x < x1 - x0; ++x)
                if (tonvik_test::distance(px[std::size_t(y * (x1 - x0) + x)], bg) > 12)
                    out[std::size_t(x)] = true;
        return out;
    }
    std::vector<bool> marked_rows(Rgb bg, int x0, int y0, int x1, int y1) {
        const auto px = harness->pixels(x0, y0, x1, y1);
        std::vector<bool> out(std::size_t(y1 - y0), false);
        for (int y = 0; y < y1 - y0; ++y)
            for (int x = 0; x < x1 - x0; ++x)
                if (tonvik_test::distance(px[std::size_t(y * (x1 - x0) + x)], bg) > 12)
                    out[std::size_t(y)] = true;
        return out;
    }

    const ImRect body{10, 10, 168, 80}; // 158 × 70
    const theme::Theme t = theme::Theme::preset("aurora");
    std::unique_ptr<tonvik_test::ViewHarness> harness;
    std::unique_ptr<Modules> modules;
    tonvik_dsp::engine::MeterSnapshot snapshot;
    tonvik_ui::samples::SampleHistory history;
    std::optional<tonvik_media::FileAnalysis> analysis;
};

// The bars' frequency labels (8 points, on the area's last 11 points) are words apart, none wider than one
// label, and none runs out of the area.
TEST_F(CompactViews, SpectrumBarLabelsKeepApart) {
    show(state::ModuleKind::spectrum_bars);
    const int y1 = int(body.Max.y) - 1, y0 = y1 - 10;
    const int x0 = int(body.Min.x) + 24, x1 = int(body.Max.x) - 3; // short of the rounded corner
    const auto words = runs(marked_columns(rgb(t.plot_bg), x0, y0, x1, y1), 2);
    EXPECT_GE(words.size(), 4u);
    for (const auto& [a, b] : words)
        EXPECT_LE(b - a + 1, 22) << "a label from " << a << " runs into the next";
    ASSERT_FALSE(words.empty());
    EXPECT_LT(words.back().second + x0, x1 - 2) << "the last label is whole";
}

// The loudness scale's labels do not stack, and the M and S letters under the bars are whole.
TEST_F(CompactViews, LoudnessScaleLabelsAndLettersStayApartAndInside) {
    snapshot.momentary = -20.0f;
    snapshot.short_term = -21.0f;
    show(state::ModuleKind::loudness);
    const views::MeterScale scale = views::loudness_scale(body);
    const auto labels = runs(marked_rows(rgb(t.plot_bg), int(body.Min.x) + 2, int(scale.top) - 8,
                                         int(body.Min.x) + 24, int(scale.bottom()) + 8),
                             0);
    EXPECT_GE(labels.size(), 2u);
    for (const auto& [a, b] : labels)
        EXPECT_LE(b - a + 1, 11) << "labels stacked from row " << a;
    // The letters, centred 11 points into each bar, 9 under the scale.
    for (int k = 0; k < 2; ++k) {
        const int x = int(body.Min.x) + 30 + 34 * k + 11;
        const auto rows = marked_rows(rgb(t.plot_bg), x - 5, int(scale.bottom()) + 1, x + 5, int(body.Max.y));
        EXPECT_TRUE(std::ranges::any_of(rows, [](bool b) { return b; })) << k << ": a letter";
        EXPECT_FALSE(rows.back()) << k << ": the letter ends inside the area";
    }
}

// All four levels lanes fit the width, their letters whole under the scale.
TEST_F(CompactViews, LevelsLanesAndLettersFit) {
    show(state::ModuleKind::levels);
    const views::MeterScale scale = views::levels_scale(body);
    const views::LevelsLanes lanes = views::levels_lanes(body.GetWidth());
    for (int i = 0; i < 4; ++i) {
        const int x = int(body.Min.x + 30 + lanes.pitch * float(i) + lanes.bar / 2);
        const auto rows = marked_rows(rgb(t.plot_bg), x - 4, int(scale.bottom()) + 1, x + 5, int(body.Max.y));
        EXPECT_TRUE(std::ranges::any_of(rows, [](bool b) { return b; })) << i << ": a letter";
        EXPECT_FALSE(rows.back()) << i << ": the letter ends inside the area";
    }
    EXPECT_LE(body.Min.x + 30 + lanes.pitch * 3 + lanes.bar, body.Max.x - 4) << "the last bar inside";
}

// The integrated value and "LUFS INT" stand beside a clock too small to hold them: the clock is drawn the
// same whatever the value reads.
TEST_F(CompactViews, OverviewValueStaysClearOfTheClock) {
    snapshot.integrated = -30.0f; // below the gauge: no arc
    show(state::ModuleKind::overview);
    const views::Clock clock = views::clock_of(body);
    const float reach = clock.radius + 7 + 4;
    const int x0 = int(clock.centre.x - reach), x1 = int(clock.centre.x + reach) + 1;
    const int y0 = int(body.Min.y), y1 = int(body.Max.y);
    const std::vector<Rgb> with_value = harness->pixels(x0, y0, x1, y1);
    harness->locked([&] { snapshot.integrated = std::numeric_limits<float>::quiet_NaN(); });
    harness->frames();
    EXPECT_EQ(harness->pixels(x0, y0, x1, y1), with_value) << "the value's text reaches into the clock";
    harness->locked([&] { snapshot.integrated = -30.0f; });
    harness->frames();
    EXPECT_GT(harness->count_near(rgb(t.label_dim), int(body.Min.x), y0, x0, y1, 40), 0) << "the value";
}

// A title longer than the panel is cut with "…" before the body's edge.
TEST_F(CompactViews, TrackInfoCutsALongTitle) {
    analysis.emplace();
    analysis->file_name = "take.flac";
    analysis->title = std::string(60, 'W');
    show(state::ModuleKind::track_info);
    const int y0 = int(body.Min.y) + 2, y1 = int(body.Min.y) + 15; // the first row, "Title"
    const int x0 = int(body.Min.x) + 108;
    const auto cols = marked_columns(Rgb{0, 0, 0}, x0, y0, int(body.Max.x), y1);
    ASSERT_TRUE(cols.front()) << "the title starts at its column";
    const int last =
        x0 + int(std::distance(cols.begin(), std::find(cols.rbegin(), cols.rend(), true).base())) - 1;
    // It ends in "…": dots on the line's lower half, where the capitals before them reach the upper half.
    const int middle = int(body.Min.y + 8.5f);
    EXPECT_EQ(harness->count_near(Rgb{0, 0, 0}, last - 4, y0, last + 1, middle - 1, 12),
              5 * (middle - 1 - y0))
        << "no capital at the end";
    EXPECT_LT(harness->count_near(Rgb{0, 0, 0}, last - 14, y0, last - 9, middle - 1, 12),
              5 * (middle - 1 - y0))
        << "capitals before it";
}

} // namespace
