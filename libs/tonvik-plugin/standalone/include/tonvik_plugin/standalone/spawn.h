#pragma once
// Starting programs from an argument vector, never through a shell: what the file dialog and the
// relaunch share. The child inherits the environment and standard error, no descriptor from 3 on and
// no blocked or caught signal.

#include <string>
#include <system_error>
#include <vector>

#include <sys/types.h>

namespace tonvik_plugin::standalone {

struct Spawned {
    std::error_code error; // why the program could not be started (ENOENT: not found)
    pid_t pid = -1;
};

// Starts `program` (looked up on PATH when it holds no slash) with `argv` (argv[0] first), its
// standard input /dev/null. `stdout_fd` >= 0 becomes its standard output; otherwise it keeps ours.
// any thread but the audio thread
Spawned spawn(const std::string& program, const std::vector<std::string>& argv, int stdout_fd = -1);

// What a finished program printed and how it ended.
struct Captured {
    std::error_code error; // the program could not be started, or its output not read
    std::string output;    // standard output, byte for byte
    int exit_status = -1;  // its exit status; -1 when it did not exit normally
};

// Runs `program` with `argv`, collects its standard output and waits for it to end. Blocking.
// any thread but the audio thread
Captured run_captured(const std::string& program, const std::vector<std::string>& argv);

} // namespace tonvik_plugin::standalone
