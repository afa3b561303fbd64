/*
 * Unit tests for the measurement engine and its parts: K-weighting coefficients and decay to zero,
 * the samples_for length rounding, MeterSnapshot defaults, snapshot timing and the snapshot queue,
 * clip counting, levels, crest and correlation, follower release, reset_loudness, set_sample_rate
 * and non-finite input. The helpers below drive an engine one frame at a time and collect whatever
 * snapshots it has queued. Many expectations rest on the numbers the tests themselves bear out: a
 * snapshot every 960 frames at 48 kHz (882 at 44.1 kHz), a queue of 16, and 100 ms blocks of 4800
 * frames at 48 kHz.
 */
#include "tonvik_dsp/engine.h"

#include "lengths.h"
#include "tonvik_dsp/k_weighting.h"
#include "tonvik_dsp/truepeak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using tonvik_dsp::engine::MeasurementEngine;
using tonvik_dsp::engine::MeterSnapshot;

namespace {

// The loudness values (momentary, short-term, integrated) read minus infinity while nothing has
// been measured.
constexpr float kMinusInf = -std::numeric_limits<float>::infinity();
// Used both as an input sample and as an argument to samples_for.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Feeds n frames of a stereo sine (amplitudes al, ar; same 1 kHz phase) starting at frame `start`.
void feed_sine(MeasurementEngine& e, double rate, double al, double ar, int n, int start = 0) {
    // The phase comes from the absolute frame index, so a later call whose start equals the frames
    // already fed continues the sine without a jump, as the tests do with start 2399, 48000 or
    // 48100.
    for (int i = start; i < start + n; ++i) {
        const double x = std::sin(2.0 * std::numbers::pi * 1000.0 * i / rate);
        e.process_frame(al * x, ar * x);
    }
}

// Holding the left channel at 1.0 clips every frame, so clips_l in a snapshot counts the frames
// fed; several tests use that as a frame counter.
void feed_constant(MeasurementEngine& e, double l, double r, int n) {
    for (int i = 0; i < n; ++i)
        e.process_frame(l, r);
}

// Pops until the queue is empty and returns the snapshots oldest first.
std::vector<MeterSnapshot> drain(MeasurementEngine& e) {
    std::vector<MeterSnapshot> out;
    while (auto s = e.pop_snapshot())
        out.push_back(*s);
    return out;
}

} // namespace

// The 5e-15 tolerance is half a unit in the 14th decimal of the expected values.
TEST(KWeighting, CoefficientsAt48k) {
    // Published to 14 decimals: each must round to the digits shown (within half a unit of the last one).
    const auto shelf = tonvik_dsp::k_weighting::shelf_stage(48000.0);
    const auto hp = tonvik_dsp::k_weighting::highpass_stage(48000.0);
    struct Case {
        const char* name;
        double value, expected;
    };
    const Case cases[] = {
        {"shelf b0", shelf.b0, 1.53512485958697},  {"shelf b1", shelf.b1, -2.69169618940638},
        {"shelf b2", shelf.b2, 1.19839281085285},  {"shelf a1", shelf.a1, -1.69065929318241},
        {"shelf a2", shelf.a2, 0.73248077421585},  {"high-pass a1", hp.a1, -1.99004745483398},
        {"high-pass a2", hp.a2, 0.99007225036621},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.value, c.expected, 5e-15) << c.name;
    // The high-pass numerator must be exactly 1, -2, 1, not merely close to it.
    EXPECT_EQ(hp.b0, 1.0);
    EXPECT_EQ(hp.b1, -2.0);
    EXPECT_EQ(hp.b2, 1.0);
}

TEST(KWeighting, DecaysToExactlyZeroAfterTheSignalStops) {
    auto shelf = tonvik_dsp::k_weighting::shelf_stage(48000.0);
    auto hp = tonvik_dsp::k_weighting::highpass_stage(48000.0);
    // 4800 frames (100 ms at 48 kHz) of a sine fill the filter states, then ten seconds of zeros
    // must bring all four state words to exactly zero.
    for (int i = 0; i < 4800; ++i)
        hp.process(shelf.process(0.5 * std::sin(i * 0.01)));
    for (int i = 0; i < 10 * 48000; ++i)
        hp.process(shelf.process(0.0));
    // Flushing the two state words one at a time would leave them circling near the smallest normal.
    EXPECT_EQ(shelf.z1, 0.0);
    EXPECT_EQ(shelf.z2, 0.0);
    EXPECT_EQ(hp.z1, 0.0);
    EXPECT_EQ(hp.z2, 0.0);
}

// 2.5 rounds up to 3 and 2.4999 down to 2; anything that would give zero or less, including NaN,
// gives 1; 1e30 and infinity saturate at the largest size_t.
TEST(Lengths, RoundHalfAwayFromZeroSaturatedAndAtLeastOne) {
    using tonvik_dsp::detail::samples_for;
    struct Case {
        double x;
        std::size_t expected;
    };
    const Case cases[] = {
        {0.02 * 48000.0, 960},
        {0.05 * 48000.0, 2400},
        {0.1 * 48000.0, 4800},
        {0.02 * 44100.0, 882},
        {0.05 * 44100.0, 2205},
        {0.1 * 44100.0, 4410},
        {2.5, 3},
        {2.4999, 2},
        {0.4, 1},
        {0.0, 1},
        {-5.0, 1},
        {kNaN, 1},
        {1e30, std::numeric_limits<std::size_t>::max()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<std::size_t>::max()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(samples_for(c.x), c.expected) << c.x;
}

// The size check pins the layout at 104 bytes. Levels default to -120, loudness to minus infinity,
// LRA, crest and correlation to zero, PLR to NaN and the channel count to 2.
TEST(MeterSnapshot, DefaultIsTheSilentSnapshot) {
    const MeterSnapshot s;
    EXPECT_EQ(sizeof(MeterSnapshot), 104u);
    EXPECT_EQ(s.clips_l, 0u);
    EXPECT_EQ(s.clips_r, 0u);
    for (float v : {s.tp_l, s.tp_r, s.rms_l, s.rms_r, s.peak_l, s.peak_r, s.tp_max_l, s.tp_max_r, s.tp_max,
                    s.rms_mid, s.rms_side, s.peak_mid, s.peak_side}) {
        EXPECT_EQ(v, -120.0f);
    }
    EXPECT_EQ(s.momentary, kMinusInf);
    EXPECT_EQ(s.short_term, kMinusInf);
    EXPECT_EQ(s.integrated, kMinusInf);
    EXPECT_EQ(s.lra, 0.0f);
    EXPECT_EQ(s.crest, 0.0f);
    EXPECT_TRUE(std::isnan(s.plr));
    EXPECT_EQ(s.correlation, 0.0f);
    EXPECT_EQ(s.channels, 2);
}

TEST(MeasurementEngine, FreshEngineSnapshotIsSilent) {
    MeasurementEngine e(48000.0);
    const MeterSnapshot s = e.snapshot();
    const MeterSnapshot d;
    EXPECT_EQ(s.peak_l, d.peak_l);
    EXPECT_EQ(s.rms_side, d.rms_side);
    EXPECT_EQ(s.tp_max, d.tp_max);
    EXPECT_EQ(s.crest, 0.0f);
    EXPECT_TRUE(std::isnan(s.plr));
    EXPECT_EQ(s.integrated, kMinusInf);
    // A new engine has queued no snapshot yet.
    EXPECT_FALSE(e.pop_snapshot().has_value());
}

TEST(MeasurementEngine, SnapshotsFallDueEvery20msAcrossBlocks) {
    struct Case {
        double rate;
        int interval;
    };
    for (const Case c : {Case{48000.0, 960}, Case{44100.0, 882}}) {
        MeasurementEngine e(c.rate);
        // With left held at 1.0, the first snapshot's clips_l names the frame it was taken after:
        // 960 at 48 kHz, 882 at 44.1 kHz.
        feed_constant(e, 1.0, 0.0, 1000);
        const auto first = drain(e);
        ASSERT_EQ(first.size(), 1u) << c.rate;
        EXPECT_EQ(first[0].clips_l, static_cast<std::uint64_t>(c.interval))
            << "taken after frame " << c.interval;
        // After 1000 frames this feeds one frame short of the second interval: at 48 kHz 960 - 40
        // - 1 = 919 frames, 1919 in all, so the frame fed next (the 1920th) completes it.
        feed_constant(e, 1.0, 0.0, c.interval - (1000 - c.interval) - 1);
        EXPECT_TRUE(drain(e).empty());
        feed_constant(e, 1.0, 0.0, 1);
        const auto second = drain(e);
        ASSERT_EQ(second.size(), 1u);
        EXPECT_EQ(second[0].clips_l, static_cast<std::uint64_t>(2 * c.interval));
    }
}

TEST(MeasurementEngine, FullQueueDropsTheOldest) {
    MeasurementEngine e(48000.0);
    // 17 intervals yield 17 snapshots into a queue of 16. -1.0 counts as a clip on the left; 0.5
    // never clips on the right.
    feed_constant(e, -1.0, 0.5, 17 * 960);
    const auto queued = drain(e);
    ASSERT_EQ(queued.size(), 16u);
    for (std::size_t i = 0; i < queued.size(); ++i) {
        // With the snapshot at 960 dropped, entry i was taken after frame (i + 2) * 960, for
        // example 2 * 960 = 1920 for the oldest.
        EXPECT_EQ(queued[i].clips_l, (i + 2) * 960) << "the first snapshot is gone, the second is the oldest";
        EXPECT_EQ(queued[i].clips_r, 0u);
    }
    // One more interval after the overflow must still queue exactly one snapshot.
    feed_constant(e, 0.0, 0.0, 960);
    EXPECT_EQ(drain(e).size(), 1u) << "the queue keeps working after wrapping";
}

TEST(MeasurementEngine, ClipCounting) {
    struct Case {
        double sample;
        std::uint64_t clips;
    };
    // A sample clips at magnitude 1 or more, either sign, infinity included; NaN never clips.
    const Case cases[] = {{1.0, 1},
                          {-1.0, 1},
                          {0.9999, 0},
                          {-0.9999, 0},
                          {1.5, 1},
                          {kNaN, 0},
                          {std::numeric_limits<double>::infinity(), 1}};
    for (const Case& c : cases) {
        MeasurementEngine e(48000.0);
        // Each channel gets its one test sample on a different frame, so a count of 1 on both
        // sides shows the channels are counted apart.
        e.process_frame(c.sample, 0.0);
        e.process_frame(0.0, c.sample);
        const MeterSnapshot s = e.snapshot();
        EXPECT_EQ(s.clips_l, c.clips) << c.sample;
        EXPECT_EQ(s.clips_r, c.clips) << c.sample;
    }
}

TEST(MeasurementEngine, LevelsOfASteadySine) {
    MeasurementEngine e(48000.0);
    // In-phase amplitudes 0.5 and 0.25: the right peak sits 6.02 dB below the left, RMS sits 3.01
    // dB below peak, mid is their half sum 0.375 and side their half difference 0.125.
    feed_sine(e, 48000.0, 0.5, 0.25, 3 * 48000); // ten RMS time constants
    const MeterSnapshot s = e.snapshot();
    const double a = 20 * std::log10(0.5);
    EXPECT_NEAR(s.peak_l, a, 0.01);
    EXPECT_NEAR(s.peak_r, a - 6.0206, 0.01);
    EXPECT_NEAR(s.rms_l, a - 3.0103, 0.05);
    EXPECT_NEAR(s.rms_mid, 20 * std::log10(0.375) - 3.0103, 0.05);
    EXPECT_NEAR(s.rms_side, 20 * std::log10(0.125) - 3.0103, 0.05);
    EXPECT_NEAR(s.peak_side, 20 * std::log10(0.125), 0.01);
    EXPECT_NEAR(s.tp_max_l, a, 0.05);
    EXPECT_EQ(s.tp_max, s.tp_max_l);
    EXPECT_NEAR(s.crest, 3.0103, 0.05);
    EXPECT_NEAR(s.correlation, 1.0, 1e-6);
    ASSERT_TRUE(std::isfinite(s.integrated));
    // PLR is the true-peak maximum minus the integrated loudness, taken in double and stored as
    // float.
    EXPECT_FLOAT_EQ(s.plr, static_cast<float>(static_cast<double>(s.tp_max) - s.integrated));
}

TEST(MeasurementEngine, CrestTakesTheLargerPeakAndTheLargerRms) {
    // A sine of amplitude 0.5 (peak -6.02, RMS -9.03 dB) on one channel, a constant 0.4 (peak and RMS
    // -7.96 dB) on the other: crest = -6.02 - (-7.96), not either channel's own crest (3.01 or 0).
    const double expected = 20.0 * std::log10(0.5 / 0.4);
    // Both channel orders are run so the result cannot depend on which side carries the sine.
    for (const bool sine_left : {true, false}) {
        MeasurementEngine e(48000.0);
        for (int i = 0; i < 3 * 48000; ++i) {
            const double x = 0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / 48000.0);
            e.process_frame(sine_left ? x : 0.4, sine_left ? 0.4 : x);
        }
        EXPECT_NEAR(e.snapshot().crest, expected, 0.02) << (sine_left ? "sine left" : "sine right");
    }
}

TEST(MeasurementEngine, CorrelationCases) {
    struct Case {
        const char* name;
        double gain_l, gain_r;
        float expected;
    };
    const Case cases[] = {{"mono", 0.5, 0.5, 1.0f},
                          {"anti-phase", 0.5, -0.5, -1.0f},
                          {"left silent", 0.0, 0.5, 1.0f},
                          {"right silent", 0.5, 0.0, 1.0f},
                          {"both silent", 0.0, 0.0, 0.0f}};
    for (const Case& c : cases) {
        MeasurementEngine e(48000.0);
        // 2399 frames are one short of the 2400-frame (50 ms) window, during which correlation
        // reads 0; the 2400th frame completes the window.
        feed_sine(e, 48000.0, c.gain_l, c.gain_r, 2399);
        EXPECT_EQ(e.snapshot().correlation, 0.0f) << c.name << ": no complete 50 ms window yet";
        feed_sine(e, 48000.0, c.gain_l, c.gain_r, 1, 2399);
        EXPECT_NEAR(e.snapshot().correlation, c.expected, 1e-6) << c.name;
    }
}

TEST(MeasurementEngine, MonoFeedingHasNoSide) {
    MeasurementEngine e(44100.0);
    // The channel count is set by the feeder; with one channel there is no side signal and mid
    // equals left.
    e.channels = 1;
    feed_sine(e, 44100.0, 0.3, 0.3, 44100);
    const MeterSnapshot s = e.snapshot();
    EXPECT_EQ(s.rms_side, -120.0f);
    EXPECT_EQ(s.peak_side, -120.0f);
    EXPECT_EQ(s.rms_mid, s.rms_l);
    EXPECT_EQ(s.correlation, 1.0f);
    EXPECT_EQ(s.channels, 1);
    // Queued snapshots carry the channel count as well as snapshot() does.
    EXPECT_EQ(drain(e).back().channels, 1);
}

TEST(MeasurementEngine, FollowersReleaseWithoutALowerClamp) {
    MeasurementEngine e(48000.0);
    feed_constant(e, 0.5, 0.5, 48000);
    const MeterSnapshot before = e.snapshot();
    feed_constant(e, 0.0, 0.0, 48000);
    const MeterSnapshot after = e.snapshot();
    // One second of silence after a 0.5 hold: peak falls 21.71 dB and RMS 14.48 dB, release
    // constants of 0.4 s and 0.3 s.
    EXPECT_NEAR(before.peak_l - after.peak_l, 21.71, 0.01); // 20 log10(e) / 0.4 s
    EXPECT_NEAR(before.rms_l - after.rms_l, 14.48, 0.01);   // 10 log10(e) / 0.3 s
    feed_constant(e, 0.0, 0.0, 48000); // the true peak overshoots at the step, so measure a later second
    EXPECT_NEAR(after.tp_l - e.snapshot().tp_l, 21.71, 0.01);
    feed_constant(e, 0.0, 0.0, 5 * 48000);
    // Seven seconds of silence take the peak below -140: the level is not clamped at -120 while
    // the follower is still above zero.
    EXPECT_LT(e.snapshot().peak_l, -140.0f) << "decays below -120 before the value reaches zero";

    // At a very low rate the followers underflow to zero quickly; then the level reads -120 exactly.
    MeasurementEngine slow(10.0);
    // At 10 Hz the 100000 silent frames last 10000 s, long enough for the followers to reach
    // exactly zero.
    feed_constant(slow, 0.5, 0.5, 10);
    feed_constant(slow, 0.0, 0.0, 100000);
    const MeterSnapshot gone = slow.snapshot();
    EXPECT_EQ(gone.peak_l, -120.0f);
    EXPECT_EQ(gone.rms_l, -120.0f);
    EXPECT_EQ(gone.tp_l, -120.0f);
    EXPECT_EQ(gone.crest, 0.0f);
}

TEST(MeasurementEngine, PlrWaitsForTheIntegratedLoudness) {
    MeasurementEngine e(48000.0);
    // Three 100 ms blocks: momentary is finite but integrated still needs a fourth block, and PLR
    // stays NaN until it is finite.
    feed_sine(e, 48000.0, 0.1, 0.1, 3 * 4800);
    MeterSnapshot s = e.snapshot();
    EXPECT_TRUE(std::isfinite(s.momentary));
    EXPECT_EQ(s.integrated, kMinusInf) << "three blocks closed";
    EXPECT_TRUE(std::isnan(s.plr));
    feed_sine(e, 48000.0, 0.1, 0.1, 4800, 3 * 4800);
    s = e.snapshot();
    ASSERT_TRUE(std::isfinite(s.integrated));
    EXPECT_FALSE(std::isnan(s.plr));
}

TEST(MeasurementEngine, ResetLoudnessClearsOnlyTheProgrammeMeasurement) {
    MeasurementEngine e(48000.0);
    // Amplitude 1.2 clips on the left. 48000 frames make 50 snapshots; the queue keeps the last
    // 16, the newest taken after frame 48000.
    feed_sine(e, 48000.0, 1.2, 0.4, 48000);
    const MeterSnapshot before = e.snapshot();
    ASSERT_GT(before.clips_l, 0u);
    ASSERT_TRUE(std::isfinite(before.integrated));
    feed_sine(e, 48000.0, 1.2, 0.4, 100, 48000); // a few frames, no snapshot due yet
    const MeterSnapshot pre_reset = e.snapshot();

    e.reset_loudness();
    const MeterSnapshot s = e.snapshot();
    EXPECT_EQ(s.clips_l, 0u);
    EXPECT_EQ(s.tp_max_l, -120.0f);
    EXPECT_EQ(s.tp_max, -120.0f);
    EXPECT_EQ(s.integrated, kMinusInf);
    EXPECT_EQ(s.momentary, kMinusInf);
    EXPECT_EQ(s.lra, 0.0f);
    EXPECT_TRUE(std::isnan(s.plr));
    // Followers, true-peak follower and correlation are untouched by the reset.
    EXPECT_EQ(s.peak_l, pre_reset.peak_l);
    EXPECT_EQ(s.rms_l, pre_reset.rms_l);
    EXPECT_EQ(s.tp_l, pre_reset.tp_l);
    EXPECT_EQ(s.correlation, pre_reset.correlation);
    const auto queued = drain(e);
    ASSERT_EQ(queued.size(), 16u) << "the queue is left alone";
    EXPECT_EQ(queued.back().clips_l, before.clips_l) << "snapshots taken before the reset keep their values";

    // The snapshot counter is kept: the next snapshot is still 960 frames after the previous one.
    feed_sine(e, 48000.0, 0.5, 0.5, 960 - 101, 48100);
    EXPECT_TRUE(drain(e).empty());
    feed_sine(e, 48000.0, 0.5, 0.5, 1, 48959);
    EXPECT_EQ(drain(e).size(), 1u);
    // Momentary again after 100 ms; integrated only after four blocks.
    feed_sine(e, 48000.0, 0.5, 0.5, 4800 - 860, 48960);
    EXPECT_TRUE(std::isfinite(e.snapshot().momentary));
    EXPECT_EQ(e.snapshot().integrated, kMinusInf);
}

TEST(MeasurementEngine, ResetLoudnessKeepsTheSignalPath) {
    // Reset on a block boundary: the K-weighting states carry on, so the momentary loudness 400 ms later is
    // exactly that of an engine never reset; the true-peak delay line carries on, so the first estimates
    // after the reset still see the samples before it.
    const double rate = 48000.0;
    // A 5 kHz tone with a phase offset so samples miss the crest and true peak differs from sample
    // peak.
    auto x = [&](int i) { return 0.7 * std::sin(2.0 * std::numbers::pi * 5000.0 * i / rate + 0.4); };
    MeasurementEngine reset(rate), kept(rate);
    // A standalone true-peak estimator fed the same samples gives the exact value the engine's
    // maximum should reach.
    tonvik_dsp::truepeak::TruePeak tp;
    for (int i = 0; i < 48000; ++i) {
        reset.process_frame(x(i), 0.0);
        kept.process_frame(x(i), 0.0);
        tp.process(x(i));
    }
    reset.reset_loudness();
    double tp_after = 0.0;
    // Only the three frames after the reset count toward tp_max_l, so it must equal the largest of
    // these three estimates.
    for (int i = 48000; i < 48003; ++i) {
        reset.process_frame(x(i), 0.0);
        kept.process_frame(x(i), 0.0);
        tp_after = std::max(tp_after, tp.process(x(i)));
    }
    EXPECT_EQ(reset.snapshot().tp_max_l, static_cast<float>(20.0 * std::log10(tp_after)));
    // Runs to 48000 + 19200, four 100 ms blocks after the reset, so the reset engine's momentary
    // window holds only post-reset samples.
    for (int i = 48003; i < 48000 + 4 * 4800; ++i) {
        reset.process_frame(x(i), 0.0);
        kept.process_frame(x(i), 0.0);
    }
    EXPECT_EQ(reset.snapshot().momentary, kept.snapshot().momentary);
    EXPECT_EQ(reset.snapshot().integrated, kept.snapshot().momentary) << "one gating block since the reset";
}

TEST(MeasurementEngine, SetSampleRateStartsOver) {
    MeasurementEngine e(48000.0);
    e.channels = 1;
    // 20000 frames at 48 kHz queue 20 snapshots, all of which set_sample_rate must discard.
    feed_sine(e, 48000.0, 1.0, 1.0, 20000);
    ASSERT_TRUE(e.pop_snapshot().has_value());
    e.set_sample_rate(44100.0);
    EXPECT_FALSE(e.pop_snapshot().has_value()) << "queued snapshots are discarded";
    const MeterSnapshot s = e.snapshot();
    EXPECT_EQ(s.clips_l, 0u);
    EXPECT_EQ(s.peak_l, -120.0f);
    EXPECT_EQ(s.rms_l, -120.0f);
    EXPECT_EQ(s.tp_l, -120.0f);
    EXPECT_EQ(s.tp_max, -120.0f);
    EXPECT_EQ(s.correlation, 0.0f);
    EXPECT_EQ(s.integrated, kMinusInf);
    EXPECT_EQ(s.channels, 1) << "the channel count is the feeder's and stays";
    // 882 frames is one 20 ms interval at the new rate.
    feed_constant(e, 0.0, 0.0, 882);
    EXPECT_EQ(drain(e).size(), 1u) << "the new interval is 882 frames";
    EXPECT_EQ(e.snapshot().tp_l, -120.0f) << "the true-peak delay lines start empty";
    // 4410 frames in all make one 100 ms block at 44.1 kHz.
    feed_constant(e, 0.0, 0.0, 4410 - 882);
    EXPECT_EQ(e.snapshot().momentary, kMinusInf) << "the K-weighting starts from rest: silence is silent";
}

TEST(MeasurementEngine, NonFiniteSamplesDoNotStopTheMeters) {
    MeasurementEngine e(48000.0);
    feed_sine(e, 48000.0, 0.5, 0.5, 48000);
    const MeterSnapshot before = e.snapshot();
    // One NaN frame: not a clip, the true-peak maxima keep their value and the peak follower
    // decays by less than 0.01 dB over the frame.
    e.process_frame(kNaN, kNaN);
    const MeterSnapshot at_nan = e.snapshot();
    EXPECT_EQ(at_nan.clips_l, 0u);
    EXPECT_EQ(at_nan.tp_max_l, before.tp_max_l) << "maxima ignore NaN";
    EXPECT_LE(at_nan.peak_l, before.peak_l) << "followers keep decaying";
    EXPECT_GT(at_nan.peak_l, before.peak_l - 0.01f);

    // A further second of sine at 0.25: peaks, true peak and correlation return to the new level,
    // while momentary reads minus infinity, rms_l -120 and integrated keeps its pre-NaN value.
    feed_sine(e, 48000.0, 0.25, 0.25, 48000);
    const MeterSnapshot s = e.snapshot();
    EXPECT_NEAR(s.peak_l, 20 * std::log10(0.25), 0.01) << "sample peaks recover";
    EXPECT_NEAR(s.tp_l, 20 * std::log10(0.25), 0.1) << "true peak recovers after 12 samples";
    EXPECT_NEAR(s.correlation, 1.0f, 1e-6) << "correlation recovers with the next window";
    EXPECT_EQ(s.integrated, before.integrated) << "no NaN reaches the loudness histograms";
    EXPECT_EQ(s.momentary, kMinusInf);
    EXPECT_EQ(s.rms_l, -120.0f);
    // 48000 frames make 50 snapshots, so the queue is full at 16.
    EXPECT_EQ(drain(e).size(), 16u);

    MeasurementEngine inf(48000.0);
    inf.process_frame(std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity());
    // 9600 frames are two 100 ms blocks, fewer than the four that make integrated finite, so PLR
    // stays NaN.
    feed_sine(inf, 48000.0, 0.5, 0.5, 9600);
    const MeterSnapshot t = inf.snapshot();
    EXPECT_EQ(t.clips_l, 1u);
    EXPECT_EQ(t.clips_r, 1u);
    // An infinite sample counts as one clip per channel and leaves the true-peak maximum at plus
    // infinity.
    EXPECT_EQ(t.tp_max, std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(t.plr));
}
