#include "loop.h"

#include <X11/cursorfont.h>
#include <X11/XKBlib.h>
#include <X11/Xresource.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <vector>

namespace tonvik_x11 {

namespace {

using Clock = std::chrono::steady_clock;

// Xlib's error handler is process-wide and the host has its own. Errors on our own connections concern
// our windows (a host may destroy its window, and with it ours, before we do): tolerate them. Anything
// else goes to the handler that was there before.
std::mutex error_mutex;
std::set<Display*> our_displays;
XErrorHandler previous_error_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* error) {
    {
        std::lock_guard lock(error_mutex);
        if (our_displays.count(display)) return 0;
    }
    return previous_error_handler ? previous_error_handler(display, error) : 0;
}

double read_system_scale(Display* display) {
    // Xft.dpi from the resource database is the desktop's text scale; 96 dpi is scale 1.
    const char* resources = XResourceManagerString(display);
    if (!resources) return 1.0;
    XrmInitialize();
    XrmDatabase db = XrmGetStringDatabase(resources);
    double scale = 1.0;
    char* type = nullptr;
    XrmValue value;
    if (db && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        const double dpi = std::atof(value.addr);
        if (dpi > 0) scale = std::clamp(dpi / 96.0, 0.5, 8.0);
    }
    if (db) XrmDestroyDatabase(db);
    return scale;
}

} // namespace

void register_display(Display* d) {
    std::lock_guard lock(error_mutex);
    our_displays.insert(d);
    // Install ours in front of whatever handler is there now (a host may have replaced ours meanwhile).
    const XErrorHandler current = XSetErrorHandler(on_x_error);
    if (current != on_x_error) previous_error_handler = current;
}
void unregister_display(Display* d) {
    std::lock_guard lock(error_mutex);
    our_displays.erase(d);
}

Loop::Loop() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) throw OpenError("cannot open the X display");
    register_display(display_);
    XkbSetDetectableAutoRepeat(display_, True, nullptr); // auto-repeat without fake releases
    wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    scale_ = read_system_scale(display_);
    wm_protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
    wm_delete_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
}

Loop::~Loop() {
    for (auto& [id, w] : windows_)
        w->destroy();
    windows_.clear();
    clipboard_.reset();
    for (auto& [kind, c] : cursors_)
        XFreeCursor(display_, c);
    XCloseDisplay(display_);
    unregister_display(display_);
    close(wake_fd_);
}

std::uint64_t Loop::open(::Window parent, bool top_level, const WindowOpenOptions& options,
                         const HandlerFactory& factory, std::shared_ptr<HostLink> link) {
    if (!top_level) {
        XWindowAttributes attributes;
        if (parent == 0) throw OpenError("Invalid window handle: the parent window is 0");
        if (!XGetWindowAttributes(display_, parent, &attributes))
            throw OpenError("Invalid window handle: no X11 window " + std::to_string(parent));
    }
    auto window = std::make_unique<WindowImpl>(*this, top_level ? DefaultRootWindow(display_) : parent,
                                               top_level, options, std::move(link));
    try {
        window->set_handler(factory(*window));
    } catch (const std::exception& e) {
        window->destroy();
        throw OpenError(e.what());
    }
    // The handler learns its size and scale first, as it would from a resize.
    window->handle_initial();
    const std::uint64_t key = next_key_++;
    windows_.emplace(key, std::move(window));
    return key;
}

::Window Loop::xid_of(std::uint64_t key) const {
    auto it = windows_.find(key);
    return it == windows_.end() ? 0 : it->second->xid();
}

void Loop::close_now(std::uint64_t key) {
    auto it = windows_.find(key);
    if (it == windows_.end()) return;
    it->second->destroy();
    windows_.erase(it);
}

void Loop::with_window(std::uint64_t key, const std::function<void(Window&, WindowHandler&)>& f) {
    auto it = windows_.find(key);
    if (it != windows_.end() && !it->second->is_closed() && it->second->handler())
        f(*it->second, *it->second->handler());
}

X11Clipboard& Loop::clipboard() {
    if (!clipboard_) clipboard_ = std::make_unique<X11Clipboard>(display_);
    return *clipboard_;
}

::Cursor Loop::cursor(Cursor kind) {
    auto it = cursors_.find(kind);
    if (it != cursors_.end()) return it->second;
    ::Cursor c = 0;
    if (kind == Cursor::Hidden) {
        char empty = 0;
        Pixmap p = XCreateBitmapFromData(display_, DefaultRootWindow(display_), &empty, 1, 1);
        XColor black{};
        c = XCreatePixmapCursor(display_, p, p, &black, &black, 0, 0);
        XFreePixmap(display_, p);
    } else {
        static const std::map<Cursor, unsigned> shapes = {{Cursor::Default, XC_left_ptr},
                                                          {Cursor::Text, XC_xterm},
                                                          {Cursor::Hand, XC_hand2},
                                                          {Cursor::Grab, XC_hand1},
                                                          {Cursor::Grabbing, XC_fleur},
                                                          {Cursor::Move, XC_fleur},
                                                          {Cursor::ResizeHorizontal, XC_sb_h_double_arrow},
                                                          {Cursor::ResizeVertical, XC_sb_v_double_arrow},
                                                          {Cursor::ResizeNeSw, XC_bottom_left_corner},
                                                          {Cursor::ResizeNwSe, XC_bottom_right_corner},
                                                          {Cursor::NotAllowed, XC_X_cursor}};
        c = XCreateFontCursor(display_, shapes.at(kind));
    }
    cursors_.emplace(kind, c);
    return c;
}

void Loop::post(std::function<void()> task) {
    {
        std::lock_guard lock(tasks_mutex_);
        tasks_.push_back(std::move(task));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(wake_fd_, &one, sizeof one);
}

bool Loop::has_tasks() {
    std::lock_guard lock(tasks_mutex_);
    return !tasks_.empty();
}

void Loop::run_until(const std::function<bool()>& done) {
    auto next_tick = Clock::now();
    auto next_hidden_tick = next_tick + hidden_tick_period;
    while (!done()) {
        run_tasks();
        dispatch_events();
        reap();
        const auto now = Clock::now();
        const bool tick = now >= next_tick;
        const bool hidden_due = now >= next_hidden_tick;
        // Windows that can be seen get their frames; one shown again gets its frame now, not at the next
        // tick. Hidden ones get the slow hidden tick instead: their work goes on, only their drawing stops.
        std::vector<WindowImpl*> due, hidden;
        for (auto& [key, w] : windows_) {
            if (w->is_shown()) {
                if (w->take_frame_now() || tick) due.push_back(w.get());
            } else if (hidden_due) {
                hidden.push_back(w.get());
            }
        }
        for (WindowImpl* w : due)
            if (!w->is_closed()) w->frame();
        for (WindowImpl* w : hidden)
            if (!w->is_closed()) w->hidden_tick();
        if (tick) {
            next_tick += frame_period;
            if (next_tick < now) next_tick = now + frame_period;
        }
        if (hidden_due) next_hidden_tick = now + hidden_tick_period;
        if (!due.empty() || !hidden.empty()) reap();
        XFlush(display_);
        if (XPending(display_)) continue;
        if (done()) break;
        // While every window is hidden there is nothing to draw: the loop wakes for the X connection and for
        // posted tasks at once, and otherwise for the next hidden tick (and to look at `done`, a stop asked
        // by another thread). With no window left it keeps the short wait: the GUI thread is being stopped
        // then.
        const bool idle =
            !windows_.empty() && std::none_of(windows_.begin(), windows_.end(),
                                              [](const auto& w) { return w.second->is_shown(); });
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
            (idle ? next_hidden_tick : next_tick) - Clock::now());
        const long long longest = idle ? hidden_tick_period.count() : 17;
        pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        poll(fds, 2, int(std::clamp<long long>(wait.count() + 1, 0, longest)));
        if (fds[1].revents & POLLIN) {
            std::uint64_t v;
            [[maybe_unused]] auto n = read(wake_fd_, &v, sizeof v);
        }
    }
}

void Loop::run_tasks() {
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(tasks_mutex_);
        tasks.swap(tasks_);
    }
    for (auto& t : tasks)
        t();
}

void Loop::dispatch_events() {
    while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (clipboard_ && event.type == SelectionRequest &&
            clipboard_->handles(event.xselectionrequest.owner)) {
            clipboard_->on_request(event.xselectionrequest);
            continue;
        }
        if (clipboard_ && event.type == SelectionClear && clipboard_->handles(event.xselectionclear.window)) {
            clipboard_->on_clear();
            continue;
        }
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            continue;
        }
        // An event of one of our windows, or of a window one of ours lies in (several may share it).
        for (auto& [key, w] : windows_)
            if (w->xid() == event.xany.window || w->watches(event.xany.window)) w->handle(event);
    }
}

void Loop::reap() {
    for (auto it = windows_.begin(); it != windows_.end();) {
        if (it->second->is_closed()) {
            it->second->destroy();
            it = windows_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace tonvik_x11
