/*
 * Tests TruePeak, a per-sample estimator holding the last 12 inputs and returning the largest
 * absolute value among four interpolated phases. The impulse test reads the filter taps straight
 * off, checking their symmetry and the return to zero once the input leaves the delay line.
 * Settled cases check the DC gain and sine crests falling between samples, against fixed numbers
 * or a +0.2 / -0.4 dB window. The last tests check that non-finite input lasts only while it sits
 * in the delay line, and that clear empties the line but keeps the taps.
 */
#include "tonvik_dsp/truepeak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using tonvik_dsp::truepeak::TruePeak;

namespace {

std::vector<double> feed(TruePeak& tp, const std::vector<double>& xs) {
    std::vector<double> out;
    for (double x : xs)
        out.push_back(tp.process(x));
    return out;
}

double settled_peak(double amplitude, double cycles_per_sample, double phase, int n = 2000) {
    TruePeak tp;
    double peak = 0.0;
    for (int i = 0; i < n; ++i) {
        const double y =
            tp.process(amplitude * std::sin(2.0 * std::numbers::pi * cycles_per_sample * i + phase));
        // Dropping the first 24 outputs, twice the 12-sample delay line, keeps the start-up
        // transient out of the peak.
        if (i >= 24) peak = std::max(peak, y);
    }
    return peak;
}

} // namespace

TEST(TruePeak, ImpulseResponseIsTheLargestTapOfEachGroupOfFour) {
    TruePeak tp;
    std::vector<double> in(12, 0.0);
    in[0] = 1.0;
    // With a single 1.0 in the delay line each output is the largest tap meeting it across the
    // four phases, so this list is those tap maxima rounded to four places.
    const std::vector<double> expected = {0.001,  0.0102, 0.0335, 0.0803, 0.1862, 0.9734,
                                          0.9734, 0.1862, 0.0803, 0.0335, 0.0102, 0.001};
    const std::vector<double> out = feed(tp, in);
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_NEAR(out[i], expected[i], 0.00005) << "output " << i;
        EXPECT_NEAR(out[i], out[11 - i], 1e-15) << "the prototype is symmetric";
    }
    // Once the impulse has left the 12-sample delay line the estimate is exactly zero again.
    EXPECT_EQ(tp.process(0.0), 0.0);
}

TEST(TruePeak, SettledEstimates) {
    struct Case {
        const char* name;
        std::vector<double> signal_period; // repeated
        double expected;
        double tolerance;
    };
    const double h = std::sqrt(0.5);
    const Case cases[] = {
        {"zeros", {0.0}, 0.0, 0.0},
        // Tap sums of the phases are 1.0001, 1.0007, 1.0007, 1.0001.
        {"constant 1.0", {1.0}, 1.0007, 0.00005},
        {"constant -1.0 (absolute value)", {-1.0}, 1.0007, 0.00005},
        // A quarter-rate sine of amplitude 1 at phase 45 degrees: samples at +-0.7071.
        {"fs/4 sine, 45 degrees", {h, h, -h, -h}, 0.977, 0.0005},
    };
    for (const Case& c : cases) {
        TruePeak tp;
        double settled = 0.0; // the largest estimate over the last period
        for (int i = 0; i < 400; ++i) {
            const double y = tp.process(c.signal_period[i % c.signal_period.size()]);
            // After 400 samples the line holds only the repeating pattern; taking the max over the
            // last full period covers every alignment of it.
            if (i >= 400 - static_cast<int>(c.signal_period.size())) settled = std::max(settled, y);
        }
        EXPECT_NEAR(settled, c.expected, c.tolerance) << c.name;
    }
}

TEST(TruePeak, InterSamplePeaksOfKnownAmplitude) {
    // Sines whose samples miss the crest; the estimate must stay within +0.2 / -0.4 dB of the amplitude.
    struct Case {
        double cycles_per_sample;
        double phase;
    };
    const Case cases[] = {
        {0.25, std::numbers::pi / 4}, {1.0 / 6, std::numbers::pi / 3}, {0.125, 3 * std::numbers::pi / 8},
        {997.0 / 48000, 0.1},         {10000.0 / 44100, 0.3},          {19000.0 / 48000, 0.2}};
    for (const Case& c : cases) {
        const double amplitude = 0.5;
        const double db =
            20.0 * std::log10(settled_peak(amplitude, c.cycles_per_sample, c.phase) / amplitude);
        EXPECT_LE(db, 0.2) << c.cycles_per_sample;
        EXPECT_GE(db, -0.4) << c.cycles_per_sample;
    }
}

TEST(TruePeak, NonFiniteSamplesPassWithoutPoisoning) {
    TruePeak tp;
    EXPECT_EQ(tp.process(std::numeric_limits<double>::quiet_NaN()), 0.0) << "an all-NaN estimate is 0";
    // Eleven zeros plus the next call make twelve samples, enough to push the NaN out of the
    // 12-sample line.
    for (int i = 0; i < 11; ++i)
        tp.process(0.0);
    EXPECT_EQ(tp.process(0.0), 0.0) << "the NaN has left the delay line";

    EXPECT_EQ(tp.process(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
    // Twelve samples of 0.5 replace the infinite one, after which the output is 0.5 times the DC
    // gain of 1.0007 found in the constant case.
    for (int i = 0; i < 12; ++i)
        tp.process(0.5);
    EXPECT_NEAR(tp.process(0.5), 0.5 * 1.0007, 0.0001);
}

TEST(TruePeak, ClearEmptiesTheDelayLineAndKeepsTheTaps) {
    TruePeak tp;
    for (int i = 0; i < 20; ++i)
        tp.process(0.8);
    tp.clear();
    EXPECT_EQ(tp.process(0.0), 0.0);
    TruePeak fresh;
    // Cleared again right after the zero sample above, so tp starts exactly like fresh; equality
    // on every output then shows clear left the taps unchanged.
    tp.clear();
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(tp.process(std::sin(i * 0.7)), fresh.process(std::sin(i * 0.7)));
}
