/*
 * Runs six threads that each build, feed and read their own AnalyserBank for six transform sizes,
 * five rounds over, and compares every spectrum with one computed on the main thread beforehand.
 * Each thread starts at a different offset in the size list, so different sizes are set up at the
 * same moment, and exact equality shows concurrent banks give bit-identical results.
 */
#include "tonvik_dsp/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using tonvik_dsp::spectrum::AnalyserBank;
using tonvik_dsp::spectrum::AnalyserConfig;

namespace {

std::vector<float> spectrum_of(std::size_t n) {
    AnalyserBank bank(AnalyserConfig{n, 0.0f, -100.0f, -30.0f, 0});
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i)));
    bank.push_frames(x, x);
    std::vector<float> out(n / 2);
    bank.frequency_data_db(1, out);
    return out;
}

} // namespace

// Banks are built, used and destroyed on several threads at once (one per plug-in instance).
TEST(AnalyserBankThreads, ConcurrentBanksPlanSafelyAndAgree) {
    const std::vector<std::size_t> sizes = {32, 256, 1024, 4096, 2048, 128};
    std::vector<std::vector<float>> expected;
    // Computed single-threaded first, so these serve as the reference for every thread.
    for (std::size_t n : sizes)
        expected.push_back(spectrum_of(n));

    std::vector<std::vector<std::vector<float>>> results(6);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                for (std::size_t i = 0; i < sizes.size(); ++i) {
                    results[t].push_back(spectrum_of(sizes[(i + t) % sizes.size()]));
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (std::size_t t = 0; t < results.size(); ++t) {
        ASSERT_EQ(results[t].size(), 5 * sizes.size());
        for (std::size_t k = 0; k < results[t].size(); ++k) {
            // Thread t stored sizes[(i + t) % 6] at k = 6 × round + i, so k % 6 recovers i; e.g. t
            // = 2, k = 9 gives i = 3 and size index 5, 128.
            EXPECT_EQ(results[t][k], expected[(k % sizes.size() + t) % sizes.size()]) << t << " " << k;
        }
    }
}
