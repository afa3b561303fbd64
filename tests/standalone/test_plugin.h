#pragma once
// A plug-in for driving the standalone host in tests: records what the host hands it and can write a
// sine into its output.

#include "framework/standalone/standalone.h"

#include <atomic>
#include <cmath>
#include <vector>

namespace tonvik_test {

class ProbePlugin final : public framework::standalone::HostedPlugin {
public:
    bool initialize(const framework::standalone::ChannelLayout& layout, double rate, std::uint32_t max_frames) override {
        layout_ = layout;
        rate_ = rate;
        max_frames_ = max_frames;
        return true;
    }
    void reset() override { resets_++; }

    // audio thread
    void process(std::span<float* const> main, std::span<const float* const> aux, std::uint32_t frames,
                 const framework::standalone::Transport& t) noexcept override {
        if (t.position_samples != frames_.load(std::memory_order_relaxed)) transport_gaps_.fetch_add(1);
        if (!t.playing || t.tempo != expected_tempo || t.timesig_num != expected_num ||
            std::abs(t.position_seconds - double(t.position_samples) / rate_) > 1e-9)
            transport_errors_.fetch_add(1);
        float peak = 0.0f;
        for (float* ch : main)
            for (std::uint32_t i = 0; i < frames; ++i) peak = std::max(peak, std::abs(ch[i]));
        if (peak > input_peak_.load(std::memory_order_relaxed)) input_peak_.store(peak, std::memory_order_relaxed);
        if (!aux.empty()) aux_blocks_.fetch_add(1);
        if (sine_amplitude > 0.0f) {
            for (std::uint32_t i = 0; i < frames; ++i) {
                const float v = sine_amplitude * float(std::sin(phase_));
                phase_ += 2.0 * M_PI * 1000.0 / rate_;
                for (float* ch : main) ch[i] = v;
            }
        }
        max_block_ = std::max(max_block_.load(std::memory_order_relaxed), frames);
        frames_.fetch_add(frames, std::memory_order_release);
    }

    float sine_amplitude = 0.0f; // > 0: replace the output by a 1 kHz sine
    double expected_tempo = 120.0;
    std::uint32_t expected_num = 4;

    framework::standalone::ChannelLayout layout_;
    double rate_ = 0.0;
    std::uint32_t max_frames_ = 0;
    int resets_ = 0;
    std::atomic<std::int64_t> frames_{0};
    std::atomic<int> transport_gaps_{0};
    std::atomic<int> transport_errors_{0};
    std::atomic<float> input_peak_{0.0f};
    std::atomic<int> aux_blocks_{0};
    std::atomic<std::uint32_t> max_block_{0};

private:
    double phase_ = 0.0;
};

// `name` is also the JACK client name: libjack names a client's socket after the client and the user
// only, so tests that run at the same time against different servers need different names.
inline framework::standalone::PluginInfo probe_info(const std::string& name = "Tonvik") {
    return {name, "Quorbell", "0.6.2", {{2, 2, 2}, {2, 2, 0}, {1, 1, 0}}};
}

} // namespace tonvik_test
