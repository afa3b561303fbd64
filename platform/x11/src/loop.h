#pragma once
// The event loop: one X connection serving every window of its thread, posted tasks and the frame timer.

#include "clipboard.h"
#include "window_impl.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace tonvik_x11 {

class Loop {
public:
    Loop();
    ~Loop();

    Display* display() const { return display_; }
    double scale() const { return scale_; }
    Atom wm_protocols() const { return wm_protocols_; }
    Atom wm_delete() const { return wm_delete_; }

    std::uint64_t open(::Window parent, bool top_level, const WindowOpenOptions& options,
                       const HandlerFactory& factory, std::shared_ptr<HostLink> link);

    ::Window xid_of(std::uint64_t key) const;
    bool is_open(std::uint64_t key) const { return windows_.count(key) != 0; }
    void close_now(std::uint64_t key);
    std::size_t window_count() const { return windows_.size(); }
    void with_window(std::uint64_t key, const std::function<void(Window&, WindowHandler&)>& f);

    X11Clipboard& clipboard();

    ::Cursor cursor(Cursor kind);

    // any thread
    void post(std::function<void()> task);
    bool has_tasks(); // any thread

    // Serves events, posted tasks and frame ticks until `done` holds.
    void run_until(const std::function<bool()>& done);

private:
    void run_tasks();

    void dispatch_events();

    void reap();

    Display* display_ = nullptr;
    int wake_fd_ = -1;
    double scale_ = 1.0;
    Atom wm_protocols_ = 0, wm_delete_ = 0;
    std::map<std::uint64_t, std::unique_ptr<WindowImpl>> windows_;
    std::uint64_t next_key_ = 1;
    std::unique_ptr<X11Clipboard> clipboard_;
    std::map<Cursor, ::Cursor> cursors_;
    std::mutex tasks_mutex_;
    std::deque<std::function<void()>> tasks_;

    friend class WindowImpl;
};

// Xlib's error handler is process-wide: errors on a display registered here concern our own windows and
// are tolerated (a host may destroy its window, and ours with it, first); any other goes to the handler
// that was there before. any thread
void register_display(Display* display);
void unregister_display(Display* display);

} // namespace tonvik_x11
