#pragma once
// The standalone start's argument handling: completing the command line from the stored audio
// preferences, and the command line of the relaunch after "Apply (restart)".

#include "framework/standalone/audio_devices.h"
#include "framework/standalone/standalone.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonvik_plugin {

struct CompletedArguments {
    std::vector<std::string> args;
    framework::standalone::SavedDevices saved; // which device options were appended from the preferences
};

// Appends what the user did not give (program path first in `args`):
//  - "--sample-rate" with the default rate of the output device named by `output_device`, else (none
//    stored, or a stored device that is not there) of the system default output, when that device and
//    its rate are known;
//  - "--input-device" with `input_device`, "@default" replaced by the system default input's name
//    (nothing when that name is unknown);
//  - "--output-device" with `output_device` as stored.
// An option counts as given when an argument equals its name or starts with the name and "=".
// `devices` is asked at most once, and only when a rate or the default input's name is needed.
// main thread
CompletedArguments
complete_arguments(std::vector<std::string> args, const std::optional<std::string>& input_device,
                   const std::optional<std::string>& output_device,
                   const std::function<std::optional<framework::standalone::AudioDevices>()>& devices);

// Whether the start may end on PulseAudio, whose devices are then worth asking for (`backend` as the
// user gave it): not for JACK, which runs at its server's rate and has no devices to choose, nor for
// the dummy back end. any thread
bool asks_pulseaudio(framework::standalone::BackendKind backend);

// The arguments of the relaunch after "Apply (restart)", from the user's own command line `user_args`
// (program path first, before completion): every option as the user gave it, less --input-device and
// --output-device with their values, which audio.json now holds. The rate stays only when the user gave
// it; a completed one is not in `user_args` and is completed afresh for the new devices. The program
// path is left out: the relaunch puts its own first. any thread
std::vector<std::string> relaunch_arguments(const std::vector<std::string>& user_args);

} // namespace tonvik_plugin
