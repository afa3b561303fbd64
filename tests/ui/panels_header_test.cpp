/*
 * Checks the header bar's helpers: zoom steps and labels, the alpha of the pulsing badge, whether
 * a meter snapshot fails the chosen reference target, finding a target by reference, and the fixed
 * window sizes, themes and panel titles.
 */
#include "tonvik_ui/panels/header.h"

#include <gtest/gtest.h>

namespace {

using namespace tonvik_ui::panels;
using tonvik_core::state::TargetRef;
using tonvik_targets::model::Ceiling;
using tonvik_targets::model::Center;

// Derives the name from the id, so picker texts can be checked against the id.
ReferenceTarget target(std::string id, bool builtin, std::optional<float> lufs,
                       tonvik_targets::model::LoudnessMode mode, std::optional<float> true_peak) {
    ReferenceTarget t;
    t.id = id;
    t.name = "Name of " + id;
    t.lufs = lufs;
    t.mode = mode;
    t.true_peak_max_dbtp = true_peak;
    t.builtin = builtin;
    return t;
}

// Zoom moves in steps of 0.1, stopping at 0.7 going out and at 2.0 going in. It is computed in
// float, so EXPECT_EQ compares exactly with float literals. A zoom not above 0, or NaN, is treated
// as 1.0, and a larger zoom steps down from itself.
TEST(PanelsHeader, ZoomStepsInFloatAtTheEndsOfTheRange) {
    struct Case {
        float zoom;
        float out;
        float in;
        const char* label;
    };
    for (const auto [zoom, out, in, label] : {
             Case{1.0f, 0.9f, 1.1f, "100%"}, Case{0.75f, 0.7f, 0.85f, "75%"}, Case{0.7f, 0.7f, 0.8f, "70%"},
             Case{1.95f, 1.85f, 2.0f, "195%"}, Case{2.0f, 1.9f, 2.0f, "200%"},
             Case{0.0f, 0.9f, 1.1f, "100%"}, // not above 0: counts as 1.0
             Case{-1.0f, 0.9f, 1.1f, "100%"},
             Case{3.0f, 2.9f, 2.0f, "300%"}, // the editor applies at most 2.0 itself
         }) {
        EXPECT_EQ(zoom_out(zoom), out) << zoom;
        EXPECT_EQ(zoom_in(zoom), in) << zoom;
        EXPECT_EQ(zoom_label(zoom), label);
    }
    EXPECT_EQ(zoom_in(std::numeric_limits<float>::quiet_NaN()), 1.1f);
}

// The alpha reads the same at 0 and 1.6, is highest (255) at 0.4 and lowest at 1.2, where 0.3 ×
// 255 = 76.5 truncates to 76.
TEST(PanelsHeader, BadgePulsesBetween76And255) {
    EXPECT_EQ(badge_pulse_alpha(0.0f), 165); // (0.3 + 0.35) × 255 = 165.75, truncated
    EXPECT_EQ(badge_pulse_alpha(0.4f), 255);
    EXPECT_EQ(badge_pulse_alpha(1.2f), 76);
    EXPECT_EQ(badge_pulse_alpha(1.6f), 165);
}

// Only a failing verdict counts: loudness above a ceiling or a true peak above the target's
// maximum. A level below a centre target is not a failure, and there is never a failure without a
// target.
TEST(PanelsHeader, OverTargetOnlyWhenTheVerdictFails) {
    const ReferenceTarget ceiling = target("spotify", true, -14.0f, Ceiling{}, -1.0f);
    const ReferenceTarget center = target("broadcast", true, -23.0f, Center{1.0f}, -1.0f);
    tonvik_dsp::engine::MeterSnapshot snapshot;
    snapshot.integrated = -20.0f;
    snapshot.tp_max = -3.0f;
    EXPECT_FALSE(over_target(&ceiling, snapshot));
    EXPECT_FALSE(over_target(nullptr, snapshot));
    snapshot.integrated = -30.0f; // too quiet: a warning only
    EXPECT_FALSE(over_target(&center, snapshot));
    snapshot.integrated = -10.0f; // too loud
    EXPECT_TRUE(over_target(&ceiling, snapshot));
    snapshot.integrated = -20.0f;
    snapshot.tp_max = 0.5f; // true peak over
    EXPECT_TRUE(over_target(&ceiling, snapshot));
}

// The tag of the reference is ignored and the id is compared case-sensitively, with the first of
// duplicate ids winning. target_ref_for picks the built-in or user tag from the target's builtin
// flag.
TEST(PanelsHeader, TargetSelectionMatchesTheIdWhateverTheTag) {
    const std::vector<ReferenceTarget> targets{target("spotify", true, -14.0f, Ceiling{}, -1.0f),
                                               target("mine", false, -16.0f, Ceiling{}, -1.0f),
                                               target("mine", false, -18.0f, Ceiling{}, -1.0f)};
    EXPECT_EQ(selected_target(targets, TargetRef::user("spotify")), &targets[0]);
    EXPECT_EQ(selected_target(targets, TargetRef::built_in("mine")), &targets[1]);
    EXPECT_EQ(selected_target(targets, TargetRef::built_in("Spotify")), nullptr);
    EXPECT_EQ(target_picker_text(nullptr), "target…");
    EXPECT_EQ(target_picker_text(&targets[0]), "Name of spotify");
    EXPECT_EQ(target_ref_for(targets[0]), TargetRef::built_in("spotify"));
    EXPECT_EQ(target_ref_for(targets[1]), TargetRef::user("mine"));
}

TEST(PanelsHeader, FixedChoices) {
    EXPECT_EQ(window_size_choices()[1].label, "M");
    EXPECT_EQ(window_size_choices()[1].width, 1100u);
    EXPECT_EQ(window_size_choices()[1].height, 740u);
    EXPECT_EQ(theme_choices()[1], "solar");
    EXPECT_EQ(panel_title(ModuleKind::spectrum_bars), "Spectrum Bars");
    EXPECT_EQ(panel_title(ModuleKind::processing_advisor), "Processing Advisor");
}

} // namespace
