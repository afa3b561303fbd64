#pragma once
// The layout bar's rules: module chips, the column chooser, the row height steps and the layout presets.
// GUI thread.

#include "tonvik_ui/panels/dashboard.h"

#include "tonvik_core/config.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

} // namespace tonvik_ui::panels
