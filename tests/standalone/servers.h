#pragma once
// Audio servers for the tests: each fixture starts its own private server (a unique JACK server
// name, a PulseAudio server in its own runtime directory) and stops it, so parallel runs never meet.

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tonvik_test {

// A child process started from an argument vector, its standard input /dev/null, its output and
// errors in `log`, no other descriptor inherited; stopped (SIGTERM, then SIGKILL) on destruction,
// and sent SIGTERM by the system when the test process dies first (strictly: when the thread that
// created it ends, so create it on a thread that lives as long as the child should).
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
          const std::string& log);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Sends `sig` and waits for the exit; returns the exit status, or -1 after a timeout (then killed).
    int stop(int sig, std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

std::string unique_name(const std::string& prefix);

// `jackd -n <name> -d dummy`; sets JACK_DEFAULT_SERVER for this process while it lives.
class JackServer {
public:
    explicit JackServer(unsigned rate = 48000, unsigned period = 256);
    ~JackServer();
    const std::string& name() const { return name_; }
    bool ready() const { return ready_; }

private:
    std::string name_;
    Child* child_ = nullptr;
    bool ready_ = false;
};

// `pulseaudio` with a null sink, in a private runtime directory; sets PULSE_SERVER for this process.
class PulseServer {
public:
    explicit PulseServer(unsigned sink_rate = 44100);
    ~PulseServer();
    const std::string& sink() const { return sink_; }
    bool ready() const { return ready_; }

private:
    std::string dir_;
    std::string sink_;
    Child* child_ = nullptr;
    bool ready_ = false;
};

} // namespace tonvik_test
