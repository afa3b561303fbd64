#pragma once
// The dashboard's parts above the grid, drawn by `render` in this order. GUI thread, inside the dashboard's
// frame and under the caller's lock of the instance state.

#include "tonvik_ui/panels/dashboard.h"
#include "tonvik_ui/theme.h"

namespace tonvik_ui::panels {

// The header row: logo, product label, divider and, for a failing verdict, the "OVER TARGET" badge.
void draw_header_row(const theme::Theme& theme, const ReferenceTarget* selected,
                     const tonvik_dsp::engine::MeterSnapshot& snapshot);

// The controls row: theme and target pickers, the target editor button, window sizes, text zoom and reset.
void draw_header_controls(tonvik_core::state::InstanceState& state, const ReferenceTarget* selected,
                          std::span<const ReferenceTarget> targets, const theme::Theme& theme,
                          RenderOutput& out);

// The layout bar: module chips, columns, row height, the presets of `presets` (a preset saved or deleted goes
// out in `out`).
void draw_layout_bar(tonvik_core::state::InstanceState& state,
                     std::span<const tonvik_core::config::LayoutPreset> presets, const theme::Theme& theme,
                     RenderOutput& out);

// The "Reference targets" window, while its open flag is set.
void draw_target_editor(tonvik_core::state::InstanceState& state, std::span<const ReferenceTarget> targets,
                        const theme::Theme& theme, RenderOutput& out);

} // namespace tonvik_ui::panels
