/*
 * Starts the file bar's three background jobs: the file dialog, the analysis and the playback
 * decode. Each runs as a detached worker that shares a JobState with the job object start returns.
 * The worker's lambda produces the outcome and reads the state's progress and cancel. The last
 * argument of start_detached is the outcome left in place when no thread could be started.
 * playback_rate turns the shared sample rate into the whole-number rate the decode needs.
 */
#include "tonvik_plugin/standalone/file_jobs.h"

#include "tonvik_plugin/standalone/file_dialog.h"

#include <framework/log.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tonvik_plugin::standalone {

FileDialogJob FileDialogJob::start() {
    return start(&choose_audio_file);
}

FileDialogJob FileDialogJob::start(std::function<DialogOutcome()> dialog) {
    auto state = std::make_shared<JobState<DialogOutcome>>();
    // The dialog has no status line of its own: a refused thread counts as dismissed, with a log line.
    if (!start_detached<DialogOutcome>(
            state, [dialog = std::move(dialog)](JobState<DialogOutcome>&) { return dialog(); }, std::nullopt))
        framework::logger("tonvik_standalone")->warn("file dialog: {}", SPAWN_FAILED);
    return FileDialogJob(std::move(state));
}

AnalysisOutcome analyse(const std::filesystem::path& path, std::atomic<std::uint32_t>& progress,
                        const std::atomic<bool>& cancel) {
    tonvik_media::Result<tonvik_media::FileAnalysis> result =
        tonvik_media::analyze_file(path, progress, cancel);
    if (!result.ok()) return result.error().message();
    return std::move(result).value();
}

AnalysisJob AnalysisJob::start(std::filesystem::path path) {
    auto state = std::make_shared<JobState<AnalysisOutcome>>();
    // The lambda holds its own copy of path, so the job can still take the original afterwards.
    start_detached<AnalysisOutcome>(
        state, [path](JobState<AnalysisOutcome>& s) { return analyse(path, s.progress, s.cancel); },
        std::string(SPAWN_FAILED));
    return AnalysisJob(std::move(state), std::move(path));
}

DecodeOutcome decode_for_playback(const std::filesystem::path& path, std::uint32_t rate,
                                  std::atomic<std::uint32_t>& progress, const std::atomic<bool>& cancel) {
    tonvik_media::Result<Frames> result = tonvik_media::decode_file_stereo(path, rate, progress, cancel);
    if (!result.ok()) return result.error().message();
    return std::move(result).value();
}

// Example: 44100.6 gives 44100. NaN, 0 and negative values give 1, and anything past the uint32_t
// range, infinity included, gives 4294967295.
std::uint32_t playback_rate(float shared_sample_rate) {
    const double rate = shared_sample_rate;
    const double r = std::isnan(rate) || rate < 1.0 ? 1.0 : rate;
    return static_cast<std::uint32_t>(
        std::min(std::trunc(r), static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

DecodeJob DecodeJob::start(std::filesystem::path path, std::uint32_t rate) {
    auto state = std::make_shared<JobState<DecodeOutcome>>();
    start_detached<DecodeOutcome>(
        state,
        [path = std::move(path), rate](JobState<DecodeOutcome>& s) {
            return decode_for_playback(path, rate, s.progress, s.cancel);
        },
        std::string(SPAWN_FAILED));
    return DecodeJob(std::move(state));
}

} // namespace tonvik_plugin::standalone
