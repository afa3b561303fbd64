// The audio-path calls of the engine must never allocate: the allocation probe counts them.
#include "tonvik_dsp/engine.h"
#include "tonvik_dsp/spectrum.h"
#include "tonvik_dsp/truepeak.h"

#include "test_support/realtime_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Allocations made by this thread so far (from the first call on).
long allocations() {
    static thread_local long total = 0;
    // Stopping, adding and restarting the probe on every call keeps the count running, so the
    // difference of two calls is what this thread allocated between them.
    total += long(tonvik_test::probe_stop().allocations);
    tonvik_test::probe_start();
    return total;
}

} // namespace

TEST(NoAllocation, CounterSeesAllocations) {
    const long before = allocations();
    auto* v = new std::vector<int>(100);
    delete v;
    // The vector object and its 100-int buffer are two separate allocations, so seeing at least
    // two proves the probe is live before the zero checks below rely on it.
    EXPECT_GE(allocations() - before, 2);
}

TEST(NoAllocation, AudioPathOfTheEngine) {
    tonvik_dsp::engine::MeasurementEngine engine(48000.0);
    tonvik_dsp::truepeak::TruePeak tp;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const long before = allocations();
    double tp_sum = 0.0, momentary_max = -1000.0;
    for (int i = 0; i < 5 * 48000; ++i) { // 5 s: blocks, snapshots, a full queue
        // The NaN lands one second after the loudness reset at frame 3 × 48000, so the reset
        // programme is already gated in before the bad sample arrives.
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
    // The final snapshot() call also falls inside the measured span, so it is held to zero
    // allocations too.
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
