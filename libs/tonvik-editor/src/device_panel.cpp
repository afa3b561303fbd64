#include "tonvik_editor/device_panel.h"

#include "tonvik_editor/bottom_bar.h"

#include <framework/log.h>

#include <imgui.h>
#include <imgui_internal.h>

namespace tonvik_editor {

std::string input_closed_text(const std::optional<std::string>& input_device) {
    if (!input_device) return "none";
    if (*input_device == DEFAULT_INPUT) return "(system default)";
    return *input_device;
}

std::string output_closed_text(const std::optional<std::string>& output_device) {
    return output_device ? *output_device : "default";
}

bool choose_device(std::optional<std::string>& stored, const std::optional<std::string>& choice) {
    if (stored == choice) return false;
    stored = choice;
    return true;
}

namespace {

void save(const tonvik_core::config::AudioPrefs& prefs) {
    if (std::error_code error = tonvik_core::config::save_audio_prefs(prefs))
        framework::logger("tonvik_editor")->warn("saving audio.json: {}", error.message());
}

struct Choice {
    std::string label;
    std::optional<std::string> value;
};

// A drop-down of `choices`, the stored one shown selected. Returns whether a choice changed `stored`.
bool picker(const char* id, const std::string& closed_text, const std::vector<Choice>& choices,
            std::optional<std::string>& stored) {
    bool changed = false;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(picker_width);
    if (ImGui::BeginCombo(id, closed_text.c_str())) {
        for (std::size_t i = 0; i < choices.size(); ++i) {
            ImGui::PushID(int(i)); // two devices may share a name
            if (ImGui::Selectable(choices[i].label.c_str(), stored == choices[i].value))
                changed |= choose_device(stored, choices[i].value);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return changed;
}

} // namespace

void toggle_mute(tonvik_core::config::AudioPrefs& prefs, std::atomic<bool>& shared_mute) {
    prefs.monitor_mute = !prefs.monitor_mute;
    shared_mute.store(prefs.monitor_mute);
    save(prefs);
}

void device_panel(EditorData& data) {
    const std::shared_ptr<StandaloneServices> services = standalone_services();
    if (!services) return;
    if (!data.device_names) data.device_names = services->device_names();
    if (!data.audio_prefs) data.audio_prefs = tonvik_core::config::load_audio_prefs();
    tonvik_core::config::AudioPrefs& prefs = *data.audio_prefs;

    std::vector<Choice> inputs{{"none", std::nullopt}, {"(system default)", DEFAULT_INPUT}};
    for (const std::string& name : data.device_names->inputs)
        inputs.push_back({name, name});
    std::vector<Choice> outputs{{"default", std::nullopt}};
    for (const std::string& name : data.device_names->outputs)
        outputs.push_back({name, name});

    bar::separator();
    bar::label("Input");
    bool changed = picker(input_picker_id, input_closed_text(prefs.input_device), inputs, prefs.input_device);
    bar::separator();
    bar::label("Output");
    changed |=
        picker(output_picker_id, output_closed_text(prefs.output_device), outputs, prefs.output_device);

    if (bar::toggle("Mute", prefs.monitor_mute, mute_hover_text)) toggle_mute(prefs, *data.monitor_mute);

    if (changed) {
        save(prefs);
        data.devices_changed = true;
    }
    if (data.devices_changed) {
        if (bar::button("Apply (restart)",
                        "the audio backend is built at startup — relaunch to switch devices"))
            services->restart();
    }
}

} // namespace tonvik_editor
