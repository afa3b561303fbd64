// The audio-path calls of the engine must never allocate: this binary counts every global allocation.
#include "tonvik_dsp/engine.h"
#include "tonvik_dsp/spectrum.h"
#include "tonvik_dsp/truepeak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored                                                                               \
    "-Wmismatched-new-delete" // our operator delete frees our operator new's malloc
#endif

namespace {
std::atomic<long> g_allocations{0};
} // namespace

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

long allocations() {
    return g_allocations.load(std::memory_order_relaxed);
}

} // namespace

TEST(NoAllocation, CounterSeesAllocations) {
    const long before = allocations();
    auto* v = new std::vector<int>(100);
    delete v;
    EXPECT_GE(allocations() - before, 2);
}

TEST(NoAllocation, AudioPathOfTheEngine) {
    tonvik_dsp::engine::MeasurementEngine engine(48000.0);
    tonvik_dsp::truepeak::TruePeak tp;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const long before = allocations();
    double tp_sum = 0.0, momentary_max = -1000.0;
    for (int i = 0; i < 5 * 48000; ++i) { // 5 s: blocks, snapshots, a full queue
        const double x = i == 4 * 48000 + 7 ? nan : 0.9 * std::sin(i * 0.05);
        engine.process_frame(x, -x);
        tp_sum += tp.process(x);
        if (i % 2048 == 0) {
            while (auto s = engine.pop_snapshot())
                momentary_max = std::max<double>(momentary_max, s->momentary);
        }
        if (i == 3 * 48000) engine.reset_loudness();
    }
    const float integrated = engine.snapshot().integrated;
    EXPECT_EQ(allocations() - before, 0);
    EXPECT_GT(tp_sum, 0.0);
    EXPECT_GT(momentary_max, -10.0);
    EXPECT_TRUE(std::isfinite(integrated)) << "the programme between the reset and the NaN still counts";
}

TEST(NoAllocation, SpectrumReadsAndPushes) {
    tonvik_dsp::spectrum::AnalyserBank bank({4096, 0.8f, -100.0f, -30.0f, 0});
    std::vector<float> left(800, 0.25f), right(800, -0.25f), out(2048);
    const long before = allocations();
    for (int frame = 0; frame < 10; ++frame) {
        bank.push_frames(left, right);
        for (std::uint8_t view = 0; view < 5; ++view)
            bank.frequency_data_db(view, out);
    }
    EXPECT_EQ(allocations() - before, 0);
    EXPECT_GT(out[0], -200.0f);
}
