#pragma once
// The file bar's worker threads: the file dialog, the whole-file analysis and the decode for
// playback. Each job runs on a detached thread of its own and leaves one outcome that the GUI thread
// takes when it looks (once per frame); progress and cancel are single atomics.
//
//     std::optional<AnalysisJob> job = AnalysisJob::start(path, work);     // GUI thread
//     ... each frame: draw job->progress(); if (auto outcome = job->take()) { ... job.reset(); }
//
// Dropping or replacing a job cancels it, since nobody is left to take its outcome: a second "Play"
// while a decode is still preparing therefore stops the first decode instead of letting two
// whole-file decodes run side by side.

#include <tonvik_media/media.h> // the types only: the work itself comes from the standalone services

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace tonvik_editor {

// What a worker and the GUI share.
template <class T> struct JobState {
    std::atomic<std::uint32_t> progress{0}; // thousandths, written by the worker
    std::atomic<bool> cancel{false};        // set by the GUI, read by the worker
    std::atomic<bool> finished{false};      // the worker has stored its outcome
    std::mutex mutex;                       // held only to move the outcome in or out
    std::optional<T> outcome;

    void put(T value) {
        {
            std::lock_guard lock(mutex);
            outcome = std::move(value);
        }
        finished.store(true);
    }
    std::optional<T> take() {
        std::lock_guard lock(mutex);
        return std::exchange(outcome, std::nullopt);
    }
};

// The text reported when the system refuses another thread.
inline constexpr const char* SPAWN_FAILED = "failed to spawn thread";

// Runs `work` on a detached thread and stores its outcome in `state`; when no thread can be made,
// stores `refused` instead and returns false. GUI thread
template <class T>
bool start_detached(std::shared_ptr<JobState<T>> state, std::function<T(JobState<T>&)> work, T refused) {
    try {
        std::thread([state, work = std::move(work)] { state->put(work(*state)); }).detach();
        return true;
    } catch (const std::system_error&) {
        state->put(std::move(refused));
        return false;
    }
}

// A started job, owned by the GUI thread.
template <class T> class Job {
public:
    Job(Job&& other) noexcept = default;
    Job& operator=(Job&& other) noexcept {
        if (this != &other) {
            cancel();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    ~Job() { cancel(); }

    // Thousandths of the work done. GUI thread
    std::uint32_t progress() const { return state_->progress.load(); }
    // Asks the worker to stop at its next check; it then ends with the cancelled error. GUI thread
    void cancel() {
        if (state_) state_->cancel.store(true);
    }
    // Whether it was asked to stop. GUI thread
    bool cancelled() const { return state_ && state_->cancel.load(); }
    // The outcome, once, as soon as the worker has left it; none until then. GUI thread
    std::optional<T> take() { return state_->take(); }

    // The shared state, for watching a job after it was dropped (tests). GUI thread
    const std::shared_ptr<JobState<T>>& state() const { return state_; }

protected:
    explicit Job(std::shared_ptr<JobState<T>> state)
        : state_(std::move(state)) {}

private:
    std::shared_ptr<JobState<T>> state_;
};

// The dialog's outcome: the chosen path, or none when it was dismissed.
using DialogOutcome = std::optional<std::filesystem::path>;

class FileDialogJob : public Job<DialogOutcome> {
public:
    // Runs `dialog` (blocking until the user picks or dismisses) on a worker. A refused thread counts
    // as dismissed, with a log line: the dialog has no status line of its own. GUI thread
    static FileDialogJob start(std::function<DialogOutcome()> dialog);

private:
    using Job::Job;
};

// A finished analysis: the file's analysis, or the error's text.
using AnalysisOutcome = std::variant<tonvik_media::FileAnalysis, std::string>;
using AnalysisWork =
    std::function<AnalysisOutcome(const std::filesystem::path& path, std::atomic<std::uint32_t>& progress,
                                  const std::atomic<bool>& cancel)>;

class AnalysisJob : public Job<AnalysisOutcome> {
public:
    // Analyses `path` with `work` on a worker. GUI thread
    static AnalysisJob start(std::filesystem::path path, AnalysisWork work);

    // The file as the dialog named it. The analysis's own `path` is text, with bytes that are not
    // UTF-8 replaced, so it may name another file or none: decode and export use this one (keep a
    // copy beside the analysis when the job is dropped). GUI thread
    const std::filesystem::path& path() const { return path_; }

private:
    AnalysisJob(std::shared_ptr<JobState<AnalysisOutcome>> state, std::filesystem::path path)
        : Job(std::move(state))
        , path_(std::move(path)) {}
    std::filesystem::path path_;
};

using Frames = std::vector<tonvik_media::StereoFrame>;

// A finished decode: the stereo frames at the requested rate, or the error's text.
using DecodeOutcome = std::variant<Frames, std::string>;
using DecodeWork =
    std::function<DecodeOutcome(const std::filesystem::path& path, std::uint32_t rate,
                                std::atomic<std::uint32_t>& progress, const std::atomic<bool>& cancel)>;

// The rate a decode is asked for: the shared sample rate, at least 1 Hz, fraction dropped, limited to
// the unsigned 32-bit range. any thread
std::uint32_t playback_rate(float shared_sample_rate);

class DecodeJob : public Job<DecodeOutcome> {
public:
    // Decodes `path` to stereo at `rate` with `work` on a worker. GUI thread
    static DecodeJob start(std::filesystem::path path, std::uint32_t rate, DecodeWork work);

private:
    using Job::Job;
};

} // namespace tonvik_editor
