// The correlation, bit monitor, meter, overview, track info and processing advisor views drawn in a real
// window with known inputs: pixels at the places their geometry fixes, and what they show with nothing yet.
// TONVIK_VIEW_CAPTURE=<directory> keeps a PNG of each test's window.
#include "test_support/view_harness.h"

#include "tonvik_ui/modules.h"
#include "tonvik_ui/views/stereo_meters.h"

#include <tonvik_media/media.h>
#include <tonvik_targets/model.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using tonvik_test::Rgb;
using tonvik_test::rgb;
using tonvik_ui::modules::Modules;
namespace theme = tonvik_ui::theme;
namespace views = tonvik_ui::views;
namespace state = tonvik_core::state;
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float pi = std::numbers::pi_v<float>;

// A view in a 400 × 200 body at (10, 10) of a 420 × 220 window, fed by the test.
class StereoFileViews : public ::testing::Test {
protected:
    void SetUp() override {
        harness = std::make_unique<tonvik_test::ViewHarness>(ImVec2(420, 220));
        modules = std::make_unique<Modules>();
    }
    void TearDown() override {
        harness->capture(std::string("stereo_file_") +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        harness.reset(); // its GUI thread draws from the members below until then
    }
    void show(state::ModuleKind kind) {
        harness->show(body, [this, kind] {
            const views::DrawInputs in{
                snapshot, history, t, target ? &*target : nullptr, 48000.0, analysis ? &*analysis : nullptr};
            state::WaterfallSettings waterfall;
            bool fixed_colormap = false;
            modules->draw(kind, in, waterfall, fixed_colormap);
        });
    }
    void change(const std::function<void()>& f) {
        harness->locked(f);
        harness->frames();
    }
    std::vector<Rgb> grab(int x0, int y0, int x1, int y1) { return harness->pixels(x0, y0, x1, y1); }
    int count_near(Rgb colour, int x0, int y0, int x1, int y1, int tolerance = 24) {
        return harness->count_near(colour, x0, y0, x1, y1, tolerance);
    }
    // The distance of the rectangle's pixel closest to a colour.
    int closest(Rgb colour, int x0, int y0, int x1, int y1) {
        int best = 1000;
        for (const Rgb& p : grab(x0, y0, x1, y1))
            best = std::min(best, tonvik_test::distance(p, colour));
        return best;
    }
    // How many pixels of the rectangle are a colour faded towards black (text drawn over the black window:
    // thin strokes cover pixels only partly), among those bright enough to tell.
    int count_tinted(Rgb colour, int x0, int y0, int x1, int y1) {
        const int top = std::max({colour.r, colour.g, colour.b});
        int n = 0;
        for (const Rgb& p : grab(x0, y0, x1, y1)) {
            const int m = std::max({p.r, p.g, p.b});
            if (m < 48) continue;
            const Rgb scaled{p.r * top / m, p.g * top / m, p.b * top / m};
            n += tonvik_test::distance(scaled, colour) <= 24;
        }
        return n;
    }
    // The distance of the rectangle's pixel furthest from a colour.
    int furthest(Rgb colour, int x0, int y0, int x1, int y1) {
        int worst = 0;
        for (const Rgb& p : grab(x0, y0, x1, y1))
            worst = std::max(worst, tonvik_test::distance(p, colour));
        return worst;
    }

    const ImRect body{10, 10, 410, 210};
    const theme::Theme t = theme::Theme::preset("aurora");
    std::unique_ptr<tonvik_test::ViewHarness> harness;
    std::unique_ptr<Modules> modules;
    tonvik_dsp::engine::MeterSnapshot snapshot;
    tonvik_ui::samples::SampleHistory history;
    std::optional<tonvik_targets::model::ReferenceTarget> target;
    std::optional<tonvik_media::FileAnalysis> analysis;
};

tonvik_targets::model::ReferenceTarget target_at(float lufs, float ceiling) {
    tonvik_targets::model::ReferenceTarget r{};
    r.id = "t";
    r.name = "Test";
    r.lufs = lufs;
    r.true_peak_max_dbtp = ceiling;
    return r;
}

// --- correlation: sections at y 18, 66, 114 (section height 48), tracks from x 18 to 402, centre 210 ---

TEST_F(StereoFileViews, CorrelationOfAMonoSignal) {
    snapshot.rms_l = snapshot.rms_r = snapshot.rms_mid = -20.0f;
    snapshot.rms_side = -120.0f;
    snapshot.correlation = 1.0f;
    show(state::ModuleKind::correlation);
    harness->frames(60); // smoothed by a fifth per frame
    EXPECT_LE(tonvik_test::distance(harness->pixel(400, 29), rgb(t.level_ok)), 2)
        << "marker at the right end";
    EXPECT_LE(tonvik_test::distance(harness->pixel(210, 77), rgb(t.highlight)), 2)
        << "balance marker centred";
    EXPECT_EQ(harness->pixel(216, 77), rgb(t.plot_edge));
    EXPECT_LE(tonvik_test::distance(harness->pixel(210, 125), rgb(t.highlight)), 2)
        << "width bar, half-width 1";
    EXPECT_EQ(harness->pixel(214, 125), rgb(t.plot_edge));
    EXPECT_EQ(harness->pixel(100, 50), rgb(t.plot_bg));
}

TEST_F(StereoFileViews, CorrelationOfSilenceAndOfOppositePhase) {
    snapshot.correlation = -1.0f; // every RMS at the -120 dB floor
    show(state::ModuleKind::correlation);
    harness->frames(60);
    EXPECT_LE(tonvik_test::distance(harness->pixel(20, 29), rgb(t.level_over)), 2)
        << "marker at the left end";
    // Silence has no width: the bar keeps its least half-width, 1, as for a signal without side.
    EXPECT_LE(tonvik_test::distance(harness->pixel(210, 125), rgb(t.highlight)), 2);
    EXPECT_EQ(harness->pixel(214, 125), rgb(t.plot_edge));
    EXPECT_EQ(harness->pixel(300, 125), rgb(t.plot_edge));
    EXPECT_EQ(harness->pixel(120, 125), rgb(t.plot_edge));

    // Side content as strong as the mid: width 50%, the bar reaches half way to each end (half-width 96).
    change([&] { snapshot.rms_mid = snapshot.rms_side = -20.0f; });
    harness->frames(60);
    EXPECT_EQ(harness->pixel(300, 125), rgb(t.highlight));
    EXPECT_EQ(harness->pixel(120, 125), rgb(t.highlight));
    EXPECT_EQ(harness->pixel(310, 125), rgb(t.plot_edge));
}

// After a file, silence settles the correlation towards zero from below: "+0.00" is marked as no negative
// correlation.
TEST_F(StereoFileViews, CorrelationShownAsZeroIsNotMarkedNegative) {
    snapshot.correlation = -0.003f;
    show(state::ModuleKind::correlation);
    harness->frames(60);
    EXPECT_LE(tonvik_test::distance(harness->pixel(210, 29), rgb(t.level_warn)), 2);
    change([&] { snapshot.correlation = -0.2f; });
    harness->frames(60);
    EXPECT_LE(tonvik_test::distance(harness->pixel(int(210 - 190 * 0.2f), 29), rgb(t.level_over)), 2);
}

// --- bit monitor: lanes 400 / 24 wide from x 10, bars down to y 184 ---

TEST_F(StereoFileViews, BitLanes) {
    show(state::ModuleKind::bit_monitor);
    harness->frames();
    auto lane = [&](int i) { return harness->pixel(int(10 + 400.0f / 24 * (float(i) + 0.5f)), 170); };
    for (int i : {0, 12, 23})
        EXPECT_EQ(lane(i), rgb(t.raised)) << "nothing yet: lane " << i;

    change([&] {
        modules->bit_lanes.fill(0.0f);
        modules->bit_lanes[0] = 1.0f;
        modules->bit_lanes[5] = 0.05f; // idle
        modules->bit_lanes[23] = 1.0f;
    });
    EXPECT_EQ(lane(0), rgb(t.accent));
    EXPECT_EQ(lane(5), rgb(t.raised));
    const Rgb dim = lane(23); // accent at alpha 140 over the plot background
    EXPECT_GE(tonvik_test::distance(dim, rgb(t.accent)), 10) << dim;
    EXPECT_GE(tonvik_test::distance(dim, rgb(t.plot_bg)), 10) << dim;
    EXPECT_EQ(harness->pixel(int(10 + 400.0f / 24), 170), rgb(t.plot_bg)) << "gap between lanes";
}

// --- meter: scale from y 14 (+6 dB) to 195 (−60 dB), bars 182 wide at x 36 and 224 ---

TEST_F(StereoFileViews, MeterBars) {
    snapshot.peak_l = 0.0f;
    snapshot.rms_l = -12.0f;
    show(state::ModuleKind::meter); // the right channel is silent (−120 dB)
    harness->frames();
    auto y = [](float db) { return 195.0f - views::meter_fraction(db) * 181.0f; };
    EXPECT_EQ(harness->pixel(127, 150), rgb(t.accent)) << "RMS bar, opaque";
    const Rgb peak_part = harness->pixel(127, int(y(-6)));
    EXPECT_GE(tonvik_test::distance(peak_part, rgb(t.raised)), 6) << "peak bar over the track";
    EXPECT_GE(tonvik_test::distance(peak_part, rgb(t.accent)), 20) << "peak bar at alpha 80";
    // The peak line (translucent `text_mid`) lightens the bar under it.
    EXPECT_GE(tonvik_test::distance(harness->pixel(127, 30), harness->pixel(127, 34)), 30) << "peak line";
    EXPECT_EQ(harness->pixel(127, 20), rgb(t.raised)) << "track above the peak";
    EXPECT_EQ(harness->pixel(315, 150), rgb(t.raised)) << "silent channel: track only";
    EXPECT_EQ(harness->pixel(221, 150), rgb(t.plot_bg)) << "gap between the bars";

    change([&] { snapshot.peak_l = 9.0f; }); // above the scale: at its top
    EXPECT_GE(tonvik_test::distance(harness->pixel(127, 14), harness->pixel(127, 18)), 30);
}

// --- overview: centre (210, 110), R = 84, gauge radius 91 ---

constexpr float cx = 210, cy = 110, R = 84, G = 91;

ImVec2 at(float radius, float angle) {
    return ImVec2(cx + radius * std::cos(angle), cy + radius * std::sin(angle));
}

TEST_F(StereoFileViews, OverviewWithNothingYet) {
    show(state::ModuleKind::overview);
    harness->frames();
    const ImVec2 left_gauge = at(G, views::gauge_angle(0.25f));
    EXPECT_EQ(harness->pixel(int(left_gauge.x), int(left_gauge.y)), rgb(t.raised)) << "gauge track only";
    EXPECT_LE(closest(rgb(t.label_dim), int(cx) - 5, int(cy) - 3, int(cx) + 5, int(cy) + 4), 8) << "centre —";
    // The hand at 0 s points straight up.
    EXPECT_GE(furthest(rgb(t.plot_bg), int(cx) - 1, int(cy - 40), int(cx) + 2, int(cy - 39)), 12);
    EXPECT_EQ(count_near(rgb(t.highlight), 10, 10, 410, 210, 12), 0) << "no curve";
}

TEST_F(StereoFileViews, OverviewLive) {
    snapshot.integrated = -12.0f; // gauge half full
    show(state::ModuleKind::overview);
    change([&] {
        for (auto& slot : modules->loudness_clock)
            slot = {-18.0f, -3.0f};
        for (std::size_t i = 150; i < 170; ++i) // a gap in the lower left
            modules->loudness_clock[i] = {-inf, -inf};
        modules->clock_seconds = 15.0f; // hand at three o'clock
    });
    const float rl = views::level_radius(-18.0f, R);
    const ImVec2 bottom = at(rl, pi / 2), gap = at(rl, (160.0f / 240) * 2 * pi - pi / 2);
    EXPECT_LE(
        closest(rgb(t.highlight), int(bottom.x) - 1, int(bottom.y) - 1, int(bottom.x) + 2, int(bottom.y) + 2),
        12)
        << "loudness curve";
    EXPECT_EQ(
        count_near(rgb(t.highlight), int(gap.x) - 2, int(gap.y) - 2, int(gap.x) + 3, int(gap.y) + 3, 40), 0)
        << "no curve through the gap";
    const ImVec2 peak = at(views::level_radius(-3.0f, R), pi / 2);
    EXPECT_LE(closest(rgb(t.series_b), int(peak.x) - 1, int(peak.y) - 1, int(peak.x) + 2, int(peak.y) + 2),
              60)
        << "true-peak curve, 1 point wide";
    const ImVec2 lit = at(G, views::gauge_angle(0.25f)), unlit = at(G, views::gauge_angle(0.75f));
    EXPECT_EQ(harness->pixel(int(lit.x), int(lit.y)), rgb(t.accent)) << "integrated gauge";
    EXPECT_EQ(harness->pixel(int(unlit.x), int(unlit.y)), rgb(t.raised)) << "gauge track";
    EXPECT_GE(furthest(rgb(t.plot_bg), int(cx + 38), int(cy) - 1, int(cx + 39), int(cy) + 2), 12) << "hand";
    EXPECT_LE(furthest(rgb(t.plot_bg), int(cx) - 1, int(cy - 40), int(cx) + 2, int(cy - 39)), 2)
        << "not at 0 s";
    EXPECT_GT(count_near(rgb(t.label_dim), int(cx) - 30, int(cy) - 10, int(cx) + 30, int(cy) + 10, 8), 0)
        << "centre value without a target";

    change([&] { target = target_at(-14.0f, -1.0f); }); // 2 LU over the target
    EXPECT_GT(count_near(rgb(t.level_over), int(cx) - 30, int(cy) - 10, int(cx) + 30, int(cy) + 10, 8), 0);
    const ImVec2 ring = at(views::level_radius(-1.0f, R), pi);
    EXPECT_LE(closest(rgb(t.danger), int(ring.x) - 1, int(ring.y) - 1, int(ring.x) + 2, int(ring.y) + 2), 40)
        << "ceiling ring";
}

TEST_F(StereoFileViews, OverviewOfAFileRevealedUpToThePosition) {
    analysis.emplace();
    analysis->file_name = "take.flac";
    analysis->duration_s = 100.0;
    analysis->integrated = -14.0;
    for (int i = 0; i < 100; ++i)
        analysis->overview.push_back({double(i), -18.0f, -3.0f, -20.0f});
    show(state::ModuleKind::overview);
    harness->frames();
    const float rl = views::level_radius(-18.0f, R);
    const ImVec2 upper_right = at(rl, -pi / 4), lower_left = at(rl, 3 * pi / 4);
    auto curve_near = [&](ImVec2 p) {
        return closest(rgb(t.highlight), int(p.x) - 1, int(p.y) - 1, int(p.x) + 2, int(p.y) + 2);
    };
    EXPECT_GT(curve_near(upper_right), 40) << "not started: no curve";
    EXPECT_LE(furthest(rgb(t.plot_bg), int(cx + 38), int(cy) - 1, int(cx + 39), int(cy) + 2), 2) << "no hand";
    EXPECT_GT(count_near(rgb(t.text_faint), int(cx) - 30, int(cy) - 10, int(cx) + 30, int(cy) + 10, 8), 0)
        << "the file's integrated loudness";
    EXPECT_GE(furthest(rgb(t.plot_bg), 14, 12, 80, 26), 30) << "the file name";

    change([&] { modules->transport_position = 25.0; }); // a quarter: from twelve to three o'clock
    EXPECT_LE(curve_near(upper_right), 12);
    EXPECT_GT(curve_near(lower_left), 40);
    EXPECT_GE(furthest(rgb(t.plot_bg), int(cx + 38), int(cy) - 1, int(cx + 39), int(cy) + 2), 12) << "hand";

    change([&] { modules->transport_position = 250.0; }); // past the end: all of it, no hand
    EXPECT_LE(curve_near(lower_left), 12);
    EXPECT_LE(furthest(rgb(t.plot_bg), int(cx + 38), int(cy) - 1, int(cx + 39), int(cy) + 2), 2) << "no hand";
}

TEST_F(StereoFileViews, OverviewFileNameStaysClearOfTheGauge) {
    target = target_at(-14.0f, -1.0f); // the target tick crosses the name's line left of twelve o'clock
    analysis.emplace();
    analysis->file_name = "take.flac";
    analysis->duration_s = 100.0;
    analysis->integrated = -14.0;
    show(state::ModuleKind::overview);
    harness->frames();
    // The name's line, from the gauge on: where the name would run through the track and the tick.
    const int x0 = 164, y0 = 12, x1 = 410, y1 = 27; // the name may reach x 162.6
    const std::vector<Rgb> gauge = grab(x0, y0, x1, y1);
    const ImVec2 tick = at(G + 2, views::gauge_angle(views::gauge_fraction(-14.0f)));
    EXPECT_LE(closest(rgb(t.text_dim), int(tick.x) - 1, int(tick.y) - 1, int(tick.x) + 2, int(tick.y) + 2),
              40)
        << "the tick is on the name's line";

    const std::string name = "2026-11-30 Northbound Quartet, rehearsal take 14 v3.wav";
    ASSERT_EQ(name.size(), 55u);
    change([&] { analysis->file_name = name; });
    EXPECT_EQ(grab(x0, y0, x1, y1), gauge) << "the gauge is drawn as with a short name";
    EXPECT_GT(count_tinted(rgb(t.text_faint), 130, y0, x0, y1), 0)
        << "the shortened name runs up to its room";
}

// --- track info and processing advisor: 17-point rows from the body's top ---

TEST_F(StereoFileViews, TrackInfoTruePeakColour) {
    snapshot.tp_max = 0.3f; // above −0.9 without a target
    show(state::ModuleKind::track_info);
    harness->frames();
    // Rows: Target, Limits, then "Integrated / TP" from y 44 to 61.
    EXPECT_GT(count_tinted(rgb(t.alert), 118, 44, 410, 61), 0);
    EXPECT_GT(count_tinted(rgb(t.highlight), 118, 44, 410, 61), 0) << "— LUFS";
    change([&] { snapshot.tp_max = -0.95f; });
    EXPECT_EQ(count_tinted(rgb(t.alert), 118, 44, 410, 61), 0);
    EXPECT_GT(count_tinted(rgb(t.label), 118, 44, 410, 61), 0);

    // A file adds Title and File (no artist tag): the line moves down two rows.
    change([&] {
        analysis.emplace();
        analysis->file_name = "take.flac";
        analysis->codec = "FLAC";
        snapshot.tp_max = 0.3f;
    });
    EXPECT_EQ(count_tinted(rgb(t.alert), 118, 44, 410, 61), 0);
    EXPECT_GT(count_tinted(rgb(t.alert), 118, 78, 410, 95), 0);
}

TEST_F(StereoFileViews, AdvisorWaitsForAudioThenShowsItsDot) {
    show(state::ModuleKind::processing_advisor);
    harness->frames();
    for (theme::Color32 c : {t.level_ok, t.level_warn, t.level_over})
        EXPECT_EQ(count_tinted(rgb(c), 10, 10, 410, 210), 0) << "waiting: no headline";
    EXPECT_GT(count_tinted(rgb(t.label_dim), 10, 10, 200, 30), 0) << "Waiting for audio…";

    change([&] {
        snapshot.short_term = -13.0f;
        snapshot.tp_max = -3.0f;
        snapshot.crest = 8.0f;
    });
    EXPECT_EQ(harness->pixel(16, 16), rgb(t.level_ok)) << "Good to go";
    change([&] { snapshot.tp_max = 0.5f; });
    EXPECT_EQ(harness->pixel(16, 16), rgb(t.level_over)) << "Source clipping";
    change([&] {
        snapshot.tp_max = -3.0f;
        snapshot.integrated = -20.0f; // 8 LU short of -12: judged on the integrated value now
    });
    EXPECT_EQ(harness->pixel(16, 16), rgb(t.level_warn)) << "Quiet source";
}

// Not-a-number and infinite readings, a file without duration or overview, an unknown position and a body
// too small for the clock: every view still draws, and the plot views keep their background.
TEST_F(StereoFileViews, DegenerateInputsInATinyBody) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    snapshot.rms_l = snapshot.rms_mid = nan;
    snapshot.rms_r = snapshot.rms_side = inf;
    snapshot.peak_l = nan;
    snapshot.peak_r = inf;
    snapshot.integrated = snapshot.short_term = nan;
    snapshot.tp_max = snapshot.crest = nan;
    target = target_at(nan, nan);
    analysis.emplace();
    modules->transport_position = std::nan("");
    for (auto kind : {state::ModuleKind::correlation, state::ModuleKind::bit_monitor,
                      state::ModuleKind::meter, state::ModuleKind::overview, state::ModuleKind::track_info,
                      state::ModuleKind::processing_advisor}) {
        harness->show(ImRect(10, 10, 22, 30), [this, kind] {
            const views::DrawInputs in{snapshot, history, t, &*target, 48000.0, &*analysis};
            state::WaterfallSettings waterfall;
            bool fixed_colormap = false;
            modules->draw(kind, in, waterfall, fixed_colormap);
        });
        harness->frames();
        if (kind == state::ModuleKind::correlation || kind == state::ModuleKind::overview ||
            kind == state::ModuleKind::meter) {
            EXPECT_EQ(harness->pixel(16, 20), rgb(t.plot_bg)) << int(kind);
        }
        // The plot areas are 40 points high, but clipped to the body.
        EXPECT_EQ(harness->pixel(16, 44), (Rgb{0, 0, 0})) << int(kind) << ": nothing below the body";
        EXPECT_EQ(harness->pixel(40, 20), (Rgb{0, 0, 0})) << int(kind) << ": nothing beside the body";
    }
}

} // namespace
