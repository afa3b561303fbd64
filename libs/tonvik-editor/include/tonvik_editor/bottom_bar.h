#pragma once
// The bottom bar: the analysis-source switch and the status line (the file bar, device panel and
// version label of the standalone application join it later).

#include "tonvik_editor/editor_data.h"

#include <framework/params.h>

namespace tonvik_plugin {
class TonvikParams;
}

namespace tonvik_editor {

// GUI thread: one row into the current region.
void bottom_bar(tonvik_plugin::TonvikParams& params, const framework::ParamSetter& setter, EditorData& data);

// GUI thread: sets `absrc` to `index` as one complete gesture; nothing when it already has that value.
void set_analysis_source(tonvik_plugin::TonvikParams& params, const framework::ParamSetter& setter,
                         std::int32_t index);

// Counts the status line down by `dt`; the message stays visible on the frame its time runs out and is
// gone from the next. Returns the text to show this frame, if any.
std::optional<std::string> tick_status(std::optional<StatusMessage>& status, float dt);

} // namespace tonvik_editor
