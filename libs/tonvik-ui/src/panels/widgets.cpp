#include "widgets.h"

#include <string>

namespace tonvik_ui::panels::widgets {

float small_button_width(std::string_view label) {
    const char* end = ImGui::FindRenderedTextEnd(label.data(), label.data() + label.size());
    return ImGui::CalcTextSize(label.data(), end).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

float small_button_height() {
    return ImGui::GetFontSize();
}

bool small_button(const char* label, theme::Color32 color, const char* hover) {
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ui::im(color));
    const bool clicked = ImGui::Button(label);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    if (hover && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
    return clicked;
}

ImVec2 label_size(std::string_view text, float size, ui::Family family) {
    return window_host::text_size(ui::font(family, size), size, text);
}

ui::Response label(std::string_view text, float size, theme::Color32 color, ui::Family family, float height) {
    ImVec2 box = label_size(text, size, family);
    if (height > box.y) box.y = height;
    const ui::Response r = ui::allocate(box, ui::Sense::Hover);
    const ui::Painter p(r.rect);
    p.text(ImVec2(r.rect.Min.x, r.rect.GetCenter().y), ui::left_center, text, size, color, family);
    return r;
}

void space(float width) {
    ImGui::Dummy(ImVec2(width, 0.0f));
}

} // namespace tonvik_ui::panels::widgets
