// Synthesised EBU Tech 3341 (loudness, true peak) and Tech 3342 (loudness range) test signals through the
// engine at 48 kHz and 44.1 kHz.
#include "tonvik_dsp/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using tonvik_dsp::engine::MeasurementEngine;
using tonvik_dsp::engine::MeterSnapshot;

namespace {

struct Segment {
    double dbfs; // sine amplitude in dBFS, both channels in phase; below -200: silence
    double seconds;
};

struct Measured {
    std::vector<MeterSnapshot> snapshots; // every snapshot, in order
    MeterSnapshot last;
};

// A 1 kHz stereo sine whose level steps through the segments (phase continuous).
Measured run(const std::vector<Segment>& segments, double rate) {
    MeasurementEngine e(rate);
    Measured result;
    long i = 0;
    for (const Segment& seg : segments) {
        const double a = seg.dbfs < -200.0 ? 0.0 : std::pow(10.0, seg.dbfs / 20.0);
        const long frames = std::lround(seg.seconds * rate);
        for (long k = 0; k < frames; ++k, ++i) {
            const double x = a * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / rate);
            e.process_frame(x, x);
            if (k % 512 == 0) {
                while (auto s = e.pop_snapshot())
                    result.snapshots.push_back(*s);
            }
        }
    }
    while (auto s = e.pop_snapshot())
        result.snapshots.push_back(*s);
    result.last = e.snapshot();
    return result;
}

class Conformance : public ::testing::TestWithParam<double> {};

} // namespace

TEST_P(Conformance, IntegratedLoudness) {
    struct Case {
        const char* name;
        std::vector<Segment> segments;
        double integrated;
    };
    const Case cases[] = {
        {"3341-1", {{-23, 20}}, -23.0},
        {"3341-2", {{-33, 20}}, -33.0},
        {"3341-3", {{-36, 10}, {-23, 60}, {-36, 10}}, -23.0},
        {"3341-4", {{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}}, -23.0},
        {"3341-5", {{-26, 20}, {-20, 20.1}, {-26, 20}}, -23.0},
    };
    for (const Case& c : cases) {
        const Measured r = run(c.segments, GetParam());
        EXPECT_NEAR(r.last.integrated, c.integrated, 0.1) << c.name;
    }
}

TEST_P(Conformance, MomentaryAndShortTermOfSteadyTones) {
    for (double level : {-23.0, -33.0}) {
        const Measured r = run({{level, 20}}, GetParam());
        EXPECT_NEAR(r.last.momentary, level, 0.1) << level;
        EXPECT_NEAR(r.last.short_term, level, 0.1) << level;
        // Every value once the 3 s window is full.
        for (std::size_t k = 200; k < r.snapshots.size(); ++k) {
            ASSERT_NEAR(r.snapshots[k].short_term, level, 0.1) << k;
            ASSERT_NEAR(r.snapshots[k].momentary, level, 0.1) << k;
        }
    }
}

TEST_P(Conformance, ShortTermOfAnAlternatingTone) {
    // 1.34 s at -20 dBFS, 1.66 s at -30 dBFS, five times: every 3 s window holds one period, -23 LUFS.
    std::vector<Segment> segments;
    for (int i = 0; i < 5; ++i) {
        segments.push_back({-20, 1.34});
        segments.push_back({-30, 1.66});
    }
    const Measured r = run(segments, GetParam());
    int checked = 0;
    for (std::size_t k = 150; k < r.snapshots.size(); ++k, ++checked) { // from 3 s on
        ASSERT_NEAR(r.snapshots[k].short_term, -23.0, 0.1) << "snapshot " << k;
    }
    EXPECT_GT(checked, 500);
}

TEST_P(Conformance, MaximumOfTonBursts) {
    // Bursts of -23 dBFS between silences, starting at different offsets within the 100 ms blocks:
    // 3 s bursts for the short-term maximum; 400 ms bursts on block boundaries for the momentary maximum.
    for (double offset : {0.0, 0.013, 0.037, 0.05, 0.071, 0.099}) {
        const Measured r = run({{-300, 1.0 + offset}, {-23, 3.0}, {-300, 2.0}}, GetParam());
        float max_s = -1000.0f;
        for (const auto& s : r.snapshots)
            max_s = std::max(max_s, s.short_term);
        EXPECT_NEAR(max_s, -23.0, 0.1) << "offset " << offset;
    }
    const Measured r = run({{-300, 1.0}, {-23, 0.4}, {-300, 1.0}}, GetParam());
    float max_m = -1000.0f;
    for (const auto& s : r.snapshots)
        max_m = std::max(max_m, s.momentary);
    EXPECT_NEAR(max_m, -23.0, 0.1);
}

TEST_P(Conformance, LoudnessRange) {
    struct Case {
        const char* name;
        std::vector<Segment> segments;
        double lra;
    };
    const Case cases[] = {
        {"3342-1", {{-20, 20}, {-30, 20}}, 10.0},
        {"3342-2", {{-20, 20}, {-15, 20}}, 5.0},
        {"3342-3", {{-40, 20}, {-20, 20}}, 20.0},
        {"3342-4", {{-50, 20}, {-35, 20}, {-20, 20}, {-35, 20}, {-50, 20}}, 15.0},
    };
    for (const Case& c : cases) {
        const Measured r = run(c.segments, GetParam());
        EXPECT_NEAR(r.last.lra, c.lra, 1.0) << c.name;
    }
}

TEST_P(Conformance, TruePeakOfInterSamplePeaks) {
    // Sines whose samples miss the crest: the fractions of the sample rate and phases of the EBU cases,
    // plus an over-full-scale tone whose samples stay just below 0 dBFS.
    struct Case {
        double fraction; // of the sample rate
        double phase_deg;
        double dbtp;
    };
    const Case cases[] = {
        {0.25, 0.0, -6.0}, {0.25, 45.0, -6.0}, {1.0 / 6, 60.0, -6.0}, {0.125, 67.5, -6.0}, {0.25, 45.0, 3.0}};
    const double rate = GetParam();
    for (const Case& c : cases) {
        MeasurementEngine e(rate);
        const double a = std::pow(10.0, c.dbtp / 20.0);
        for (int i = 0; i < static_cast<int>(rate); ++i) {
            // The abrupt onset overshoots like any band-limited step; the maxima restart after it.
            if (i == static_cast<int>(rate / 2)) e.reset_loudness();
            const double x =
                a * std::sin(2 * std::numbers::pi * c.fraction * i + c.phase_deg * std::numbers::pi / 180);
            e.process_frame(x, x);
        }
        const MeterSnapshot s = e.snapshot();
        const std::string name = std::to_string(c.fraction) + " fs, " + std::to_string(c.phase_deg) + " deg";
        EXPECT_LE(s.tp_max, c.dbtp + 0.2) << name;
        EXPECT_GE(s.tp_max, c.dbtp - 0.4) << name;
        EXPECT_LT(s.peak_l, c.dbtp + 0.01) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, Conformance, ::testing::Values(48000.0, 44100.0),
                         [](const auto& info) { return info.param == 48000.0 ? "48k" : "44k1"; });
