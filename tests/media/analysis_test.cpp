// Whole-file analysis of real files made by the ffmpeg tool and of exact float WAV files.

#include "support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace media_test;
using tonvik_media::FileAnalysis;
using tonvik_media::MediaError;

namespace {

FileAnalysis analyzed(const fs::path& path) {
    auto r = analyze(path);
    if (!r.ok()) ADD_FAILURE() << path << ": " << r.error().message();
    return r.ok() ? std::move(r).value() : FileAnalysis{};
}

} // namespace

// Every container and codec the file bar offers, with the codec label, declared bits and tags.
TEST(AnalyzeFile, ReadsEveryFormat) {
    TempDir dir;
    const fs::path source = dir / "source.wav";
    write_wav(source, sine(44100, 2, 3.0, 1000.0, -20.0));
    const FileAnalysis reference = analyzed(source);
    ASSERT_NEAR(reference.integrated, -20.0, 0.05);

    const std::vector<std::string> tags{"-metadata", "title=Song", "-metadata", "artist=Band"};
    struct Case {
        std::string file;
        std::vector<std::string> codec;
        std::string label;
        std::optional<std::uint32_t> bits;
        double level_tolerance;    // dB, for integrated loudness and true peak
        double duration_tolerance; // s: lossy codecs keep encoder delay and padding (no gapless trimming)
        bool tagged;
    };
    const std::vector<Case> cases{
        {"s16.wav", {"-c:a", "pcm_s16le"}, "PCM", 16, 0.01, 0.0, true},
        {"s24.wav", {"-c:a", "pcm_s24le"}, "PCM", 24, 0.01, 0.0, true},
        {"f32.wav", {"-c:a", "pcm_f32le"}, "PCM", 32, 0.01, 0.0, false},
        {"u8.wav", {"-c:a", "pcm_u8"}, "audio", 8, 0.3, 0.0, false},
        {"be.aiff", {"-c:a", "pcm_s16be"}, "PCM", 16, 0.01, 0.0, false},
        {"pcm.caf", {"-c:a", "pcm_s24le"}, "PCM", 24, 0.01, 0.0, false},
        {"x.flac", {"-c:a", "flac", "-sample_fmt", "s16"}, "FLAC", 16, 0.01, 0.0, true},
        {"x.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}, "MP3", std::nullopt, 0.3, 0.1, true},
        {"x.m4a", {"-c:a", "aac", "-b:a", "192k"}, "AAC", std::nullopt, 0.3, 0.1, true},
        {"x.aac", {"-c:a", "aac", "-b:a", "192k", "-f", "adts"}, "AAC", std::nullopt, 0.3, 0.1, false},
        {"alac.m4a", {"-c:a", "alac", "-sample_fmt", "s16p"}, "ALAC", 16, 0.01, 0.0, true},
        {"x.ogg", {"-c:a", "libvorbis", "-q:a", "6"}, "OGG", std::nullopt, 0.3, 0.1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args{"-i", source.string()};
        args.insert(args.end(), c.codec.begin(), c.codec.end());
        if (c.tagged) args.insert(args.end(), tags.begin(), tags.end());
        args.push_back((dir / c.file).string());
        ffmpeg(args);

        const FileAnalysis a = analyzed(dir / c.file);
        EXPECT_EQ(a.codec, c.label);
        EXPECT_EQ(a.bits_per_sample, c.bits);
        EXPECT_EQ(a.sample_rate, 44100u);
        EXPECT_EQ(a.channels, 2);
        EXPECT_EQ(a.file_name, c.file);
        EXPECT_EQ(a.size_bytes, fs::file_size(dir / c.file));
        EXPECT_NEAR(a.duration_s, 3.0, c.duration_tolerance + 1e-9);
        EXPECT_NEAR(a.integrated, reference.integrated, c.level_tolerance);
        EXPECT_NEAR(a.tp_max, reference.tp_max, c.level_tolerance);
        ASSERT_TRUE(a.kbps);
        EXPECT_EQ(*a.kbps, std::uint32_t(std::llround(double(a.size_bytes) * 8.0 / a.duration_s / 1000.0)));
        if (c.tagged) {
            EXPECT_EQ(a.title, "Song");
            EXPECT_EQ(a.artist, "Band");
        }
    }
}

// An ID3v2 block in front of a FLAC stream wins over the stream's own tags, in any text encoding.
TEST(AnalyzeFile, TagsInFrontOfTheContainerWin) {
    TempDir dir;
    const fs::path source = dir / "source.wav";
    write_wav(source, sine(48000, 2, 1.0, 1000.0, -20.0));
    const fs::path flac = dir / "inner.flac";
    ffmpeg(
        {"-i", source.string(), "-metadata", "title=Inner", "-metadata", "artist=Inner band", flac.string()});
    const auto stream = read_bytes(flac);

    auto syncsafe = [](std::vector<std::uint8_t>& b, std::size_t n) {
        for (int shift : {21, 14, 7, 0})
            b.push_back(std::uint8_t((n >> shift) & 0x7F));
    };
    // One text frame (TIT2) of the given version with the given payload (encoding byte + text).
    auto id3 = [&](int version, std::vector<std::uint8_t> payload) {
        std::vector<std::uint8_t> frame{'T', 'I', 'T', '2'};
        if (version == 4) {
            syncsafe(frame, payload.size());
        } else {
            for (int shift : {24, 16, 8, 0})
                frame.push_back(std::uint8_t(payload.size() >> shift));
        }
        frame.insert(frame.end(), {0, 0});
        frame.insert(frame.end(), payload.begin(), payload.end());
        frame.insert(frame.end(), 16, 0); // padding
        std::vector<std::uint8_t> tag{'I', 'D', '3', std::uint8_t(version), 0, 0};
        syncsafe(tag, frame.size());
        tag.insert(tag.end(), frame.begin(), frame.end());
        tag.insert(tag.end(), stream.begin(), stream.end());
        return tag;
    };
    struct Case {
        const char* name;
        int version;
        std::vector<std::uint8_t> payload;
        std::string title;
    };
    const std::vector<Case> cases{
        {"latin1", 3, {0, 'C', 'a', 'f', 0xE9}, "Caf\u00e9"},
        {"utf8", 4, {3, 'F', 'r', 'o', 'n', 't', ' ', 0xE2, 0x9C, 0x93}, "Front \u2713"},
        {"utf16", 3, {1, 0xFF, 0xFE, 'H', 0, 'i', 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}, "Hi\U0001F600"},
        {"invalid utf8", 4, {3, 'A', 0xFF, 'B'}, "A\uFFFDB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "front.flac";
        write_bytes(file, id3(c.version, c.payload));
        const FileAnalysis a = analyzed(file);
        EXPECT_EQ(a.codec, "FLAC");
        EXPECT_EQ(a.title, c.title);
        EXPECT_EQ(a.artist, "Inner band"); // not in the front block: the container's
    }
}

// A mono file is measured as the same signal on both channels; a six-channel file by its first two.
TEST(AnalyzeFile, MonoAndSixChannels) {
    TempDir dir;
    const Signal tone = sine(48000, 1, 5.0, 997.0, -18.0);

    write_wav(dir / "mono.wav", tone);
    Signal left_only{48000, 2, {}};
    for (float v : tone.samples)
        left_only.samples.insert(left_only.samples.end(), {v, 0.0f});
    write_wav(dir / "left.wav", left_only);
    const FileAnalysis mono = analyzed(dir / "mono.wav");
    const FileAnalysis single = analyzed(dir / "left.wav");
    EXPECT_EQ(mono.channels, 1);
    EXPECT_EQ(mono.tp_l, mono.tp_r);
    EXPECT_NEAR(mono.integrated - single.integrated, 3.0103, 0.001);

    // Channels 3 to 6 hold a loud tone of another pitch that must not count.
    const Signal other = sine(48000, 1, 5.0, 3000.0, -1.0);
    Signal six{48000, 6, {}}, two{48000, 2, {}};
    for (std::size_t i = 0; i < tone.frames(); ++i) {
        const float a = tone.samples[i], b = tone.samples[i] * 0.5f, c = other.samples[i];
        six.samples.insert(six.samples.end(), {a, b, c, c, c, c});
        two.samples.insert(two.samples.end(), {a, b});
    }
    write_wav(dir / "two.wav", two);
    write_wav(dir / "six.wav", six);
    ffmpeg({"-i", (dir / "six.wav").string(), "-c:a", "flac", "-sample_fmt", "s32",
            (dir / "six.flac").string()});
    const FileAnalysis stereo = analyzed(dir / "two.wav");
    for (const char* name : {"six.wav", "six.flac"}) {
        SCOPED_TRACE(name);
        const FileAnalysis a = analyzed(dir / name);
        EXPECT_EQ(a.channels, 6);
        EXPECT_NEAR(a.integrated, stereo.integrated, 1e-4);
        EXPECT_NEAR(a.tp_l, stereo.tp_l, 1e-4);
        EXPECT_NEAR(a.tp_r, stereo.tp_r, 1e-4);
        EXPECT_NEAR(a.sample_peak, stereo.sample_peak, 1e-4);
    }
}

TEST(AnalyzeFile, SilenceGivesTheFloorValues) {
    TempDir dir;
    write_wav(dir / "silence.wav", silence(48000, 2, 2.0));
    const FileAnalysis a = analyzed(dir / "silence.wav");
    EXPECT_EQ(a.integrated, -INFINITY);
    EXPECT_EQ(a.lra, 0.0);
    for (float v : {a.tp_l, a.tp_r, a.tp_max, a.sample_peak, a.rms})
        EXPECT_EQ(v, -120.0f);
    EXPECT_EQ(a.crest, 0.0f);
    EXPECT_TRUE(std::isnan(a.plr));
    ASSERT_EQ(a.overview.size(), 20u);
    for (const auto& p : a.overview) {
        EXPECT_EQ(p.short_term, -INFINITY);
        EXPECT_EQ(p.peak, -120.0f);
        EXPECT_EQ(p.rms, -120.0f);
    }
}

// Under 400 ms there is no momentary window, so no integrated loudness, but every block still counts.
TEST(AnalyzeFile, ShorterThanOneMomentaryWindow) {
    TempDir dir;
    write_wav(dir / "short.wav", sine(48000, 2, 0.3, 1000.0, -20.0));
    const FileAnalysis a = analyzed(dir / "short.wav");
    EXPECT_EQ(a.integrated, -INFINITY);
    EXPECT_TRUE(std::isnan(a.plr));
    EXPECT_NEAR(a.lra, 0.0, 0.01); // from the three short-term values there are
    ASSERT_EQ(a.overview.size(), 3u);
    EXPECT_NEAR(a.overview[2].short_term, -20.0, 0.1);
    EXPECT_NEAR(a.overview[2].rms, -23.01, 0.01); // a sine's RMS is 3.01 dB under its peak
    EXPECT_NEAR(a.duration_s, 0.3, 1e-12);
}

// Blocks are 100 ms long; a trailing part block counts. Point i starts at i / n of the duration.
TEST(AnalyzeFile, BlocksAndOverviewSpans) {
    TempDir dir;
    for (auto [frames, blocks] : {std::pair{5 * 4800, 5u}, std::pair{5 * 4800 + 1, 6u}}) {
        Signal s = sine(48000, 2, double(frames) / 48000.0, 1000.0, -20.0);
        write_wav(dir / "blocks.wav", s);
        const FileAnalysis a = analyzed(dir / "blocks.wav");
        EXPECT_EQ(a.overview.size(), blocks) << frames;
        EXPECT_EQ(a.duration_s, double(frames) / 48000.0);
    }

    // 2000 blocks at 8 kHz (800 frames each), block b a constant of (b + 1) / 4000: 1440 points of
    // 1.3889 blocks; point 2 spans blocks 2 and 3, so it shows block 3.
    Signal steps{8000, 1, {}};
    for (int b = 0; b < 2000; ++b)
        steps.samples.insert(steps.samples.end(), 800, float(b + 1) / 4000.0f);
    write_wav(dir / "steps.wav", steps);
    const FileAnalysis a = analyzed(dir / "steps.wav");
    ASSERT_EQ(a.overview.size(), 1440u);
    auto db = [](double x) { return float(20.0 * std::log10(x)); };
    EXPECT_FLOAT_EQ(a.overview[0].rms, db(float(1) / 4000.0f));
    EXPECT_FLOAT_EQ(a.overview[1].rms, db(float(2) / 4000.0f));
    EXPECT_FLOAT_EQ(a.overview[2].rms, db(float(4) / 4000.0f));
    EXPECT_FLOAT_EQ(a.overview[1439].rms, db(float(2000) / 4000.0f));
    EXPECT_DOUBLE_EQ(a.overview[720].time_s, 720.0 / 1440.0 * 200.0);
    EXPECT_FLOAT_EQ(a.sample_peak, db(0.5));
}

TEST(AnalyzeFile, PathTextsReplaceInvalidUtf8) {
    TempDir dir;
    const fs::path file = dir / "take\xff.wav";
    write_wav(file, sine(48000, 2, 0.5, 1000.0, -20.0));
    const FileAnalysis a = analyzed(file);
    EXPECT_EQ(a.file_name, "take\uFFFD.wav");
    EXPECT_TRUE(a.path.ends_with("/take\uFFFD.wav")) << a.path;
}
