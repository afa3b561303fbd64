#pragma once
// Audio servers for the tests: each fixture starts its own private server (a unique JACK server
// name, a PulseAudio server in its own runtime directory) and stops it, so parallel runs never meet.

#include "test_support/child.h"

#include <string>
#include <vector>

namespace tonvik_test {

// `jackd -n <name> -d dummy`; sets JACK_DEFAULT_SERVER for this process while it lives.
class JackServer {
public:
    explicit JackServer(unsigned rate = 48000, unsigned period = 256);
    ~JackServer();
    const std::string& name() const { return name_; }
    bool ready() const { return ready_; }
    pid_t pid() const { return child_->pid(); } // for tests that kill the server under a client

private:
    std::string name_;
    Child* child_ = nullptr;
    bool ready_ = false;
};

// `pulseaudio` with `sinks` null sinks (the first one the default), in a private runtime directory; sets
// PULSE_SERVER for this process.
class PulseServer {
public:
    explicit PulseServer(unsigned sink_rate = 44100, int sinks = 1);
    ~PulseServer();
    const std::string& sink() const { return sink_; }
    // The second null sink's name, when there are two.
    const std::string& second_sink() const { return second_sink_; }
    bool ready() const { return ready_; }

private:
    std::string dir_;
    std::string sink_;
    std::string second_sink_;
    Child* child_ = nullptr;
    bool ready_ = false;
};

// A PulseAudio server that takes connections but never answers (a client waits 5 s for it), in a private
// directory. Does not set PULSE_SERVER: `env` holds it, with no JACK server, for a child process.
class SilentPulseServer {
public:
    SilentPulseServer();
    ~SilentPulseServer();
    bool ready() const { return listener_ >= 0; }
    const std::vector<std::string>& env() const { return env_; }
    // Takes a connection made since the last call, if any; it is kept open, unanswered.
    bool asked();
    // Whether a client whose connection asked() took still keeps it open (it is still waiting).
    bool still_waiting();

private:
    std::string dir_;
    int listener_ = -1;
    std::vector<int> accepted_;
    std::vector<std::string> env_;
};

} // namespace tonvik_test
