/*
 * Checks AnalyserBank, which keeps the latest fft_size stereo frames in a ring and, on each read,
 * turns one of five views (0 and 3 mid, 1 left, 2 right, 4 side, as the tests show) into windowed
 * magnitudes in dB with smoothing kept per view. The helpers build a config with a fixed -100 to
 * -30 dB range, make sines with a whole number of cycles per transform, and read a view into the
 * fft_size / 2 buffer the bank insists on. Death tests cover bad sizes and bad calls. The rest pin
 * window gains, per-read smoothing, ring contents, recovery from non-finite input, decay to -inf
 * and the rounding of db_of_normal.
 */
#include "tonvik_dsp/spectrum.h"

#include "decibels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

using tonvik_dsp::spectrum::AnalyserBank;
using tonvik_dsp::spectrum::AnalyserConfig;

namespace {

AnalyserConfig config(std::size_t n, float smoothing = 0.8f, std::uint8_t window = 0) {
    return AnalyserConfig{n, smoothing, -100.0f, -30.0f, window};
}

// With frames equal to n and an integer bin, the sine completes exactly `bin` cycles per
// transform, e.g. 100 cycles in 1024 samples, so its energy sits on that bin's centre.
std::vector<float> sine_at_bin(std::size_t n, double bin, double amplitude, std::size_t frames) {
    std::vector<float> x(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * bin * i / n));
    }
    return x;
}

std::vector<float> read(AnalyserBank& bank, std::uint8_t view) {
    // frequency_data_db dies on any other length (see CallerErrorsStop), so the buffer must be
    // exactly fft_size / 2.
    std::vector<float> out(bank.config().fft_size / 2);
    bank.frequency_data_db(view, out);
    return out;
}

} // namespace

TEST(AnalyserBank, RefusesInvalidSizes) {
    // EXPECT_DEATH matches this as a regular expression, so the dots, parentheses and
    // asterisk-free assertion text are escaped.
    const char* message = "assertion failed: cfg\\.fft_size\\.is_power_of_two\\(\\) && "
                          "\\(32\\.\\.=32_768\\)\\.contains\\(&cfg\\.fft_size\\)";
    // Each size breaks one rule: 0, 31 and 48 are not powers of two, 16 is below 32 and 65536
    // above 32768; 32 and 32768 below are the inclusive bounds.
    for (std::size_t n : {0u, 16u, 31u, 48u, 65536u}) {
        EXPECT_DEATH(AnalyserBank bank(config(n)), message) << n;
    }
    for (std::size_t n : {32u, 32768u}) {
        AnalyserBank bank(config(n));
        EXPECT_EQ(read(bank, 0).size(), n / 2);
    }
}

TEST(AnalyserBank, CallerErrorsStop) {
    AnalyserBank bank(config(64));
    std::vector<float> wrong(33);
    // 33 is not 64 / 2, and view 5 lies past the valid views 0 to 4.
    EXPECT_DEATH(bank.frequency_data_db(0, wrong), "assertion failed");
    std::vector<float> right(32);
    EXPECT_DEATH(bank.frequency_data_db(5, right), "assertion failed");
}

TEST(AnalyserBank, FreshBankIsMinusInfinityEverywhere) {
    AnalyserBank bank(config(4096));
    for (std::uint8_t view = 0; view < 5; ++view) {
        for (float v : read(bank, view))
            ASSERT_EQ(v, -std::numeric_limits<float>::infinity());
    }
}

TEST(AnalyserBank, SineAtABinCentreReachesTheWindowGain) {
    struct Case {
        std::uint8_t window;
        double expected_db; // coherent gain x one-sided amplitude 0.5
    };
    const std::size_t n = 1024, bin = 100;
    // Blackman: 20 log10(0.42 × 0.5) is about -13.56 dB; Hann: 20 log10(0.25) is about -12.04 dB.
    for (const Case c : {Case{0, 20 * std::log10(0.42 * 0.5)}, Case{1, 20 * std::log10(0.5 * 0.5)}}) {
        AnalyserBank bank(config(n, 0.8f, c.window));
        const auto x = sine_at_bin(n, bin, 1.0, n);
        bank.push_frames(x, x);
        std::vector<float> out;
        // Smoothing 0.8 leaves 0.8^200 of the starting gap, far below the 0.02 dB tolerance.
        for (int i = 0; i < 200; ++i)
            out = read(bank, 1);
        EXPECT_NEAR(out[bin], c.expected_db, 0.02) << int(c.window);
        EXPECT_LT(out[bin + 10], out[bin] - 60.0f) << "energy stays near its bin";
    }
}

TEST(AnalyserBank, WindowShapes) {
    // Unsmoothed, so each read shows the windowed transform / N. A constant c reads c x mean(window) in bin
    // 0: 0.42 for Blackman over N, 0.5 - 0.5 / N for Hann over N - 1 (its last point closes the period). A
    // sine of amplitude a at bin b reads (a / 2) x 0.42, 0.25 and 0.04 in bins b, b +- 1 and b +- 2 with
    // Blackman.
    const std::size_t n = 32;
    struct Case {
        const char* name;
        std::uint8_t window;
        std::vector<float> signal;
        std::vector<std::pair<std::size_t, double>> bins; // bin, expected linear magnitude
    };
    const Case cases[] = {
        {"constant, Blackman", 0, std::vector<float>(n, 0.5f), {{0, 0.5 * 0.42}}},
        {"constant, Hann", 1, std::vector<float>(n, 0.5f), {{0, 0.5 * (0.5 - 0.5 / n)}}},
        {"constant, window 7 is Blackman", 7, std::vector<float>(n, 0.5f), {{0, 0.5 * 0.42}}},
        {"sine at bin 8, Blackman",
         0,
         sine_at_bin(n, 8, 0.8, n),
         {{6, 0.4 * 0.04}, {7, 0.4 * 0.25}, {8, 0.4 * 0.42}, {9, 0.4 * 0.25}, {10, 0.4 * 0.04}}},
    };
    for (const Case& c : cases) {
        // Smoothing 0 makes a single read show the final value, so expected magnitudes need no
        // settling.
        AnalyserBank bank(config(n, 0.0f, c.window));
        bank.push_frames(c.signal, c.signal);
        const auto out = read(bank, 1);
        for (const auto& [bin, linear] : c.bins)
            EXPECT_NEAR(out[bin], 20.0 * std::log10(linear), 1e-4) << c.name << ", bin " << bin;
    }
}

TEST(AnalyserBank, SmoothingStepResponse) {
    const std::size_t n = 256, bin = 16;
    AnalyserBank bank(config(n, 0.8f));
    const auto x = sine_at_bin(n, bin, 0.5, n);
    bank.push_frames(x, x);
    AnalyserBank reference(config(n, 0.0f)); // no smoothing: the final value at once
    reference.push_frames(x, x);
    // The smoothed bank starts from zero and blends 0.2 of the new linear magnitude in per read,
    // so after k reads it holds 1 - 0.8^k of the target: 0.2, then 0.36, then 0.488.
    const double final_linear = std::pow(10.0, read(reference, 0)[bin] / 20.0);
    for (int k = 1; k <= 10; ++k) {
        const double linear = std::pow(10.0, read(bank, 0)[bin] / 20.0);
        EXPECT_NEAR(linear / final_linear, 1.0 - std::pow(0.8, k), 1e-5) << "after " << k << " reads";
    }
}

TEST(AnalyserBank, ViewsAndTheirSeparateSmoothing) {
    const std::size_t n = 512, bin = 40;
    AnalyserBank bank(config(n, 0.0f));
    const auto left = sine_at_bin(n, bin, 0.8, n);
    const std::vector<float> right(n, 0.0f);
    bank.push_frames(left, right);
    const float l = read(bank, 1)[bin];
    EXPECT_EQ(read(bank, 2)[bin], -std::numeric_limits<float>::infinity()) << "right is silent";
    // Halving the left sine in mid is 20 log10(2) = 6.0206 dB down; with right silent, side is
    // also L / 2.
    EXPECT_NEAR(read(bank, 0)[bin], l - 6.0206f, 1e-3) << "mid = (L + R) / 2";
    EXPECT_NEAR(read(bank, 3)[bin], l - 6.0206f, 1e-3) << "view 3 is mid too";
    EXPECT_NEAR(read(bank, 4)[bin], l - 6.0206f, 1e-3) << "side = (L - R) / 2";

    AnalyserBank smoothed(config(n, 0.5f));
    smoothed.push_frames(left, left);
    read(smoothed, 0);
    // Smoothing 0.5: view 0 after two reads holds 0.75 of the final magnitude, view 3 after one
    // read holds 0.5, and the 1.5 ratio shows view 0's reads left view 3 untouched.
    const float twice = read(smoothed, 0)[bin];
    const float once = read(smoothed, 3)[bin];
    EXPECT_NEAR(std::pow(10.0f, (twice - once) / 20.0f), 0.75f / 0.5f, 1e-4)
        << "each view advances its own smoothing only when read";
}

TEST(AnalyserBank, RingKeepsTheLastNFramesOfTheShorterList) {
    const std::size_t n = 64;
    const auto x = sine_at_bin(n, 5, 0.5, 3 * n);
    const auto y = sine_at_bin(n, 9, 0.5, 3 * n);

    AnalyserBank a(config(n, 0.0f));
    std::vector<float> a_left(x.begin(), x.begin() + 10), a_right(y.begin(), y.begin() + 4);
    // Left has 10 frames and right 4; only the 4 pairs present in both are pushed, so the ring
    // matches bank b exactly.
    a.push_frames(a_left, a_right); // only 4 frames taken
    AnalyserBank b(config(n, 0.0f));
    std::vector<float> b_left(x.begin(), x.begin() + 4), b_right(y.begin(), y.begin() + 4);
    b.push_frames(b_left, b_right);
    EXPECT_EQ(read(a, 1), read(b, 1));
    EXPECT_EQ(read(a, 2), read(b, 2));

    // Pushing 3N frames in uneven pieces leaves the same ring as pushing only the last N.
    AnalyserBank c(config(n, 0.0f));
    std::span<const float> xs(x), ys(y);
    // 70 then 122 frames make 3N = 192; the last 64 equal what d gets from offset 2N, and exact
    // equality shows split pushes and wrap-around leave identical rings.
    c.push_frames(xs.subspan(0, 70), ys.subspan(0, 70));
    c.push_frames(xs.subspan(70), ys.subspan(70));
    AnalyserBank d(config(n, 0.0f));
    d.push_frames(xs.subspan(2 * n), ys.subspan(2 * n));
    EXPECT_EQ(read(c, 0), read(d, 0));
    EXPECT_EQ(read(c, 4), read(d, 4));
}

TEST(AnalyserBank, NonFiniteSamplesLeaveWithTheirWindow) {
    const std::size_t n = 64;
    const auto x = sine_at_bin(n, 5, 0.5, n);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        AnalyserBank bank(config(n, 0.5f));
        AnalyserBank clean(config(n, 0.5f));
        const std::vector<float> one(1, bad);
        bank.push_frames(one, one);
        for (std::uint8_t view = 0; view < 5; ++view)
            read(bank, view);
        // All n frames of x fill the ring, so nothing of the bad sample remains in the input.
        bank.push_frames(x, x); // the bad sample is overwritten
        clean.push_frames(x, x);
        std::vector<float> got, want;
        // After 40 reads at smoothing 0.5 any finite leftover shrinks by 0.5^40; matching clean to
        // 1e-3 dB therefore requires the reads taken with the bad sample to have left finite
        // smoothing state.
        for (int i = 0; i < 40; ++i) {
            got = read(bank, 1);
            want = read(clean, 1);
        }
        for (std::size_t b = 0; b < got.size(); ++b)
            ASSERT_NEAR(got[b], want[b], 1e-3) << bad << " bin " << b;
    }
}

TEST(AnalyserBank, DecayToSilenceReachesMinusInfinity) {
    const std::size_t n = 64;
    AnalyserBank bank(config(n, 0.8f));
    const auto x = sine_at_bin(n, 5, 1.0, n);
    bank.push_frames(x, x);
    // One read stores the sine's magnitude in view 0's smoothing state before the silence starts
    // decaying it.
    read(bank, 0);
    const std::vector<float> zeros(n, 0.0f);
    bank.push_frames(zeros, zeros);
    std::vector<float> out;
    for (int i = 0; i < 600; ++i)
        out = read(bank, 0); // 0.8^600 is far below the smallest float
    for (float v : out)
        ASSERT_EQ(v, -std::numeric_limits<float>::infinity());
}

TEST(Decibels, MatchesTheCorrectlyRoundedValue) {
    // Positive normal floats across the whole exponent range, including exact powers of ten and of two.
    std::uint32_t state = 1;
    int exact = 0, total = 0;
    auto check = [&](float v) {
        const long double reference = 20.0L * std::log10(static_cast<long double>(v));
        const float want = static_cast<float>(reference);
        const float got = static_cast<float>(tonvik_dsp::spectrum::detail::db_of_normal(v));
        // got may differ from the correctly rounded float by at most one step toward zero at
        // want's magnitude.
        ASSERT_LE(std::fabs(got - want), std::fabs(std::nextafter(want, 0.0f) - want)) << v;
        exact += got == want;
        ++total;
    };
    for (float v : {1.0f, 10.0f, 0.1f, 1e-30f, 2.0f, 0.5f, std::numeric_limits<float>::min(),
                    std::numeric_limits<float>::max(), 1.41421356f, 0.70710678f}) {
        check(v);
    }
    for (int i = 0; i < 200000; ++i) {
        // A fixed linear congruential step wrapping modulo 2^32, so every run checks the same
        // 200000 values.
        state = state * 1664525u + 1013904223u;
        // The remainder spans 0 to 0x7EFFFFFF, so bits run from 0x00800000 to 0x7F7FFFFF: exponent
        // field 1 to 254, i.e. every positive finite normal float.
        const std::uint32_t bits = (state % 0x7F000000u) + 0x00800000u; // positive normal
        check(std::bit_cast<float>(bits));
    }
    // With 200010 checks, total / 1000 is 200, so more than 199810 must be exact.
    EXPECT_GT(exact, total - total / 1000) << "all but rare near-ties are correctly rounded";
}
