/*
 * Starts background jobs for a file dialog, an analysis and a decode, and turns a shared sample
 * rate into a whole playback rate. Each start makes a shared JobState, hands it with a work lambda
 * to start_detached, and returns a job holding that same state; analysis and decode work receive
 * the state's progress and cancel members.
 */
#include "tonvik_editor/file_jobs.h"

#include <framework/log.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tonvik_editor {

FileDialogJob FileDialogJob::start(std::function<DialogOutcome()> dialog) {
    auto state = std::make_shared<JobState<DialogOutcome>>();
    // Only the dialog logs a failed start; the job is returned all the same.
    if (!start_detached<DialogOutcome>(
            state, [dialog = std::move(dialog)](JobState<DialogOutcome>&) { return dialog(); }, std::nullopt))
        framework::logger("tonvik_editor")->warn("file dialog: {}", SPAWN_FAILED);
    return FileDialogJob(std::move(state));
}

AnalysisJob AnalysisJob::start(std::filesystem::path path, AnalysisWork work) {
    auto state = std::make_shared<JobState<AnalysisOutcome>>();
    start_detached<AnalysisOutcome>(
        state,
        [path, work = std::move(work)](JobState<AnalysisOutcome>& s) {
            return work(path, s.progress, s.cancel);
        },
        std::string(SPAWN_FAILED));
    // The lambda copied path, so moving it into the job afterwards leaves the worker's copy
    // intact.
    return AnalysisJob(std::move(state), std::move(path));
}

std::uint32_t playback_rate(float shared_sample_rate) {
    const double rate = shared_sample_rate;
    // NaN or anything below 1 becomes 1, so the rate is never zero: 0.5 gives 1, 44100.7 truncates
    // to 44100.
    const double r = std::isnan(rate) || rate < 1.0 ? 1.0 : rate;
    return static_cast<std::uint32_t>(
        std::min(std::trunc(r), static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

DecodeJob DecodeJob::start(std::filesystem::path path, std::uint32_t rate, DecodeWork work) {
    auto state = std::make_shared<JobState<DecodeOutcome>>();
    start_detached<DecodeOutcome>(
        state,
        [path = std::move(path), rate, work = std::move(work)](JobState<DecodeOutcome>& s) {
            return work(path, rate, s.progress, s.cancel);
        },
        std::string(SPAWN_FAILED));
    return DecodeJob(std::move(state));
}

} // namespace tonvik_editor
