#pragma once
// The standalone host's log target.

#include "framework/log.h"

namespace framework::standalone {

// any thread but the audio thread
inline spdlog::logger& log() {
    static const std::shared_ptr<spdlog::logger> logger = framework::logger("standalone");
    return *logger;
}

} // namespace framework::standalone
