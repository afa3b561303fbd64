#include "tonvik_dsp/loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using tonvik_dsp::loudness::LoudnessMeter;

namespace {

constexpr double kRate = 1000.0; // 100-sample blocks keep the tests fast; the block logic is rate-free
constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

// Per-channel K-weighted DC level whose two-channel sum reads `lufs`.
double level_for(double lufs) {
    return std::sqrt(std::pow(10.0, (lufs + 0.691) / 10.0) / 2.0);
}

void feed_blocks(LoudnessMeter& m, double lufs, int blocks) {
    const double a = level_for(lufs);
    for (int i = 0; i < blocks * static_cast<int>(m.block_len()); ++i)
        m.add(a, a);
}

} // namespace

TEST(LoudnessMeter, FreshMeterHasNoValues) {
    LoudnessMeter m(48000.0);
    EXPECT_EQ(m.block_len(), 4800u);
    EXPECT_EQ(m.momentary(), kMinusInf);
    EXPECT_EQ(m.short_term(), kMinusInf);
    EXPECT_EQ(m.integrated(), kMinusInf);
    EXPECT_EQ(m.lra(), 0.0);
    m.set_sample_rate(44100.0);
    EXPECT_EQ(m.block_len(), 4410u);
}

TEST(LoudnessMeter, SteadyLevelSettlesEveryFigure) {
    LoudnessMeter m(kRate);
    feed_blocks(m, -23.0, 1);
    EXPECT_NEAR(m.momentary(), -23.0, 1e-9) << "the first momentary value exists after 100 ms";
    EXPECT_EQ(m.lra(), 0.0) << "a single short-term value gives no range";
    feed_blocks(m, -23.0, 2);
    EXPECT_EQ(m.integrated(), kMinusInf) << "three blocks are not yet a gating block";
    feed_blocks(m, -23.0, 1);
    EXPECT_NEAR(m.integrated(), -23.0, 1e-9);
    EXPECT_DOUBLE_EQ(m.integrated(), m.momentary());
    feed_blocks(m, -23.0, 30);
    EXPECT_NEAR(m.short_term(), -23.0, 1e-9);
    EXPECT_EQ(m.lra(), 0.0) << "every short-term value falls into one bin";
}

TEST(LoudnessMeter, RelativeGateLies10LuBelowTheUngatedLoudness) {
    // 10 s loud then 10 s quiet. Ungated, -20 and -31 average to -22.68, so the gate (-32.68) keeps the quiet
    // part; -20 and -40 average to -22.97, so the gate (-32.97) drops it. The few gating blocks straddling
    // the change count either way.
    struct Case {
        double loud, quiet, integrated;
    };
    const Case cases[] = {
        {-20.0, -40.0, -20.0},
        {-20.0, -31.0, -20.0 + 10.0 * std::log10((1.0 + std::pow(10.0, -1.1)) / 2.0)},
    };
    for (const Case& c : cases) {
        LoudnessMeter m(kRate);
        feed_blocks(m, c.loud, 100);
        feed_blocks(m, c.quiet, 100);
        EXPECT_NEAR(m.integrated(), c.integrated, 0.1) << c.quiet;
        EXPECT_NEAR(m.momentary(), c.quiet, 1e-9);
        EXPECT_NEAR(m.short_term(), c.quiet, 1e-9);
    }
}

TEST(LoudnessMeter, LoudnessRangeOfTwoLevels) {
    // Two equally long levels: the 10th percentile lies in the lower, the 95th in the upper level's bin.
    struct Case {
        double low, high, expected_lra;
    };
    const Case cases[] = {
        // Levels sit mid-bin (bin centres are ...995 and ...005), away from rounding at bin edges.
        {-30.005, -20.005, 10.0},
        {-20.505, -15.505, 5.0},
        // Everything at or above +5 LUFS is stored in the last bin and read with its centre, 4.995.
        {-0.505, 10.0, 4.995 - (-0.505)},
    };
    for (const Case& c : cases) {
        LoudnessMeter m(kRate);
        feed_blocks(m, c.low, 200);
        feed_blocks(m, c.high, 200);
        EXPECT_NEAR(m.lra(), c.expected_lra, 1e-9) << c.low << " then " << c.high;
    }
}

TEST(LoudnessMeter, LoudnessRangeOfTheFirstShortTermValues) {
    // Right after a clearing every block adds one short-term value (the mean since the clearing), so block
    // powers can be chosen to give exact short-term values. Percentiles of n values interpolate between
    // ranks of 0.1 (n - 1) and 0.95 (n - 1); with two values both lie between the same two ranks.
    struct Case {
        std::vector<double> short_term; // ascending, mid-bin
        double expected_lra;
    };
    const Case cases[] = {
        {{-30.005}, 0.0},
        {{-30.005, -30.005}, 0.0},
        {{-30.005, -20.005}, 0.95 * 10.0 - 0.10 * 10.0},
        {{-30.005, -28.005, -20.005}, (-28.005 + 0.9 * 8.0) - (-30.005 + 0.2 * 2.0)},
    };
    auto power = [](double lufs) { return std::pow(10.0, (lufs + 0.691) / 10.0); };
    for (const Case& c : cases) {
        LoudnessMeter m(kRate);
        double previous_sum = 0.0;
        for (std::size_t k = 0; k < c.short_term.size(); ++k) {
            const double sum = static_cast<double>(k + 1) * power(c.short_term[k]);
            const double a = std::sqrt((sum - previous_sum) / 2.0); // per-channel level of this block
            previous_sum = sum;
            for (std::size_t i = 0; i < m.block_len(); ++i)
                m.add(a, a);
            ASSERT_NEAR(m.short_term(), c.short_term[k], 1e-9);
        }
        EXPECT_NEAR(m.lra(), c.expected_lra, 1e-9) << c.short_term.size() << " values";
    }
}

TEST(LoudnessMeter, AboveTheTopBinGatingUsesItsCentre) {
    // Gating blocks above +5 LUFS are stored in the last bin with their exact power; the relative gate
    // compares the bin's centre, 4.995, so they pass while the gate (10 LU below their level) is lower.
    LoudnessMeter m(kRate);
    feed_blocks(m, 12.0, 10);
    EXPECT_NEAR(m.integrated(), 12.0, 1e-9);
    LoudnessMeter over(kRate);
    feed_blocks(over, 20.0, 10);
    EXPECT_EQ(over.integrated(), kMinusInf) << "gate 10 LUFS lies above the last bin's centre";
}

TEST(LoudnessMeter, AbsoluteGateIsStrict) {
    // Find the left-only DC level whose momentary loudness is exactly -70 after four one-sample blocks,
    // then check that it is gated out while the next representable level is not.
    auto integrated_after_4 = [](double a, double* momentary) {
        LoudnessMeter m(10.0); // one sample per block
        for (int i = 0; i < 4; ++i)
            m.add(a, 0.0);
        *momentary = m.momentary();
        return m.integrated();
    };
    double lo = 0.0, hi = 1.0, mom = 0.0;
    for (int i = 0; i < 200 && lo < hi; ++i) {
        const double mid = lo + (hi - lo) / 2;
        integrated_after_4(mid, &mom);
        if (mom == -70.0) {
            lo = hi = mid;
        } else if (mom < -70.0) {
            lo = std::nextafter(mid, 2.0);
        } else {
            hi = mid;
        }
    }
    const double at_gate = integrated_after_4(lo, &mom);
    ASSERT_EQ(mom, -70.0) << "no level hits -70 exactly";
    EXPECT_EQ(at_gate, kMinusInf);
    double a = lo;
    do {
        a = std::nextafter(a, 2.0);
        integrated_after_4(a, &mom);
    } while (mom == -70.0);
    const double above_gate = integrated_after_4(a, &mom);
    EXPECT_GT(mom, -70.0);
    EXPECT_DOUBLE_EQ(above_gate, mom);
}

TEST(LoudnessMeter, ClearForgetsTheProgramme) {
    LoudnessMeter m(kRate);
    feed_blocks(m, -30.0, 50);
    feed_blocks(m, -20.0, 50);
    ASSERT_GT(m.lra(), 5.0);
    m.clear();
    EXPECT_EQ(m.integrated(), kMinusInf);
    EXPECT_EQ(m.momentary(), kMinusInf);
    EXPECT_EQ(m.lra(), 0.0);
    feed_blocks(m, -25.0, 1);
    EXPECT_NEAR(m.momentary(), -25.0, 1e-9) << "a value again after one block";
    feed_blocks(m, -25.0, 2);
    EXPECT_EQ(m.integrated(), kMinusInf) << "no gating block before four blocks";
    feed_blocks(m, -25.0, 1);
    EXPECT_NEAR(m.integrated(), -25.0, 1e-9) << "nothing from before the clearing is left";
    EXPECT_NEAR(m.short_term(), -25.0, 1e-9);
}

TEST(LoudnessMeter, NonFiniteBlocksAreNotStored) {
    LoudnessMeter m(kRate);
    feed_blocks(m, -20.0, 10);
    const double before = m.integrated();
    m.add(std::numeric_limits<double>::quiet_NaN(), 0.0);
    for (int i = 1; i < 100; ++i)
        m.add(0.1, 0.1);
    EXPECT_EQ(m.momentary(), kMinusInf);
    EXPECT_EQ(m.integrated(), before);

    LoudnessMeter inf(kRate);
    for (int i = 0; i < 1000; ++i)
        inf.add(std::numeric_limits<double>::infinity(), 0.0);
    EXPECT_EQ(inf.momentary(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(inf.integrated(), kMinusInf) << "an infinite power leaves no bin above the relative gate";
    EXPECT_EQ(inf.lra(), 0.0);
}
