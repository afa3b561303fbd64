// The shell's public face: the process's GUI thread, window handles and the two ways to open a window.
#include "tonvik_x11/shell.h"

#include "loop.h"

#include "framework/log.h"

#include <pthread.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace tonvik_x11 {

namespace {

struct GuiThread {
    std::thread thread;
    Loop* loop = nullptr;
    std::atomic<bool> stop{false};
    int users = 0;
    bool detached = false; // the thread frees this record itself (see release_gui_thread)
};

spdlog::logger& log() {
    static const std::shared_ptr<spdlog::logger> logger = framework::logger("tonvik_x11");
    return *logger;
}

std::mutex gui_mutex;
GuiThread* gui = nullptr;

GuiThread& acquire_gui_thread() {
    // called with gui_mutex held
    if (!gui) {
        auto* g = new GuiThread;
        std::promise<Loop*> started;
        auto ready = started.get_future();
        g->thread = std::thread([g, &started] {
            pthread_setname_np(pthread_self(), "tonvik-gui"); // found by name in profiles and tests
            std::unique_ptr<Loop> loop;
            try {
                loop = std::make_unique<Loop>();
            } catch (...) {
                started.set_exception(std::current_exception());
                return;
            }
            started.set_value(loop.get());
            loop->run_until([g] { return g->stop.load(std::memory_order_acquire); });
            loop.reset();
            if (g->detached) delete g;
        });
        try {
            g->loop = ready.get();
        } catch (...) {
            g->thread.join();
            delete g;
            throw;
        }
        gui = g;
    }
    ++gui->users;
    return *gui;
}

void release_gui_thread() {
    // called with gui_mutex held
    if (!gui || --gui->users > 0) return;
    GuiThread* g = gui;
    gui = nullptr;
    if (std::this_thread::get_id() == g->thread.get_id()) {
        // Dropped by one of the GUI thread's own handlers: the thread cannot wait for itself. It finishes
        // the current turn, closes its connection and frees its record on its own.
        log().warn("the last window handle was dropped on the GUI thread; the thread stops on its own");
        g->detached = true;
        g->thread.detach();
        g->stop.store(true, std::memory_order_release);
        return;
    }
    // Wake the loop before asking it to stop: once `stop` is seen the thread destroys the loop, which must
    // not happen while this thread is still inside post(). The loop looks at `stop` at least every 17 ms when
    // it has no window left, as now.
    g->loop->post([] {});
    g->stop.store(true, std::memory_order_release);
    g->thread.join();
    delete g;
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
    bool released = false;
};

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
    // Called from destructors and move assignments: whatever fails is logged, and the handle is released
    // all the same so that the GUI thread does not outlive its last window.
    try {
        std::lock_guard lock(gui_mutex);
        const std::uint64_t key = state_->key;
        state_->released = true;
        try {
            call_on_gui(*state_->thread, [key] {
                gui->loop->close_now(key);
                return 0;
            });
        } catch (const std::exception& e) {
            log().error("closing window {} failed: {}", key, e.what());
        }
        release_gui_thread();
    } catch (const std::exception& e) {
        log().error("releasing a window handle failed: {}", e.what());
    }
}

bool WindowHandle::is_open() const {
    if (!state_ || state_->released) return false;
    std::lock_guard lock(gui_mutex);
    const std::uint64_t key = state_->key;
    return call_on_gui(*state_->thread, [key] { return gui->loop->is_open(key); });
}

unsigned long WindowHandle::native_id() const {
    if (!state_ || state_->released) return 0;
    std::lock_guard lock(gui_mutex);
    const std::uint64_t key = state_->key;
    return call_on_gui(*state_->thread, [key] { return gui->loop->xid_of(key); });
}

void WindowHandle::call(const std::function<void(Window&, WindowHandler&)>& f) {
    if (!state_ || state_->released) return;
    std::lock_guard lock(gui_mutex);
    const std::uint64_t key = state_->key;
    call_on_gui(*state_->thread, [key, &f] {
        gui->loop->with_window(key, f);
        return 0;
    });
}

WindowHandle open_parented(unsigned long parent, const WindowOpenOptions& options, HandlerFactory factory) {
    std::lock_guard lock(gui_mutex);
    GuiThread& g = acquire_gui_thread();
    try {
        const std::uint64_t key =
            call_on_gui(g, [&] { return g.loop->open(parent, false, options, factory); });
        auto state = std::make_shared<WindowHandle::State>();
        state->thread = &g;
        state->key = key;
        return WindowHandle(std::move(state));
    } catch (...) {
        release_gui_thread();
        throw;
    }
}

void open_blocking(const WindowOpenOptions& options, HandlerFactory factory,
                   const std::function<bool()>& stop) {
    Loop loop;
    const std::uint64_t key = loop.open(0, true, options, factory);
    loop.run_until([&] { return !loop.is_open(key) || (stop && stop()); });
}

int gui_threads_running() {
    std::lock_guard lock(gui_mutex);
    return gui ? 1 : 0;
}

} // namespace tonvik_x11
