// The texts and fallbacks of the track info and processing advisor views, as tables of cases.
#include "tonvik_ui/views/file_views.h"

#include <tonvik_dsp/engine.h>
#include <tonvik_media/media.h>
#include <tonvik_targets/model.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace tonvik_ui::views;
using tonvik_dsp::engine::MeterSnapshot;
using tonvik_media::FileAnalysis;
using tonvik_targets::advisor::AdviceCode;
using tonvik_targets::model::ReferenceTarget;
// Non-finite inputs exercise the dash and zero fallbacks in each formatter below.
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Every row colour below is checked against this preset's label colour.
const auto theme = tonvik_ui::theme::Theme::preset("aurora");

// Only the loudness and the true-peak ceiling vary between cases; either can be left empty to
// exercise the per-limit fallbacks.
ReferenceTarget target(std::optional<float> lufs, std::optional<float> ceiling) {
    ReferenceTarget t{};
    t.id = "t";
    t.name = "Streaming";
    t.lufs = lufs;
    t.true_peak_max_dbtp = ceiling;
    return t;
}

// No title or artist is set, so the title row falls back to the file name; kbps is set so the file
// line can show it and then drop it.
FileAnalysis flac() {
    FileAnalysis f;
    f.file_name = "take.flac";
    f.codec = "FLAC";
    f.duration_s = 205.0;
    f.size_bytes = 29'800'000;
    f.kbps = 1163;
    return f;
}

TEST(TrackInfoRules, NumberTexts) {
    // The sign is decided after rounding, so -0.04 reads "0.0", not "-0.0". Infinite and NaN
    // values read as a dash.
    const std::pair<float, const char*> d1_cases[] = {{-14.0f, "-14.0"}, {-120.0f, "-120.0"},
                                                      {12.34f, "12.3"},  {-0.04f, "0.0"},
                                                      {-inf, "\u2014"},  {nan, "\u2014"}};
    for (const auto& [v, text] : d1_cases)
        EXPECT_EQ(one_decimal(v), text);
    // A plus sign appears only when the rounded value is above zero, so 0.04 reads "0.0".
    const std::pair<float, const char*> signed_cases[] = {{0.3f, "+0.3"}, {-0.94f, "-0.9"}, {-1.0f, "-1.0"},
                                                          {0.0f, "0.0"},  {-0.04f, "0.0"},  {0.04f, "0.0"},
                                                          {inf, "\u2014"}};
    for (const auto& [v, text] : signed_cases)
        EXPECT_EQ(decimals(v, 1, Plus::if_positive), text) << v;
    // Seconds are rounded before they are split, so 179.6 reads "3:00" and 59.5 reads "1:00".
    // Minutes do not wrap into hours (3725 s reads "62:05"). Negative, NaN and infinite lengths
    // read "0:00".
    const std::pair<double, const char*> lengths[] = {
        {205.0, "3:25"},   {179.6, "3:00"}, {59.4, "0:59"},         {59.5, "1:00"},    {0.0, "0:00"},
        {3725.0, "62:05"}, {-4.0, "0:00"},  {std::nan(""), "0:00"}, {HUGE_VAL, "0:00"}};
    for (const auto& [s, text] : lengths)
        EXPECT_EQ(file_length(s), text) << s;
    // This expects binary megabytes: 29,800,000 / 1,048,576 = 28.42, shown as "28.4".
    EXPECT_EQ(megabytes(29'800'000), "28.4");
    EXPECT_EQ(megabytes(0), "0.0");
}

TEST(TrackInfoRules, FileLine) {
    FileAnalysis f = flac();
    EXPECT_EQ(file_line(f), "FLAC \u00b7 3:25 \u00b7 28.4 MB \u00b7 1163 kbps");
    // Without a bitrate the whole last part goes, separator included.
    f.kbps.reset();
    EXPECT_EQ(file_line(f), "FLAC \u00b7 3:25 \u00b7 28.4 MB");
}

TEST(TrackInfoRules, TargetTexts) {
    EXPECT_EQ(target_name(nullptr), "\u2014");
    EXPECT_EQ(target_limits(nullptr), "\u2014");
    const ReferenceTarget both = target(-14.0f, -1.0f);
    EXPECT_EQ(target_name(&both), "Streaming");
    EXPECT_EQ(target_limits(&both), "-14.0 LUFS \u00b7 \u2264 -1.0 dBTP");
    const ReferenceTarget peak_only = target(std::nullopt, -0.3f);
    // A missing limit is replaced by a dash on its own side; the separator and the "≤" stay.
    EXPECT_EQ(target_limits(&peak_only), "\u2014 \u00b7 \u2264 -0.3 dBTP");
    const ReferenceTarget loudness_only = target(-23.0f, std::nullopt);
    EXPECT_EQ(target_limits(&loudness_only), "-23.0 LUFS \u00b7 \u2264 \u2014");
}

TEST(TrackInfoRules, FirstListRows) {
    auto labels = [](const std::vector<InfoRow>& rows) {
        std::vector<std::string> out;
        for (const InfoRow& r : rows)
            out.emplace_back(r.label);
        return out;
    };
    using L = std::vector<std::string>;
    // Without a file, only the two target rows remain.
    EXPECT_EQ(labels(file_and_target_rows(nullptr, nullptr, theme)), (L{"Target", "Limits"}));

    FileAnalysis f = flac(); // no tags: the file name stands in for the title, no artist line
    auto rows = file_and_target_rows(&f, nullptr, theme);
    EXPECT_EQ(labels(rows), (L{"Title", "File", "Target", "Limits"}));
    EXPECT_EQ(rows[0].value, "take.flac");
    EXPECT_EQ(rows[2].value, "\u2014");
    EXPECT_EQ(rows[3].value, "\u2014");

    f.title = "Song";
    f.artist = "Band";
    const ReferenceTarget t = target(-14.0f, -1.0f);
    rows = file_and_target_rows(&f, &t, theme);
    // Adding an artist row shifts the later rows down by one, so the target name is now at index
    // 3.
    EXPECT_EQ(labels(rows), (L{"Title", "Artist", "File", "Target", "Limits"}));
    EXPECT_EQ(rows[0].value, "Song");
    EXPECT_EQ(rows[1].value, "Band");
    EXPECT_EQ(rows[3].value, "Streaming");
    for (const InfoRow& r : rows)
        EXPECT_EQ(r.color, theme.label);
}

TEST(TrackInfoRules, SignalRows) {
    MeterSnapshot s;
    s.crest = 12.3f;
    // A NaN PLR should print a dash, while the crest still shows with its unit.
    s.plr = nan;
    s.channels = 1;
    s.clips_l = 0;
    s.clips_r = 3;
    auto rows = signal_rows(s, 48000.0, theme);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].label, "Crest / PLR");
    EXPECT_EQ(rows[0].value, "12.3 dB / \u2014");
    // The sample rate is shown in kHz with one decimal: 48000 reads "48.0" and 44100 reads "44.1".
    EXPECT_EQ(rows[1].value, "1 ch \u00b7 48.0 kHz");
    // Clips are shown as left / right.
    EXPECT_EQ(rows[2].value, "0 / 3");
    s.plr = 9.04f;
    s.channels = 2;
    rows = signal_rows(s, 44100.0, theme);
    EXPECT_EQ(rows[0].value, "12.3 dB / 9.0 dB");
    EXPECT_EQ(rows[1].value, "2 ch \u00b7 44.1 kHz");
}

TEST(TrackInfoRules, TruePeakThreshold) {
    const ReferenceTarget strict = target(-14.0f, -2.0f);
    const ReferenceTarget loudness_only = target(-14.0f, std::nullopt);
    struct Case {
        float tp;
        const ReferenceTarget* target;
        bool alert;
    } cases[] = {
        {0.3f, nullptr, true},          {-0.95f, nullptr, false},        {-0.85f, nullptr, true},
        {-1.95f, &strict, false},       {-1.85f, &strict, true},         {nan, nullptr, false},
        {-0.85f, &loudness_only, true}, {-0.95f, &loudness_only, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(true_peak_alert(c.tp, c.target), c.alert) << c.tp;
}

TEST(AdvisorRules, TargetsAndLoudnessFallbacks) {
    // With no target, the advisor falls back to -12 LUFS and -1 dBTP; a target missing one limit
    // gets only that one filled in.
    const AdvisorTargets none = advisor_targets(nullptr);
    EXPECT_EQ(none.loudness, -12.0f);
    EXPECT_EQ(none.true_peak, -1.0f);
    const ReferenceTarget peak_only = target(std::nullopt, -0.3f);
    const AdvisorTargets p = advisor_targets(&peak_only);
    EXPECT_EQ(p.loudness, -12.0f);
    EXPECT_EQ(p.true_peak, -0.3f);
    const ReferenceTarget loudness_only = target(-23.0f, std::nullopt);
    const AdvisorTargets l = advisor_targets(&loudness_only);
    EXPECT_EQ(l.loudness, -23.0f);
    EXPECT_EQ(l.true_peak, -1.0f);

    MeterSnapshot s; // just after a reset: nothing measured
    EXPECT_EQ(advisor_loudness(s), std::nullopt);
    s.short_term = -18.0f;
    // Short-term loudness is used only until the integrated value is finite.
    EXPECT_EQ(advisor_loudness(s), -18.0f);
    s.integrated = -16.0f;
    EXPECT_EQ(advisor_loudness(s), -16.0f);
    s.short_term = -inf;
    // A finite integrated value is kept even when short-term drops to minus infinity.
    EXPECT_EQ(advisor_loudness(s), -16.0f);
    s.integrated = nan;
    // With neither value finite there is nothing to advise on.
    EXPECT_EQ(advisor_loudness(s), std::nullopt);
}

TEST(AdvisorRules, TitlesColoursAndTable) {
    const std::pair<AdviceCode, const char*> titles[] = {
        {AdviceCode::TooHot, "Too hot"},
        {AdviceCode::ABitHot, "A bit hot"},
        {AdviceCode::SourceClipping, "Source clipping"},
        {AdviceCode::QuietSource, "Quiet source"},
        {AdviceCode::LouderThanTarget, "Louder than target"},
        {AdviceCode::GoodToGo, "Good to go"},
    };
    for (const auto& [code, title] : titles)
        EXPECT_EQ(advice_title(code), title);
    // Severities 0, 1 and 2 map to the ok, warn and over colours in order.
    EXPECT_EQ(severity_color(theme, 0), theme.level_ok);
    EXPECT_EQ(severity_color(theme, 1), theme.level_warn);
    EXPECT_EQ(severity_color(theme, 2), theme.level_over);

    // These inputs check rounding to one decimal (-9.04 reads -9.0, 7.26 reads 7.3) against the
    // fallback targets from a null target.
    const auto rows = advisor_rows(-9.04f, -0.5f, 7.26f, advisor_targets(nullptr));
    EXPECT_EQ(rows[0].label, "Loudness");
    EXPECT_EQ(rows[0].now, "-9.0 LUFS");
    EXPECT_EQ(rows[0].target, "-12.0 LUFS");
    EXPECT_EQ(rows[1].label, "True peak");
    EXPECT_EQ(rows[1].now, "-0.5 dBTP");
    EXPECT_EQ(rows[1].target, "\u2264 -1.0 dBTP");
    EXPECT_EQ(rows[2].label, "Dynamics");
    EXPECT_EQ(rows[2].now, "7.3 dB crest");
    // Dynamics has no target, so its target text is empty.
    EXPECT_EQ(rows[2].target, "");
}

} // namespace
