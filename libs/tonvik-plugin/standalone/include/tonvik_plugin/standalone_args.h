#pragma once
// The standalone start's argument handling: checking that every argument is text and completing the
// command line from the stored audio preferences.

#include "framework/standalone/audio_devices.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonvik_plugin {

// Appends what the user did not give (program path first in `args`):
//  - "--sample-rate" with the default rate of the output device named by `output_device` (else of
//    the system default output), when that device and its rate are known;
//  - "--input-device" with `input_device`, "@default" replaced by the system default input's name
//    (nothing when that name is unknown);
//  - "--output-device" with `output_device` as stored.
// An option counts as given when an argument equals its name or starts with the name and "=".
// `devices` is asked at most once, and only when a rate or the default input's name is needed.
// main thread
std::vector<std::string>
complete_arguments(std::vector<std::string> args, const std::optional<std::string>& input_device,
                   const std::optional<std::string>& output_device,
                   const std::function<std::optional<framework::standalone::AudioDevices>()>& devices);

} // namespace tonvik_plugin
