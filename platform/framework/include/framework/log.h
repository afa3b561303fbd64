#pragma once
// The process-wide logger. TONVIK_LOG unset or "stderr": standard error; any other value: the
// lines are appended to that file (standard error when it cannot be opened), each written out by the call
// that logs it.

#include <memory>
#include <string_view>

#include <spdlog/logger.h>

namespace framework {

// Sets up the sink once per process; later calls do nothing. any thread
void setup_logging();

// The logger for one log target (a component name such as "tonvik_plugin"); sets up logging
// first when needed. any thread (not the audio thread: the first call for a target allocates)
std::shared_ptr<spdlog::logger> logger(std::string_view target);

} // namespace framework
