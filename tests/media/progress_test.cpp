// Progress and cancel, shared with the editor's thread as atomics while a file is analysed or decoded.
// Also run under ThreadSanitizer.

#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace media_test;
using tonvik_media::MediaError;

namespace {

// Serves a file's bytes through a named pipe: the first half at once, the rest only after `release`, so
// that an analysis reading it stays part-way through for as long as the test needs, however busy the
// machine is. The pipe is opened for reading and writing, so a reader never finds it without a writer.
class HalfHeldPipe {
public:
    HalfHeldPipe(const fs::path& path, const fs::path& source)
        : bytes_(read_bytes(source)) {
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(fd_, 0);
        writer_ = std::thread([this] {
            const std::size_t half = bytes_.size() / 2;
            if (write_all(0, half)) {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [this] { return released_; });
                lock.unlock();
                write_all(half, bytes_.size());
            }
            ::close(fd_); // the reader sees the end of the file
        });
    }
    ~HalfHeldPipe() {
        release();
        closing_ = true; // a reader that stopped early takes no more
        writer_.join();
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        cv_.notify_all();
    }

private:
    static std::string read_bytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Writes as fast as the reader takes the bytes; false once the pipe is being closed.
    bool write_all(std::size_t from, std::size_t to) {
        while (from < to) {
            if (closing_) return false;
            const ssize_t n = ::write(fd_, bytes_.data() + from, to - from);
            if (n > 0) {
                from += std::size_t(n);
            } else if (n < 0 && errno == EAGAIN) {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 50);
            } else {
                return false;
            }
        }
        return true;
    }

    std::string bytes_;
    int fd_ = -1;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
    std::atomic<bool> closing_{false};
    std::thread writer_;
};

} // namespace

TEST(AnalyzeFile, ProgressAndCancel) {
    TempDir dir;
    const fs::path file = dir / "long.flac";
    write_wav(dir / "long.wav", sine(48000, 2, 60.0, 440.0, -20.0));
    ffmpeg({"-i", (dir / "long.wav").string(), file.string()});

    // Cancel before the start: nothing is read and progress keeps its value.
    std::atomic<std::uint32_t> progress{777};
    std::atomic<bool> cancel{true};
    auto r = tonvik_media::analyze_file(file, progress, cancel);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), MediaError::Kind::Cancelled);
    EXPECT_EQ(r.error().message(), "analysis cancelled");
    EXPECT_EQ(progress.load(), 777u);

    // A full pass, held half-way until a value between the ends was seen: progress only grows and ends
    // at 1000.
    {
        progress = 0;
        cancel = false;
        const fs::path pipe = dir / "full.flac";
        HalfHeldPipe feed(pipe, file);
        std::atomic<bool> done{false};
        std::vector<std::uint32_t> seen;
        std::thread watcher([&] {
            while (!done.load()) {
                const std::uint32_t v = progress.load();
                seen.push_back(v);
                if (v > 0 && v < 1000) feed.release();
                std::this_thread::yield();
            }
        });
        r = tonvik_media::analyze_file(pipe, progress, cancel);
        done = true;
        watcher.join();
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(progress.load(), 1000u);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](auto v) { return v > 0 && v < 1000; }));
    }

    // Cancel part-way, while the rest of the file is held back: stops with Cancelled.
    {
        progress = 0;
        cancel = false;
        const fs::path pipe = dir / "cancelled.flac";
        HalfHeldPipe feed(pipe, file);
        std::atomic<bool> done{false};
        std::thread canceller([&] {
            while (progress.load() < 100 && !done.load())
                std::this_thread::yield();
            cancel = true;
            feed.release();
        });
        r = tonvik_media::analyze_file(pipe, progress, cancel);
        done = true;
        canceller.join();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind(), MediaError::Kind::Cancelled);
        EXPECT_GE(progress.load(), 100u);
        EXPECT_LT(progress.load(), 1000u);
    }
}

// ADTS AAC declares no length (FFmpeg only guesses one from the bitrate): progress keeps its value
// during the pass and is 1000 at the end, for the analysis and for the playback decode.
TEST(AnalyzeFile, NoProgressWithoutADeclaredLength) {
    TempDir dir;
    const fs::path file = dir / "long.aac";
    write_wav(dir / "long.wav", sine(44100, 2, 60.0, 440.0, -20.0));
    ffmpeg({"-i", (dir / "long.wav").string(), "-c:a", "aac", "-f", "adts", file.string()});

    for (const bool playback : {false, true}) {
        SCOPED_TRACE(playback ? "decode_file_stereo" : "analyze_file");
        std::atomic<std::uint32_t> progress{7};
        std::atomic<bool> cancel{false}, done{false};
        std::vector<std::uint32_t> seen;
        std::thread watcher([&] {
            while (!done.load()) {
                seen.push_back(progress.load());
                std::this_thread::yield();
            }
        });
        const bool ok = playback ? tonvik_media::decode_file_stereo(file, 44100, progress, cancel).ok()
                                 : tonvik_media::analyze_file(file, progress, cancel).ok();
        done = true;
        watcher.join();
        ASSERT_TRUE(ok);
        EXPECT_EQ(progress.load(), 1000u);
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](auto v) { return v == 7 || v == 1000; }));
    }
}

TEST(DecodeFileStereo, ProgressAndCancel) {
    TempDir dir;
    write_wav(dir / "tone.wav", sine(44100, 2, 60.0, 440.0, -6.0));

    std::atomic<std::uint32_t> progress{0};
    std::atomic<bool> cancel{false};
    auto r = tonvik_media::decode_file_stereo(dir / "tone.wav", 48000, progress, cancel);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(progress.load(), 1000u);

    progress = 5;
    cancel = true;
    r = tonvik_media::decode_file_stereo(dir / "tone.wav", 48000, progress, cancel);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "analysis cancelled");
    EXPECT_EQ(progress.load(), 5u);

    // Cancelled once decoding is done and conversion has begun.
    progress = 0;
    cancel = false;
    std::atomic<bool> done{false};
    std::thread canceller([&] {
        while (progress.load() <= 800 && !done.load())
            std::this_thread::yield();
        cancel = true;
    });
    r = tonvik_media::decode_file_stereo(dir / "tone.wav", 48000, progress, cancel);
    done = true;
    canceller.join();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), MediaError::Kind::Cancelled);
    EXPECT_GT(progress.load(), 800u);
    EXPECT_LT(progress.load(), 1000u);
}

// A header may declare any length: a FLAC stream claiming 2^36 - 1 frames (about 18 days at 44.1 kHz)
// must not make the decoder reserve that much memory up front.
