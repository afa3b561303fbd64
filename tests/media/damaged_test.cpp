// Files that are missing, empty, damaged or not audio end in the right MediaError, for the analysis
// and for playback decoding alike, and never in a crash or a hang.

#include "support.h"

#include <gtest/gtest.h>

#include <random>

using namespace media_test;
using tonvik_media::MediaError;
using Kind = MediaError::Kind;

TEST(DamagedFiles, EndInTheRightError) {
    TempDir dir;
    write_wav(dir / "good.wav", sine(48000, 2, 2.0, 1000.0, -20.0));
    const auto good = read_bytes(dir / "good.wav");

    write_bytes(dir / "empty.wav", {});
    std::vector<std::uint8_t> noise(256 * 1024);
    std::mt19937 rng(7);
    for (auto& b : noise)
        b = std::uint8_t(rng());
    write_bytes(dir / "garbage.mp3", noise);
    write_bytes(dir / "garbage.flac", noise);
    const std::string text = "this is a text file, not audio\n";
    write_bytes(dir / "text.wav", {text.begin(), text.end()});
    write_bytes(dir / "header-only.wav", {good.begin(), good.begin() + 44});
    // An MP4 whose index sits at the end loses it when cut short.
    ffmpeg({"-i", (dir / "good.wav").string(), "-c:a", "aac", (dir / "whole.m4a").string()});
    const auto m4a = read_bytes(dir / "whole.m4a");
    write_bytes(dir / "cut.m4a", {m4a.begin(), m4a.begin() + std::ptrdiff_t(m4a.size() / 2)});
    ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=1:size=64x64:rate=10", "-c:v", "mpeg4",
            (dir / "video.mp4").string()});
    fs::create_directory(dir / "folder.wav");

    struct Case {
        const char* name;
        fs::path path;
        Kind kind;
        std::string message; // empty: only the kind is checked
    };
    const std::vector<Case> cases{
        {"missing", dir / "missing.wav", Kind::Open, "could not open file: No such file or directory"},
        {"NUL in the path", fs::path(std::string("a\0b.wav", 7)), Kind::Open,
         "could not open file: Invalid argument"},
        {"empty", dir / "empty.wav", Kind::Unsupported, ""},
        {"garbage named mp3", dir / "garbage.mp3", Kind::Unsupported, ""},
        {"garbage named flac", dir / "garbage.flac", Kind::Unsupported, ""},
        {"text named wav", dir / "text.wav", Kind::Unsupported, ""},
        {"header only", dir / "header-only.wav", Kind::NoAudio, "file contains no audio"},
        {"mp4 cut short", dir / "cut.m4a", Kind::Unsupported, ""},
        {"video only", dir / "video.mp4", Kind::NoAudioTrack, "no decodable audio track in file"},
        {"a directory", dir / "folder.wav", Kind::Unsupported, "unsupported or corrupt file: Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto analysed = analyze(c.path);
        const auto decoded = decode(c.path, 44100);
        ASSERT_FALSE(analysed.ok());
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(analysed.error().kind(), c.kind) << analysed.error().message();
        EXPECT_EQ(decoded.error().kind(), c.kind) << decoded.error().message();
        EXPECT_EQ(analysed.error().message(), decoded.error().message());
        if (!c.message.empty()) {
            EXPECT_EQ(analysed.error().message(), c.message);
        }
        if (c.kind == Kind::Unsupported) {
            EXPECT_GT(analysed.error().detail().size(), 0u);
        }
    }
}

// Damage that leaves audio in the file: what can be decoded is measured.
TEST(DamagedFiles, KeepWhatCanBeRead) {
    TempDir dir;
    write_wav(dir / "good.wav", sine(48000, 2, 4.0, 1000.0, -20.0));
    ffmpeg({"-i", (dir / "good.wav").string(), (dir / "good.flac").string()});
    const auto flac = read_bytes(dir / "good.flac");
    write_bytes(dir / "cut.flac", {flac.begin(), flac.begin() + std::ptrdiff_t(flac.size() / 2)});
    // Bytes overwritten in the middle of the stream: the bad frames are skipped.
    auto hit = flac;
    for (std::size_t i = hit.size() / 2; i < hit.size() / 2 + 2000; ++i)
        hit[i] ^= 0x5A;
    write_bytes(dir / "hit.flac", hit);
    // A WAV file whose name says MP3: the content decides.
    fs::copy_file(dir / "good.wav", dir / "wav-named.mp3");

    struct Case {
        const char* name;
        const char* file;
        double min_s, max_s;
        const char* codec;
    };
    for (const Case& c :
         {Case{"cut flac", "cut.flac", 1.0, 3.0, "FLAC"}, Case{"hit flac", "hit.flac", 3.0, 4.0, "FLAC"},
          Case{"wrong extension", "wav-named.mp3", 4.0, 4.0, "PCM"}}) {
        SCOPED_TRACE(c.name);
        auto r = analyze(dir / c.file);
        ASSERT_TRUE(r.ok()) << r.error().message();
        EXPECT_EQ(r.value().codec, c.codec);
        EXPECT_GE(r.value().duration_s, c.min_s);
        EXPECT_LE(r.value().duration_s, c.max_s);
        EXPECT_NEAR(r.value().integrated, -20.0, 0.2);
    }
}

// FFmpeg decodes FLAC on several threads, so the last packets only come out while the decoder is drained
// at the end of the stream: a bad one among them is skipped there too, and the good ones after it kept.
TEST(DamagedFiles, KeepWhatFollowsABadPacketNearTheEnd) {
    TempDir dir;
    write_wav(dir / "good.wav", sine(48000, 2, 4.0, 1000.0, -20.0));
    ffmpeg({"-i", (dir / "good.wav").string(), (dir / "good.flac").string()});
    auto flac = read_bytes(dir / "good.flac");
    const std::size_t from = flac.size() * 93 / 100;
    for (std::size_t i = from; i < from + 200; ++i)
        flac[i] ^= 0x5A;
    write_bytes(dir / "late-hit.flac", flac);

    auto r = analyze(dir / "late-hit.flac");
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_GE(r.value().duration_s, 3.75);
    EXPECT_LT(r.value().duration_s, 4.0);
    EXPECT_NEAR(r.value().integrated, -20.0, 0.2);
}
