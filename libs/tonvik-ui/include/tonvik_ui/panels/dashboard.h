#pragma once
// The dashboard's records: what the per-frame update hands to the dashboard, what one dashboard frame asks of
// the editor shell, the panel titles and the ids of the GUI context's temporary memory entries.

#include "tonvik_core/config.h"
#include "tonvik_core/state.h"
#include "tonvik_dsp/engine.h"
#include "tonvik_targets/model.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tonvik_media {
struct FileAnalysis;
}
namespace tonvik_ui::samples {
struct SampleHistory;
}

namespace tonvik_ui::panels {

using tonvik_core::state::ModuleKind;
using tonvik_targets::model::ReferenceTarget;

// The read-only inputs of one dashboard frame, built by the per-frame update.
struct DashboardInputs {
    const tonvik_dsp::engine::MeterSnapshot& snapshot;          // newest meter snapshot
    const samples::SampleHistory& history;                      // recent stereo frames
    std::span<const ReferenceTarget> targets;                   // built-in targets first, then user targets
    double sample_rate = 48000.0;                               // Hz
    const tonvik_media::FileAnalysis* analysis = nullptr;       // the loaded whole-file analysis, if any
    std::span<const tonvik_core::config::LayoutPreset> presets; // the layout presets the layout bar lists
};

// One request of the target editor window, carried out by the editor shell through the target store.
struct TargetEdit {
    struct Upsert { // add, or replace the target with the same id
        ReferenceTarget target;
        bool operator==(const Upsert&) const = default;
    };
    struct Delete { // remove the user target with this id
        std::string id;
        bool operator==(const Delete&) const = default;
    };

    std::variant<Upsert, Delete> edit;

    bool operator==(const TargetEdit&) const = default;
};

// One change to the layout preset list, asked for by the layout bar; the editor shell saves it
// (tonvik_core::config::save_preset_change).
using tonvik_core::config::PresetChange;
using tonvik_core::config::PresetDelete;
using tonvik_core::config::PresetSave;

// What one dashboard frame asks of the editor shell; empty at the start of every frame.
struct RenderOutput {
    std::vector<TargetEdit> edits;                                      // in the order emitted
    std::optional<std::pair<std::uint32_t, std::uint32_t>> window_size; // (width, height), chosen this frame
    bool reset = false; // the measurement reset was clicked this frame
    // A layout preset saved or deleted this frame. The dashboard writes no file (it is drawn under the
    // instance state's lock): the editor shell applies the change to its list and saves it once it has
    // released the instance state.
    std::optional<PresetChange> preset_change;
};

// Ids of the GUI context's temporary memory entries (never saved).
inline constexpr std::string_view panel_drag_id = "tonvik-panel-drag";                   // ModuleKind
inline constexpr std::string_view target_editor_open_id = "tonvik-target-editor-open";   // bool
inline constexpr std::string_view target_editor_draft_id = "tonvik-target-editor-draft"; // TargetDraft
inline constexpr std::string_view layout_naming_id = "tonvik-layout-naming";             // std::string
inline constexpr std::string_view logo_texture_id = "quorbell-logo-tex";

// The title of a kind's panel and layout-bar chip ("Spectrum Bars"). Any thread.
std::string_view panel_title(ModuleKind kind);

// The selected target: the first target whose id equals the reference's id byte for byte (the built-in/user
// tag is not compared); null when none matches. Any thread.
const ReferenceTarget* selected_target(std::span<const ReferenceTarget> targets,
                                       const tonvik_core::state::TargetRef& ref);

} // namespace tonvik_ui::panels
