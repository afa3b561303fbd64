#define IMGUI_DEFINE_MATH_OPERATORS // ImVec2 arithmetic from imgui_internal.h
#include "tonvik_editor/bottom_bar.h"
#include "tonvik_editor/device_panel.h"
#include "tonvik_editor/file_bar.h"
#include "tonvik_editor/update.h"

#include <tonvik_plugin_params/params.h>
#include <tonvik_ui/ui.h>

#include <imgui.h>
#include <imgui_internal.h>

namespace tonvik_editor {

void set_analysis_source(tonvik_plugin::TonvikParams& params, const framework::ParamSetter& setter,
                         std::int32_t index) {
    if (params.absrc.index() == index) return;
    setter.begin_set_parameter(params.absrc);
    setter.set_parameter_normalized(params.absrc, params.absrc.normalized_of(index));
    setter.end_set_parameter(params.absrc);
}

std::optional<std::string> tick_status(std::optional<StatusMessage>& status, float dt) {
    if (!status) return std::nullopt;
    status->seconds_left -= dt;
    std::string text = status->text;
    if (status->seconds_left <= 0.0f) status.reset();
    return text;
}

namespace bar {

void separator() {
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
}

void label(const char* text) {
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
}

void weak_label(const std::string& text, tonvik_ui::ui::Family family, float size) {
    ImGui::SameLine();
    // Centred in the row's height, which the body text's frames set.
    const float row = ImGui::GetFrameHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::PushFont(tonvik_ui::ui::font(family, size));
    const ImVec2 extent = ImGui::CalcTextSize(text.c_str());
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x, at.y + (row - extent.y) * 0.5f),
                                        ImGui::GetColorU32(ImGuiCol_TextDisabled), text.c_str());
    ImGui::PopFont();
    ImGui::Dummy(ImVec2(extent.x, row));
}

bool button(const char* label, const char* hover) {
    ImGui::SameLine();
    const bool clicked = ImGui::Button(label);
    if (hover && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
    return clicked;
}

bool toggle(const char* label, bool selected, const char* hover) {
    ImGui::SameLine();
    const ImVec2 size = ImGui::CalcTextSize(label, nullptr, true) + ImGui::GetStyle().FramePadding * 2;
    const bool clicked = ImGui::Selectable(label, selected, 0, size);
    if (hover && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
    return clicked;
}

} // namespace bar

void bottom_bar(tonvik_plugin::TonvikParams& params, const framework::ParamSetter& setter, EditorData& data) {
    using tonvik_plugin::AnalysisSource;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Analyze");
    const auto source = AnalysisSource(params.absrc.index());
    const struct {
        const char* label;
        AnalysisSource value;
    } choices[] = {{"Post (main)", AnalysisSource::post_main},
                   {"Pre (sidechain)", AnalysisSource::pre_sidechain}};
    for (const auto& choice : choices)
        if (bar::toggle(choice.label, source == choice.value))
            set_analysis_source(params, setter, std::int32_t(choice.value));
    bar::separator();

    file_bar(params, data);
    // The status line, shown in the plug-in as well.
    if (auto text = tick_status(data.status, ImGui::GetIO().DeltaTime)) bar::weak_label(*text);
    device_panel(data);

    // At the right end: the version, and a newer release when the update check found one.
    update::version_label();
}

} // namespace tonvik_editor
