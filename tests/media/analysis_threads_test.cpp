// The analysis measures on threads of its own beside the decoding: the figures are exactly those of
// the same measurement on the calling thread, and every thread is gone when the call returns, however
// it ends. Also run under ThreadSanitizer.

#include "analysis.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace media_test;
using tonvik_media::FileAnalysis;
using tonvik_media::MediaError;
using tonvik_media::detail::Measuring;

namespace {

tonvik_media::Result<FileAnalysis> analyze_with(const fs::path& path, Measuring measuring) {
    std::atomic<std::uint32_t> progress{0};
    std::atomic<bool> cancel{false};
    return tonvik_media::detail::analyze_file(path, progress, cancel, measuring);
}

// The same bits (NaN equals NaN, -0 differs from +0).
template <class T> bool same(const T& a, const T& b) {
    static_assert(std::is_floating_point_v<T>);
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

void expect_identical(const FileAnalysis& a, const FileAnalysis& b) {
    EXPECT_EQ(a.file_name, b.file_name);
    EXPECT_EQ(a.path, b.path);
    EXPECT_EQ(a.codec, b.codec);
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.artist, b.artist);
    EXPECT_EQ(a.bits_per_sample, b.bits_per_sample);
    EXPECT_EQ(a.kbps, b.kbps);
    EXPECT_TRUE(same(a.duration_s, b.duration_s));
    EXPECT_EQ(a.size_bytes, b.size_bytes);
    EXPECT_TRUE(same(a.integrated, b.integrated)) << a.integrated << " " << b.integrated;
    EXPECT_TRUE(same(a.lra, b.lra)) << a.lra << " " << b.lra;
    EXPECT_TRUE(same(a.tp_l, b.tp_l)) << a.tp_l << " " << b.tp_l;
    EXPECT_TRUE(same(a.tp_r, b.tp_r)) << a.tp_r << " " << b.tp_r;
    EXPECT_TRUE(same(a.tp_max, b.tp_max));
    EXPECT_TRUE(same(a.sample_peak, b.sample_peak));
    EXPECT_TRUE(same(a.rms, b.rms));
    EXPECT_TRUE(same(a.crest, b.crest));
    EXPECT_TRUE(same(a.plr, b.plr));
    EXPECT_EQ(a.sample_rate, b.sample_rate);
    EXPECT_EQ(a.channels, b.channels);
    ASSERT_EQ(a.overview.size(), b.overview.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.overview.size(); ++i) {
        const auto &p = a.overview[i], &q = b.overview[i];
        if (!same(p.time_s, q.time_s) || !same(p.short_term, q.short_term) || !same(p.peak, q.peak) ||
            !same(p.rms, q.rms))
            ++differing;
    }
    EXPECT_EQ(differing, 0u) << "overview points";
}

// Threads of this process (Linux).
std::size_t thread_count() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

} // namespace

// Files of every shape the lanes see: longer than the block pool (so the decoder waits for the
// measurement), a length that fills no whole block, mono, six channels, a lossy codec with small
// packets, damage in the middle and a file that ends early.
TEST(AnalysisThreads, SameFiguresAsOnTheCallingThread) {
    TempDir dir;
    Signal music = tone_sequence(48000, {{4.0, -20.0}, {3.0, -8.0}, {5.3, -30.0}});
    music.append(sine(48000, 2, 0.0123, 5000.0, -0.5, 0.7)); // an odd number of frames at the end
    write_wav(dir / "music.wav", music);
    ffmpeg({"-i", (dir / "music.wav").string(), "-c:a", "flac", "-sample_fmt", "s32",
            (dir / "music.flac").string()});
    ffmpeg({"-i", (dir / "music.wav").string(), "-c:a", "libmp3lame", "-b:a", "128k",
            (dir / "music.mp3").string()});
    write_wav(dir / "mono.wav", sine(44100, 1, 3.0, 997.0, -12.0));
    ffmpeg({"-i", (dir / "mono.wav").string(), (dir / "mono.flac").string()});
    Signal six{48000, 6, {}};
    const Signal a = sine(48000, 1, 2.0, 440.0, -6.0), b = sine(48000, 1, 2.0, 3000.0, -1.0);
    for (std::size_t i = 0; i < a.frames(); ++i)
        six.samples.insert(six.samples.end(), {a.samples[i], b.samples[i], b.samples[i], 0.0f, 0.5f, 0.0f});
    write_wav(dir / "six.wav", six);
    ffmpeg({"-i", (dir / "six.wav").string(), "-c:a", "flac", (dir / "six.flac").string()});
    write_wav(dir / "short.wav", sine(48000, 2, 0.05, 1000.0, -20.0));

    const auto flac = read_bytes(dir / "music.flac");
    auto hit = flac;
    for (std::size_t i = hit.size() / 2; i < hit.size() / 2 + 3000; ++i)
        hit[i] ^= 0x5A;
    write_bytes(dir / "hit.flac", hit);
    write_bytes(dir / "cut.flac", {flac.begin(), flac.begin() + std::ptrdiff_t(flac.size() / 3)});

    for (const char* name : {"music.flac", "music.wav", "music.mp3", "mono.flac", "six.flac", "short.wav",
                             "hit.flac", "cut.flac"}) {
        SCOPED_TRACE(name);
        auto threaded = analyze_with(dir / name, Measuring::OnOwnThreads);
        auto inline_ = analyze_with(dir / name, Measuring::OnCallingThread);
        ASSERT_TRUE(threaded.ok()) << threaded.error().message();
        ASSERT_TRUE(inline_.ok()) << inline_.error().message();
        expect_identical(threaded.value(), inline_.value());
    }
}

// Every way out (success, a file with no audio after the threads started, damage, an early end, a
// cancel at several points of the pass) joins the measuring threads: none is left behind.
TEST(AnalysisThreads, NoThreadOutlivesTheCall) {
    TempDir dir;
    write_wav(dir / "long.wav", sine(48000, 2, 30.0, 440.0, -20.0));
    ffmpeg({"-i", (dir / "long.wav").string(), (dir / "long.flac").string()});
    const auto flac = read_bytes(dir / "long.flac");
    auto hit = flac;
    for (std::size_t i = hit.size() / 2; i < hit.size() / 2 + 2000; ++i)
        hit[i] ^= 0x5A;
    write_bytes(dir / "hit.flac", hit);
    write_bytes(dir / "cut.flac", {flac.begin(), flac.begin() + std::ptrdiff_t(flac.size() / 2)});
    const auto wav = read_bytes(dir / "long.wav");
    write_bytes(dir / "header-only.wav", {wav.begin(), wav.begin() + 44});

    // Counted after a first analysis: a sanitizer's runtime starts a thread of its own with the first
    // thread the process makes, and keeps it.
    ASSERT_TRUE(analyze(dir / "long.wav").ok());
    const std::size_t before = thread_count();
    struct Case {
        const char* file;
        bool ok;
        MediaError::Kind kind;
    };
    for (const Case& c : {Case{"long.flac", true, {}}, Case{"hit.flac", true, {}}, Case{"cut.flac", true, {}},
                          Case{"header-only.wav", false, MediaError::Kind::NoAudio}}) {
        SCOPED_TRACE(c.file);
        auto r = analyze(dir / c.file);
        EXPECT_EQ(r.ok(), c.ok);
        if (!c.ok && !r.ok()) {
            EXPECT_EQ(r.error().kind(), c.kind);
        }
        EXPECT_EQ(thread_count(), before);
    }

    // Cancelled part-way through, from another thread, at several points.
    for (std::uint32_t at : {1u, 300u, 900u}) {
        SCOPED_TRACE(at);
        std::atomic<std::uint32_t> progress{0};
        std::atomic<bool> cancel{false}, done{false};
        std::thread canceller([&] {
            while (progress.load() < at && !done.load())
                std::this_thread::yield();
            cancel = true;
        });
        auto r = tonvik_media::analyze_file(dir / "long.flac", progress, cancel);
        done = true;
        canceller.join();
        // The canceller may come too late on a busy machine: then the pass simply completes.
        if (!r.ok()) {
            EXPECT_EQ(r.error().kind(), MediaError::Kind::Cancelled);
            EXPECT_LT(progress.load(), 1000u);
        }
        EXPECT_EQ(thread_count(), before);
    }
}
