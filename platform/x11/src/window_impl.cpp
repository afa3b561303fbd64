/*
 * Builds one X window with its own GLX visual and colormap and turns X events into the shell's
 * events for a handler. The constructor sizes the window (for a top-level window, to the room the
 * desktop leaves), watches the windows it lies in, then maps it. handle() receives each event of
 * this window or of a watched ancestor: size, focus, keys, buttons and motion become events passed
 * through send(), and map, unmap, reparent and state changes feed update_shown(). set_visible and
 * on_visibility_event hold link_->mutex and stop once the owner has detached the window. destroy()
 * tells the handler Closing, drops the handler, then frees the context, window and colormap.
 */
#include "window_impl.h"

#include "desktop.h"
#include "glx.h"
#include "keys.h"
#include "loop.h"

#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>

namespace tonvik_x11 {

// The scale comes from the options or else from the loop, and stays fixed for the window's life.
// Every conversion between points and pixels in this class uses it, as do the minimum-size hint
// and the fitting to the desktop.
WindowImpl::WindowImpl(Loop& loop, ::Window parent, bool top_level, const WindowOpenOptions& options,
                       std::shared_ptr<HostLink> link)
    : loop_(loop)
    , link_(std::move(link))
    , top_level_(top_level)
    , scale_(options.scale.value_or(loop.scale()))
    , min_size_(options.min_size) {
    Display* d = loop.display();
    const int screen = DefaultScreen(d);
    // For example, 800×600 points at scale 1.5 fit a large enough room unchanged and become
    // 1200×900 device pixels. The window is created at this size, and a top-level window may be
    // refitted below.
    const PixelSize size = device_pixels(allowed_size(options.width, options.height));
    width_ = size.width;
    height_ = size.height;

    // A GL visual of our own; the child needs its own colormap for it (a parent's may differ: BadMatch).
    const GlVisual gl = choose_gl_visual(d, screen);
    fbconfig_ = gl.fbconfig;
    gl_error_ = gl.error;
    Visual* visual = gl.visual;
    const int depth = gl.depth;

    // The colormap is made on the root for the GL visual, with no cells allocated. The window uses
    // it for its whole life, and destroy() frees it only after the window is gone.
    colormap_ = XCreateColormap(d, DefaultRootWindow(d), visual, AllocNone);
    XSetWindowAttributes a{};
    a.colormap = colormap_;
    a.background_pixmap = None; // no flash of background colour on resize
    a.border_pixel = 0;
    // These selections bring in every event that handle() reacts to. Structure events deliver
    // ConfigureNotify, MapNotify, UnmapNotify, ReparentNotify and DestroyNotify for this window.
    a.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                   ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask |
                   FocusChangeMask;
    // A top-level window also hears of its properties: the window manager marks it minimised there.
    if (top_level_) a.event_mask |= PropertyChangeMask;
    // The window has no border, so its size in pixels is the whole drawable area that
    // ConfigureNotify later reports.
    xid_ = XCreateWindow(d, parent, 0, 0, width_, height_, 0, depth, InputOutput, visual,
                         CWColormap | CWBackPixmap | CWBorderPixel | CWEventMask, &a);
    if (top_level_) {
        // The title is set twice: once as the plain name, and once as _NET_WM_NAME of type
        // UTF8_STRING. That property uses format 8, so its length is given in bytes, not
        // characters.
        XStoreName(d, xid_, options.title.c_str());
        const Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
        XChangeProperty(d, xid_, net_wm_name, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(options.title.data()),
                        int(options.title.size()));
        XClassHint hint{const_cast<char*>("tonvik"), const_cast<char*>("Tonvik")};
        XSetClassHint(d, xid_, &hint);
        // Taking part in WM_DELETE_WINDOW means a close request from the window manager arrives as
        // a ClientMessage. handle() turns it into WillClose instead of the connection losing the
        // window.
        Atom protocols[] = {loop.wm_delete()};
        XSetWMProtocols(d, xid_, protocols, 1);
        set_min_size_hint(options.min_size); // the scale is fixed for the window's life, and so is this hint
        // The frame the window manager will put around the window counts against the room: where it tells
        // the frame before mapping, the window opens fitted to it (else it is refitted once mapped).
        if (request_frame_extents(d, xid_, frame_extents_wait)) {
            // The size is worked out again, now with the window's id, so that a frame reported in
            // time counts against the room. The request is only made when the fitted size differs.
            const PixelSize fitted = device_pixels(allowed_size(options.width, options.height));
            if (fitted != PixelSize{width_, height_}) {
                width_ = fitted.width;
                height_ = fitted.height;
                XResizeWindow(d, xid_, width_, height_);
            }
        }
    }
    // The ancestors are found and watched before the map request, so their map, unmap and state
    // changes from then on reach handle().
    watch_ancestors();
    XMapWindow(d, xid_);
    // The sync makes the creation, the properties and the map reach the server before the
    // constructor returns.
    XSync(d, False);
}

WindowImpl::~WindowImpl() = default;

// For example, a minimum of 300×200 points at scale 1.25 becomes 375×250 pixels, since min_pixels
// rounds up and ignores float noise. The result is kept within 1 to 32767, the same range
// device_pixels gives. If the hints cannot be allocated, no hint is set.
void WindowImpl::set_min_size_hint(PointSize min_size) {
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) return;
    const PixelSize min = min_pixels(min_size, scale_);
    hints->flags = PMinSize;
    hints->min_width = int(std::clamp<std::uint32_t>(min.width, 1, 32767));
    hints->min_height = int(std::clamp<std::uint32_t>(min.height, 1, 32767));
    XSetWMNormalHints(loop_.display(), xid_, hints);
    XFree(hints);
}

// The logical size is the physical size divided by the scale. For example, 1201 pixels at scale
// 1.5 gives 800.67 points, so logical sizes need not be whole.
WindowInfo WindowImpl::info() const {
    return {width_ / scale_, height_ / scale_, width_, height_, scale_};
}

double WindowImpl::system_scale() const {
    return loop_.scale();
}

// Each side is rounded to whole points and is at least 1; for example, 0.4 rounds to 0 and becomes
// 1. Only a top-level window is then fitted to the room, its minimum and its aspect.
PointSize WindowImpl::allowed_size(double logical_width, double logical_height) const {
    const PointSize wanted{std::max(1.0, std::round(logical_width)),
                           std::max(1.0, std::round(logical_height))};
    if (!top_level_) return wanted; // a child takes the size its host's window asks
    Display* d = loop_.display();
    return tonvik_x11::allowed_size(wanted, min_size_, scale_, read_desktop(d, xid_));
}

// Each side is scaled and rounded, then clamped to 1 to 32767. For example, 800.4 points at scale
// 1.5 gives 1200.6, which becomes 1201 pixels.
PixelSize WindowImpl::device_pixels(PointSize size) const {
    return {std::uint32_t(std::clamp(std::round(size.width * scale_), 1.0, 32767.0)),
            std::uint32_t(std::clamp(std::round(size.height * scale_), 1.0, 32767.0))};
}

// After close() nothing is requested. When the frame would leave the work area at the new size,
// one request both moves and resizes the window; otherwise only the size changes.
void WindowImpl::resize(double logical_width, double logical_height) {
    if (closed_) return;
    const PixelSize size = device_pixels(allowed_size(logical_width, logical_height));
    if (const std::optional<PixelPoint> at = frame_move(size))
        XMoveResizeWindow(loop_.display(), xid_, int(at->x), int(at->y), size.width, size.height);
    else
        XResizeWindow(loop_.display(), xid_, size.width, size.height);
}

std::optional<PixelPoint> WindowImpl::frame_move(PixelSize size) const {
    if (!top_level_ || gone_) return std::nullopt; // a child stays where its host puts it
    Display* d = loop_.display();
    ::Window child = 0;
    // XTranslateCoordinates gives the window's origin on the root. Taking off the frame's left and
    // top edges gives the frame's corner: a window at (10,30) with a frame of 2 left and 28 top
    // has its frame at (8,2). If the translation fails, the window is not moved.
    int x = 0, y = 0;
    if (!XTranslateCoordinates(d, xid_, DefaultRootWindow(d), 0, 0, &x, &y, &child)) return std::nullopt;
    const Desktop desktop = read_desktop(d, xid_);
    const PixelPoint at{std::int64_t{x} - desktop.frame.left, std::int64_t{y} - desktop.frame.top};
    const PixelPoint placed = placed_frame(at, size, desktop);
    if (placed == at) return std::nullopt;
    return placed;
}

// A top-level window is only ever shrunk here. When it still fits the room nothing happens;
// otherwise it is resized at its current logical size, and allowed_size scales that down with the
// aspect kept. For example, 1200×900 pixels at scale 1.5 in a room 1000 wide gives factor
// 1000/1200, so 666×500 points, which is 999×750 pixels.
void WindowImpl::refit() {
    if (!top_level_ || closed_ || gone_) return;
    const PixelSize space = room(read_desktop(loop_.display(), xid_));
    if (width_ <= space.width && height_ <= space.height) return;
    resize(width_ / scale_, height_ / scale_);
}

void WindowImpl::set_visible(bool visible) {
    if (closed_ || gone_) return;
    {
        // The lock together with the detached check means no map or unmap is sent once the owner
        // has detached the window. When detached, visible_ is not changed either.
        std::lock_guard lock(link_->mutex);
        if (link_->detached) return;
        visible_ = visible;
        if (visible)
            XMapWindow(loop_.display(), xid_);
        else
            XUnmapWindow(loop_.display(), xid_);
        XSync(loop_.display(), False); // done by the server before the owner may detach the window
    }
    update_shown(); // a hide takes effect now; a show once the server reports the window mapped
}

void WindowImpl::watch_ancestors() {
    Display* d = loop_.display();
    ancestors_.clear();
    for (::Window w = xid_;;) {
        ::Window root = 0, parent = 0, *children = nullptr;
        // The walk goes upward from this window and rebuilds ancestors_ from scratch, because a
        // reparent replaces the whole chain. It stops at the root or at a window with no parent,
        // so the root itself is never watched.
        unsigned count = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &count)) break; // gone: DestroyNotify follows
        if (children) XFree(children);
        if (parent == 0 || parent == root) break;
        // Our connection's own selection on someone else's window: the owner's events are not affected.
        XSelectInput(d, parent, StructureNotifyMask | PropertyChangeMask);
        // Each ancestor is selected before it is stored. A later map or state change of that
        // ancestor is then routed here by the loop, through watches().
        ancestors_.push_back(parent);
        w = parent;
    }
}

// The window counts as viewable only when the server reports IsViewable, which means it and every
// window it lies in are mapped. If the attributes cannot be read, no answer is given; callers
// treat that as the window closing.
std::optional<bool> WindowImpl::read_viewable() const {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(loop_.display(), xid_, &attributes)) return std::nullopt;
    return attributes.map_state == IsViewable;
}

// This window's own _NET_WM_STATE is read only for a top-level window. Every ancestor is read too,
// so a framed window or a host window that is minimised hides this one.
bool WindowImpl::read_wm_hidden() const {
    Display* d = loop_.display();
    const Atom hidden = XInternAtom(d, "_NET_WM_STATE_HIDDEN", False);
    auto marked = [&](::Window w) {
        const auto states = read_longs(d, w, "_NET_WM_STATE", XA_ATOM);
        return std::any_of(states.begin(), states.end(), [&](unsigned long a) { return Atom(a) == hidden; });
    };
    return (top_level_ && marked(xid_)) || std::any_of(ancestors_.begin(), ancestors_.end(), marked);
}

// The handler hears only of changes, so repeated map events send nothing twice. Becoming shown
// sets frame_now_, which take_frame_now() reports once so that a frame can be drawn at once.
void WindowImpl::update_shown() {
    const bool shown = visible_ && viewable_ && !wm_hidden_ && !closed_;
    if (shown == shown_) return;
    shown_ = shown;
    if (shown) {
        frame_now_ = true;
        send(Shown{});
    } else {
        send(Hidden{});
    }
}

void WindowImpl::on_visibility_event(const XEvent& event) {
    // Once detached the window is closing, not hidden (its owner unmapped it); nothing of the host's is
    // asked about any more.
    std::unique_lock lock(link_->mutex);
    // A unique_lock is used instead of a lock_guard so the lock can be released before
    // update_shown(), which calls into the handler.
    if (link_->detached) return;
    switch (event.type) {
    case MapNotify:
    case UnmapNotify:
    case ReparentNotify: { // reparented: a window manager framing a window, or a host moving its window
        if (event.type == ReparentNotify) {
            watch_ancestors(); // before asking, so that no change after the answer goes unheard
            wm_hidden_ = read_wm_hidden();
        }
        const std::optional<bool> viewable = read_viewable();
        if (!viewable) break; // destroyed, with a window it lies in: it is closing, not hidden
        viewable_ = *viewable;
        lock.unlock(); // the handler's hidden step runs without it
        update_shown();
        break;
    }
    case PropertyNotify:
        // Only changes to _NET_WM_STATE can minimise or restore the window; any other property
        // change of this window or an ancestor is ignored.
        if (event.xproperty.atom == XInternAtom(loop_.display(), "_NET_WM_STATE", False)) {
            wm_hidden_ = read_wm_hidden();
            lock.unlock();
            update_shown();
        }
        break;
    default: // moved, resized or destroyed (ours goes with it and says so itself)
        break;
    }
}

void WindowImpl::set_cursor(Cursor cursor) {
    // The last cursor is remembered, so setting the same cursor again sends nothing to the server.
    if (closed_ || cursor == cursor_) return;
    cursor_ = cursor;
    XDefineCursor(loop_.display(), xid_, loop_.cursor(cursor));
}

void WindowImpl::focus() {
    // If the window is unmapped later, RevertToParent hands the focus to its parent.
    if (!closed_) XSetInputFocus(loop_.display(), xid_, RevertToParent, CurrentTime);
}

// The first call creates the context and returns without the separate make-current step; later
// calls make the existing context current. It throws if the window is gone, or if no fbconfig was
// found, in which case the message is the one kept from choosing the visual.
void WindowImpl::make_gl_current() {
    if (gone_) throw std::runtime_error("the window no longer exists");
    if (!context_) {
        if (!fbconfig_) throw std::runtime_error(gl_error_);
        context_ = create_gl_context(loop_.display(), fbconfig_, xid_);
        return;
    }
    make_context_current(loop_.display(), context_, xid_);
}

void WindowImpl::swap_buffers() {
    // Without a context, or once the window is destroyed, nothing is swapped and no error is
    // raised.
    if (context_ && !gone_) glXSwapBuffers(loop_.display(), xid_);
}

Clipboard& WindowImpl::clipboard() {
    return loop_.clipboard();
}

// closed_ is set first so that send() drops every later event. For that reason Closing is given to
// the handler directly rather than through send().
void WindowImpl::destroy() {
    Display* d = loop_.display();
    closed_ = true;
    shown_ = false;
    if (handler_) handler_->on_event(*this, Closing{});
    // The handler frees its GL objects in its own context; when the window is gone they go with the context.
    bool current = false;
    // The context is made current on the window so the handler's destructor can free its GL
    // objects in it. If that fails, or the window is gone, no context is left current while the
    // handler is dropped.
    if (context_ && !gone_) current = glXMakeCurrent(d, xid_, context_);
    if (context_ && !current) glXMakeCurrent(d, None, nullptr);
    handler_.reset();
    if (context_) {
        glXMakeCurrent(d, None, nullptr);
        glXDestroyContext(d, context_);
        context_ = nullptr;
    }
    if (!gone_) XDestroyWindow(d, xid_);
    // The colormap is freed only after the window that used it. The sync makes the whole teardown
    // reach the server before returning.
    XFreeColormap(d, colormap_);
    XSync(d, False);
}

void WindowImpl::frame() {
    // Frames go to the handler only while the window is shown and still attached; hidden_tick()
    // covers the opposite case.
    if (handler_ && shown_ && !link_->detached) handler_->on_frame(*this);
}

void WindowImpl::hidden_tick() {
    if (handler_ && !shown_ && !closed_ && !link_->detached) handler_->on_hidden_tick(*this);
}

void WindowImpl::handle(const XEvent& event) {
    // Events of other windows can only come from watched ancestors, so they go straight to
    // visibility handling.
    if (event.xany.window != xid_) {
        on_visibility_event(event);
        return;
    }
    Display* d = loop_.display();
    switch (event.type) {
    case ConfigureNotify: {
        // Sizes below 1 are raised to 1. Resized is sent only when the size changed, so a
        // ConfigureNotify that only moves the window sends nothing.
        const auto w = std::uint32_t(std::max(1, event.xconfigure.width));
        const auto h = std::uint32_t(std::max(1, event.xconfigure.height));
        if (w != width_ || h != height_) {
            width_ = w;
            height_ = h;
            send(Resized{info()});
        }
        break;
    }
    case Expose:
        // Expose events arrive in series, and count reaches 0 on the last one, so each series
        // gives one Exposed.
        if (event.xexpose.count == 0) send(Exposed{});
        break;
    case DestroyNotify:
        // gone_ stops every later request on this id: frame moves, refits, buffer swaps and the
        // final XDestroyWindow.
        gone_ = true;
        closed_ = true;
        break;
    case MapNotify:
    case UnmapNotify:
    case ReparentNotify:
        on_visibility_event(event);
        break;
    case PropertyNotify:
        if (event.xproperty.atom == XInternAtom(d, "_NET_FRAME_EXTENTS", False))
            refit(); // a window manager that tells the frame only once the window is mapped
        else
            on_visibility_event(event);
        break;
    case FocusIn:
        // Focus changes that only follow the pointer are ignored. On FocusOut, NotifyInferior is
        // ignored too, since focus moving into a window inside this one keeps it focused.
        if (event.xfocus.detail != NotifyPointer && !focused_) {
            focused_ = true;
            send(Focused{});
        }
        break;
    case FocusOut:
        if (event.xfocus.detail != NotifyPointer && event.xfocus.detail != NotifyInferior && focused_) {
            focused_ = false;
            // Key state is forgotten on focus loss, so a key released while another window had
            // focus does not make the next press count as a repeat.
            keys_down_.reset();
            send(Unfocused{});
        }
        break;
    case KeyPress:
    case KeyRelease: {
        // The event is copied because XLookupString takes a non-const pointer. Its keysym depends
        // on the modifiers and gives the named key and the text.
        XKeyEvent key = event.xkey;
        char buffer[32];
        KeySym sym = NoSymbol;
        XLookupString(&key, buffer, sizeof buffer, &sym, nullptr);
        KeyboardEvent k;
        k.down = event.type == KeyPress;
        // The keycode is masked to fit the 256-bit set. A press counts as a repeat when the set
        // still records that key as down.
        const unsigned code = key.keycode & 0xff;
        k.repeat = k.down && keys_down_[code];
        keys_down_[code] = k.down;
        k.named = named_key(sym);
        if (k.named == NamedKey::Character) k.text = key_text(sym);
        // The physical key is read from group 0, level 0, so for example Shift+a and a give the
        // same code.
        k.code = key_code(XkbKeycodeToKeysym(d, ::KeyCode(key.keycode), 0, 0));
        k.modifiers = modifiers_of(key.state);
        send(k);
        break;
    }
    case ButtonPress:
    case ButtonRelease: {
        const Modifiers m = modifiers_of(event.xbutton.state);
        const unsigned b = event.xbutton.button;
        // Buttons 4 to 7 are wheel steps: 4 is up (y +1), 5 is down (y −1), 6 is left (x −1) and 7
        // is right (x +1). Their releases are ignored, so each step counts once.
        if (b >= 4 && b <= 7) {
            if (event.type == ButtonPress) {
                const float x = b == 6 ? -1.0f : b == 7 ? 1.0f : 0.0f;
                const float y = b == 4 ? 1.0f : b == 5 ? -1.0f : 0.0f;
                send(WheelScrolled{WheelScrolled::Unit::Lines, x, y, m});
            }
            break;
        }
        // Buttons 8 and 9 are back and forward. Any other number beyond 3 is reported as Other.
        const MouseButton button = b == 1   ? MouseButton::Left
                                   : b == 2 ? MouseButton::Middle
                                   : b == 3 ? MouseButton::Right
                                   : b == 8 ? MouseButton::Back
                                   : b == 9 ? MouseButton::Forward
                                            : MouseButton::Other;
        if (event.type == ButtonPress)
            send(ButtonPressed{button, m});
        else
            send(ButtonReleased{button, m});
        break;
    }
    case MotionNotify:
        // Positions are converted to points; for example, x = 300 pixels at scale 1.5 becomes 200.
        send(CursorMoved{event.xmotion.x / scale_, event.xmotion.y / scale_,
                         modifiers_of(event.xmotion.state)});
        break;
    case EnterNotify:
        // Entering also reports the position, so the handler knows where the pointer is before any
        // motion.
        send(CursorEntered{});
        send(CursorMoved{event.xcrossing.x / scale_, event.xcrossing.y / scale_,
                         modifiers_of(event.xcrossing.state)});
        break;
    case LeaveNotify:
        send(CursorLeft{});
        break;
    case ClientMessage:
        // WillClose is sent before closed_ is set, because send() drops every event once the
        // window is closed.
        if (event.xclient.message_type == loop_.wm_protocols() &&
            Atom(event.xclient.data.l[0]) == loop_.wm_delete()) {
            send(WillClose{});
            closed_ = true;
        }
        break;
    default:
        break;
    }
}

} // namespace tonvik_x11
