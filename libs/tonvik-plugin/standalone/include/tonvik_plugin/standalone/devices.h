#pragma once
// The audio device panel's rules: the device lists, the pickers' texts and choices, the monitor mute
// and "Apply (restart)", which shuts the application down in order and starts it again.

#include <framework/standalone/audio_devices.h>
#include <tonvik_core/config.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace tonvik_plugin::standalone {

// The stored input value that stands for the system's default input device.
inline constexpr const char* DEFAULT_INPUT = "@default";

// The names of the devices that offer input and of those that offer output, each in the order the
// system reports them.
struct DeviceNames {
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    bool operator==(const DeviceNames&) const = default;
};

// The lists of `devices`; both empty when the enumeration failed. any thread
DeviceNames device_names(const std::optional<framework::standalone::AudioDevices>& devices);
// Asks the audio system (PulseAudio's sources and sinks). Blocking, a few seconds at most when no
// server answers. GUI thread
DeviceNames query_device_names();

// The pickers' closed texts: "none", "(system default)" or the name; "default" or the name.
std::string input_closed_text(const std::optional<std::string>& input_device);
std::string output_closed_text(const std::optional<std::string>& output_device);

// Stores `choice` (none, DEFAULT_INPUT or a device name) in `stored`; true when that changed it. A
// change is saved with save_audio_prefs and offers "Apply (restart)". GUI thread
bool choose_device(std::optional<std::string>& stored, const std::optional<std::string>& choice);

// Flips the monitor mute: the audio callback hears it from its next block and audio.json keeps it
// (a failed save is ignored; the next change tries again). GUI thread
void toggle_mute(tonvik_core::config::AudioPrefs& prefs, std::atomic<bool>& shared_mute);

// What has to stop before the application can start again, in this order: the editor window, then
// the audio. `stop_audio` must close the back end, not only pause it: JACK keeps a client's name until
// the client is closed, and the new process asks for the same name. Exiting with the audio thread
// still running would also race the exit with the audio callback.
struct ShutDown {
    std::function<void()> stop_window;
    std::function<void()> stop_audio;
};

// The running program, for the relaunch.
inline constexpr const char* SELF_EXECUTABLE = "/proc/self/exe";

// Runs the shut-down steps, then starts `executable` as a new process with no arguments (argv[0] its
// resolved path, descriptors from 3 closed); the new process completes its command line from
// audio.json. Returns why it could not be started, or the empty error_code. GUI thread
std::error_code relaunch(const ShutDown& shut_down,
                         const std::filesystem::path& executable = SELF_EXECUTABLE);

// "Apply (restart)": relaunch, then end this process with status 0, also when the start failed.
// Does not run static destructors: detached file workers may still be using what they would tear
// down. GUI thread
[[noreturn]] void relaunch_and_exit(const ShutDown& shut_down,
                                    const std::filesystem::path& executable = SELF_EXECUTABLE);

} // namespace tonvik_plugin::standalone
