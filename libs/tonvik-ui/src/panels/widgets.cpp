/*
 * Shared panel widgets on the immediate-mode toolkit. Small buttons are measured with the same
 * padding they are drawn with, so callers can reserve their exact space first. The text field
 * grows a std::string through the toolkit's resize callback. Labels take a box from the layout and
 * are painted straight into it.
 */
#include "widgets.h"

#include <string>

namespace tonvik_ui::panels::widgets {

float small_button_width(std::string_view label) {
    // Text from "##" on is an ID suffix and is not drawn, so it is left out of the width.
    const char* end = ImGui::FindRenderedTextEnd(label.data(), label.data() + label.size());
    return ImGui::CalcTextSize(label.data(), end).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

float small_button_height() {
    return ImGui::GetFontSize();
}

bool small_button(const char* label, std::optional<theme::Color32> color, const char* hover) {
    // With zero vertical padding, the button is one font size tall, which matches
    // small_button_height().
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 0.0f));
    if (color) ImGui::PushStyleColor(ImGuiCol_Text, ui::im(*color));
    const bool clicked = ImGui::Button(label);
    if (color) ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    // The tooltip is checked after the button so that IsItemHovered refers to it.
    if (hover && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
    return clicked;
}

namespace {
int resize_string(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        // The string is resized to the new length, and Buf is pointed at its storage again because
        // resizing may reallocate.
        text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = text->data();
    }
    return 0;
}
} // namespace

bool input_text(const char* id, const char* hint, std::string& text) {
    window_host::note_text(text, ImGui::GetFont()); // typed or pasted characters join the atlas
    return ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1,
                                    ImGuiInputTextFlags_CallbackResize, resize_string, &text);
}

bool key_pressed(ImGuiKey key) {
    // Passing false ignores key repeats, so holding a key counts once.
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false);
}

ImVec2 label_size(std::string_view text, float size, ui::Family family) {
    return window_host::text_size(ui::font(family, size), size, text);
}

ui::Response label(std::string_view text, float size, theme::Color32 color, ui::Family family, float height) {
    ImVec2 box = label_size(text, size, family);
    // A taller `height` only grows the box; the text is then centred vertically in it.
    if (height > box.y) box.y = height;
    const ui::Response r = ui::allocate(box, ui::Sense::Hover);
    // Painted text bypasses the style, so the region's opacity is applied here.
    const float alpha = ImGui::GetStyle().Alpha;
    if (alpha < 1.0f) {
        auto scale = [alpha](std::uint8_t v) {
            // This scales all four channels; for example, 200 at opacity 0.5 becomes 100.
            return static_cast<std::uint8_t>(static_cast<float>(v) * alpha + 0.5f);
        };
        color = theme::Color32{scale(color.r), scale(color.g), scale(color.b), scale(color.a)};
    }
    const ui::Painter p(r.rect);
    p.text(ImVec2(r.rect.Min.x, r.rect.GetCenter().y), ui::left_center, text, size, color, family);
    return r;
}

void space(float width) {
    ImGui::Dummy(ImVec2(width, 0.0f));
}

} // namespace tonvik_ui::panels::widgets
