// What the views show of the engine's levels, as tables of worked values: the floor at the reading of
// silence, the crest factor and PLR from the floored levels, and numbers without a negative zero.
#include "tonvik_ui/views/file_views.h"
#include "tonvik_ui/views/readout.h"
#include "tonvik_ui/views/stereo_meters.h"

#include "decayed_snapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace tonvik_ui::views;
using tonvik_dsp::engine::MeterSnapshot;
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

MeterSnapshot decayed() {
    return tonvik_test::decayed_snapshot();
}

// Exactly equal, NaN equal to NaN.
void expect_same(float seen, float expected, const char* what) {
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(seen)) << what << ": " << seen;
    else
        EXPECT_EQ(seen, expected) << what;
}

TEST(ReadoutRules, LevelsFloorAtSilence) {
    const std::pair<float, float> cases[] = {
        {-12.5f, -12.5f},   {6.0f, 6.0f},      {-120.0f, -120.0f}, {-120.04f, -120.0f},
        {-772.1f, -120.0f}, {-1e30f, -120.0f}, {-inf, -inf}, // no loudness yet: "—"
        {inf, inf},         {nan, nan},
    };
    for (const auto& [db, shown] : cases)
        expect_same(displayed_level(db), shown, std::to_string(db).c_str());
}

TEST(ReadoutRules, CrestFactorFromFlooredLevelsNeverNegative) {
    const struct {
        float peak_l, peak_r, rms_l, rms_r, crest, shown;
        const char* what;
    } cases[] = {
        {-10.5f, -12.0f, -13.5f, -15.0f, 3.04f, 3.04f, "a signal: the engine's value"},
        {nan, -10.0f, -20.0f, nan, 10.0f, 10.0f, "a NaN channel is ignored, as by the engine"},
        {-120.0f, -120.0f, -120.0f, -120.0f, 0.0f, 0.0f, "the silent snapshot"},
        {-32.2f, -33.0f, -27.9f, -28.5f, -4.3f, 0.0f, "fading: the peak falls faster than the RMS"},
        {-140.8f, -141.0f, -100.3f, -101.0f, -40.5f, 0.0f, "the peak decayed below silence"},
        {-110.0f, -111.0f, -130.0f, -131.0f, 20.0f, 10.0f, "the RMS decayed below silence"},
        {-1143.7f, -1151.2f, -772.1f, -779.9f, -371.6f, 0.0f, "both decayed: silence"},
        {nan, nan, -20.0f, -20.0f, nan, nan, "no peak reading"},
    };
    for (const auto& c : cases) {
        MeterSnapshot s;
        s.peak_l = c.peak_l;
        s.peak_r = c.peak_r;
        s.rms_l = c.rms_l;
        s.rms_r = c.rms_r;
        s.crest = c.crest;
        expect_same(shown_crest(s), c.shown, c.what);
    }
}

TEST(ReadoutRules, SnapshotAsShown) {
    const MeterSnapshot measured = decayed();
    const MeterSnapshot s = shown_snapshot(measured);
    for (float level : {s.tp_l, s.tp_r, s.rms_l, s.rms_r, s.peak_l, s.peak_r, s.short_term, s.rms_mid,
                        s.rms_side, s.peak_mid, s.peak_side})
        EXPECT_EQ(level, -120.0f);
    EXPECT_EQ(s.momentary, -inf);
    EXPECT_EQ(s.crest, 0.0f);
    // What does not decay stays as measured.
    EXPECT_EQ(s.integrated, -23.1f);
    EXPECT_EQ(s.lra, 5.3f);
    EXPECT_EQ(s.tp_max, -1.4f);
    EXPECT_EQ(s.tp_max_r, -2.0f);
    EXPECT_EQ(s.plr, 21.7f);
    EXPECT_EQ(s.clips_r, 3u);
    EXPECT_EQ(s.channels, 2);

    // PLR follows a maximum true peak that the floor raised, and stays NaN without an integrated loudness.
    MeterSnapshot quiet;
    quiet.tp_max = -130.0f;
    quiet.integrated = -60.0f;
    quiet.plr = -70.0f;
    EXPECT_EQ(shown_snapshot(quiet).plr, -60.0f);
    quiet.integrated = -inf;
    quiet.plr = nan;
    EXPECT_TRUE(std::isnan(shown_snapshot(quiet).plr));
}

TEST(ReadoutRules, OneDecimalHasNoNegativeZero) {
    EXPECT_EQ(one_decimal(-0.01f), "0.0");
    EXPECT_EQ(one_decimal(-0.05f), "-0.1");
    EXPECT_EQ(one_decimal(nan), "\u2014");
}

// The texts of track info, the advisor and the correlation view over a decayed snapshot, as drawn.
TEST(ReadoutRules, DecayedSnapshotTexts) {
    const MeterSnapshot s = shown_snapshot(decayed());
    const auto theme = tonvik_ui::theme::Theme::preset("aurora");
    EXPECT_EQ(signal_rows(s, 48000.0, theme)[0].value, "0.0 dB / 21.7 dB");
    const auto rows = advisor_rows(*advisor_loudness(s), s.tp_max, s.crest, advisor_targets(nullptr));
    EXPECT_EQ(rows[0].now, "-23.1 LUFS");
    EXPECT_EQ(rows[2].now, "0.0 dB crest");
    // Decayed silence reads as digital silence: centred balance, no width.
    const StereoReadings stereo = stereo_readings(s);
    EXPECT_EQ(stereo.balance, 0.0f);
    EXPECT_EQ(stereo.width, 0.0f);
    EXPECT_EQ(signed_hundredths(stereo.balance), "+0.00");
}

} // namespace
