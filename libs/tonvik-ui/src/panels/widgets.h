#pragma once
// Small widgets the dashboard's rows share: buttons without vertical padding, labels painted in a given
// family and size, and items centred on the height of their row. GUI thread.

#include "tonvik_ui/ui.h"

#include <optional>
#include <string>
#include <string_view>

namespace tonvik_ui::panels::widgets {

float small_button_width(std::string_view label);
float small_button_height();
// A button with no vertical padding in the widget font, its text in `color` (the toolkit's text colour when
// none); `hover` is shown as a tooltip.
bool small_button(const char* label, std::optional<theme::Color32> color, const char* hover = nullptr);

// A single-line text field editing `text` (no length limit); returns whether it changed.
bool input_text(const char* id, const char* hint, std::string& text);

// Whether `key` went down in this frame (not repeats).
bool key_pressed(ImGuiKey key);

// A text item of exactly its text's size (or `height` tall, the text centred), painted with the painter.
ImVec2 label_size(std::string_view text, float size, ui::Family family = ui::Family::Proportional);
ui::Response label(std::string_view text, float size, theme::Color32 color,
                   ui::Family family = ui::Family::Proportional, float height = 0.0f);

// Runs `item` (which takes `item_height` points) moved down to sit centred on a line `line_height` tall.
template <class F> void centred(float line_height, float item_height, F&& item) {
    ImGui::BeginGroup();
    const float offset = (line_height - item_height) * 0.5f;
    if (offset > 0) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + offset);
    item();
    ImGui::EndGroup();
}

// Horizontal space of `width` points between two items of a row.
void space(float width);

} // namespace tonvik_ui::panels::widgets
