// The layout bar: module chips, the column chooser, the row height and the layout presets.
#include "rows.h"
#include "tonvik_ui/panels/grid.h"
#include "tonvik_ui/panels/layout_bar.h"
#include "tonvik_ui/ui.h"
#include "widgets.h"

#include <window_host/toolkit.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tonvik_ui::panels {

namespace {

namespace state = tonvik_core::state;

constexpr float bar_line = chip_height; // items are centred on the chips' height

// The chip of one module kind; a click shows or hides its panel.
void module_chip(state::LayoutState& layout, ModuleKind kind, const theme::Theme& theme,
                 window_host::WrappingRow& row) {
    // The chip is drawn in the state it had at the start of the frame; a click only takes effect
    // through toggle_chip at the end.
    const bool on = chip_on(layout, kind);
    // An on chip is 9 wider, which makes room for the dot drawn before its title.
    const float width = chip_width(kind, on);
    row.place(width);
    // Every chip allocates "##chip", so the kind's id is pushed to keep each one distinct.
    ImGui::PushID(static_cast<int>(kind));
    const ui::Response r = ui::allocate(ImVec2(width, chip_height), ui::Sense::Click, "##chip");
    ImGui::PopID();
    const ui::Painter p(r.rect);
    if (on) p.rect_filled(r.rect, theme.accent_soft, 11.0f);
    p.rect_stroke(r.rect, r.hovered ? theme.accent : theme.line_soft, 1.0f, 11.0f);
    const float mid = r.rect.GetCenter().y;
    if (on) p.circle_filled(ImVec2(r.rect.Min.x + 11.0f, mid), 2.0f, theme.accent);
    // When on, the title starts at 19 instead of 11, to clear the dot at 11.
    p.text(ImVec2(r.rect.Min.x + (on ? 19.0f : 11.0f), mid), ui::left_center, panel_title(kind), 10.5f,
           on || r.hovered ? theme.text : theme.text_dim);
    if (r.clicked) toggle_chip(layout, kind);
}

// The preset combo's popup; returns the change to the list, if any.
std::optional<PresetChange> preset_popup(state::LayoutState& layout, std::span<const LayoutPreset> presets,
                                         const theme::Theme& theme) {
    std::optional<PresetChange> change;
    // The two built-in entries replace the layout directly; only saved presets can produce a
    // PresetChange.
    if (ImGui::Selectable("Default", false)) layout = state::LayoutState();
    if (ImGui::Selectable("Compact 1\u00d71", false)) layout = state::LayoutState::compact();
    // With no saved presets there is no separator and no rows.
    if (presets.empty()) return change;
    ImGui::Separator();
    // The right edge is measured once, before any row moves the cursor, so every delete button
    // lines up at the same edge.
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    const float delete_width = widgets::small_button_width("\u00d7");
    for (std::size_t i = 0; i < presets.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const float top = ImGui::GetCursorScreenPos().y;
        const float line = ImGui::GetTextLineHeight();
        // The name takes the width from the cursor to the edge, less the delete button and one
        // item spacing.
        const float name_width =
            right - ImGui::GetCursorScreenPos().x - delete_width - ImGui::GetStyle().ItemSpacing.x;
        // The name drawn whole under an id of the entry's place: names may repeat or look like ids.
        if (window_host::selectable("##preset", presets[i].name, false, ImGuiSelectableFlags_DontClosePopups,
                                    ImVec2(name_width, 0.0f))) {
            // Choosing a preset copies its whole layout, and the popup is then closed by hand,
            // because the flag above keeps the selectable from closing it.
            layout = presets[i].layout;
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        // The delete button is placed from the right edge on the same line and at the same height
        // as the name.
        window_host::RightToLeftRow del(right, top, line, 0.0f);
        del.place(ImVec2(delete_width, widgets::small_button_height()));
        if (widgets::small_button("\u00d7", theme.text_faint, "delete preset"))
            change = PresetDelete{presets[i]};
        ImGui::PopID();
    }
    return change;
}

} // namespace

void draw_layout_bar(state::InstanceState& state, std::span<const LayoutPreset> presets,
                     const theme::Theme& theme, RenderOutput& out) {
    state::LayoutState& layout = state.layout;
    // The row's right edge is the end of the available region, and every item below reserves its
    // width with row.place before it is drawn.
    window_host::WrappingRow row(ImGui::GetCursorScreenPos().x + ui::available().x);
    const float small = widgets::small_button_height();
    auto button = [&](const char* text, std::optional<theme::Color32> color, const char* hover) {
        row.place(widgets::small_button_width(text));
        bool clicked = false;
        // Buttons are centred vertically on the chips' height, so items of different heights share
        // one line.
        widgets::centred(bar_line, small, [&] { clicked = widgets::small_button(text, color, hover); });
        return clicked;
    };
    auto label = [&](const std::string& text, float size, theme::Color32 color, ui::Family family) {
        row.place(widgets::label_size(text, size, family).x);
        widgets::label(text, size, color, family, bar_line);
    };

    // Each module kind gets one chip, in index order.
    for (std::size_t k = 0; k < state::module_kind_count; ++k)
        module_chip(layout, static_cast<ModuleKind>(k), theme, row);

    row.place(6.0f);
    widgets::space(6.0f);

    const float spacing = ImGui::GetStyle().ItemSpacing.x;

    // Columns: the label and its cells on one line.
    row.keep_together(
        column_chooser_width(widgets::label_size("GRID", 8.5f, ui::Family::Proportional).x, spacing));
    label("GRID", 8.5f, theme.text_faint, ui::Family::Proportional);
    const std::uint8_t cols = grid_columns(layout);
    // One cell for each count from 1 to max_columns, and the current count is highlighted.
    for (std::uint8_t n = 1; n <= max_columns; ++n) {
        row.place(column_cell);
        // Each cell allocates "##cols", so n is pushed to tell the cells apart.
        ImGui::PushID(n);
        widgets::centred(bar_line, column_cell, [&] {
            const ui::Response r = ui::allocate(ImVec2(column_cell, column_cell), ui::Sense::Click, "##cols");
            const ui::Painter p(r.rect);
            if (n == cols) p.rect_filled(r.rect, theme.raised, 4.0f);
            p.text(r.rect.GetCenter(), ui::center_center, std::to_string(n), 9.0f,
                   n == cols ? theme.text : theme.text_faint, ui::Family::Monospace);
            // A click sets the column count directly.
            if (r.clicked) layout.columns = n;
        });
        ImGui::PopID();
    }

    row.place(6.0f);
    widgets::space(6.0f);

    // Row height: the label, the buttons and the value on one line.
    const std::string height = row_height_label(layout);
    row.keep_together(row_height_control_width(widgets::label_size("ROW", 8.5f, ui::Family::Proportional).x,
                                               widgets::small_button_width("\u2212##row"),
                                               widgets::label_size(height, 9.0f, ui::Family::Proportional).x,
                                               widgets::small_button_width("+##row"), spacing));
    label("ROW", 8.5f, theme.text_faint, ui::Family::Proportional);
    // The minus and plus buttons step and clamp through row_height_down and row_height_up.
    if (button("\u2212##row", std::nullopt, nullptr)) layout.row_height = row_height_down(layout);
    label(height, 9.0f, theme.text_dim, ui::Family::Proportional);
    if (button("+##row", std::nullopt, nullptr)) layout.row_height = row_height_up(layout);

    // Presets: the editor's list, read in place; a change goes out to the editor, which applies and saves it.
    std::optional<PresetChange> change;

    // The same 96 is used for the reserved width, the combo and the clipped frame, so they cover
    // the same area.
    row.place(96.0f);
    widgets::centred(bar_line, ImGui::GetFrameHeight(), [&] {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImDrawList* bar = ImGui::GetWindowDrawList(); // an open combo makes its popup the current window
        ImGui::SetNextItemWidth(96.0f);
        // The combo has an empty preview, and "layout" is painted in its place in faint text.
        const bool open = ImGui::BeginCombo("##layout-preset", "");
        {
            const ImRect frame(at, ImVec2(at.x + 96.0f, at.y + ImGui::GetFrameHeight()));
            // The painted label is clipped to the combo's frame so it cannot spill past the 96
            // pixels.
            bar->PushClipRect(frame.Min, frame.Max, true);
            window_host::text_at(bar, ui::font(ui::Family::Proportional, ui::small_text), ui::small_text,
                                 ImVec2(frame.Min.x + ImGui::GetStyle().FramePadding.x, frame.GetCenter().y),
                                 window_host::Align::Min, window_host::Align::Center,
                                 ui::im(theme.text_faint), "layout");
            bar->PopClipRect();
        }
        if (open) {
            // Only an open combo runs the popup, so a change can only come from there.
            change = preset_popup(layout, presets, theme);
            ImGui::EndCombo();
        }
    });

    // Saving the arrangement under a name.
    const ImGuiID naming_id = window_host::temp_id(layout_naming_id);
    std::optional<std::string> naming;
    if (const auto* typed = window_host::temp_get<std::string>(naming_id)) naming = *typed;
    if (!naming) {
        if (button("Save\u2026", theme.text_faint, "save the current arrangement as a preset"))
            naming = std::string();
    } else {
        row.place(110.0f);
        bool lost_focus_on_enter = false;
        widgets::centred(bar_line, ImGui::GetFrameHeight(), [&] {
            ImGui::SetNextItemWidth(110.0f);
            widgets::input_text("##preset-name", "preset name", *naming);
            // Enter counts only in the frame the field gives up focus while Enter is pressed.
            lost_focus_on_enter = ImGui::IsItemDeactivated() && widgets::key_pressed(ImGuiKey_Enter);
        });
        const bool commit = button("\u2713", theme.accent, nullptr) || lost_focus_on_enter;
        if (commit) {
            // A blank name leaves the field open and sends nothing.
            if (const auto name = preset_name_to_commit(*naming)) {
                // The current layout is saved under the trimmed name, and this replaces any change
                // the popup returned this frame.
                change = PresetSave{*name, layout};
                naming.reset();
            }
        }
        // The cancel button is drawn only if the field is still open, not in the frame a save has
        // just closed it.
        if (naming) {
            if (button("\u00d7##naming", theme.text_faint, nullptr) || widgets::key_pressed(ImGuiKey_Escape))
                naming.reset();
        }
    }

    out.preset_change = std::move(change); // written by the editor shell, outside the instance state's lock
    // The entry is written back while naming goes on and removed afterwards, so the next frame
    // shows the Save button again.
    if (naming) {
        window_host::temp_insert(naming_id, *naming);
    } else {
        window_host::temp_remove(naming_id);
    }
}

} // namespace tonvik_ui::panels
