#pragma once
// Shared by the plug-in object's tests: an isolated home (no user defaults.json or audio.json), and
// blocks handed to Tonvik::process the way a host adapter hands them over.

#include <tonvik_plugin/tonvik.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace tonvik_test {

// Points HOME and XDG_CONFIG_HOME at a fresh directory for the life of the object.
class IsolatedHome {
public:
    IsolatedHome()
        : dir_(std::filesystem::temp_directory_path() / ("tonvik-plugin-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(dir_ / ".config");
        setenv("HOME", dir_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ / ".config").c_str(), 1);
    }
    ~IsolatedHome() { std::filesystem::remove_all(dir_); }
    const std::filesystem::path& config_dir() const { return dir_; }

private:
    std::filesystem::path dir_;
};

// A block of `channels` channels (all the same length), processed in place.
struct Channels {
    std::vector<std::vector<float>> data;
    std::vector<float*> ptrs;
    std::vector<const float*> const_ptrs;

    Channels(std::size_t channels, std::size_t frames, float value = 0.0f)
        : data(channels, std::vector<float>(frames, value)) {
        for (auto& c : data) {
            ptrs.push_back(c.data());
            const_ptrs.push_back(c.data());
        }
    }
    std::uint32_t frames() const { return data.empty() ? 0 : static_cast<std::uint32_t>(data[0].size()); }
    framework::Buffer buffer(std::uint32_t frames) const { return {ptrs, frames}; }
    framework::Buffer buffer() const { return buffer(frames()); }
    framework::AuxBuffer aux() const { return {const_ptrs, frames()}; }

    void sine(double amplitude, double hz = 997.0, double rate = 48000.0) {
        for (auto& c : data)
            for (std::size_t i = 0; i < c.size(); ++i)
                c[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * double(i) / rate));
    }
};

inline framework::ProcessStatus process(tonvik_plugin::Tonvik& t, const Channels& main,
                                        const framework::Transport& transport = {}) {
    return t.process(main.buffer(), {}, transport);
}

} // namespace tonvik_test
