/*
 * Runs a PulseAudio context on its own threaded main loop and lets the calling thread block on it
 * with deadlines. The constructor connects and waits for the ready state. A repeating timer
 * signals the loop every 50 ms, so each wait wakes to re-check its condition and the clock even
 * when the server is silent. wait_for and run must be called with the lock held. close tears down
 * the timer, the context and the loop in that order, and both the failing constructor and the
 * destructor use it.
 */
#include "pulse_connection.h"

#include "framework/standalone/audio_backend.h"
#include "framework/standalone/standalone.h"

namespace framework::standalone::pulse {

namespace {
constexpr pa_usec_t tick_usec = 50'000; // waits re-check their condition at least this often
}

Connection::Connection(const std::string& client_name, std::chrono::milliseconds timeout) {
    mainloop_ = pa_threaded_mainloop_new();
    if (!mainloop_) throw ServerUnavailable("PulseAudio: cannot create a main loop");
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    context_ = pa_context_new(api, client_name.c_str());
    if (!context_) {
        pa_threaded_mainloop_free(mainloop_);
        throw ServerUnavailable("PulseAudio: cannot create a client context");
    }
    // Each state change wakes the waiter in wait_for, so it can re-test for ready or failed.
    pa_context_set_state_callback(
        context_,
        [](pa_context*, void* ml) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(ml), 0); },
        mainloop_);
    // With NOAUTOSPAWN, a missing server is not started, and the connect fails instead.
    bool ok = pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
              pa_threaded_mainloop_start(mainloop_) >= 0;
    if (ok) {
        lock();
        tick_ = api->time_new(api, nullptr, &Connection::on_tick, this);
        // time_new was given no time, so this direct call sets the first expiry and starts the 50
        // ms cycle.
        on_tick(api, tick_, nullptr, this);
        // A server that takes connections but never answers is waited for until the timeout, unless
        // the run is to end meanwhile (a signal during the start).
        ok = wait_for(
            [this] {
                pa_context_state_t s = pa_context_get_state(context_);
                return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s) || stop_pending();
            },
            timeout);
        // The wait can also end on a failed state or a pending stop; only READY counts as
        // connected.
        ok = ok && pa_context_get_state(context_) == PA_CONTEXT_READY;
        unlock();
    }
    if (!ok) {
        close();
        throw ServerUnavailable("PulseAudio: no PulseAudio server is running");
    }
}

Connection::~Connection() {
    close();
}

void Connection::close() {
    if (!mainloop_) return;
    if (context_) {
        lock();
        // The timer is freed under the lock, before the context is dropped, so on_tick cannot fire
        // during teardown.
        if (tick_) pa_threaded_mainloop_get_api(mainloop_)->time_free(tick_);
        tick_ = nullptr;
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
        unlock();
    }
    // Stopping the loop joins its thread, which is why the lock has already been released above.
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
    mainloop_ = nullptr;
}

void Connection::on_tick(pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* self) {
    auto* c = static_cast<Connection*>(self);
    struct timeval next;
    pa_gettimeofday(&next);
    pa_timeval_add(&next, tick_usec);
    api->time_restart(e, &next);
    pa_threaded_mainloop_signal(c->mainloop_, 0);
}

bool Connection::wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Every pass checks done before the deadline, and each wait returns by the next tick at the
    // latest. A 5000 ms timeout can therefore overrun by about one 50 ms tick.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pa_threaded_mainloop_wait(mainloop_);
    }
    return true;
}

bool Connection::run(pa_operation* op, std::chrono::milliseconds timeout) {
    if (!op) return false;
    bool finished = wait_for([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, timeout);
    // A timed-out operation is cancelled so its callback never runs later with userdata that has
    // gone out of scope.
    if (!finished) pa_operation_cancel(op);
    // An operation that ended cancelled, for example when the context failed, counts as not
    // finished.
    finished = finished && pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return finished;
}

std::string Connection::last_error() const {
    return pa_strerror(pa_context_errno(context_));
}

} // namespace framework::standalone::pulse
