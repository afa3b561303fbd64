// Cost of feeding the views' state once per GUI frame, and the allocations it makes per call.
#include "tonvik_ui/modules.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored                                                                               \
    "-Wmismatched-new-delete" // our operator delete frees our operator new's malloc
#endif

namespace {
std::atomic<long> g_allocations{0};
} // namespace

// Every allocation of the program is counted; the benchmarks read the count around their timed loops.
void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n == 0 ? 1 : n);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
    return operator new(n, t);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using tonvik_ui::modules::Modules;
using tonvik_ui::samples::StereoFrame;

constexpr double kRate = 48000.0;
constexpr std::size_t kSignalFrames = 480000; // 10 s, cycled

// Programme-like stereo signal: two tones under a slow swell plus a little noise.
const std::vector<StereoFrame>& signal() {
    static const std::vector<StereoFrame> s = [] {
        std::vector<StereoFrame> v(kSignalFrames);
        std::uint32_t noise = 12345;
        for (std::size_t i = 0; i < kSignalFrames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double swell = 0.3 + 0.25 * std::sin(2 * M_PI * 0.2 * t);
            noise = noise * 1664525u + 1013904223u;
            const double n = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.05;
            const double tones = std::sin(2 * M_PI * 220 * t) + 0.5 * std::sin(2 * M_PI * 1375 * t);
            v[i] = {
                static_cast<float>(swell * tones * 0.6 + n),
                static_cast<float>(swell * (0.7 * tones + 0.3 * std::sin(2 * M_PI * 3300 * t)) * 0.6 - n)};
        }
        return v;
    }();
    return s;
}

// One GUI frame's ingest with `frames` frames drained, as the per-frame update calls it: a finite short-term
// loudness and a transport position that moves with the audio.
void ingest_per_call(benchmark::State& state, std::size_t frames) {
    const std::vector<StereoFrame>& s = signal();
    auto modules = std::make_unique<Modules>();
    tonvik_dsp::engine::MeterSnapshot snapshot;
    snapshot.short_term = -14.0f;
    snapshot.tp_l = -1.2f;
    snapshot.tp_r = -1.5f;
    std::size_t pos = 0;
    double seconds = 0.0;
    auto one_call = [&] {
        modules->ingest(std::span(s).subspan(pos, frames), snapshot, kRate, seconds);
        pos = (pos + frames) % (kSignalFrames - frames);
        seconds += static_cast<double>(frames) / kRate;
    };
    for (int i = 0; i < 64; ++i) // warm-up: queues full, caches warm
        one_call();
    const long before = g_allocations.load(std::memory_order_relaxed);
    for (auto _ : state)
        one_call();
    const long allocations = g_allocations.load(std::memory_order_relaxed) - before;
    state.counters["allocs_per_call"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.counters["frames"] = static_cast<double>(frames);
}

// A typical GUI frame: 60 Hz at 48 kHz drains 800 frames.
void BM_IngestTypical(benchmark::State& state) {
    ingest_per_call(state, 800);
}
BENCHMARK(BM_IngestTypical)->Unit(benchmark::kMicrosecond);

// The worst case: a whole sample ring (65,536 frames) in one call, after the editor stalled.
void BM_IngestFullRing(benchmark::State& state) {
    ingest_per_call(state, 65536);
}
BENCHMARK(BM_IngestFullRing)->Unit(benchmark::kMicrosecond);

// A frame without audio: three spectrum reads and the fixed loops only.
void BM_IngestNoFrames(benchmark::State& state) {
    ingest_per_call(state, 0);
}
BENCHMARK(BM_IngestNoFrames)->Unit(benchmark::kMicrosecond);

} // namespace
