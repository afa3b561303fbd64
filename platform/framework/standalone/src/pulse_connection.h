#pragma once
// A connection to the PulseAudio server on a threaded main loop, shared by the PulseAudio back end and
// the device enumeration. Every wait has a deadline, so an unresponsive server cannot hang start-up.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <string>

namespace framework::standalone::pulse {

class Connection {
public:
    // main thread. Throws ServerUnavailable when no server answers within `timeout`, or earlier when
    // the run is to end (stop_pending).
    explicit Connection(const std::string& client_name,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    pa_context* context() const { return context_; }
    pa_threaded_mainloop* mainloop() const { return mainloop_; }

    // Main-loop lock; callbacks run with it held on the main loop's thread.
    void lock() { pa_threaded_mainloop_lock(mainloop_); }
    void unlock() { pa_threaded_mainloop_unlock(mainloop_); }

    // With the lock held: waits until `done` is true or the timeout passes; returns `done()`.
    bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    // With the lock held: runs `op` to completion (or the timeout); false when it did not finish.
    bool run(pa_operation* op, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

    // The server's last error as text.
    std::string last_error() const;

private:
    void close();
    static void on_tick(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv, void* self);

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_time_event* tick_ = nullptr;
};

} // namespace framework::standalone::pulse
