// The meter views drawn in a real window from a snapshot taken long after the signal stopped, as the engine
// gives it (its followers and RMS decay far below the -120 dB reading of silence), against the same views
// drawn from that reading of silence: a user sees no difference.
// TONVIK_VIEW_CAPTURE=<directory> keeps a PNG of both drawings of each view.
#include "test_support/view_harness.h"

#include "tonvik_ui/modules.h"

#include "decayed_snapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using tonvik_dsp::engine::MeterSnapshot;
using tonvik_test::Rgb;
using tonvik_test::rgb;
using tonvik_ui::modules::Modules;
namespace theme = tonvik_ui::theme;
namespace views = tonvik_ui::views;
namespace state = tonvik_core::state;
constexpr float inf = std::numeric_limits<float>::infinity();

MeterSnapshot decayed() {
    return tonvik_test::decayed_snapshot();
}

// The same moment as a user should read it: every level at silence, the crest factor 0.
MeterSnapshot silence() {
    MeterSnapshot s = decayed();
    for (float* level : {&s.tp_l, &s.tp_r, &s.rms_l, &s.rms_r, &s.peak_l, &s.peak_r, &s.rms_mid, &s.rms_side,
                         &s.peak_mid, &s.peak_side, &s.short_term})
        *level = -120.0f;
    s.crest = 0.0f;
    return s;
}

// The premultiplied colour `c` painted over `under`, as the blender mixes them.
Rgb on(theme::Color32 c, Rgb under) {
    auto mix = [&](int top, int u) { return int(std::lround(top + u * (255 - c.a) / 255.0)); };
    return {mix(c.r, under.r), mix(c.g, under.g), mix(c.b, under.b)};
}

// A view in a 400 × 202 body at (10, 10) of a 420 × 222 window, each drawing with fresh module state.
class ReadoutViews : public ::testing::Test {
protected:
    void SetUp() override { harness = std::make_unique<tonvik_test::ViewHarness>(ImVec2(420, 222)); }
    void TearDown() override { harness.reset(); } // stops drawing before what it draws goes

    // The window after `kind` has drawn `s` long enough for its smoothed readings to settle.
    std::vector<Rgb> drawn(state::ModuleKind kind, const MeterSnapshot& s, const std::string& capture) {
        harness->show(ImRect(10, 10, 410, 212), [] {});
        harness->frames();
        modules = std::make_unique<Modules>();
        snapshot = s;
        harness->show(ImRect(10, 10, 410, 212), [this, kind] {
            const views::DrawInputs in{snapshot, history, t, nullptr, 48000.0, nullptr};
            state::WaterfallSettings waterfall;
            bool fixed_colormap = false;
            modules->draw(kind, in, waterfall, fixed_colormap);
        });
        harness->frames(120); // the correlation view moves a fifth of the way per frame
        harness->capture("readout_" + capture);
        return harness->pixels(0, 0, 420, 222);
    }

    const theme::Theme t = theme::Theme::preset("aurora");
    std::unique_ptr<tonvik_test::ViewHarness> harness;
    std::unique_ptr<Modules> modules;
    MeterSnapshot snapshot;
    tonvik_ui::samples::SampleHistory history;
};

// The pixels of a rectangle of a 420-wide window that differ between two drawings.
int differing(const std::vector<Rgb>& a, const std::vector<Rgb>& b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += !(a[std::size_t(y * 420 + x)] == b[std::size_t(y * 420 + x)]);
    return n;
}

TEST_F(ReadoutViews, DecayedLevelsDrawAsSilence) {
    const struct {
        state::ModuleKind kind;
        const char* name;
    } views_drawn[] = {
        {state::ModuleKind::levels, "levels"},           {state::ModuleKind::meter, "meter"},
        {state::ModuleKind::track_info, "track_info"},   {state::ModuleKind::processing_advisor, "advisor"},
        {state::ModuleKind::correlation, "correlation"},
    };
    for (const auto& v : views_drawn) {
        const std::vector<Rgb> seen = drawn(v.kind, decayed(), std::string(v.name) + "_decayed");
        const std::vector<Rgb> expected = drawn(v.kind, silence(), std::string(v.name) + "_silence");
        EXPECT_EQ(differing(seen, expected, 0, 0, 420, 222), 0) << v.name;
    }

    // The loudness view's history grows by a value per frame, so only its readouts and bars are compared.
    const std::vector<Rgb> seen = drawn(state::ModuleKind::loudness, decayed(), "loudness_decayed");
    const std::vector<Rgb> expected = drawn(state::ModuleKind::loudness, silence(), "loudness_silence");
    EXPECT_EQ(differing(seen, expected, 0, 0, 420, 43), 0) << "readouts";
    EXPECT_EQ(differing(seen, expected, 0, 43, 10 + 126, 222), 0) << "bars";
}

// Where the scales end, silence leaves the tracks empty and the levels' holds lie on the scale's bottom.
TEST_F(ReadoutViews, DecayedBarsAndHoldsStayAtTheBottom) {
    const std::vector<Rgb> levels = drawn(state::ModuleKind::levels, decayed(), "levels_bottom");
    auto at = [](const std::vector<Rgb>& pixels, int x, int y) { return pixels[std::size_t(y * 420 + x)]; };
    for (int lane = 0; lane < 4; ++lane) {
        const int x = 40 + 40 * lane + 13; // scale from y 52 to 196
        EXPECT_EQ(at(levels, x, 150), rgb(t.plot_edge)) << "lane " << lane << ": no bar";
        EXPECT_LE(tonvik_test::distance(at(levels, x, 195), on(t.text_mid, rgb(t.plot_edge))), 3)
            << "lane " << lane << ": hold";
    }
    const std::vector<Rgb> meter = drawn(state::ModuleKind::meter, decayed(), "meter_bottom");
    for (int x : {127, 315}) // tracks from y 14 to 197
        EXPECT_EQ(at(meter, x, 190), rgb(t.raised)) << x << ": track only";
}

} // namespace
