/*
 * Maps each module kind to its name, default height and default span through arrays indexed by the
 * kind's numeric value, so these arrays and all_module_kinds must list the kinds in the same
 * numeric order. The LayoutState constructor builds the default layout from default_module_order
 * and those per-kind defaults. compact starts from that default and sets every height and span to
 * 1. InstanceState::upgrade moves records below version 2 to version 2 by rescaling their heights.
 */
#include "tonvik_core/state.h"

#include <algorithm>

namespace tonvik_core::state {

namespace {

using K = ModuleKind;

// Names in numeric order of the kinds.
constexpr std::string_view kind_names[module_kind_count] = {
    "spectrum",    "spectrum-bars", "spectrogram", "waterfall",          "waveform",
    "loudness",    "levels",        "goniometer",  "correlation",        "scope",
    "bit-monitor", "track-info",    "meter",       "processing-advisor", "overview",
};

// Default height (rows) and span (columns), in numeric order of the kinds.
constexpr std::uint8_t default_heights[module_kind_count] = {4, 2, 2, 3, 2, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2};
// Entry i of both tables belongs to the kind whose value is i; adding a kind means adding a value
// to each table at that position.
constexpr std::uint8_t default_spans[module_kind_count] = {3, 2, 3, 4, 3, 2, 2, 2, 2, 2, 3, 4, 1, 2, 2};

constexpr std::size_t index(ModuleKind kind) {
    return static_cast<std::size_t>(kind);
}

} // namespace

const std::array<ModuleKind, module_kind_count>& all_module_kinds() {
    static constexpr std::array<ModuleKind, module_kind_count> kinds = {
        K::spectrum,    K::spectrum_bars, K::spectrogram, K::waterfall,          K::waveform,
        K::loudness,    K::levels,        K::goniometer,  K::correlation,        K::scope,
        K::bit_monitor, K::track_info,    K::meter,       K::processing_advisor, K::overview,
    };
    return kinds;
}

const std::array<ModuleKind, module_kind_count>& default_module_order() {
    static constexpr std::array<ModuleKind, module_kind_count> order = {
        K::spectrum,  K::spectrum_bars, K::spectrogram, K::goniometer,  K::waveform,
        K::waterfall, K::loudness,      K::levels,      K::overview,    K::processing_advisor,
        K::scope,     K::correlation,   K::meter,       K::bit_monitor, K::track_info,
    };
    return order;
}

std::string_view name(ModuleKind kind) {
    // A value outside the enum, such as a kind cast from 15, yields an empty name instead of
    // reading past the table.
    return index(kind) < module_kind_count ? kind_names[index(kind)] : "";
}

// Exact, case-sensitive comparison; the position i is turned back into a kind, which relies on
// kind_names following numeric order.
std::optional<ModuleKind> module_kind_from_name(std::string_view name) {
    for (std::size_t i = 0; i < module_kind_count; ++i)
        if (kind_names[i] == name) return static_cast<ModuleKind>(i);
    return std::nullopt;
}

std::uint8_t default_height(ModuleKind kind) {
    // The modulo keeps an out-of-range value inside the table: value 16 reads the entry for value
    // 1.
    return default_heights[index(kind) % module_kind_count];
}
std::uint8_t default_span(ModuleKind kind) {
    return default_spans[index(kind) % module_kind_count];
}

// Every kind gets a height and a span entry; members not set here keep their declared defaults.
LayoutState::LayoutState()
    : order(default_module_order().begin(), default_module_order().end()) {
    for (ModuleKind kind : all_module_kinds()) {
        heights.emplace(kind, default_height(kind));
        spans.emplace(kind, default_span(kind));
    }
}

// Starting from the default layout keeps the default order and one entry per kind; only the values
// become 1.
LayoutState LayoutState::compact() {
    LayoutState layout;
    for (auto& [kind, height] : layout.heights)
        height = 1;
    for (auto& [kind, span] : layout.spans)
        span = 1;
    return layout;
}

void InstanceState::upgrade() {
    if (v >= 2) return;
    // Heights are doubled in int and clamped to 1..5: 1 becomes 2, 2 becomes 4, 3 becomes 5 (6
    // clamped), and 0 becomes 1. Spans are left unchanged.
    for (auto& [kind, height] : layout.heights)
        height = static_cast<std::uint8_t>(std::clamp(2 * int{height}, 1, 5));
    // Setting v to 2 makes a second call return early, so heights are never doubled twice.
    v = 2;
}

} // namespace tonvik_core::state
