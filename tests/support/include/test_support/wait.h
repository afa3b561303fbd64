#pragma once
// Small helpers tests share: waiting for a condition, reading a whole file.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace tonvik_test {

// Polls `done` for up to `limit`; true as soon as it holds. The default is generous: a test waits for a
// condition, and a loaded machine (other builds, a sanitizer) may take many seconds to reach it.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(60000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// The whole file, or "" when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace tonvik_test
