/*
 * Supplies the header's fixed choices and the small calculations behind its widgets: the window
 * size presets, theme names, the target picker's text and stored reference, the over-target test,
 * the badge's pulsing alpha, and text zoom stepping and labelling.
 */
#include "tonvik_ui/panels/header.h"

#include "tonvik_targets/verdict.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace tonvik_ui::panels {

const std::array<WindowSizeChoice, 3>& window_size_choices() {
    static constexpr std::array<WindowSizeChoice, 3> choices{
        {{"S", 760, 560}, {"M", 1100, 740}, {"L", 1500, 950}}};
    return choices;
}

const std::array<std::string_view, 7>& theme_choices() {
    static constexpr std::array<std::string_view, 7> names{"aurora", "solar", "graphite", "midnight",
                                                           "slate",  "ember", "mono"};
    return names;
}

std::string target_picker_text(const ReferenceTarget* selected) {
    return selected ? selected->name : std::string("target…");
}

tonvik_core::state::TargetRef target_ref_for(const ReferenceTarget& target) {
    using tonvik_core::state::TargetRef;
    return target.builtin ? TargetRef::built_in(target.id) : TargetRef::user(target.id);
}

bool over_target(const ReferenceTarget* selected, const tonvik_dsp::engine::MeterSnapshot& snapshot) {
    if (!selected) return false;
    // The integrated loudness, the maximum true peak and the loudness range are judged; the fourth
    // measurement is left empty.
    const tonvik_targets::verdict::Measured measured{snapshot.integrated, snapshot.tp_max, snapshot.lra,
                                                     std::nullopt};
    const auto verdict = tonvik_targets::verdict::evaluate(*selected, measured);
    // Only a Fail verdict counts; no verdict at all counts as not over.
    return verdict && verdict->status == tonvik_targets::verdict::VerdictStatus::Fail;
}

std::uint8_t badge_pulse_alpha(float seconds) {
    // A sine with a 1.6-second period, mapped to 0..1.
    const float wave = 0.5f + 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * seconds / 1.6f);
    // Alpha swings between 0.3 and 1.0 of full scale, about 76 to 255.
    const float a = std::clamp((0.3f + 0.7f * wave) * 255.0f, 0.0f, 255.0f);
    // A NaN time gives alpha 0 instead of an undefined cast.
    return std::isnan(a) ? 0 : static_cast<std::uint8_t>(a);
}

float effective_zoom(float ui_zoom) {
    // Zero, negative or NaN zoom is treated as 100%.
    return ui_zoom > 0.0f ? ui_zoom : 1.0f;
}
float zoom_out(float ui_zoom) {
    // Steps of 0.1 held to 0.7..2.0, so 0.75 steps out to 0.7.
    return std::max(effective_zoom(ui_zoom) - 0.1f, 0.7f);
}
float zoom_in(float ui_zoom) {
    return std::min(effective_zoom(ui_zoom) + 0.1f, 2.0f);
}

std::string zoom_label(float ui_zoom) {
    char text[64];
    // Rounded to a whole percent: 1.25 shows as "125%".
    std::snprintf(text, sizeof text, "%.0f%%", static_cast<double>(effective_zoom(ui_zoom) * 100.0f));
    return text;
}

} // namespace tonvik_ui::panels
