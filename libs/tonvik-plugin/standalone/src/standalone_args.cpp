#include "tonvik_plugin/standalone_args.h"

#include <algorithm>

namespace tonvik_plugin {

bool is_valid_utf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        std::size_t len;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < smallest[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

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
