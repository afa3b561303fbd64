/*
 * Maps each module kind to its panel title through a fixed table indexed by the kind's numeric
 * value, and finds the reference target that a stored target reference points to by comparing ids.
 */
#include "tonvik_ui/panels/dashboard.h"

#include <array>

namespace tonvik_ui::panels {

std::string_view panel_title(ModuleKind kind) {
    static constexpr std::array<std::string_view, tonvik_core::state::module_kind_count> titles{
        "Spectrum",    "Spectrum Bars", "Spectrogram", "Waterfall",          "Waveform",
        "Loudness",    "Levels",        "Goniometer",  "Correlation",        "Scope",
        "Bit Monitor", "Track Info",    "Meter",       "Processing Advisor", "Overview"};
    const auto index = static_cast<std::size_t>(kind);
    // A kind whose value lies outside the table gets an empty title rather than an out-of-range
    // read.
    return index < titles.size() ? titles[index] : std::string_view();
}

const ReferenceTarget* selected_target(std::span<const ReferenceTarget> targets,
                                       const tonvik_core::state::TargetRef& ref) {
    for (const ReferenceTarget& target : targets) {
        // The first target with a matching id wins; with no match the result is null.
        if (target.id == ref.id) return &target;
    }
    return nullptr;
}

} // namespace tonvik_ui::panels
