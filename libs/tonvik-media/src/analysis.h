#pragma once

// The whole-file analysis with the choice of where the measurement runs, for tests and benchmarks that
// compare the two. analyze_file() measures on threads of its own.

#include "tonvik_media/media.h"

namespace tonvik_media::detail {

enum class Measuring {
    OnOwnThreads,    // the calling thread decodes while three threads measure (the normal case)
    OnCallingThread, // the calling thread decodes and measures in turn (also when no thread can be made)
};

// As tonvik_media::analyze_file. any thread
Result<FileAnalysis> analyze_file(const std::filesystem::path& path, std::atomic<std::uint32_t>& progress,
                                  const std::atomic<bool>& cancel, Measuring measuring);

} // namespace tonvik_media::detail
