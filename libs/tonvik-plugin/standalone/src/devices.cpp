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

std::error_code relaunch(const std::filesystem::path& executable) {
    std::error_code ignored;
    std::filesystem::path argv0 = std::filesystem::read_symlink(executable, ignored);
    if (argv0.empty()) argv0 = executable;
    const Spawned child = spawn(executable.native(), {argv0.native()});
    if (child.error)
        framework::logger("tonvik_standalone")
            ->warn("relaunch {}: {}", executable.native(), child.error.message());
    return child.error;
}

void relaunch_and_exit(const std::filesystem::path& executable) {
    relaunch(executable);
    if (auto log = framework::logger("tonvik_standalone")) log->flush();
    std::fflush(nullptr);
    _exit(0);
}

} // namespace tonvik_plugin::standalone
