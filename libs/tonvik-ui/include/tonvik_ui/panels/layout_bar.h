#pragma once
// The layout bar's rules: module chips, the column chooser, the row height steps and the layout presets.
// GUI thread.

#include "tonvik_ui/panels/dashboard.h"

#include "tonvik_core/config.h"

#include <chrono>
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

// Writes the changes not in layouts.json yet (`unsaved`, in their order) to the file. Holds the file's change
// lock while it loads the file again, applies the changes and saves, so presets that another editor saved
// meanwhile are kept, also when it saves at the same moment; a change that no longer finds anything to do
// (deleting a preset already gone) drops. Waits at most `bound` for the lock (0: tries once; the editor never
// waits for another process). On success `shown` becomes what was written and `unsaved` is emptied; without
// a configuration directory nothing is written and `unsaved` is emptied too.
//
// Returns the error when the lock could not be had (`tonvik_core::file::lock_held_elsewhere()` when another
// process holds it) or the file could not be written; `shown` and `unsaved` are left as they were then, so
// nothing is lost and a later call writes the changes. Reads and writes the file on the caller's thread.
std::error_code save_preset_changes(std::vector<LayoutPreset>& shown, std::vector<PresetChange>& unsaved,
                                    std::chrono::milliseconds bound);

// One new change: applied to `shown` (the list shows it from now on, whatever the outcome), added to
// `unsaved`, then save_preset_changes.
std::error_code save_preset_change(std::vector<LayoutPreset>& shown, std::vector<PresetChange>& unsaved,
                                   const PresetChange& change, std::chrono::milliseconds bound);

} // namespace tonvik_ui::panels
