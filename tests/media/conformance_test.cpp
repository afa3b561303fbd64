// The EBU loudness (Tech 3341), loudness-range (Tech 3342) and true-peak test signals, synthesised and
// measured as files, against the tolerances those documents set.

#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace media_test;

namespace {

tonvik_media::FileAnalysis measure(const TempDir& dir, const Signal& s) {
    const fs::path file = dir / "signal.wav";
    write_wav(file, s);
    auto r = analyze(file);
    if (!r.ok()) ADD_FAILURE() << r.error().message();
    return r.ok() ? std::move(r).value() : tonvik_media::FileAnalysis{};
}

} // namespace

// Stereo 1 kHz tone sequences whose gated integrated loudness is known: +-0.1 LU.
TEST(Conformance, IntegratedLoudness) {
    TempDir dir;
    struct Case {
        const char* name;
        Signal signal;
        double expected;
    };
    const std::vector<Case> cases{
        {"-23 dBFS, 20 s", tone_sequence(48000, {{20.0, -23.0}}), -23.0},
        {"-33 dBFS, 20 s", tone_sequence(48000, {{20.0, -33.0}}), -33.0},
        {"-36/-23/-36 dBFS", tone_sequence(48000, {{10.0, -36.0}, {60.0, -23.0}, {10.0, -36.0}}), -23.0},
        {"-72/-36/-23/-36/-72 dBFS",
         tone_sequence(48000, {{10.0, -72.0}, {10.0, -36.0}, {60.0, -23.0}, {10.0, -36.0}, {10.0, -72.0}}),
         -23.0},
        {"-26/-20/-26 dBFS", tone_sequence(48000, {{20.0, -26.0}, {20.1, -20.0}, {20.0, -26.0}}), -23.0},
        {"-23 dBFS at 44.1 kHz", tone_sequence(44100, {{20.0, -23.0}}), -23.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = measure(dir, c.signal);
        EXPECT_NEAR(a.integrated, c.expected, 0.1);
    }
}

// Stereo 1 kHz tone sequences whose loudness range is known: +-1 LU.
TEST(Conformance, LoudnessRange) {
    TempDir dir;
    struct Case {
        const char* name;
        Signal signal;
        double expected;
    };
    const std::vector<Case> cases{
        {"-20/-30 dBFS", tone_sequence(48000, {{20.0, -20.0}, {20.0, -30.0}}), 10.0},
        {"-20/-15 dBFS", tone_sequence(48000, {{20.0, -20.0}, {20.0, -15.0}}), 5.0},
        {"-40/-20 dBFS", tone_sequence(48000, {{20.0, -40.0}, {20.0, -20.0}}), 20.0},
        {"-50/-35/-20/-35/-50 dBFS",
         tone_sequence(48000, {{20.0, -50.0}, {20.0, -35.0}, {20.0, -20.0}, {20.0, -35.0}, {20.0, -50.0}}),
         15.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = measure(dir, c.signal);
        EXPECT_NEAR(a.lra, c.expected, 1.0);
    }
}

// Sines whose inter-sample peak lies above their sample peak: +0.2 / -0.4 dB around the true value.
TEST(Conformance, TruePeak) {
    TempDir dir;
    const double quarter_turn = std::numbers::pi / 4.0;
    struct Case {
        const char* name;
        Signal signal;
        double expected;
    };
    const std::vector<Case> cases{
        {"576 Hz at 48 kHz", sine(48000, 2, 2.0, 576.0, -6.0), -6.0},
        {"1152 Hz at 48 kHz", sine(48000, 2, 2.0, 1152.0, -6.0), -6.0},
        {"fs/4, 45 degrees", sine(48000, 2, 2.0, 12000.0, -6.0, quarter_turn), -6.0},
        {"11520 Hz at 48 kHz", sine(48000, 2, 2.0, 11520.0, -6.0, quarter_turn), -6.0},
        {"fs/4 at 44.1 kHz, 0 dBTP", sine(44100, 2, 2.0, 11025.0, 0.0, quarter_turn), 0.0},
        {"1 kHz at 96 kHz, +3 dBTP", sine(96000, 2, 2.0, 1000.0, 3.0, quarter_turn), 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = measure(dir, c.signal);
        EXPECT_GE(a.tp_max, c.expected - 0.4);
        EXPECT_LE(a.tp_max, c.expected + 0.2);
        EXPECT_EQ(a.tp_l, a.tp_r);
    }
    // The fs/4 sine at 45 degrees never has a sample above -3 dB of its true peak.
    EXPECT_NEAR(measure(dir, cases[2].signal).sample_peak, -9.01, 0.01);
}
