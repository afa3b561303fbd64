#include "tonvik_plugin/standalone/devices.h"

#include "tonvik_plugin/standalone/spawn.h"

#include <framework/log.h>

#include <cstdio>

#include <unistd.h>

namespace tonvik_plugin::standalone {

DeviceNames device_names(const std::optional<framework::standalone::AudioDevices>& devices) {
    DeviceNames names;
    if (!devices) return names;
    for (const framework::standalone::AudioDevice& d : devices->devices) {
        if (d.name.empty()) continue; // a device without a readable name cannot be chosen
        if (d.is_input) names.inputs.push_back(d.name);
        if (d.is_output) names.outputs.push_back(d.name);
    }
    return names;
}

DeviceNames query_device_names() {
    return device_names(framework::standalone::query_audio_devices());
}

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

void toggle_mute(tonvik_core::config::AudioPrefs& prefs, std::atomic<bool>& shared_mute) {
    prefs.monitor_mute = !prefs.monitor_mute;
    shared_mute.store(prefs.monitor_mute);
    if (std::error_code error = tonvik_core::config::save_audio_prefs(prefs))
        framework::logger("tonvik_standalone")->warn("saving audio.json: {}", error.message());
}

std::error_code relaunch(const ShutDown& shut_down, const std::filesystem::path& executable) {
    if (shut_down.stop_window) shut_down.stop_window();
    if (shut_down.stop_audio) shut_down.stop_audio();

    std::error_code ignored;
    std::filesystem::path argv0 = std::filesystem::read_symlink(executable, ignored);
    if (argv0.empty()) argv0 = executable;
    const Spawned child = spawn(executable.native(), {argv0.native()});
    if (child.error)
        framework::logger("tonvik_standalone")
            ->warn("relaunch {}: {}", executable.native(), child.error.message());
    return child.error;
}

void relaunch_and_exit(const ShutDown& shut_down, const std::filesystem::path& executable) {
    relaunch(shut_down, executable);
    if (auto log = framework::logger("tonvik_standalone")) log->flush();
    std::fflush(nullptr);
    _exit(0);
}

} // namespace tonvik_plugin::standalone
