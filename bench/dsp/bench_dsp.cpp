// Cost of the live meter per stereo frame against libebur128 doing integrated loudness, loudness range and
// true peak on the same signal, and the cost of one spectrum read.
#include "tonvik_dsp/engine.h"
#include "tonvik_dsp/spectrum.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kBlock = 512;           // frames per audio callback
constexpr std::size_t kSignalFrames = 480000; // 10 s, cycled

// Interleaved stereo programme-like signal: a few tones under a slow level swell plus noise.
const std::vector<float>& signal() {
    static const std::vector<float> s = [] {
        std::vector<float> v(2 * kSignalFrames);
        std::uint32_t noise = 12345;
        for (std::size_t i = 0; i < kSignalFrames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double swell = 0.3 + 0.25 * std::sin(2 * M_PI * 0.2 * t);
            noise = noise * 1664525u + 1013904223u;
            const double n = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.05;
            const double tones = std::sin(2 * M_PI * 220 * t) + 0.5 * std::sin(2 * M_PI * 1375 * t);
            v[2 * i] = static_cast<float>(swell * tones * 0.6 + n);
            v[2 * i + 1] =
                static_cast<float>(swell * (0.7 * tones + 0.3 * std::sin(2 * M_PI * 3300 * t)) * 0.6 - n);
        }
        return v;
    }();
    return s;
}

// The engine as the audio callback drives it: every frame of a block, then drain the snapshot queue
// (a snapshot falls due every 20 ms).
void BM_EngineProcessFrame(benchmark::State& state) {
    const std::vector<float>& s = signal();
    tonvik_dsp::engine::MeasurementEngine engine(kRate);
    std::size_t pos = 0;
    for (auto _ : state) {
        const float* p = &s[2 * pos];
        for (std::size_t i = 0; i < kBlock; ++i)
            engine.process_frame(p[2 * i], p[2 * i + 1]);
        while (auto snap = engine.pop_snapshot())
            benchmark::DoNotOptimize(*snap);
        pos = (pos + kBlock) % (kSignalFrames - kBlock);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EngineProcessFrame);

// The same after the signal has stopped: decayed state must not fall into slow subnormal arithmetic.
void BM_EngineProcessFrameAfterSignal(benchmark::State& state) {
    tonvik_dsp::engine::MeasurementEngine engine(kRate);
    const std::vector<float>& s = signal();
    for (std::size_t i = 0; i < kRate; ++i)
        engine.process_frame(s[2 * i], s[2 * i + 1]);
    for (std::size_t i = 0; i < 60 * kRate; ++i)
        engine.process_frame(0.0, 0.0); // a minute of silence
    for (auto _ : state) {
        for (std::size_t i = 0; i < kBlock; ++i)
            engine.process_frame(0.0, 0.0);
        while (auto snap = engine.pop_snapshot())
            benchmark::DoNotOptimize(*snap);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EngineProcessFrameAfterSignal);

// libebur128 on the same blocks of the same signal: integrated, LRA and true peak.
void BM_Libebur128(benchmark::State& state) {
    const std::vector<float>& s = signal();
    const int mode = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK |
                     (state.range(0) ? EBUR128_MODE_HISTOGRAM : 0);
    ebur128_state* st = ebur128_init(2, static_cast<unsigned long>(kRate), mode);
    std::size_t pos = 0;
    for (auto _ : state) {
        ebur128_add_frames_float(st, &s[2 * pos], kBlock);
        pos = (pos + kBlock) % (kSignalFrames - kBlock);
    }
    double peak = 0.0;
    ebur128_true_peak(st, 0, &peak);
    benchmark::DoNotOptimize(peak);
    ebur128_destroy(&st);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Libebur128)->ArgName("histogram")->Arg(0)->Arg(1);

// One spectrum read at N = 4096 after one GUI frame's worth of new samples (800 frames at 48 kHz / 60 Hz).
void BM_FrequencyDataDb(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    tonvik_dsp::spectrum::AnalyserBank bank({n, 0.8f, -100.0f, -30.0f, 0});
    const std::vector<float>& s = signal();
    std::vector<float> left(800), right(800), out(n / 2);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = s[2 * i];
        right[i] = s[2 * i + 1];
    }
    bank.push_frames(left, right);
    std::uint8_t view = 0;
    for (auto _ : state) {
        bank.frequency_data_db(view, out);
        benchmark::DoNotOptimize(out.data());
        view = static_cast<std::uint8_t>((view + 1) % 3);
    }
}
BENCHMARK(BM_FrequencyDataDb)->Arg(4096)->Unit(benchmark::kMicrosecond);

} // namespace
