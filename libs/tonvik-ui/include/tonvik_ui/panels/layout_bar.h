#pragma once
// The layout bar's rules: module chips, the column chooser, the row height steps and the layout presets.
// GUI thread.

#include "tonvik_ui/panels/dashboard.h"

#include "tonvik_core/config.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

namespace tonvik_ui::panels {

using tonvik_core::config::LayoutPreset;
using tonvik_core::state::LayoutState;

// Module chips, one per kind in kind order. A kind without an `enabled` entry is on.
bool chip_on(const LayoutState& layout, ModuleKind kind);
void toggle_chip(LayoutState& layout, ModuleKind kind); // writes `enabled`[kind] = not on
float chip_width(ModuleKind kind, bool on);             // title characters × 5.4 + 22, + 9 when on; points
inline constexpr float chip_height = 21.0f;             // points

// Row height buttons, from the limited value (64..260) in steps of 8.
std::uint16_t row_height_down(const LayoutState& layout); // max(rh − 8, 64)
std::uint16_t row_height_up(const LayoutState& layout);   // min(rh + 8, 260)
std::string row_height_label(const LayoutState& layout);  // "104px"

// The column chooser ("GRID" and its cells) and the row height control ("ROW", "−", the value, "+") each
// wrap as one group; their widths on one line, with `spacing` points between neighbouring items.
inline constexpr float column_cell = 17.0f; // width and height of a column chooser cell, points
float column_chooser_width(float label_width, float spacing);
float row_height_control_width(float label_width, float minus_width, float value_width, float plus_width,
                               float spacing);

// The name typed for a new preset, trimmed of surrounding white space; none when nothing is left (the text
// field then stays open).
std::optional<std::string> preset_name_to_commit(std::string_view typed);

// Applies the change to a list in memory.
void apply_preset_change(std::vector<LayoutPreset>& presets, const PresetChange& change);

// Applies `change` to layouts.json, together with the changes that did not reach it before (`unsaved`, in
// their order, first), and makes `shown` the list to show from now on. Holds the file's change lock while it
// loads the file again, applies the changes and saves, so presets that another editor saved meanwhile are
// kept, also when it saves at the same moment; a change that no longer finds anything to do (deleting a
// preset already gone) drops. Without a configuration directory the change is applied to `shown` and nothing
// is written.
//
// Returns the error when the lock could not be had or the file could not be written. The change is not lost
// then: `shown` holds it and `unsaved` keeps it, to be written with the next change. A successful save
// empties `unsaved`. GUI thread (reads and writes the file synchronously).
std::error_code save_preset_change(std::vector<LayoutPreset>& shown, std::vector<PresetChange>& unsaved,
                                   const PresetChange& change);

// The preset list that the layout bar shows lives in the GUI context's temporary memory
// (`layout_presets_id`), the changes not written yet beside it (`layout_presets_unsaved_id`). The dashboard
// only reads them; files are read and written by the two calls below, which the editor shell makes outside
// the instance state's lock, so a host saving its project never waits for layouts.json.

// Reads layouts.json into the shown list when the GUI context has none yet (once per context). GUI thread,
// before the dashboard is drawn (reads the file).
void load_layout_presets_once();

// Carries out a change the dashboard handed out (`RenderOutput::preset_change`): save_preset_change with the
// context's shown list and unsaved changes, both kept in temporary memory afterwards; the list shown from the
// next frame on holds the change whatever the outcome. Returns save_preset_change's error. GUI thread (waits
// for the file's change lock, up to its bound).
std::error_code commit_preset_change(const PresetChange& change);

} // namespace tonvik_ui::panels
