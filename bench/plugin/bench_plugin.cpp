// Cost of the audio callback: a 512-frame stereo block at 48 kHz through Tonvik::process, as a
// fraction of the block's real time (target: under 0.5 %), and per frame against the bare meter fed
// the same frames (the callback's own overhead should be small).

#include <tonvik_plugin/tonvik.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

constexpr std::uint32_t frames = 512;
constexpr double rate = 48000.0;

struct Signal {
    std::vector<std::vector<float>> channels{2, std::vector<float>(frames)};
    std::vector<float*> ptrs{channels[0].data(), channels[1].data()};
    Signal() {
        for (std::uint32_t i = 0; i < frames; ++i) {
            channels[0][i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 997.0 * i / rate));
            channels[1][i] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 440.0 * i / rate));
        }
    }
};

// No user files: the plug-in starts from its defaults.
void isolate_home() {
    static const bool done = [] {
        auto home = std::filesystem::temp_directory_path() / "tonvik-bench-plugin";
        std::filesystem::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        return true;
    }();
    (void)done;
}

// time_per_frame: CPU time per frame; rt_fraction: CPU time over the audio's own duration.
void report(benchmark::State& state) {
    using benchmark::Counter;
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["time_per_frame"] = Counter(frames, Counter::kIsIterationInvariantRate | Counter::kInvert);
    state.counters["rt_fraction"] =
        Counter(frames / rate, Counter::kIsIterationInvariantRate | Counter::kInvert);
}

void BM_Callback512Stereo(benchmark::State& state) {
    isolate_home();
    tonvik_plugin::Tonvik tonvik;
    tonvik_plugin::EditorData data = *tonvik.take_editor_data();
    tonvik.initialize(tonvik_plugin::PORT_LAYOUTS[1], {static_cast<float>(rate), 1, frames});
    Signal signal;
    framework::Buffer main{signal.ptrs, frames};
    framework::Transport transport;
    transport.playing = true;
    std::size_t blocks = 0;
    for (auto _ : state) {
        tonvik.process(main, {}, transport);
        benchmark::ClobberMemory();
        // The GUI drains the ring (as the editor does every frame) before it can fill, so every
        // frame takes the normal push path; drained untimed, and rarely, to keep the pause cheap.
        if (++blocks % 100 == 0) {
            state.PauseTiming();
            while (data.sample_consumer.pop()) {
            }
            state.ResumeTiming();
        }
    }
    report(state);
}

void BM_BareEngine512Stereo(benchmark::State& state) {
    tonvik_dsp::engine::MeasurementEngine engine(rate);
    Signal signal;
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < frames; ++i)
            engine.process_frame(signal.channels[0][i], signal.channels[1][i]);
        while (engine.pop_snapshot()) {
        }
        benchmark::ClobberMemory();
    }
    report(state);
}

BENCHMARK(BM_Callback512Stereo);
BENCHMARK(BM_BareEngine512Stereo);

} // namespace
