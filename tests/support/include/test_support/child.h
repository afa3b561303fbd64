#pragma once
// Child processes for tests and benchmarks: servers (Xvfb, jackd, pulseaudio) and programs under test.

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tonvik_test {

// A child process started from an argument vector, its standard input /dev/null, its output and
// errors in `log`, no other descriptor inherited (but `pass_fd`, when given, as descriptor 3); stopped
// (SIGTERM, then SIGKILL) on destruction, and sent SIGTERM by the system when the test process dies
// first (strictly: when the thread that created it ends, so create it on a thread that lives as long
// as the child should). Neither a crash nor a timeout of the caller leaves it running or holding the
// caller's output pipes.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
          const std::string& log, int pass_fd = -1);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Sends `sig` and waits for the exit; returns the exit status, or -1 after a timeout (then killed).
    // The default leaves a program under a sanitizer on a loaded machine time to shut down.
    int stop(int sig, std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// A name unique across the parallel test processes.
std::string unique_name(const std::string& prefix);

} // namespace tonvik_test
