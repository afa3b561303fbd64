// The header row and the header controls row.
#include "rows.h"
#include "tonvik_ui/assets.h"
#include "tonvik_ui/panels/header.h"
#include "tonvik_ui/ui.h"
#include "widgets.h"

#include <window_host/toolkit.h>

#include <cfloat>
#include <optional>
#include <string>

namespace tonvik_ui::panels {

namespace {

using theme::Color32;

constexpr float header_height = 24.0f;
constexpr float logo_width = 96.3636f; // the image's 318:66 at 20 points high

// The logo's texture, made once per GUI context; a handle from another context is made again.
ImTextureID logo_texture() {
    const ImGuiID id = window_host::temp_id(logo_texture_id);
    if (const auto* handle = window_host::temp_get<window_host::TextureHandle>(id);
        handle && handle->current())
        return handle->id;
    // On a miss or a stale handle, a new texture is allocated, filled from the logo's RGBA pixels
    // and stored under the same id, replacing the old entry.
    const window_host::TextureHandle handle{window_host::allocate_texture(), window_host::context_serial()};
    window_host::set_texture(window_host::ImageDelta{handle.id, assets::logo_width, assets::logo_height,
                                                     std::nullopt, false, assets::logo_rgba()});
    window_host::temp_insert(id, handle);
    return handle.id;
}

void over_target_badge(const theme::Theme& theme, float right, float top) {
    window_host::RightToLeftRow row(right, top, header_height, 0.0f);
    // The badge is laid out from the header's right edge, whatever the items to its left.
    row.place(ImVec2(112.0f, 20.0f));
    const ImRect r = ui::allocate(ImVec2(112.0f, 20.0f), ui::Sense::Hover).rect;
    const ui::Painter p(r);
    p.rect_filled(r, theme::with_alpha(theme.alert, 26), 10.0f);
    p.rect_stroke(r, theme.alert, 1.0f, 10.0f);
    const std::uint8_t a = badge_pulse_alpha(static_cast<float>(ImGui::GetTime()));
    // Alpha 0 uses a default colour, 255 the full alert colour, and anything between the alert
    // colour at that alpha.
    const Color32 pulse = a == 0 ? Color32{} : a == 255 ? theme.alert : theme::with_alpha(theme.alert, a);
    p.circle_filled(ImVec2(r.Min.x + 11.0f, r.GetCenter().y), 3.0f, pulse);
    p.text(ImVec2(r.Min.x + 20.0f, r.GetCenter().y), ui::left_center, "OVER TARGET", 9.5f, theme.alert,
           ui::Family::Bold);
    window_host::request_repaint(); // keeps the pulse moving
}

} // namespace

void draw_header_row(const theme::Theme& theme, const ReferenceTarget* selected,
                     const tonvik_dsp::engine::MeterSnapshot& snapshot) {
    // The start is kept so the cursor can be reset below the whole header at the end.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = start.x + ui::available().x;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;

    const ImTextureID logo = logo_texture();
    const ImRect cell = ui::allocate(ImVec2(logo_width, header_height), ui::Sense::Hover).rect;
    {
        const ui::Painter p(cell);
        // The logo is drawn 20 points high, centred in the 24-point cell and tinted with the text
        // colour.
        const ImRect image(cell.Min.x, cell.GetCenter().y - 10.0f, cell.Max.x, cell.GetCenter().y + 10.0f);
        p.image(logo, image, ImVec2(0, 0), ImVec2(1, 1), theme.text);
    }
    ImGui::SameLine(0.0f, spacing + 2.0f);
    widgets::label("TONVIK", 15.0f, theme.accent, ui::Family::Bold, header_height);
    ImGui::SameLine();
    const ImRect divider = ui::allocate(ImVec2(9.0f, header_height), ui::Sense::Hover).rect;
    {
        const ui::Painter p(divider);
        const float x = divider.GetCenter().x;
        p.line(ImVec2(x, divider.Min.y), ImVec2(x, divider.Max.y), theme.line_soft, 1.0f);
    }
    // The badge appears only while the selected target's verdict fails.
    if (over_target(selected, snapshot)) {
        ImGui::SameLine();
        over_target_badge(theme, right, start.y);
    }
    // The next row starts below the full header height, whatever the last item's height.
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + header_height + ImGui::GetStyle().ItemSpacing.y));
}

void draw_header_controls(tonvik_core::state::InstanceState& state, const ReferenceTarget* selected,
                          std::span<const ReferenceTarget> targets, const theme::Theme& theme,
                          RenderOutput& out) {
    // Each item reserves its width with row.place before it is drawn, so the row wraps at the
    // available right edge.
    window_host::WrappingRow row(ImGui::GetCursorScreenPos().x + ui::available().x);
    const float line = ImGui::GetFrameHeight();
    const float small = widgets::small_button_height();
    // A small button is centred vertically in a frame-high line and reports its click.
    auto button = [&](const char* text, const char* hover) {
        row.place(widgets::small_button_width(text));
        bool clicked = false;
        widgets::centred(line, small, [&] { clicked = widgets::small_button(text, theme.label_dim, hover); });
        return clicked;
    };
    auto small_label = [&](const char* text) {
        row.place(widgets::label_size(text, ui::small_text).x);
        widgets::label(text, ui::small_text, theme.label_dim, ui::Family::Proportional, line);
    };

    // Theme picker.
    row.place(86.0f);
    ImGui::SetNextItemWidth(86.0f);
    // Any stored name is shown whole (a hand-edited one too), never read as an id or a format.
    if (window_host::begin_combo("##theme", state.theme)) {
        int entry = 0;
        for (std::string_view name : theme_choices()) {
            ImGui::PushID(entry++);
            // The index pushed above keeps each entry's id unique, since the visible name is not
            // part of it.
            if (window_host::selectable("##theme-entry", name, name == state.theme)) state.theme = name;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }

    // Target picker.
    row.place(150.0f);
    ImGui::SetNextItemWidth(150.0f);
    // The target list is capped at 440 points high and scrolls beyond that.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, 440.0f));
    if (window_host::begin_combo("##target", target_picker_text(selected))) {
        // Each entry under its place in the list: two targets may share a name, and a name is never an id.
        for (std::size_t i = 0; i < targets.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            if (window_host::selectable("##target-entry", targets[i].name, targets[i].id == state.target.id))
                state.target = target_ref_for(targets[i]);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }

    if (button("\u270e", "edit reference targets")) {
        // The editor's open flag is toggled in temporary storage; a missing flag counts as closed,
        // so the first click opens it.
        const ImGuiID id = window_host::temp_id(target_editor_open_id);
        const bool* open = window_host::temp_get<bool>(id);
        window_host::temp_insert(id, !(open && *open));
    }

    small_label("size");
    for (const WindowSizeChoice& choice : window_size_choices()) {
        const std::string text(choice.label);
        // A preset only requests a size through the output; this function resizes nothing itself.
        if (button(text.c_str(), nullptr)) out.window_size = {choice.width, choice.height};
    }

    row.place(4.0f);
    widgets::space(4.0f);

    small_label("text");
    const float zoom = state.ui_zoom; // the frame's value: the label shows it, the buttons step from it
    if (button("A\u2212", nullptr)) state.ui_zoom = zoom_out(zoom);
    // The hidden suffix keeps the button's id fixed while its visible percentage changes.
    const std::string percent = zoom_label(zoom) + "##zoom-reset";
    if (button(percent.c_str(), "reset to 100%")) state.ui_zoom = zoom_reset;
    if (button("A+", nullptr)) state.ui_zoom = zoom_in(zoom);

    row.place(ImGui::CalcTextSize("Reset").x + ImGui::GetStyle().FramePadding.x * 2.0f);
    // Reset is only flagged in the output for the caller to act on.
    if (ImGui::Button("Reset")) out.reset = true;
}

} // namespace tonvik_ui::panels
