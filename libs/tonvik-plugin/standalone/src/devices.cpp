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
    names.default_input = devices->default_input;
    return names;
}

DeviceNames query_device_names() {
    return device_names(framework::standalone::query_audio_devices());
}

std::error_code relaunch(const std::vector<std::string>& args, const std::filesystem::path& executable) {
    // The program is started by its real path: the process is named after the file it was started
    // from, and "exe" (from /proc/self/exe) is not what ps, top or pgrep are asked for. When that path
    // cannot be found (the file was replaced while running), the link itself serves.
    auto start = [&](const std::filesystem::path& program) {
        std::vector<std::string> argv{program.native()};
        argv.insert(argv.end(), args.begin(), args.end());
        return spawn(program.native(), argv);
    };
    std::error_code unresolved;
    const std::filesystem::path real = std::filesystem::canonical(executable, unresolved);
    Spawned child;
    if (!unresolved) child = start(real);
    if (unresolved || child.error == std::errc::no_such_file_or_directory) child = start(executable);
    if (child.error)
        framework::logger("tonvik_standalone")
            ->warn("relaunch {}: {}", executable.native(), child.error.message());
    return child.error;
}

void relaunch_and_exit(const std::vector<std::string>& args, const std::filesystem::path& executable) {
    relaunch(args, executable);
    if (auto log = framework::logger("tonvik_standalone")) log->flush();
    std::fflush(nullptr);
    _exit(0);
}

} // namespace tonvik_plugin::standalone
