#pragma once
// The per-instance model: what the user arranged (panel grid, theme, target, waterfall settings, zoom) and
// what survives a restart, plus its JSON form. Plain values: copy, compare, no references elsewhere.
// The model holds any value that fits a field's width; users of a field apply their own limits.
// Nothing here locks; the shared InstanceState lives behind its owner's mutex. Any thread.

#include "base/json.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tonvik_core::state {

// The fifteen module kinds. The numeric value orders every map keyed by a kind and indexes the views'
// tables; the default display order of the panels is a different, fixed order (default_module_order).
enum class ModuleKind : std::uint8_t {
    spectrum,
    spectrum_bars,
    spectrogram,
    waterfall,
    waveform,
    loudness,
    levels,
    goniometer,
    correlation,
    scope,
    bit_monitor,
    track_info,
    meter,
    processing_advisor,
    overview,
};
inline constexpr std::size_t module_kind_count = 15;

// All kinds in numeric order.
const std::array<ModuleKind, module_kind_count>& all_module_kinds();
// The default display order: spectrum, spectrum-bars, spectrogram, goniometer, waveform, waterfall, ...
const std::array<ModuleKind, module_kind_count>& default_module_order();
// The kebab-case name used in JSON ("spectrum-bars").
std::string_view name(ModuleKind kind);
// The kind with exactly this name (case-sensitive), if any.
std::optional<ModuleKind> module_kind_from_name(std::string_view name);
std::uint8_t default_height(ModuleKind kind); // grid rows
std::uint8_t default_span(ModuleKind kind);   // grid columns

// The panel grid.
struct LayoutState {
    std::uint8_t columns = 8;                   // grid columns (the grid uses 1..8)
    std::vector<ModuleKind> order;              // display order; kinds may be absent or repeated
    std::map<ModuleKind, bool> enabled;         // shown/hidden; a kind without an entry is shown
    std::map<ModuleKind, std::uint8_t> heights; // panel height in grid rows (the grid uses 1..5)
    std::map<ModuleKind, std::uint8_t> spans;   // panel width in grid columns
    std::uint16_t row_height = 104;             // points per grid row (the grid uses 64..260)

    // The default layout: fifteen kinds in the default order, default heights and spans, nothing in enabled.
    LayoutState();
    // The default layout with every kind at height 1 and span 1.
    static LayoutState compact();

    bool operator==(const LayoutState&) const = default;
};

// The waterfall view's settings.
struct WaterfallSettings {
    float rotate = 0.0f;
    float angle = 0.5f;
    float projector = 0.5f;
    bool wall = false;
    bool line_only = false;
    bool linear = false;
    bool frozen = false;
    float zoom = 2.4f;

    bool operator==(const WaterfallSettings&) const = default;
};

// Which reference target is selected: a built-in one ("built-in") or one the user made ("user"), by id.
struct TargetRef {
    enum class Kind : std::uint8_t { built_in = 0, user = 1 };
    Kind kind = Kind::built_in;
    std::string id;

    static TargetRef built_in(std::string id) { return {Kind::built_in, std::move(id)}; }
    static TargetRef user(std::string id) { return {Kind::user, std::move(id)}; }

    bool operator==(const TargetRef&) const = default;
};

struct InstanceState {
    static constexpr std::uint32_t current_version = 2;

    std::uint32_t v = current_version;                 // layout version (see upgrade)
    LayoutState layout;                                // panel grid
    std::string theme = "aurora";                      // colour theme name
    std::optional<std::string> accent;                 // kept and persisted only
    TargetRef target = TargetRef::built_in("spotify"); // selected reference target
    std::pair<std::uint32_t, std::uint32_t> editor_size{1100,
                                                        760}; // (width, height); kept and persisted only
    WaterfallSettings waterfall;                              // waterfall view settings
    bool spectro_fixed_colormap = false;                      // spectrogram "Peak" colour map
    float ui_zoom = 1.0f;                                     // editor zoom (applied within 0.7..2.0)

    // Brings a state of an older layout version to the current one: below version 2 every height h becomes
    // 2h limited to 1..5 and v becomes 2. Other versions are left alone. Called at each dashboard render.
    void upgrade();

    // Every field; floats as numbers (so a NaN differs from itself), text byte for byte.
    bool operator==(const InstanceState&) const = default;
};

// JSON. Writers emit every member in declaration order; readers follow the rules of json::Record and throw
// json::ReadError (use json::read, or the whole-text helpers below).
void write(base::json::Writer& out, ModuleKind kind);
void write(base::json::Writer& out, const LayoutState& layout);
void write(base::json::Writer& out, const WaterfallSettings& waterfall);
void write(base::json::Writer& out, const TargetRef& target);
void write(base::json::Writer& out, const InstanceState& state);

ModuleKind read_module_kind(const base::json::Value& value); // a name, or {"<name>": null}
LayoutState read_layout_state(const base::json::Value& value);
WaterfallSettings read_waterfall_settings(const base::json::Value& value);
TargetRef read_target_ref(const base::json::Value& value);
InstanceState read_instance_state(const base::json::Value& value);

// The whole document: pretty for defaults.json, compact for the plug-in's persisted field "instance".
std::string to_json(const InstanceState& state, base::json::Layout layout);
base::json::Result<InstanceState> instance_state_from_json(std::string_view text);

} // namespace tonvik_core::state
