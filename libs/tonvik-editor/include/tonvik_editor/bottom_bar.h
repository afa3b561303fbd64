#pragma once
// The bottom bar, one row under the dashboard: the analysis-source switch, the file bar, the status
// line, the device panel and, at the right end, the version label.

#include "tonvik_editor/editor_data.h"

#include <framework/params.h>
#include <tonvik_ui/ui.h>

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

// The row's items; each continues the current row. GUI thread
namespace bar {
void separator();
void label(const char* text);
// Small text in the dimmed colour, centred in the row.
void weak_label(const std::string& text, tonvik_ui::ui::Family family = tonvik_ui::ui::Family::Proportional,
                float size = tonvik_ui::ui::small_text);
// A button with a hover text (none when null); true when clicked.
bool button(const char* label, const char* hover);
// A button shown selected while `selected`; true when clicked.
bool toggle(const char* label, bool selected, const char* hover = nullptr);
} // namespace bar

} // namespace tonvik_editor
