#pragma once
// The analyser dashboard drawn once per GUI frame: the header row, the header controls, the layout bar, the
// reference-target editor window while it is open, and the scrolling panel grid whose cards hold the module
// views.

#include "tonvik_ui/modules.h"
#include "tonvik_ui/panels/dashboard.h"

namespace tonvik_ui::panels {

// Draws the dashboard into the current region (tonvik_ui/ui.h convention) and edits `state` in place
// (layout, theme, target, zoom); returns what the editor shell must carry out afterwards (target edits, a
// window size, a measurement reset, a layout preset change). It reads and writes no file: the layout presets
// shown are the editor's list in `inputs`. The caller holds the instance state's lock for the whole call and
// has given the toolkit's style the theme's colours (theme::apply_to_style) for the frame. GUI thread.
RenderOutput render(tonvik_core::state::InstanceState& state, modules::Modules& modules,
                    const DashboardInputs& inputs);

} // namespace tonvik_ui::panels
