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
    const char* label;
    std::optional<std::string> value;
};

// A drop-down: the fixed `choices` first, then every name of `devices`; the stored one is shown
// selected. Returns whether a choice changed `stored`.
bool picker(const char* id, const std::string& closed_text, std::initializer_list<Choice> choices,
            const std::vector<std::string>& devices, std::optional<std::string>& stored) {
    bool changed = false;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(picker_width);
    if (!ImGui::BeginCombo(id, closed_text.c_str())) return false;
    int entry = 0; // each entry under its place in the list: two devices may share a name
    auto offer = [&](const char* label, const std::optional<std::string>& value) {
        ImGui::PushID(entry++);
        if (ImGui::Selectable(label, stored == value)) changed |= choose_device(stored, value);
        ImGui::PopID();
    };
    for (const Choice& choice : choices)
        offer(choice.label, choice.value);
    for (const std::string& name : devices)
        offer(name.c_str(), name);
    ImGui::EndCombo();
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

    bar::separator();
    bar::label("Input");
    bool changed = picker(input_picker_id, input_closed_text(prefs.input_device),
                          {{"none", std::nullopt}, {"(system default)", DEFAULT_INPUT}},
                          data.device_names->inputs, prefs.input_device);
    bar::separator();
    bar::label("Output");
    changed |= picker(output_picker_id, output_closed_text(prefs.output_device), {{"default", std::nullopt}},
                      data.device_names->outputs, prefs.output_device);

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
