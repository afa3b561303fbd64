#pragma once
// The blocking work of the file bar's analysis and playback-decode workers.

#include <tonvik_editor/file_jobs.h>

#include <atomic>
#include <cstdint>
#include <filesystem>

namespace tonvik_plugin::standalone {

using tonvik_editor::AnalysisOutcome;
using tonvik_editor::DecodeOutcome;
using tonvik_editor::Frames;

// analyze_file with the job's progress and cancel, a MediaError turned into its text. any thread
AnalysisOutcome analyse(const std::filesystem::path& path, std::atomic<std::uint32_t>& progress,
                        const std::atomic<bool>& cancel);

// decode_file_stereo with the job's progress and cancel, a MediaError turned into its text. any thread
DecodeOutcome decode_for_playback(const std::filesystem::path& path, std::uint32_t rate,
                                  std::atomic<std::uint32_t>& progress, const std::atomic<bool>& cancel);

} // namespace tonvik_plugin::standalone
