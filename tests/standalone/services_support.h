#pragma once
// Fixtures of the standalone services' tests: scratch directories, audio files made by ffmpeg, the
// probe program and environment variables set for one test.

#include <test_support/child.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace services_test {

namespace fs = std::filesystem;

// A fresh directory under the system temp dir, removed with everything in it.
class TempDir {
public:
    TempDir()
        : dir_(fs::temp_directory_path() / tonvik_test::unique_name("tonvik-services-")) {
        fs::create_directories(dir_);
    }
    ~TempDir() {
        std::error_code ignored;
        fs::permissions(dir_, fs::perms::owner_all, ignored);
        fs::remove_all(dir_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return dir_; }
    fs::path operator/(const std::string& name) const { return dir_ / name; }

private:
    fs::path dir_;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value)
        : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Runs `ffmpeg -nostdin -v error -y <args>`; fails the test when it fails.
inline void ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ffmpeg failed";
}

// A stereo 997 Hz sine of `seconds` at `rate`, 16-bit WAV.
inline void make_sine_wav(const fs::path& path, double seconds, unsigned rate = 48000) {
    ffmpeg({"-f", "lavfi", "-i",
            "sine=frequency=997:sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds),
            "-ac", "2", "-c:a", "pcm_s16le", path.string()});
}

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// What the probe recorded of one run: its arguments, its open descriptors, its name and its blocked
// signals.
struct ProbeRun {
    std::vector<std::string> args;
    std::vector<int> fds;
    std::string blocked; // the mask of blocked signals, hexadecimal
    std::string comm;    // the process name (what ps and pgrep show)
};
inline std::vector<ProbeRun> probe_runs(const fs::path& record) {
    std::vector<ProbeRun> runs(1);
    std::istringstream in(read_text(record));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("arg ", 0) == 0) runs.back().args.push_back(line.substr(4));
        if (line.rfind("fd ", 0) == 0) runs.back().fds.push_back(std::stoi(line.substr(3)));
        if (line.rfind("comm ", 0) == 0) runs.back().comm = line.substr(5);
        if (line.rfind("blocked ", 0) == 0)
            runs.back().blocked = line.substr(line.find_first_not_of(" \t", 8));
        if (line == "end") runs.emplace_back();
    }
    runs.pop_back();
    return runs;
}

} // namespace services_test
