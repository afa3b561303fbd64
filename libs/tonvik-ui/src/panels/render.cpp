#include "tonvik_ui/panels/render.h"

#include "rows.h"
#include "tonvik_ui/panels/grid.h"
#include "tonvik_ui/ui.h"
#include "widgets.h"

#include <window_host/toolkit.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tonvik_ui::panels {

namespace {

namespace state = tonvik_core::state;
using theme::Color32;
using theme::Theme;
using ui::Painter;

constexpr float title_row_height = 18.0f; // the title bar; with the row spacing it takes panel_title_height

ImRect shrink(const ImRect& r, float by) {
    return ImRect(r.Min.x + by, r.Min.y + by, r.Max.x - by, r.Max.y - by);
}

// What one card's title bar saw of the pointer this frame.
struct TitleDrag {
    bool started = false;
    bool stopped = false;
};

// The title bar's controls, at its right end, right to left: × + ↔span − + rows −. Returns where the
// leftmost one starts.
float title_controls(const PanelSlot& slot, const ImRect& bar, std::uint8_t cols, std::uint8_t span,
                     std::uint8_t rows, bool panel_hovered, const Theme& theme,
                     PendingLayoutChanges& pending) {
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, panel_hovered ? 1.0f : 0.3f);
    window_host::RightToLeftRow row(bar.Max.x, bar.Min.y, bar.GetHeight(),
                                    ImGui::GetStyle().ItemSpacing.x * 0.5f);
    const float button_height = widgets::small_button_height();
    auto button = [&](const char* text, const char* hover) {
        row.place(ImVec2(widgets::small_button_width(text), button_height));
        return widgets::small_button(text, theme.label_dim, hover);
    };
    auto label = [&](const std::string& text) {
        row.place(ImVec2(ImGui::CalcTextSize(text.c_str()).x, button_height));
        widgets::label(text, ImGui::GetFontSize(), theme.label_dim, ui::Family::Proportional, button_height);
    };
    if (button("\u00d7", nullptr)) pending.removal = slot.kind;
    if (button("+##wider", "wider")) {
        if (const auto s = wider(span, cols)) pending.span = {slot.kind, *s};
    }
    label(span_label(span));
    if (button("\u2212##narrower", "narrower")) {
        if (const auto s = narrower(span)) pending.span = {slot.kind, *s};
    }
    if (button("+##taller", nullptr)) {
        if (const auto r = taller(rows)) pending.height = {slot.kind, *r};
    }
    label(rows_label(rows));
    if (button("\u2212##shorter", nullptr)) {
        if (const auto r = shorter(rows)) pending.height = {slot.kind, *r};
    }
    ImGui::PopStyleVar();
    return row.left() + ImGui::GetStyle().ItemSpacing.x * 0.5f;
}

// One panel's card: background, title bar with its drag handle and controls, and the body that the module
// view paints.
TitleDrag draw_card(const PanelSlot& slot, const ImRect& r, const GridPlacement& grid, int occurrence,
                    state::InstanceState& state, modules::Modules& modules, const views::DrawInputs& in,
                    PendingLayoutChanges& pending) {
    const Theme& theme = in.theme;
    {
        const Painter p(r);
        p.rect_filled(r, theme.panel, 10.0f);
        p.rect_stroke(r, theme.line_faint, 1.0f, 10.0f);
    }
    const ImRect inner = shrink(r, panel_margin);
    ImGui::PushClipRect(inner.Min, inner.Max, true);
    const ImRect bar(inner.Min.x, inner.Min.y, inner.Max.x, inner.Min.y + title_row_height);

    // The controls first: the title takes what they leave of the bar.
    ImGui::PushID(static_cast<int>(slot.kind));
    ImGui::PushID(occurrence);
    const std::uint8_t span = panel_span(state.layout, slot.kind, grid.cols);
    const std::uint8_t rows = panel_rows(state.layout, slot.kind);
    const float controls_left = title_controls(slot, bar, grid.cols, span, rows,
                                               ImGui::IsMouseHoveringRect(r.Min, r.Max), theme, pending);

    // Title label, in small text, shortened to end a gap before the controls, and the handle that drags
    // the panel.
    ImRect label;
    {
        const Painter p(inner);
        const std::string title = title_text(slot.kind, title_room(bar.Min.x, controls_left),
                                             ui::text_width(ui::Family::Proportional, ui::small_text));
        label = p.text(ImVec2(bar.Min.x, bar.GetCenter().y), ui::left_center, title, ui::small_text,
                       theme.label_dim);
    }
    ImRect handle(label.Min.x - 6.0f, label.Min.y - 4.0f, label.Max.x + 6.0f, label.Max.y + 4.0f);
    handle.ClipWithFull(ImGui::GetCurrentWindow()->ClipRect);
    TitleDrag drag;
    ImGui::PushID("tonvik-title-drag");
    ImGui::SetCursorScreenPos(handle.Min);
    const ui::Response h = ui::allocate(handle.GetSize(), ui::Sense::Drag, "##handle");
    ImGui::PopID();
    if (h.hovered || h.dragging) ImGui::SetMouseCursor(window_host::cursor_grab);
    drag.started = h.drag_started;
    drag.stopped = h.drag_stopped;

    // Body: exactly body height tall, the child's full inner width.
    ImGui::SetCursorScreenPos(ImVec2(inner.Min.x, inner.Min.y + panel_title_height));
    ui::body_region("##body", ImVec2(inner.GetWidth(), slot.body_height),
                    [&] { modules.draw(slot.kind, in, state.waterfall, state.spectro_fixed_colormap); });

    ImGui::PopID();
    ImGui::PopID();
    ImGui::PopClipRect();
    return drag;
}

// While a panel is dragged: dims it, outlines the panel under the pointer and moves the dragged kind there in
// `order` at once (the panels rearrange live), and labels the pointer. Drawn above the cards' bodies.
void drag_overlay(ModuleKind dragged, const std::vector<std::pair<ModuleKind, ImRect>>& cards,
                  const ImRect& area, state::LayoutState& layout, const Theme& theme) {
    if (!ImGui::IsMousePosValid()) return;
    const ImVec2 p = ImGui::GetMousePos();
    ImGui::SetCursorScreenPos(area.Min);
    ImGui::BeginChild("##drag-overlay", area.GetSize(), false,
                      ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoBackground |
                          ImGuiWindowFlags_NoScrollbar);
    {
        const Painter painter(area);
        for (const auto& [kind, r] : cards) {
            if (kind != dragged) continue;
            painter.rect_filled(r, Color32{0, 0, 0, 70}, 5.0f);
            break;
        }
        for (const auto& [kind, r] : cards) {
            const bool inside = p.x >= r.Min.x && p.x <= r.Max.x && p.y >= r.Min.y && p.y <= r.Max.y;
            if (kind == dragged || !inside) continue;
            painter.rect_stroke(r, theme.highlight, 1.5f, 5.0f);
            move_dragged(layout.order, dragged, kind);
            break;
        }
        painter.text(ImVec2(p.x + 12.0f, p.y - 8.0f), ui::left_center, panel_title(dragged), 11.0f,
                     theme.label);
    }
    ImGui::EndChild();
}

// The panel grid, inside the scroll area.
void draw_grid(state::InstanceState& state, modules::Modules& modules, const views::DrawInputs& in) {
    const GridPlacement grid = place_panels(state.layout, ui::available().x);
    const ui::Response area = ui::allocate(ImVec2(grid.width, grid.height), ui::Sense::Hover);
    const ImVec2 after = ImGui::GetCursorScreenPos();
    const ImVec2 origin = area.rect.Min;

    const ImGuiID drag_id = window_host::temp_id(panel_drag_id);
    std::optional<ModuleKind> dragged;
    if (const auto* kind = window_host::temp_get<ModuleKind>(drag_id)) dragged = *kind;

    PendingLayoutChanges pending;
    std::optional<ModuleKind> started;
    bool stopped = false;
    std::vector<std::pair<ModuleKind, ImRect>> cards;
    cards.reserve(grid.slots.size());
    std::array<int, state::module_kind_count> seen{};
    for (const PanelSlot& slot : grid.slots) {
        const ImRect r(origin.x + slot.x, origin.y + slot.y, origin.x + slot.x2, origin.y + slot.y2);
        const auto k = static_cast<std::size_t>(slot.kind);
        const int occurrence = k < seen.size() ? seen[k]++ : 0;
        const TitleDrag drag = draw_card(slot, r, grid, occurrence, state, modules, in, pending);
        if (drag.started) started = slot.kind;
        if (drag.stopped) stopped = true;
        cards.emplace_back(slot.kind, r);
    }

    dragged = next_dragged_kind(dragged, started, stopped, ImGui::IsMouseDown(ImGuiMouseButton_Left));
    if (dragged) {
        drag_overlay(*dragged, cards, area.rect, state.layout, in.theme);
        window_host::temp_insert(drag_id, *dragged);
    } else {
        window_host::temp_remove(drag_id);
    }
    pending.apply(state.layout);

    ImGui::SetCursorScreenPos(after);
    ImGui::Dummy(ImVec2(0.0f, 18.0f));
}

} // namespace

RenderOutput render(state::InstanceState& state, modules::Modules& modules, const DashboardInputs& inputs) {
    RenderOutput out;
    // Dear ImGui labels cannot be selected with the pointer, so text needs no style switch here.
    state.upgrade();
    const Theme theme = Theme::preset(state.theme);

    {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        const ImRect region(window->WorkRect.Min.x - 12.0f, window->WorkRect.Min.y - 12.0f,
                            window->WorkRect.Max.x + 12.0f, window->WorkRect.Max.y + 12.0f);
        const Painter p(region);
        p.rect_filled(region, theme.bg);
    }

    const ReferenceTarget* selected = selected_target(inputs.targets, state.target);

    draw_header_row(theme, selected, inputs.snapshot);
    draw_header_controls(state, selected, inputs.targets, theme, out);
    draw_layout_bar(state, inputs.presets, theme, out);
    draw_target_editor(state, inputs.targets, theme, out);
    // The editor may have selected the target it saved: the grid's views see it from the next frame on.

    ImGui::Dummy(ImVec2(0.0f, 4.0f));

    const views::DrawInputs draw_inputs{inputs.snapshot, inputs.history,     theme,
                                        selected,        inputs.sample_rate, inputs.analysis};
    // Scrolls both ways and keeps the whole remaining region whatever the grid's size.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    const bool open = ImGui::BeginChild("tonvik-panel-grid", ui::available(), false,
                                        ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    if (open) draw_grid(state, modules, draw_inputs);
    ImGui::EndChild();
    return out;
}

} // namespace tonvik_ui::panels
