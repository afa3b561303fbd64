#include "tonvik_ui/panels/layout_bar.h"

#include "text.h"
#include "tonvik_ui/panels/grid.h"

#include "tonvik_core/file.h"

#include <algorithm>

namespace tonvik_ui::panels {

bool chip_on(const LayoutState& layout, ModuleKind kind) {
    const auto it = layout.enabled.find(kind);
    return it == layout.enabled.end() || it->second;
}

void toggle_chip(LayoutState& layout, ModuleKind kind) {
    layout.enabled[kind] = !chip_on(layout, kind);
}

float chip_width(ModuleKind kind, bool on) {
    const float width = static_cast<float>(text::length(panel_title(kind))) * 5.4f + 22.0f;
    return on ? width + 9.0f : width;
}

std::uint16_t row_height_down(const LayoutState& layout) {
    return static_cast<std::uint16_t>(std::max(grid_row_height(layout) - 8.0f, 64.0f));
}

std::uint16_t row_height_up(const LayoutState& layout) {
    return static_cast<std::uint16_t>(std::min(grid_row_height(layout) + 8.0f, 260.0f));
}

std::string row_height_label(const LayoutState& layout) {
    return std::to_string(static_cast<int>(grid_row_height(layout))) + "px";
}

float column_chooser_width(float label_width, float spacing) {
    return label_width + static_cast<float>(max_columns) * (spacing + column_cell);
}

float row_height_control_width(float label_width, float minus_width, float value_width, float plus_width,
                               float spacing) {
    return label_width + minus_width + value_width + plus_width + 3.0f * spacing;
}

std::optional<std::string> preset_name_to_commit(std::string_view typed) {
    std::string name = text::trim(typed);
    if (name.empty()) return std::nullopt;
    return name;
}

void apply_preset_change(std::vector<LayoutPreset>& presets, const PresetChange& change) {
    if (const auto* save = std::get_if<PresetSave>(&change)) {
        std::erase_if(presets, [&](const LayoutPreset& p) { return p.name == save->name; });
        presets.push_back({save->name, save->layout});
        return;
    }
    const LayoutPreset& marked = std::get<PresetDelete>(change).preset;
    auto it = std::find(presets.begin(), presets.end(), marked);
    if (it == presets.end()) {
        it = std::find_if(presets.begin(), presets.end(),
                          [&](const LayoutPreset& p) { return p.name == marked.name; });
    }
    if (it != presets.end()) presets.erase(it);
}

std::error_code save_preset_changes(std::vector<LayoutPreset>& shown, std::vector<PresetChange>& unsaved,
                                    std::chrono::milliseconds bound) {
    const auto path = tonvik_core::config::layout_presets_path();
    if (!path) {
        unsaved.clear(); // nowhere to write: the list shown holds the changes already
        return {};
    }
    tonvik_core::file::ChangeLock lock; // held until the file is written
    if (const std::error_code error = tonvik_core::file::ChangeLock::acquire(*path, lock, bound))
        return error;
    // Another editor may have saved since this one read the file: start from what is stored now.
    std::vector<LayoutPreset> stored = tonvik_core::config::load_layout_presets();
    for (const PresetChange& change : unsaved)
        apply_preset_change(stored, change);
    if (const std::error_code error = tonvik_core::config::save_layout_presets(stored)) return error;
    shown = std::move(stored);
    unsaved.clear();
    return {};
}

std::error_code save_preset_change(std::vector<LayoutPreset>& shown, std::vector<PresetChange>& unsaved,
                                   const PresetChange& change, std::chrono::milliseconds bound) {
    apply_preset_change(shown, change);
    unsaved.push_back(change);
    return save_preset_changes(shown, unsaved, bound);
}

} // namespace tonvik_ui::panels
