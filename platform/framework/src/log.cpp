#include "framework/log.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace framework {

namespace {

struct Registry {
    std::mutex mutex;
    spdlog::sink_ptr sink;
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

Registry& registry() {
    static Registry r;
    return r;
}

spdlog::sink_ptr make_sink() {
    const char* target = std::getenv("TONVIK_LOG");
    if (target != nullptr && *target != '\0' && std::string_view(target) != "stderr") {
        try {
            return std::make_shared<spdlog::sinks::basic_file_sink_mt>(target, false);
        } catch (const spdlog::spdlog_ex&) {
            // Unwritable path: fall back to standard error rather than lose the log.
        }
    }
    return std::make_shared<spdlog::sinks::stderr_sink_mt>();
}

} // namespace

void setup_logging() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (!r.sink) r.sink = make_sink();
}

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
    setup_logging();
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.loggers.find(target); it != r.loggers.end()) return it->second;
    auto made = std::make_shared<spdlog::logger>(std::string(target), r.sink);
    made->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] [%n] %v");
    // Every line reaches the file as it is logged, so a process that is killed, or a host that never ends
    // it cleanly, loses none. The logging thread flushes, so no flushing thread of our own has to end
    // before a host unloads the plug-in; lines are few (start-up, failures, notices), a write each is cheap.
    made->flush_on(spdlog::level::trace);
    r.loggers.emplace(std::string(target), made);
    return made;
}

} // namespace framework
