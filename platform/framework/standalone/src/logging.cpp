/*
 * Installs the process-wide default spdlog logger at most once. Output goes to the file named by
 * TONVIK_LOG, appended and flushed at info level and above. It goes to standard error when that
 * variable is unset, empty, "stderr", or the file cannot be opened. logging_to_file reports which
 * target was chosen.
 */
#include "framework/standalone/standalone.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <mutex>

namespace framework::standalone {

namespace {
std::atomic<bool> to_file{false};
}

void init_logging() {
    static std::once_flag once;
    // call_once keeps the first logger for every later call; registering the name "tonvik" a
    // second time would make spdlog throw.
    std::call_once(once, [] {
        const char* target = std::getenv("TONVIK_LOG");
        std::shared_ptr<spdlog::logger> logger;
        if (target && *target && std::string_view(target) != "stderr") {
            try {
                logger = spdlog::basic_logger_mt("tonvik", target, false); // append
                logger->flush_on(spdlog::level::info);
                to_file.store(true);
            } catch (const spdlog::spdlog_ex& e) {
                std::cerr << "tonvik: cannot open the log file " << target << " (" << e.what()
                          << "); logging to standard error\n";
            }
        }
        if (!logger) logger = spdlog::stderr_logger_mt("tonvik");
        spdlog::set_default_logger(logger);
        spdlog::set_level(spdlog::level::info);
    });
}

bool logging_to_file() { return to_file.load(); }

} // namespace framework::standalone
