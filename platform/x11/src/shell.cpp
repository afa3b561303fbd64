// The shell's public face: the process's GUI thread, window handles and the two ways to open a window.
#include "tonvik_x11/shell.h"

#include "loop.h"

#include "framework/log.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>

namespace tonvik_x11 {

namespace {

// The process's GUI thread. It serves its windows until none is left open and no task is left, then ends
// on its own; whoever needs it gone joins it (finish_closing, or the next start).
struct GuiThread {
    std::thread thread;
    Loop* loop = nullptr;
    // A connection of the callers' own, for what they do to a window at once, whatever the GUI thread is
    // doing (detaching a closed window from its host's window). Used holding control_mutex.
    Display* control = nullptr;
    std::mutex control_mutex;
    int users = 0;                  // open windows and callers about to open one; state_mutex
    bool leaving = false;           // it has left its loop and serves nothing more; state_mutex
    std::atomic<bool> ended{false}; // its loop and connection are gone
};

spdlog::logger& log() {
    static const std::shared_ptr<spdlog::logger> logger = framework::logger("tonvik_x11");
    return *logger;
}

// Starting, reusing and joining the thread. Never taken by the GUI thread, which may be joined holding it.
std::mutex start_mutex;
GuiThread* gui = nullptr; // start_mutex
// What the GUI thread and its callers decide together, each holding it only for a moment.
std::mutex state_mutex;
std::condition_variable closes_done;
int pending_closes = 0; // closed windows not yet torn down; state_mutex

// Joins a thread that has no window left, and frees it. start_mutex held
void end_gui_thread() {
    gui->thread.join();
    unregister_display(gui->control);
    XCloseDisplay(gui->control);
    delete gui;
    gui = nullptr;
}

// The GUI thread for a window about to open, started when there is none (or the last one is leaving).
// start_mutex held
GuiThread& acquire_gui_thread() {
    {
        std::lock_guard lock(state_mutex);
        if (gui && !gui->leaving) {
            ++gui->users;
            return *gui;
        }
    }
    if (gui) end_gui_thread(); // it has left its loop: only its connection is still closing
    auto g = std::make_unique<GuiThread>();
    g->users = 1;
    g->control = XOpenDisplay(nullptr);
    if (!g->control) throw OpenError("cannot open the X display");
    register_display(g->control);
    std::promise<Loop*> started;
    auto ready = started.get_future();
    GuiThread* raw = g.get();
    g->thread = std::thread([raw, &started] {
        pthread_setname_np(pthread_self(), "tonvik-gui"); // found by name in profiles and tests
        std::unique_ptr<Loop> loop;
        try {
            loop = std::make_unique<Loop>();
        } catch (...) {
            started.set_exception(std::current_exception());
            return;
        }
        started.set_value(loop.get());
        Loop& l = *loop;
        loop->run_until([raw, &l] {
            std::lock_guard lock(state_mutex);
            raw->leaving = raw->users == 0 && !l.has_tasks();
            return raw->leaving;
        });
        loop.reset();
        raw->ended.store(true, std::memory_order_release);
    });
    try {
        g->loop = ready.get();
    } catch (...) {
        g->thread.join();
        unregister_display(g->control);
        XCloseDisplay(g->control);
        throw;
    }
    gui = g.release();
    return *gui;
}

// A window closed, or one that did not open: the thread may end once its tasks are done. The wake-up comes
// first, while the loop is sure to be there.
void release_gui_thread(GuiThread& g) {
    g.loop->post([] {});
    std::lock_guard lock(state_mutex);
    --g.users;
}

template <typename F> auto call_on_gui(GuiThread& g, F f) -> decltype(f()) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    if (std::this_thread::get_id() == g.thread.get_id()) {
        task();
    } else {
        g.loop->post([&task] { task(); });
    }
    return result.get();
}

} // namespace

struct WindowHandle::State {
    GuiThread* thread = nullptr;
    std::uint64_t key = 0;
    ::Window xid = 0;
    std::shared_ptr<HostLink> link;
    std::shared_ptr<std::atomic<bool>> wanted_visible = std::make_shared<std::atomic<bool>>(true);
    bool released = false;
};

namespace {

// Takes a child window out of its host's window on the callers' connection: unmapped, kept from any window
// manager and moved to the root, all done by the server when this returns. The GUI thread, perhaps inside a
// frame, sees it detached and leaves the host's windows alone from then on.
void detach(GuiThread& g, const WindowHandle::State& s) {
    std::lock_guard link_lock(s.link->mutex);
    s.link->detached.store(true);
    std::lock_guard lock(g.control_mutex);
    Display* d = g.control;
    XUnmapWindow(d, s.xid);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    XChangeWindowAttributes(d, s.xid, CWOverrideRedirect, &a);
    XReparentWindow(d, s.xid, DefaultRootWindow(d), 0, 0);
    XSync(d, False); // errors (the window went with its host's) are ours and tolerated
}

} // namespace

WindowHandle::WindowHandle(std::shared_ptr<State> state)
    : state_(std::move(state)) {}
WindowHandle::WindowHandle(WindowHandle&&) noexcept = default;
WindowHandle& WindowHandle::operator=(WindowHandle&& other) noexcept {
    if (this != &other) {
        close();
        state_ = std::move(other.state_);
    }
    return *this;
}
WindowHandle::~WindowHandle() {
    close();
}

void WindowHandle::close() noexcept {
    if (!state_ || state_->released) return;
    state_->released = true;
    GuiThread& g = *state_->thread;
    // Called from destructors and move assignments: whatever fails is logged, and the handle is released
    // all the same so that the GUI thread does not outlive its last window.
    try {
        detach(g, *state_);
    } catch (const std::exception& e) {
        log().error("detaching window {} failed: {}", state_->key, e.what());
    }
    try {
        {
            std::lock_guard lock(state_mutex);
            ++pending_closes;
        }
        try {
            g.loop->post([&g, key = state_->key] {
                try {
                    g.loop->close_now(key);
                } catch (const std::exception& e) {
                    log().error("closing window {} failed: {}", key, e.what());
                }
                std::lock_guard lock(state_mutex);
                --pending_closes;
                closes_done.notify_all();
            });
        } catch (...) {
            std::lock_guard lock(state_mutex);
            --pending_closes;
            throw;
        }
    } catch (const std::exception& e) {
        log().error("closing window {} failed: {}", state_->key, e.what());
    }
    try {
        release_gui_thread(g);
    } catch (const std::exception& e) {
        log().error("releasing a window handle failed: {}", e.what());
    }
}

bool WindowHandle::is_open() const {
    if (!state_ || state_->released) return false;
    return call_on_gui(*state_->thread,
                       [loop = state_->thread->loop, key = state_->key] { return loop->is_open(key); });
}

unsigned long WindowHandle::native_id() const {
    return state_ && !state_->released ? state_->xid : 0;
}

void WindowHandle::set_visible(bool visible) {
    if (!state_ || state_->released) return;
    state_->wanted_visible->store(visible);
    Loop* loop = state_->thread->loop;
    loop->post([loop, key = state_->key, wanted = state_->wanted_visible] {
        loop->with_window(key, [&](Window& w, WindowHandler&) { w.set_visible(wanted->load()); });
    });
}

void WindowHandle::call(const std::function<void(Window&, WindowHandler&)>& f) {
    if (!state_ || state_->released) return;
    call_on_gui(*state_->thread, [loop = state_->thread->loop, key = state_->key, &f] {
        loop->with_window(key, f);
        return 0;
    });
}

WindowHandle open_parented(unsigned long parent, const WindowOpenOptions& options, HandlerFactory factory) {
    GuiThread* g = nullptr;
    {
        std::lock_guard lock(start_mutex);
        g = &acquire_gui_thread();
    }
    try {
        auto state = std::make_shared<WindowHandle::State>();
        state->thread = g;
        state->link = std::make_shared<HostLink>();
        std::tie(state->key, state->xid) = call_on_gui(*g, [&] {
            const std::uint64_t key = g->loop->open(parent, false, options, factory, state->link);
            return std::pair(key, g->loop->xid_of(key));
        });
        return WindowHandle(std::move(state));
    } catch (...) {
        release_gui_thread(*g);
        throw;
    }
}

void open_blocking(const WindowOpenOptions& options, HandlerFactory factory,
                   const std::function<bool()>& stop) {
    Loop loop;
    const std::uint64_t key = loop.open(0, true, options, factory, std::make_shared<HostLink>());
    loop.run_until([&] { return !loop.is_open(key) || (stop && stop()); });
}

void finish_closing() {
    std::lock_guard start(start_mutex);
    if (!gui || std::this_thread::get_id() == gui->thread.get_id()) return;
    {
        std::unique_lock lock(state_mutex);
        closes_done.wait(lock, [] { return pending_closes == 0; });
        if (gui->users > 0) return; // windows still open: the thread goes on serving them
    }
    end_gui_thread(); // it leaves now, if it has not yet: nothing is left for it
}

int gui_threads_running() {
    std::lock_guard lock(start_mutex);
    return gui && !gui->ended.load(std::memory_order_acquire) ? 1 : 0;
}

} // namespace tonvik_x11
