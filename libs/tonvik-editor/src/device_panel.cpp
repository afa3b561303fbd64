#include "tonvik_editor/device_panel.h"

#include "tonvik_editor/bottom_bar.h"
#include "tonvik_editor/status.h"

#include <framework/log.h>
#include <window_host/toolkit.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>

namespace tonvik_editor {

std::string default_input_label(const std::optional<std::string>& default_input) {
    return default_input ? "system default (" + *default_input + ")" : "system default";
}

std::string input_closed_text(const std::optional<std::string>& input_device,
                              const std::optional<std::string>& default_input) {
    if (!input_device) return default_input_label(default_input);
    if (*input_device == DEFAULT_INPUT) return "(system default)";
    return *input_device;
}

std::string lost_input_text(std::uint64_t frames, float sample_rate) {
    const double seconds = double(frames) / std::max(double(sample_rate), 1.0);
    // Less than would show as 0.01 s is still a loss: it never reads 0.00.
    char amount[32];
    if (seconds < 0.005)
        std::snprintf(amount, sizeof amount, "under 0.01 s");
    else
        std::snprintf(amount, sizeof amount, "%.2f s", seconds);
    return std::string("input lost: ") + amount + " of live input dropped; the measurement misses it";
}

void note_lost_input(EditorData& data) {
    const std::shared_ptr<StandaloneServices> services = standalone_services();
    if (!services) return;
    EditorData::LostInput& lost = data.lost_input;
    const std::uint64_t total = services->lost_input_frames();
    if (total <= lost.seen) {
        // The count stopped rising: the log gets the total the status line says, once.
        if (lost.unlogged) framework::logger("tonvik_editor")->warn("{}", lost.text);
        lost.unlogged = false;
        return;
    }
    const std::uint64_t frames = total - lost.seen;
    lost.seen = total;
    if (data.file_player->playing.load()) return; // the file is measured, not the input
    // A loss while the notice shows adds to it; otherwise a new notice starts.
    const bool showing = data.status && data.status->text == lost.text;
    if (!showing) {
        if (lost.unlogged) framework::logger("tonvik_editor")->warn("{}", lost.text); // a notice replaced
        lost.shown = 0;
    }
    lost.shown += frames;
    lost.text = lost_input_text(lost.shown, data.sample_rate->load());
    lost.unlogged = true;
    data.status = StatusMessage{lost.text, message_seconds};
}

std::string output_closed_text(const std::optional<std::string>& output_device) {
    return output_device ? *output_device : "default";
}

const char* mute_hover(bool muted) {
    if (muted)
        return "the live input is silent at the output (it is still measured; a playing file is heard); "
               "click to pass it through again";
    return "silence the live input at the output and analyze only (a playing file is still heard); needed "
           "when Tonvik plays to the sink whose monitor it records, which would feed back";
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
            const std::vector<std::string>& devices, std::optional<std::string>& stored, float width,
            const char* hover) {
    bool changed = false;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(width);
    const bool open = window_host::begin_combo(id, closed_text);
    if (hover && !open) bar::hover_text(hover);
    if (!open) return false;
    // Each entry under its place in the list: two devices may share a name, and a name (drawn whole) is
    // never read as an id.
    int entry = 0;
    auto offer = [&](std::string_view label, const std::optional<std::string>& value) {
        ImGui::PushID(entry++);
        if (window_host::selectable(device_entry_id, label, stored == value))
            changed |= choose_device(stored, value);
        ImGui::PopID();
    };
    for (const Choice& choice : choices)
        offer(choice.label, choice.value);
    for (const std::string& name : devices)
        offer(name, name);
    ImGui::EndCombo();
    return changed;
}

} // namespace

void toggle_mute(tonvik_core::config::AudioPrefs& prefs, std::atomic<bool>& shared_mute) {
    prefs.monitor_mute = !prefs.monitor_mute;
    shared_mute.store(prefs.monitor_mute);
    save(prefs);
}

const char* const apply_label = "Apply (restart)";

DevicePanelWidths device_panel_widths(const EditorData& data) {
    const std::shared_ptr<StandaloneServices> services = standalone_services();
    if (!services) return {};
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    DevicePanelWidths w;
    if (services->dummy_audio()) {
        w.rest = spacing + bar::weak_label_width(dummy_audio_label);
        return w;
    }
    w.labels = bar::label_width("Input") + bar::label_width("Output");
    w.rest =
        2 * spacing + bar::button_width("Mute") + (data.devices_changed ? bar::button_width(apply_label) : 0);
    w.pickers = 2;
    return w;
}

void device_panel(EditorData& data, bool labels, float width) {
    const std::shared_ptr<StandaloneServices> services = standalone_services();
    if (!services) return;
    if (services->dummy_audio()) { // nothing to choose, and no sound server to ask
        bar::separator();
        bar::weak_label(dummy_audio_label);
        bar::hover_text(dummy_audio_hover);
        return;
    }
    if (!data.device_names) {
        if (!data.device_query) {
            data.device_query = std::make_shared<JobState<DeviceNames>>();
            start_detached<DeviceNames>(
                data.device_query, [services](JobState<DeviceNames>&) { return services->device_names(); },
                DeviceNames{});
        }
        if (std::optional<DeviceNames> names = data.device_query->take()) {
            data.device_names = std::move(*names);
            data.device_query.reset();
        }
    }
    // Until the lists arrive the pickers offer only their fixed choices.
    static const DeviceNames no_names;
    const DeviceNames& names = data.device_names ? *data.device_names : no_names;
    if (!data.audio_prefs) data.audio_prefs = tonvik_core::config::load_audio_prefs();
    tonvik_core::config::AudioPrefs& prefs = *data.audio_prefs;
    // "Apply (restart)" is offered from the frame after a change, as the bar measured it.
    const bool offer_apply = data.devices_changed;

    bar::separator();
    if (labels) bar::label("Input");
    // No stored input records the system default input: named as such, not "none".
    const std::string default_input = default_input_label(names.default_input);
    bool changed = picker(input_picker_id, input_closed_text(prefs.input_device, names.default_input),
                          {{default_input.c_str(), std::nullopt}, {"(system default)", DEFAULT_INPUT}},
                          names.inputs, prefs.input_device, width, labels ? nullptr : "Input");
    bar::separator();
    if (labels) bar::label("Output");
    changed |= picker(output_picker_id, output_closed_text(prefs.output_device), {{"default", std::nullopt}},
                      names.outputs, prefs.output_device, width, labels ? nullptr : "Output");

    if (bar::toggle("Mute", prefs.monitor_mute, mute_hover(prefs.monitor_mute)))
        toggle_mute(prefs, *data.monitor_mute);

    if (changed) {
        save(prefs);
        data.devices_changed = true;
    }
    if (offer_apply) {
        if (bar::button(apply_label, "the audio backend is built at startup — relaunch to switch devices"))
            services->restart();
    }
}

} // namespace tonvik_editor
