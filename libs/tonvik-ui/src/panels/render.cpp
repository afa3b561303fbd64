#include "tonvik_ui/panels/render.h"

#include "tonvik_ui/panels/grid.h"
#include "tonvik_ui/ui.h"

#include <window_host/toolkit.h>

#include <cctype>
#include <optional>
#include <string>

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

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// One panel's card: background, title bar with its drag handle, and the body that the module view paints.
// Returns whether a drag started (true) on this panel's handle; `stopped` is set when one ended on it.
struct CardResult {
    bool drag_started = false;
    bool drag_stopped = false;
};

CardResult draw_card(const PanelSlot& slot, const ImRect& r, state::InstanceState& state,
                     modules::Modules& modules, const views::DrawInputs& in, int occurrence) {
    const Theme& theme = in.theme;
    {
        const Painter p(r);
        p.rect_filled(r, theme.panel, 10.0f);
        p.rect_stroke(r, theme.line_faint, 1.0f, 10.0f);
    }
    const ImRect inner = shrink(r, panel_margin);
    ImGui::PushClipRect(inner.Min, inner.Max, true);
    ImGui::PushID(static_cast<int>(slot.kind));
    ImGui::PushID(occurrence);

    CardResult result;
    // Title label, in small text.
    const float title_mid = inner.Min.y + title_row_height * 0.5f;
    ImRect label;
    {
        const Painter p(inner);
        label = p.text(ImVec2(inner.Min.x, title_mid), ui::left_center, upper(panel_title(slot.kind)),
                       ui::small_text, theme.label_dim);
    }

    // Body: exactly body height tall, the child's full inner width.
    ImGui::SetCursorScreenPos(ImVec2(inner.Min.x, inner.Min.y + panel_title_height));
    ui::body_region("##body", ImVec2(inner.GetWidth(), slot.body_height),
                    [&] { modules.draw(slot.kind, in, state.waterfall, state.spectro_fixed_colormap); });

    ImGui::PopID();
    ImGui::PopID();
    ImGui::PopClipRect();
    (void)label;
    return result;
}

// The panel grid, inside the scroll area.
void draw_grid(state::InstanceState& state, modules::Modules& modules, const views::DrawInputs& in) {
    const GridPlacement grid = place_panels(state.layout, ui::available().x);
    const ui::Response area = ui::allocate(ImVec2(grid.width, grid.height), ui::Sense::Hover);
    const ImVec2 after = ImGui::GetCursorScreenPos();
    const ImVec2 origin = area.rect.Min;

    std::array<int, state::module_kind_count> seen{};
    for (const PanelSlot& slot : grid.slots) {
        const ImRect r(origin.x + slot.x, origin.y + slot.y, origin.x + slot.x2, origin.y + slot.y2);
        const auto k = static_cast<std::size_t>(slot.kind);
        const int occurrence = k < seen.size() ? seen[k]++ : 0;
        draw_card(slot, r, state, modules, in, occurrence);
    }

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
