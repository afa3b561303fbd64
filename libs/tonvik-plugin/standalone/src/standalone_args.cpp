/*
 * Builds the command lines that the standalone host is started and restarted with. Stored device
 * choices and a sample rate are added after what the user typed, never in place of an option the
 * user gave. Device options are taken out again for a relaunch.
 */
#include "tonvik_plugin/standalone_args.h"

#include <algorithm>

namespace tonvik_plugin {

namespace {

// `arg` is the option `name`, alone (its value follows) or with "=" and its value.
bool is_option(std::string_view arg, std::string_view name) {
    return arg == name || (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=');
}

// Index 0 is the program name and is skipped; the empty check keeps begin() + 1 from passing
// end().
bool given(const std::vector<std::string>& args, std::string_view name) {
    return std::any_of(args.begin() + (args.empty() ? 0 : 1), args.end(),
                       [&](const std::string& a) { return is_option(a, name); });
}

} // namespace

CompletedArguments
complete_arguments(std::vector<std::string> args, const std::optional<std::string>& input_device,
                   const std::optional<std::string>& output_device,
                   const std::function<std::optional<framework::standalone::AudioDevices>()>& devices) {
    // The outer optional records whether the device query has run, and the inner one whether it
    // gave an answer. So a slow or absent server is asked at most once.
    std::optional<std::optional<framework::standalone::AudioDevices>> cached;
    auto list = [&]() -> const std::optional<framework::standalone::AudioDevices>& {
        if (!cached) cached = devices();
        return *cached;
    };

    CompletedArguments out;
    if (!given(args, "--sample-rate")) {
        if (const auto& d = list()) {
            // A stored output that is not there gives way to the default output at start-up, so its
            // rate is the one to run at.
            const framework::standalone::AudioDevice* device =
                output_device ? d->find_output(*output_device) : nullptr;
            // Example: a saved output "USB" that is not in the list, with a default output at
            // 48000 Hz, adds "--sample-rate 48000". A rate of 0 adds nothing.
            if (!device && d->default_output) device = d->find_output(*d->default_output);
            if (device && device->default_sample_rate > 0) {
                args.emplace_back("--sample-rate");
                args.push_back(std::to_string(device->default_sample_rate));
            }
        }
    }
    if (input_device && !given(args, "--input-device")) {
        std::optional<std::string> value = input_device;
        // "@default" becomes the default input's name. With no device list (PulseAudio not asked),
        // no input option is added and saved.input stays false.
        if (*input_device == "@default") value = list() ? list()->default_input : std::nullopt;
        if (value) {
            args.emplace_back("--input-device");
            args.push_back(*value);
            out.saved.input = true;
        }
    }
    if (output_device && !given(args, "--output-device")) {
        args.emplace_back("--output-device");
        args.push_back(*output_device);
        out.saved.output = true;
    }
    out.args = std::move(args);
    return out;
}

bool asks_pulseaudio(framework::standalone::BackendKind backend) {
    using framework::standalone::BackendKind;
    return backend == BackendKind::pulseaudio || backend == BackendKind::automatic;
}

std::vector<std::string> relaunch_arguments(const std::vector<std::string>& user_args) {
    std::vector<std::string> out;
    // Starts at 1 so the program name is not passed on, and drops both forms of the device
    // options. Example: {"x", "--input-device", "A", "--output-device=B", "--sample-rate",
    // "44100"} gives {"--sample-rate", "44100"}.
    for (std::size_t i = 1; i < user_args.size(); ++i) {
        const std::string& a = user_args[i];
        if (a == "--input-device" || a == "--output-device") {
            ++i; // and the value that follows
        } else if (!is_option(a, "--input-device") && !is_option(a, "--output-device")) {
            out.push_back(a);
        }
    }
    return out;
}

} // namespace tonvik_plugin
