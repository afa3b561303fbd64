#pragma once
// A plug-in for driving the standalone host in tests: records what the host hands it and can write a
// sine into its output.

#include "framework/editor.h"
#include "framework/params.h"
#include "framework/standalone/standalone.h"

#include <array>
#include <atomic>
#include <cmath>
#include <vector>

namespace tonvik_test {

class ProbePlugin final : public framework::Plugin {
public:
    std::shared_ptr<framework::Params> params() const override { return nullptr; }
    std::unique_ptr<framework::Editor> editor() override { return nullptr; }

    bool initialize(const framework::AudioIOLayout& layout, const framework::BufferConfig& config) override {
        main_inputs_ = layout.main_input_channels;
        aux_ports_ = layout.aux_input_ports.size();
        rate_ = config.sample_rate;
        max_frames_ = config.max_buffer_size;
        return true;
    }
    void reset() noexcept override { resets_++; }

    // audio thread
    framework::ProcessStatus process(const framework::Buffer& main, std::span<const framework::AuxBuffer> aux,
                                     const framework::Transport& t) noexcept override {
        const std::int64_t expected = frames_.load(std::memory_order_relaxed);
        if (t.pos_samples != expected) transport_gaps_.fetch_add(1);
        const double seconds = double(expected) / rate_;
        if (!t.playing || t.tempo != expected_tempo || t.time_sig_numerator != expected_num ||
            t.time_sig_denominator != 4 || !t.pos_seconds || std::abs(*t.pos_seconds - seconds) > 1e-9 ||
            !t.pos_beats || std::abs(*t.pos_beats - seconds * expected_tempo / 60.0) > 1e-9)
            transport_errors_.fetch_add(1);
        float peak = 0.0f;
        for (float* ch : main.channels)
            for (std::uint32_t i = 0; i < main.frames; ++i)
                peak = std::max(peak, std::abs(ch[i]));
        if (peak > input_peak_.load(std::memory_order_relaxed))
            input_peak_.store(peak, std::memory_order_relaxed);
        if (!aux.empty() && aux[0].channels.size() == 2 && aux[0].frames == main.frames)
            aux_blocks_.fetch_add(1);
        if (sine_amplitude > 0.0f) {
            for (std::uint32_t i = 0; i < main.frames; ++i) {
                const float v = sine_amplitude * float(std::sin(phase_));
                phase_ += 2.0 * M_PI * 1000.0 / rate_;
                for (float* ch : main.channels)
                    ch[i] = v;
            }
        }
        max_block_ = std::max(max_block_.load(std::memory_order_relaxed), main.frames);
        frames_.fetch_add(main.frames, std::memory_order_release);
        return framework::ProcessStatus::normal;
    }

    float sine_amplitude = 0.0f; // > 0: replace the output by a 1 kHz sine
    double expected_tempo = 120.0;
    std::uint16_t expected_num = 4;

    std::uint32_t main_inputs_ = 0;
    std::size_t aux_ports_ = 0;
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

// The three port layouts of the product. `name` is also the JACK client name: libjack names a
// client's socket after the client and the user only, so tests that run at the same time against
// different servers need different names.
inline constexpr std::array<std::uint32_t, 1> stereo_sidechain{2};
inline constexpr std::array<framework::AudioIOLayout, 3> layouts{{
    {2, 2, stereo_sidechain, {}},
    {2, 2, {}, {}},
    {1, 1, {}, {}},
}};

inline framework::PluginInfo probe_info(const char* name = "Tonvik") {
    framework::PluginInfo info;
    info.name = name;
    info.vendor = "Quorbell";
    info.version = "0.6.2";
    info.audio_io_layouts = layouts;
    return info;
}

} // namespace tonvik_test
