// The file bar's workers on their own threads (also run under ThreadSanitizer): outcomes and error
// texts, cancelling, and a second decode cancelling the first.

#include "services_support.h"

#include <tonvik_editor/file_jobs.h>
#include <tonvik_plugin/standalone/file_work.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace {

using namespace services_test;
using namespace tonvik_plugin::standalone;
using namespace tonvik_editor;

// The jobs as the file bar starts them in the application.
AnalysisJob start_analysis(const fs::path& path) {
    return AnalysisJob::start(path, &analyse);
}
DecodeJob start_decode(const fs::path& path, std::uint32_t rate) {
    return DecodeJob::start(path, rate, &decode_for_playback);
}

// Audio files shared by the tests of this process: 2 s and 60 s of a stereo sine.
struct Fixtures {
    TempDir dir;
    fs::path short_wav = dir / "short.wav";
    fs::path long_wav = dir / "long.wav";
    Fixtures() {
        make_sine_wav(short_wav, 2.0);
        make_sine_wav(long_wav, 60.0);
    }
};
const Fixtures& fixtures() {
    static Fixtures f;
    return f;
}

// Polls like the file bar does, once per "frame", until the outcome is there.
template <class T> T wait_for(Job<T>& job) {
    for (int i = 0; i < 3000; ++i) {
        if (std::optional<T> outcome = job.take()) return std::move(*outcome);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "no outcome after 30 s";
    return T{};
}

template <class T> void wait_finished(const JobState<T>& state) {
    for (int i = 0; i < 3000 && !state.finished.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(state.finished.load());
}

std::string error_of(const AnalysisOutcome& o) {
    return std::holds_alternative<std::string>(o) ? std::get<std::string>(o) : "(analysis)";
}
std::string error_of(const DecodeOutcome& o) {
    return std::holds_alternative<std::string>(o) ? std::get<std::string>(o) : "(frames)";
}

TEST(FileJobs, AnalysisAndDecodeDeliverTheirResults) {
    AnalysisJob analysis = start_analysis(fixtures().short_wav);
    AnalysisOutcome a = wait_for(analysis);
    ASSERT_TRUE(std::holds_alternative<tonvik_media::FileAnalysis>(a)) << error_of(a);
    EXPECT_EQ(std::get<tonvik_media::FileAnalysis>(a).file_name, "short.wav");
    EXPECT_NEAR(std::get<tonvik_media::FileAnalysis>(a).duration_s, 2.0, 0.01);
    EXPECT_EQ(analysis.progress(), 1000u);
    EXPECT_EQ(analysis.path(), fixtures().short_wav);

    DecodeJob decode = start_decode(fixtures().short_wav, 44100);
    DecodeOutcome d = wait_for(decode);
    ASSERT_TRUE(std::holds_alternative<Frames>(d)) << error_of(d);
    EXPECT_NEAR(static_cast<double>(std::get<Frames>(d).size()), 88200.0, 2.0);
    EXPECT_EQ(decode.progress(), 1000u);
}

// What the status line shows after "analysis failed: " or "playback decode failed: ".
TEST(FileJobs, DamagedAndMissingFilesGiveTheErrorText) {
    TempDir dir;
    write_text(dir / "damaged.wav", std::string("RIFF\x10\0\0\0WAVEjunk", 16) + std::string(4000, '\x7f'));
    write_text(dir / "empty.flac", "");
    write_text(dir / "notes.mp3", "these are not the frames you are looking for\n");
    struct Case {
        fs::path path;
        std::string text; // the whole text, or its start when it ends with ": "
    };
    for (const Case& c : {Case{dir / "missing.wav", "could not open file: No such file or directory"},
                          Case{dir.path(), "unsupported or corrupt file: "},
                          Case{dir / "damaged.wav", "unsupported or corrupt file: "},
                          Case{dir / "empty.flac", "unsupported or corrupt file: "},
                          Case{dir / "notes.mp3", "unsupported or corrupt file: "}}) {
        SCOPED_TRACE(c.path);
        AnalysisJob analysis = start_analysis(c.path);
        DecodeJob decode = start_decode(c.path, 48000);
        for (const std::string& got : {error_of(wait_for(analysis)), error_of(wait_for(decode))}) {
            if (c.text.ends_with(": "))
                EXPECT_TRUE(got.starts_with(c.text) && got.size() > c.text.size()) << got;
            else
                EXPECT_EQ(got, c.text);
        }
    }
}

TEST(FileJobs, CancelEndsWithTheCancelledText) {
    std::atomic<std::uint32_t> progress{0};
    std::atomic<bool> cancel{true};
    EXPECT_EQ(error_of(analyse(fixtures().short_wav, progress, cancel)), "analysis cancelled");
    EXPECT_EQ(error_of(decode_for_playback(fixtures().short_wav, 44100, progress, cancel)),
              "analysis cancelled");

    // The file bar's cancel button, pressed while a long file is analysed.
    AnalysisJob analysis = start_analysis(fixtures().long_wav);
    analysis.cancel();
    EXPECT_EQ(error_of(wait_for(analysis)), "analysis cancelled");
}

// Pressing "Play" again while a decode is preparing: the first decode stops instead of running on
// beside the second, and the second one's frames arrive.
TEST(FileJobs, ASecondDecodeCancelsTheFirst) {
    std::optional<DecodeJob> job = start_decode(fixtures().long_wav, 44100);
    std::shared_ptr<JobState<DecodeOutcome>> first = job->state();
    job = start_decode(fixtures().short_wav, 48000);
    EXPECT_TRUE(first->cancel.load());
    wait_finished(*first);
    EXPECT_EQ(error_of(*first->take()), "analysis cancelled");

    DecodeOutcome second = wait_for(*job);
    ASSERT_TRUE(std::holds_alternative<Frames>(second)) << error_of(second);
    EXPECT_EQ(std::get<Frames>(second).size(), 96000u);
    EXPECT_FALSE(job->state()->cancel.load());
}

// Closing the file drops its jobs; nobody is left to take their outcome, so they stop.
TEST(FileJobs, DroppingAJobCancelsIt) {
    std::shared_ptr<JobState<AnalysisOutcome>> state;
    {
        AnalysisJob analysis = start_analysis(fixtures().long_wav);
        state = analysis.state();
    }
    EXPECT_TRUE(state->cancel.load());
    wait_finished(*state);
    EXPECT_EQ(error_of(*state->take()), "analysis cancelled");
}

// The dialog's path is the file's real name; the analysis's text path repairs bytes that are not
// UTF-8 and so names another file. Decoding goes by the real one.
TEST(FileJobs, FileWhoseNameIsNotUtf8IsDecodedByItsRealName) {
    TempDir dir;
    const fs::path real = dir / "caf\xE9.wav";
    fs::copy_file(fixtures().short_wav, real);
    AnalysisJob analysis = start_analysis(real);
    AnalysisOutcome a = wait_for(analysis);
    ASSERT_TRUE(std::holds_alternative<tonvik_media::FileAnalysis>(a)) << error_of(a);
    const std::string& text_path = std::get<tonvik_media::FileAnalysis>(a).path;
    EXPECT_NE(text_path, real.native());
    EXPECT_FALSE(fs::exists(text_path));

    DecodeJob decode = start_decode(analysis.path(), 48000);
    DecodeOutcome d = wait_for(decode);
    ASSERT_TRUE(std::holds_alternative<Frames>(d)) << error_of(d);
    EXPECT_EQ(std::get<Frames>(d).size(), 96000u);
}

TEST(FileJobs, PlaybackRateFromTheSharedRate) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float shared;
        std::uint32_t rate;
    };
    for (const Case& c : {Case{44100.0f, 44100}, Case{48000.9f, 48000}, Case{0.0f, 1}, Case{-48000.0f, 1},
                          Case{0.5f, 1}, Case{nan, 1}, Case{1e10f, 4294967295u}, Case{inf, 4294967295u}}) {
        SCOPED_TRACE(c.shared);
        EXPECT_EQ(playback_rate(c.shared), c.rate);
    }
}

} // namespace
