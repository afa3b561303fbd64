#include "tonvik_plugin/standalone_args.h"

#include <algorithm>

namespace tonvik_plugin {

namespace {

bool given(const std::vector<std::string>& args, std::string_view name) {
    return std::any_of(args.begin() + (args.empty() ? 0 : 1), args.end(), [&](const std::string& a) {
        return a == name || (a.size() > name.size() && a.starts_with(name) && a[name.size()] == '=');
    });
}

} // namespace

std::vector<std::string>
complete_arguments(std::vector<std::string> args, const std::optional<std::string>& input_device,
                   const std::optional<std::string>& output_device,
                   const std::function<std::optional<framework::standalone::AudioDevices>()>& devices) {
    std::optional<std::optional<framework::standalone::AudioDevices>> cached;
    auto list = [&]() -> const std::optional<framework::standalone::AudioDevices>& {
        if (!cached) cached = devices();
        return *cached;
    };

    if (!given(args, "--sample-rate")) {
        if (const auto& d = list()) {
            const std::optional<std::string> name = output_device ? output_device : d->default_output;
            const framework::standalone::AudioDevice* device = name ? d->find_output(*name) : nullptr;
            if (device && device->default_sample_rate > 0) {
                args.emplace_back("--sample-rate");
                args.push_back(std::to_string(device->default_sample_rate));
            }
        }
    }
    if (input_device && !given(args, "--input-device")) {
        std::optional<std::string> value = input_device;
        if (*input_device == "@default") value = list() ? list()->default_input : std::nullopt;
        if (value) {
            args.emplace_back("--input-device");
            args.push_back(*value);
        }
    }
    if (output_device && !given(args, "--output-device")) {
        args.emplace_back("--output-device");
        args.push_back(*output_device);
    }
    return args;
}

} // namespace tonvik_plugin
