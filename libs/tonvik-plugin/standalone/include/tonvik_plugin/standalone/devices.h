#pragma once
// The audio device panel's device lists, and the relaunch behind "Apply (restart)".

#include <framework/standalone/audio_devices.h>
#include <tonvik_editor/standalone.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace tonvik_plugin::standalone {

using tonvik_editor::DeviceNames;

// The lists of `devices`; both empty when the enumeration failed. any thread
DeviceNames device_names(const std::optional<framework::standalone::AudioDevices>& devices);
// Asks the audio system (PulseAudio's sources and sinks). Blocking, a few seconds at most when no
// server answers. any thread
DeviceNames query_device_names();

// The running program, for the relaunch.
inline constexpr const char* SELF_EXECUTABLE = "/proc/self/exe";

// Starts the file `executable` resolves to (else `executable` itself) as a new process with the
// arguments `args` after argv[0], which is that path (relaunch_arguments: the user's options less the
// devices, which the new process completes from audio.json); descriptors from 3 closed. Call it only
// once the window and the audio are shut down: JACK keeps a client's name until the client is closed,
// and the new process asks for the same name. Returns why it could not be started, or the empty
// error_code. main thread
std::error_code relaunch(const std::vector<std::string>& args,
                         const std::filesystem::path& executable = SELF_EXECUTABLE);

// relaunch, then end this process with status 0, also when the start failed. Does not run static
// destructors: detached file workers may still be using what they would tear down. main thread
[[noreturn]] void relaunch_and_exit(const std::vector<std::string>& args,
                                    const std::filesystem::path& executable = SELF_EXECUTABLE);

} // namespace tonvik_plugin::standalone
