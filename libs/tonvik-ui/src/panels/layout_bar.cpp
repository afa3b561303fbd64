/*
 * Pure helpers behind the layout bar: whether a module chip is on and how it toggles, the widths
 * the bar reserves for chips and grouped controls, clamped row-height steps and their label, and
 * trimming of a typed preset name.
 */
#include "tonvik_ui/panels/layout_bar.h"

#include "text.h"
#include "tonvik_ui/panels/grid.h"

#include <algorithm>

namespace tonvik_ui::panels {

bool chip_on(const LayoutState& layout, ModuleKind kind) {
    const auto it = layout.enabled.find(kind);
    // A kind with no entry in the map counts as on, so an empty map shows every panel.
    return it == layout.enabled.end() || it->second;
}

void toggle_chip(LayoutState& layout, ModuleKind kind) {
    // Toggling always writes an explicit entry.
    layout.enabled[kind] = !chip_on(layout, kind);
}

float chip_width(ModuleKind kind, bool on) {
    const float width = static_cast<float>(text::length(panel_title(kind))) * 5.4f + 22.0f;
    return on ? width + 9.0f : width;
}

std::uint16_t row_height_down(const LayoutState& layout) {
    // Steps down by 8 with a floor of 64, so 70 gives 64 rather than 62.
    return static_cast<std::uint16_t>(std::max(grid_row_height(layout) - 8.0f, 64.0f));
}

std::uint16_t row_height_up(const LayoutState& layout) {
    return static_cast<std::uint16_t>(std::min(grid_row_height(layout) + 8.0f, 260.0f));
}

std::string row_height_label(const LayoutState& layout) {
    return std::to_string(static_cast<int>(grid_row_height(layout))) + "px";
}

float column_chooser_width(float label_width, float spacing) {
    // The label plus one spacing and one cell for each possible column count.
    return label_width + static_cast<float>(max_columns) * (spacing + column_cell);
}

float row_height_control_width(float label_width, float minus_width, float value_width, float plus_width,
                               float spacing) {
    // Four items with three gaps between them.
    return label_width + minus_width + value_width + plus_width + 3.0f * spacing;
}

std::optional<std::string> preset_name_to_commit(std::string_view typed) {
    std::string name = text::trim(typed);
    // Input that is only whitespace gives no name, so nothing is committed.
    if (name.empty()) return std::nullopt;
    return name;
}

} // namespace tonvik_ui::panels
