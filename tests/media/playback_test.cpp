// Decoding to stereo frames at the output rate.

#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace media_test;
using tonvik_media::MediaError;
using tonvik_media::StereoFrame;

namespace {

std::vector<StereoFrame> decoded(const fs::path& path, std::uint32_t rate) {
    auto r = decode(path, rate);
    if (!r.ok()) ADD_FAILURE() << r.error().message();
    return r.ok() ? std::move(r).value() : std::vector<StereoFrame>{};
}

} // namespace

// The converter's output is aligned with its input and round(n x ratio) frames long.
TEST(DecodeFileStereo, ConvertsTheRateAligned) {
    TempDir dir;
    const double freq = 1000.0;
    write_wav(dir / "tone.wav", sine(44100, 2, 10.0, freq, -6.0));
    const auto out = decoded(dir / "tone.wav", 48000);
    ASSERT_EQ(out.size(), 480000u);
    // Away from the ends, every output frame is the same sine sampled at 48 kHz; a shift of a single
    // output frame would be an error of about 0.07.
    const double amplitude = std::pow(10.0, -6.0 / 20.0);
    double worst = 0.0;
    for (std::size_t j = 4800; j < out.size() - 4800; ++j) {
        const double ideal = amplitude * std::sin(2.0 * std::numbers::pi * freq * double(j) / 48000.0);
        worst = std::max({worst, std::abs(out[j][0] - ideal), std::abs(out[j][1] - ideal)});
    }
    EXPECT_LT(worst, 1e-3);

    // Lengths that end in a full chunk or a part chunk, and downsampling.
    for (auto [frames, rate, expected] : {std::tuple{8192, 48000u, 8916u}, std::tuple{5000, 48000u, 5442u},
                                          std::tuple{44100, 22050u, 22050u}}) {
        write_wav(dir / "n.wav", sine(44100, 2, frames / 44100.0, freq, -6.0));
        EXPECT_EQ(decoded(dir / "n.wav", rate).size(), expected) << frames << " frames to " << rate;
    }
}

// At the file's own rate the frames come back as they are; mono is doubled, six channels give the
// first two.
TEST(DecodeFileStereo, ChannelsAtTheFileRate) {
    TempDir dir;
    Signal six{48000, 6, {}};
    for (int i = 0; i < 12000; ++i) {
        const float t = float(i) / 12000.0f;
        six.samples.insert(six.samples.end(), {t, -t, 0.9f, 0.9f, 0.9f, 0.9f});
    }
    write_wav(dir / "six.wav", six);
    Signal mono{48000, 1, {}};
    for (int i = 0; i < 12000; ++i)
        mono.samples.push_back(float(i % 100) / 100.0f);
    write_wav(dir / "mono.wav", mono);

    const auto six_out = decoded(dir / "six.wav", 48000);
    ASSERT_EQ(six_out.size(), 12000u);
    for (std::size_t i = 0; i < six_out.size(); ++i) {
        ASSERT_EQ(six_out[i][0], six.samples[i * 6]) << i;
        ASSERT_EQ(six_out[i][1], six.samples[i * 6 + 1]) << i;
    }
    const auto mono_out = decoded(dir / "mono.wav", 48000);
    ASSERT_EQ(mono_out.size(), 12000u);
    for (std::size_t i = 0; i < mono_out.size(); ++i) {
        ASSERT_EQ(mono_out[i][0], mono.samples[i]) << i;
        ASSERT_EQ(mono_out[i][1], mono.samples[i]) << i;
    }
}

TEST(DecodeFileStereo, DeclaredLengthIsNotTrusted) {
    TempDir dir;
    write_wav(dir / "tone.wav", sine(44100, 2, 1.0, 440.0, -6.0));
    ffmpeg({"-i", (dir / "tone.wav").string(), "-c:a", "flac", (dir / "tone.flac").string()});
    auto bytes = read_bytes(dir / "tone.flac");
    // "fLaC", a 4-byte block header, then STREAMINFO; its 36-bit total sample count ends at byte 25.
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "fLaC");
    bytes[21] |= 0x0F;
    for (int i = 22; i <= 25; ++i)
        bytes[i] = 0xFF;
    write_bytes(dir / "claims-more.flac", bytes);

    const auto frames = decoded(dir / "claims-more.flac", 44100);
    EXPECT_EQ(frames.size(), 44100u);
    auto analysis = analyze(dir / "claims-more.flac");
    ASSERT_TRUE(analysis.ok()) << analysis.error().message();
    EXPECT_DOUBLE_EQ(analysis.value().duration_s, 1.0);
}
