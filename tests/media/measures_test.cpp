// The pure building blocks: error texts, tag reading, gating and loudness range.

#include <tonvik_media/media.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tonvik_media;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

LoudnessWindow window_at(double lufs) {
    const double m = std::pow(10.0, (lufs + 0.691) / 10.0);
    return {m, lufs};
}

} // namespace

TEST(MediaError, DisplayTexts) {
    EXPECT_EQ(MediaError::open("No such file or directory").message(),
              "could not open file: No such file or directory");
    EXPECT_EQ(MediaError::unsupported("file does not declare a sample rate").message(),
              "unsupported or corrupt file: file does not declare a sample rate");
    EXPECT_EQ(MediaError::no_audio_track().message(), "no decodable audio track in file");
    EXPECT_EQ(MediaError::cancelled().message(), "analysis cancelled");
    EXPECT_EQ(MediaError::no_audio().message(), "file contains no audio");
}

TEST(ReadTags, FirstValueWinsAcrossCalls) {
    std::optional<std::string> title, artist;
    const std::vector<Tag> front{{std::nullopt, "ignored"}, {StandardTag::TrackTitle, "Front"}};
    const std::vector<Tag> container{{StandardTag::TrackTitle, "Inner"},
                                     {StandardTag::Artist, "Band"},
                                     {StandardTag::Artist, "Other band"}};
    read_tags(title, artist, front);
    read_tags(title, artist, container);
    EXPECT_EQ(title, "Front");
    EXPECT_EQ(artist, "Band");

    std::optional<std::string> none_title, none_artist;
    read_tags(none_title, none_artist, std::vector<Tag>{{std::nullopt, "x"}});
    EXPECT_FALSE(none_title);
    EXPECT_FALSE(none_artist);
}

TEST(GatedIntegrated, Gates) {
    EXPECT_EQ(gated_integrated({}), -kInf);
    // Everything at or below the absolute gate.
    EXPECT_EQ(gated_integrated(std::vector{window_at(-70.0), window_at(-80.0), LoudnessWindow{0.0, -kInf}}),
              -kInf);
    // Equal windows integrate to their own loudness.
    EXPECT_NEAR(gated_integrated(std::vector{window_at(-23.0), window_at(-23.0)}), -23.0, 1e-9);
    // The relative gate (10 LU below the mean of the windows above -70) drops the -40 window but
    // keeps -25: mean power of -20 and -25 is the result.
    const std::vector windows{window_at(-20.0), window_at(-25.0), window_at(-40.0), window_at(-75.0)};
    const double expected = 10.0 * std::log10((windows[0].mean_power + windows[1].mean_power) / 2.0) - 0.691;
    EXPECT_NEAR(gated_integrated(windows), expected, 1e-9);
}

TEST(LoudnessRange, GatesAndInterpolatedPercentiles) {
    EXPECT_EQ(loudness_range(std::vector<double>{}), 0.0);
    EXPECT_EQ(loudness_range(std::vector<double>{-20.0}), 0.0);
    EXPECT_EQ(loudness_range(std::vector<double>{-20.0, -75.0, -kInf}), 0.0); // one value above -70
    // Two values: p95 = -30 + 0.95 * 10, p10 = -30 + 0.1 * 10.
    EXPECT_NEAR(loudness_range(std::vector<double>{-20.0, -30.0}), 8.5, 1e-12);
    // -45 is below the relative gate (about -44.3 here) and does not count.
    EXPECT_NEAR(loudness_range(std::vector<double>{-20.0, -30.0, -45.0}), 8.5, 1e-12);
    // Order of the input does not matter; positions that land on a value use it directly.
    std::vector<double> ramp;
    for (int i = 20; i >= 0; --i)
        ramp.push_back(-30.0 + i * 0.5); // 21 values, -30 ... -20
    EXPECT_NEAR(loudness_range(ramp), (-30.0 + 19 * 0.5) - (-30.0 + 2 * 0.5), 1e-12);
}
