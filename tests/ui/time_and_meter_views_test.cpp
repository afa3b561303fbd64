// The waveform, goniometer, scope, loudness and levels views drawn in a real window: lines, bars, markers and
// points at the places their geometry fixes, and what each view shows before it has anything to show.
// TONVIK_VIEW_CAPTURE=<directory> keeps a PNG of each test's window.
#include "test_support/view_harness.h"

#include "tonvik_ui/modules.h"
#include "tonvik_ui/views/meter_scale.h"

#include <tonvik_targets/model.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

using tonvik_test::distance;
using tonvik_test::Rgb;
using tonvik_test::rgb;
using tonvik_ui::modules::Modules;
namespace theme = tonvik_ui::theme;
namespace views = tonvik_ui::views;
namespace state = tonvik_core::state;

// The premultiplied colour `c` painted over `under`, as the blender mixes them.
Rgb on(theme::Color32 c, Rgb under) {
    auto mix = [&](int top, int u) { return int(std::lround(top + u * (255 - c.a) / 255.0)); };
    return {mix(c.r, under.r), mix(c.g, under.g), mix(c.b, under.b)};
}

// `top` at alpha `a` over `under`.
Rgb over(theme::Color32 top, int a, theme::Color32 under) {
    return on(theme::with_alpha(top, std::uint8_t(a)), rgb(under));
}

// The opaque colour a fraction f of the way from a to b.
theme::Color32 mix(theme::Color32 a, theme::Color32 b, float f) {
    auto m = [f](int x, int y) { return std::uint8_t(std::lround(x + (y - x) * f)); };
    return theme::Color32::opaque(m(a.r, b.r), m(a.g, b.g), m(a.b, b.b));
}

// A view in a 400 × 202 body at (10, 10) of a 420 × 222 window: the area R is (10, 10)-(410, 212).
class TimeAndMeterViews : public ::testing::Test {
protected:
    void SetUp() override { harness = std::make_unique<tonvik_test::ViewHarness>(ImVec2(420, 222)); }
    void TearDown() override {
        harness->capture(::testing::UnitTest::GetInstance()->current_test_info()->name());
        harness.reset(); // stops drawing before what it draws goes
    }
    void show(state::ModuleKind kind, ImRect area = {10, 10, 410, 212}) {
        harness->show(area, [this, kind] {
            const views::DrawInputs in{snapshot, history, t, target ? &*target : nullptr, 48000.0, nullptr};
            state::WaterfallSettings waterfall;
            bool fixed_colormap = false;
            modules.draw(kind, in, waterfall, fixed_colormap);
        });
        harness->frames();
    }
    void near(int x, int y, Rgb expected, int tolerance = 3) {
        const Rgb seen = harness->pixel(x, y);
        EXPECT_LE(distance(seen, expected), tolerance)
            << "at (" << x << ", " << y << "): " << seen << " not " << expected;
    }

    const theme::Theme t = theme::Theme::preset("aurora");
    std::unique_ptr<tonvik_test::ViewHarness> harness;
    Modules modules;
    tonvik_dsp::engine::MeterSnapshot snapshot;
    tonvik_ui::samples::SampleHistory history;
    std::optional<tonvik_targets::model::ReferenceTarget> target;
};

// --- waveform: lanes of 98 points, left centred at y 61, right at 161, amplitude 47.04 ---

TEST_F(TimeAndMeterViews, WaveformFillsOnlyTheRightHandColumnsItHas) {
    for (std::size_t i = 0; i < 100; ++i)
        modules.waveform[i] = {-0.5f, 0.5f, 0.25f, 0.0f, 0.0f, 0.0f}; // left only
    modules.waveform_head = 100;
    modules.waveform_count = 100;
    show(state::ModuleKind::waveform);

    near(350, 40, over(t.series_a, 120, t.plot_bg)); // envelope from 37.5 to 84.5
    near(350, 55, rgb(t.series_a));                  // RMS from 49.2 to 72.8
    near(350, 30, rgb(t.plot_bg));                   // above the envelope
    near(300, 55, rgb(t.plot_bg));                   // left of the 100 newest columns
    near(409, 55, rgb(t.series_a));                  // the newest column ends at the right edge
    near(350, 140, rgb(t.plot_bg));                  // the right lane is silent
    near(200, 161, on(t.grid, rgb(t.plot_bg)));      // its centre line
}

TEST_F(TimeAndMeterViews, WaveformWithoutBlocksShowsItsCentreLines) {
    show(state::ModuleKind::waveform);
    near(350, 61, on(t.grid, rgb(t.plot_bg)));
    near(350, 161, on(t.grid, rgb(t.plot_bg)));
    near(350, 40, rgb(t.plot_bg));
}

// --- goniometer: centre (210, 111), radius 89 ---

TEST_F(TimeAndMeterViews, GoniometerLeftOnlyRunsUpTheLeftDiagonal) {
    for (int i = 0; i < 2048; ++i)
        history.push({float(i % 64) / 64.0f, 0.0f});
    show(state::ModuleKind::goniometer);
    const float d = 0.70710677f * 89.0f;
    for (float a : {0.3f, 0.6f}) {
        const int x = int(210 - a * d), y = int(111 - a * d);
        near(x, y, rgb(t.accent), 30);
        EXPECT_GT(distance(harness->pixel(int(210 + a * d), y), rgb(t.accent)), 30) << "the right diagonal";
    }
}

TEST_F(TimeAndMeterViews, GoniometerWithoutFramesShowsItsAxes) {
    show(state::ModuleKind::goniometer);
    near(210, 60, on(t.grid_strong, rgb(t.plot_bg))); // vertical axis
    near(150, 111, on(t.grid, rgb(t.plot_bg)));       // horizontal axis
    near(230, 60, rgb(t.plot_bg));
}

// --- scope: centre line at y 111, amplitude 96.96 ---

TEST_F(TimeAndMeterViews, ScopeDrawsBothChannelsAroundItsCentreLine) {
    for (int i = 0; i < 1000; ++i)
        history.push({0.5f, -0.5f});
    show(state::ModuleKind::scope);
    near(200, 62, rgb(t.series_a), 12);  // left at 111 - 48.5
    near(200, 159, rgb(t.series_b), 12); // right at 111 + 48.5
    near(200, 111, on(t.grid_strong, rgb(t.plot_bg)));
    near(200, 90, rgb(t.plot_bg));
}

// The topmost pixel of column x that differs from the background, or -1.
int topmost_lit(tonvik_test::ViewHarness& h, int x, Rgb background) {
    for (int y = 10; y < 212; ++y)
        if (distance(h.pixel(x, y), background) > 20) return y;
    return -1;
}

TEST_F(TimeAndMeterViews, ScopeStartsAtARisingZeroCrossing) {
    // A sine of 200 frames whose window of 4096 frames starts 153/200 of a cycle in: the sine is 0 at
    // p = 47 and rises above it at p = 48. 2048 frames over 400 columns: column 10 shows p = 48 + 51, near
    // the crest (y 111 - 0.8 × 96.96 = 33.4); untriggered it would show p = 51, near the centre line.
    for (int i = 0; i < 8192; ++i) {
        const float v = 0.8f * std::sin(2 * 3.14159265f * float((i + 57) % 200) / 200.0f);
        history.push({v, v});
    }
    show(state::ModuleKind::scope);
    EXPECT_NEAR(topmost_lit(*harness, 20, rgb(t.plot_bg)), 33, 2);
}

TEST_F(TimeAndMeterViews, ScopeUnderSixteenFramesShowsOnlyItsCentreLine) {
    for (int i = 0; i < 15; ++i)
        history.push({0.5f, -0.5f});
    show(state::ModuleKind::scope);
    near(200, 111, on(t.grid_strong, rgb(t.plot_bg)));
    near(200, 62, rgb(t.plot_bg));
    near(200, 159, rgb(t.plot_bg));
}

// --- loudness: scale from 50 to 194 (144 points), target -14 LUFS at y 92 ---

TEST_F(TimeAndMeterViews, LoudnessBarsAgainstTheTarget) {
    snapshot.momentary = -12.5f; // 1.5 LU over: opaque, overlaid above the target line
    snapshot.short_term = -20.0f;
    snapshot.integrated = -16.0f; // marker at y 98
    show(state::ModuleKind::loudness);

    near(51, 150, rgb(t.accent));                             // M bar, opaque
    near(85, 150, over(t.accent, 220, t.plot_edge));          // S bar at alpha 220
    near(85, 105, rgb(t.plot_edge));                          // above the S bar (top at y 110)
    EXPECT_LT(distance(harness->pixel(51, 90), rgb(t.alert)), // the overlay between 87.5 and 92
              distance(harness->pixel(51, 96), rgb(t.alert)));
    near(37, 98, rgb(t.highlight)); // the integrated marker reaches 5 points past the bar
    near(110, 98, rgb(t.plot_bg));
}

TEST_F(TimeAndMeterViews, LoudnessAtExactlyOneLuOverStaysTranslucent) {
    snapshot.momentary = -13.0f; // bar from y 89, its top quarter fading to y 115.25
    show(state::ModuleKind::loudness);
    near(51, 150, over(t.accent, 220, t.plot_edge));
    near(51, 90, over(mix(t.accent_alt, t.accent, 1.5f / 26.25f), 220, t.plot_edge), 6); // no overlay
}

TEST_F(TimeAndMeterViews, LoudnessHistorySpansThePlotWhenFull) {
    snapshot.short_term = -20.0f; // y 110
    modules.short_term_history.assign(1499, -20.0f);
    show(state::ModuleKind::loudness);
    for (int x : {140, 270, 400})
        EXPECT_GT(distance(harness->pixel(x, 110), rgb(t.plot_bg)), 40) << x;
    near(270, 120, rgb(t.plot_bg));
    near(270, 50, on(t.grid, rgb(t.plot_bg))); // the outline's top
}

TEST_F(TimeAndMeterViews, LoudnessWithNothingMeasuredShowsEmptyBars) {
    show(state::ModuleKind::loudness);
    near(51, 150, rgb(t.plot_edge));
    near(85, 150, rgb(t.plot_edge));
    near(270, 50, on(t.grid, rgb(t.plot_bg)));
}

TEST_F(TimeAndMeterViews, NarrowLoudnessHasNoHistoryPlot) {
    show(state::ModuleKind::loudness, {10, 10, 160, 212}); // 150 points wide
    near(146, 50, rgb(t.plot_bg));
    show(state::ModuleKind::loudness, {10, 10, 161, 212});
    near(146, 50, on(t.grid, rgb(t.plot_bg)));
}

TEST_F(TimeAndMeterViews, LoudnessTargetLineFollowsTheTarget) {
    target.emplace();
    target->lufs = -24.0f; // y 122 instead of 92
    show(state::ModuleKind::loudness);
    int lit = 0, lit_default = 0;
    for (int x = 140; x < 400; ++x) {
        lit += distance(harness->pixel(x, 122), rgb(t.plot_bg)) > 10;
        lit_default += distance(harness->pixel(x, 92), rgb(t.plot_bg)) > 10;
    }
    EXPECT_GT(lit, 100);
    EXPECT_EQ(lit_default, 0);
}

// --- levels: scale from 52 to 196 (144 points), 0 dB at y 64 ---

TEST_F(TimeAndMeterViews, LevelsBarsHoldsAndTheZeroLine) {
    snapshot.tp_l = -18.0f;  // peak bar and hold at y 106
    snapshot.rms_l = -24.0f; // RMS bar from y 124
    show(state::ModuleKind::levels);

    near(195, 64,
         on(t.grid_strong, on(t.grid, rgb(t.plot_bg)))); // over its tick // 0 dB line beyond the last bar
    near(195, 70, rgb(t.plot_bg));
    near(53, 170, rgb(t.accent));                                          // RMS bar, x 47 to 59
    near(43, 170, over(t.accent, 80, t.plot_edge));                        // peak bar beside it, alpha 80
    near(43, 100, rgb(t.plot_edge));                                       // above the peak
    near(43, 106, on(t.text_mid, over(t.accent_alt, 80, t.plot_edge)), 6); // the hold
    near(70, 115, on(t.text_soft, rgb(t.plot_bg))); // the bracket from the RMS up to the hold
    near(93, 170, rgb(t.plot_edge));                // lane R has nothing (-120 dB)
}

TEST_F(TimeAndMeterViews, LevelsWithNothingMeasuredShowEmptyBars) {
    show(state::ModuleKind::levels); // every level at -120 dB
    for (int x : {53, 93, 133, 173})
        near(x, 150, rgb(t.plot_edge));
}

// How many pixels of row y from x0 to x1 stand out from the background.
int lit_in_row(tonvik_test::ViewHarness& h, int y, int x0, int x1, Rgb background) {
    int lit = 0;
    for (int x = x0; x < x1; ++x)
        lit += distance(h.pixel(x, y), background) > 10;
    return lit;
}

TEST_F(TimeAndMeterViews, TruePeakReadoutRedAboveMinusOneWhateverTheCeiling) {
    target.emplace();
    target->true_peak_max_dbtp = -2.0f; // ceiling line at y 68 instead of 66
    snapshot.tp_max = -0.9f;
    show(state::ModuleKind::levels);
    auto red_pixels = [&] {
        int n = 0;
        for (int y = 26; y < 40; ++y)
            for (int x = 16; x < 70; ++x)
                n += distance(harness->pixel(x, y), rgb(t.level_over)) < 40;
        return n;
    };
    EXPECT_GT(red_pixels(), 5);
    EXPECT_GT(lit_in_row(*harness, 68, 187, 200, rgb(t.plot_bg)), 3);
    EXPECT_EQ(lit_in_row(*harness, 66, 187, 200, rgb(t.plot_bg)), 0);

    harness->locked([&] { snapshot.tp_max = -1.0f; });
    harness->frames();
    EXPECT_EQ(red_pixels(), 0);
}

TEST_F(TimeAndMeterViews, LevelsHoldAboveMinusOneTurnsRed) {
    snapshot.tp_r = -0.5f;
    show(state::ModuleKind::levels);
    const int y = int(views::scale_position(-0.5f) * 144 + 52);
    near(83, y, rgb(t.danger));
}

} // namespace
