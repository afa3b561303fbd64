#pragma once
// One window of the shell: its X window, its OpenGL context and its handler; turns X events into the
// shell's events.

#include "tonvik_x11/shell.h"

#include <epoxy/glx.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tonvik_x11 {

class Loop;

// What a window's owner and the GUI thread share about the window's place in its host's window. The owner
// detaches a child window from its own thread, at once, whatever the GUI thread is doing (WindowHandle::
// close). The GUI thread makes its requests that could reach the host's windows (mapping the window,
// watching the windows it lies in) holding `mutex`, and only while the window is attached, so none of them
// reaches the server after the owner has detached it. A detached window starts no frame or hidden tick and
// follows no change of visibility; it waits for its teardown.
struct HostLink {
    std::mutex mutex;
    std::atomic<bool> detached{false}; // written holding `mutex`
};

// How long a new top-level window waits for the window manager to tell the frame it will get.
inline constexpr std::chrono::milliseconds frame_extents_wait{500};

class WindowImpl final : public Window {
public:
    WindowImpl(Loop& loop, ::Window parent, bool top_level, const WindowOpenOptions& options,
               std::shared_ptr<HostLink> link);
    ~WindowImpl() override;

    void resize(double logical_width, double logical_height) override;
    void close() override { closed_ = true; }
    bool is_closed() const override { return closed_; }
    WindowInfo info() const override;
    void set_visible(bool visible) override;
    bool is_shown() const override { return shown_; }
    void set_cursor(Cursor cursor) override;
    bool has_focus() const override { return focused_; }
    void focus() override;
    double system_scale() const override;
    unsigned long native_id() const override { return xid_; }
    void make_gl_current() override;
    void swap_buffers() override;
    Clipboard& clipboard() override;

    // An event of this window, or of a window it lies in (see watches).
    void handle(const XEvent& event);
    void frame();       // nothing while the window is not shown
    void hidden_tick(); // nothing while the window is shown
    // Whether `w` is a window this one lies in, below the root: those are watched for being unmapped,
    // mapped, reparented and minimised, which decides whether this one can be seen.
    bool watches(::Window w) const {
        return std::find(ancestors_.begin(), ancestors_.end(), w) != ancestors_.end();
    }
    // Whether the window was shown again since the last call: its frame is due at once.
    bool take_frame_now() { return std::exchange(frame_now_, false); }
    void send(const Event& e) {
        if (handler_ && !closed_) handler_->on_event(*this, e);
    }
    void set_handler(std::unique_ptr<WindowHandler> h) { handler_ = std::move(h); }
    // Drops the handler while its GL context is current, then the context and the X window.
    void destroy();
    ::Window xid() const { return xid_; }
    void handle_initial() { send(Resized{info()}); }
    WindowHandler* handler() const { return handler_.get(); }

private:
    // The size in whole points the window takes when asked for this one: a top-level window (opening, or
    // resized by whatever asks: the editor's size buttons, its resize corner) no larger than the room the
    // desktop leaves it (window_size.h), keeping its aspect and never below its minimum; a child window the
    // size asked.
    PointSize allowed_size(double logical_width, double logical_height) const;
    PixelSize device_pixels(PointSize size) const; // at the window's scale, 1 to 32767 a side
    // Where a top-level window's frame must go, for the window to take `size`, so that the whole frame lies
    // in the work area, moved as little as needed (window_size.h), also when the size does not change: a
    // window manager need not move a window that asks for the size it has. None when it may stay, and for
    // a child window (its host places it). The place is the frame's top-left corner, which a request
    // places under a window manager (the window's gravity is north-west), the window's without one.
    std::optional<PixelPoint> frame_move(PixelSize size) const;
    // Shrinks a top-level window that no longer fits its room (the window manager told its frame late).
    void refit();
    // Tells the window manager the smallest size to keep: `min` at the window's scale.
    void set_min_size_hint(PointSize min);
    // Finds the windows this one lies in and asks the server for their structure and property events.
    void watch_ancestors();
    // Whether the server reports the window viewable: it and every window it lies in mapped; none when the
    // window no longer exists.
    std::optional<bool> read_viewable() const;
    // Whether the window manager marks the window, or one it lies in, minimised (_NET_WM_STATE_HIDDEN).
    bool read_wm_hidden() const;
    // Being mapped, unmapped, reparented or marked minimised, this window or one it lies in.
    void on_visibility_event(const XEvent& event);
    // Works out whether the window can be seen and tells the handler when that changed.
    void update_shown();

    Loop& loop_;
    std::shared_ptr<HostLink> link_;
    ::Window xid_ = 0;
    Colormap colormap_ = 0;
    GLXFBConfig fbconfig_ = nullptr;
    GLXContext context_ = nullptr;
    std::string gl_error_;
    std::unique_ptr<WindowHandler> handler_;
    bool top_level_;
    double scale_;
    std::uint32_t width_, height_; // physical
    bool closed_ = false;
    bool gone_ = false; // the X window was destroyed under us
    bool focused_ = false;
    // Seen: the owner wants it visible, the server reports it viewable, and the window manager has not
    // minimised it or a window it lies in. Viewable is asked of the server whenever it or a window it lies
    // in is mapped or unmapped, so a hide and a quick show again cannot be undone by the hide's late
    // UnmapNotify, and a host that unmaps its own window hides this one too.
    bool visible_ = true, viewable_ = false, wm_hidden_ = false, shown_ = false;
    std::vector<::Window> ancestors_; // the windows it lies in, innermost first, below the root
    bool frame_now_ = false;
    PointSize min_size_;
    Cursor cursor_ = Cursor::Default;
    std::bitset<256> keys_down_;
};

} // namespace tonvik_x11
