#pragma once
// The audio devices the system offers, for the start-up code and the device panel. On Linux the
// devices are PulseAudio's sources (input) and sinks (output); a sink's monitor is a source too, which
// is how system audio is captured ("loopback").

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace framework::standalone {

struct AudioDevice {
    std::string name;                      // the name to pass as --input-device / --output-device
    std::string description;               // what the system shows to people
    bool is_input = false;                 // a source: can be recorded from
    bool is_output = false;                // a sink: can be played to
    bool is_monitor = false;               // a sink's monitor: captures what is played to that sink
    std::uint32_t default_sample_rate = 0; // Hz, the device's own rate
};

struct AudioDevices {
    std::vector<AudioDevice> devices;          // sinks first, then sources, in the server's order
    std::optional<std::string> default_input;  // name of the system default input device
    std::optional<std::string> default_output; // name of the system default output device

    // The first device with this exact name that offers output / input; null when there is none.
    const AudioDevice* find_output(const std::string& name) const;
    const AudioDevice* find_input(const std::string& name) const;
};

// any thread. Asks the PulseAudio server; none when no server answers within a few seconds.
std::optional<AudioDevices> query_audio_devices();

} // namespace framework::standalone
