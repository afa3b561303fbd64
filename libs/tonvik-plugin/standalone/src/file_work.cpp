/*
 * Runs the analysis or the playback decode on the calling thread. Each returns the tonvik_media
 * result's value, or the error's message, in the outcome variant.
 */
#include "tonvik_plugin/standalone/file_work.h"

#include <tonvik_media/media.h>

namespace tonvik_plugin::standalone {

AnalysisOutcome analyse(const std::filesystem::path& path, std::atomic<std::uint32_t>& progress,
                        const std::atomic<bool>& cancel) {
    tonvik_media::Result<tonvik_media::FileAnalysis> result =
        tonvik_media::analyze_file(path, progress, cancel);
    // Progress and cancel reach the library unchanged, and only the error's message is kept, not
    // its kind.
    if (!result.ok()) return result.error().message();
    return std::move(result).value();
}

DecodeOutcome decode_for_playback(const std::filesystem::path& path, std::uint32_t rate,
                                  std::atomic<std::uint32_t>& progress, const std::atomic<bool>& cancel) {
    tonvik_media::Result<Frames> result = tonvik_media::decode_file_stereo(path, rate, progress, cancel);
    if (!result.ok()) return result.error().message();
    return std::move(result).value();
}

} // namespace tonvik_plugin::standalone
