/*
 * Reads what the X server and an EWMH window manager say about the desktop, through read_longs,
 * which reads 32-bit list properties. read_desktop fills a Desktop with the screen size, plus the
 * work area and the window's frame only when a window manager is running. request_frame_extents
 * asks the window manager for a window's frame extents before it is mapped, then waits up to
 * `wait` for the _NET_FRAME_EXTENTS property to change and reads it.
 */
#include "desktop.h"

#include <X11/Xatom.h>

#include <poll.h>

#include <vector>

namespace tonvik_x11 {

namespace {

// Whether an EWMH window manager runs: the root names a check window that names itself (a window manager
// that has gone leaves its root properties behind, but not its window).
bool window_manager_runs(Display* d) {
    const auto root = read_longs(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (root.empty()) return false;
    const auto own = read_longs(d, ::Window(root[0]), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    return !own.empty() && own[0] == root[0];
}

// This returns false when the root has no _NET_SUPPORTED list.
bool window_manager_supports(Display* d, const char* name) {
    const Atom wanted = XInternAtom(d, name, False);
    for (unsigned long atom : read_longs(d, DefaultRootWindow(d), "_NET_SUPPORTED", XA_ATOM))
        if (Atom(atom) == wanted) return true;
    return false;
}

// This clamps to 32 bits where unsigned long is wider: 0x100000000 becomes 0xffffffff.
std::uint32_t to_u32(unsigned long v) {
    return v > 0xffffffffUL ? 0xffffffffu : std::uint32_t(v);
}

struct PropertyMatch {
    ::Window window;
    Atom atom;
};

// This is the predicate for XCheckIfEvent: it matches only a PropertyNotify for the PropertyMatch
// that `arg` points to.
Bool is_property_change(Display*, XEvent* e, XPointer arg) {
    const auto* m = reinterpret_cast<const PropertyMatch*>(arg);
    return e->type == PropertyNotify && e->xproperty.window == m->window && e->xproperty.atom == m->atom;
}

} // namespace

std::vector<unsigned long> read_longs(Display* d, ::Window w, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    // This reads at most 1024 values and leaves the property in place. Xlib returns format-32 data
    // as an array of unsigned long.
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1024, False, type, &actual, &format, &count,
                           &after, &data) == Success &&
        data) {
        // A missing property, a failed read, or a different type or format all give an empty
        // vector.
        if (actual == type && format == 32) {
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            out.assign(items, items + count);
        }
        XFree(data);
    }
    return out;
}

std::optional<FrameExtents> read_frame_extents(Display* d, ::Window window) {
    const auto v = read_longs(d, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    // The extents are stored as left, right, top and bottom.
    if (v.size() < 4) return std::nullopt;
    return FrameExtents{to_u32(v[0]), to_u32(v[1]), to_u32(v[2]), to_u32(v[3])};
}

Desktop read_desktop(Display* d, ::Window window) {
    const int screen = DefaultScreen(d);
    Desktop desktop;
    desktop.screen = {std::uint32_t(DisplayWidth(d, screen)), std::uint32_t(DisplayHeight(d, screen))};
    // Without a window manager there is no work area and the frame stays zero.
    if (!window_manager_runs(d)) return desktop;
    // _NET_WORKAREA holds x, y, width and height for each desktop.
    const auto area = read_longs(d, DefaultRootWindow(d), "_NET_WORKAREA", XA_CARDINAL);
    const auto current = read_longs(d, DefaultRootWindow(d), "_NET_CURRENT_DESKTOP", XA_CARDINAL);
    // Each desktop takes four values, so desktop 2 reads area[8] to area[11]. Without
    // _NET_CURRENT_DESKTOP, desktop 0 is read; if the list is too short, there is no work area.
    const std::size_t at = 4 * (current.empty() ? 0 : current[0]);
    if (at + 4 <= area.size())
        desktop.work_area = PixelRect{std::int64_t(to_u32(area[at])), std::int64_t(to_u32(area[at + 1])),
                                      to_u32(area[at + 2]), to_u32(area[at + 3])};
    // Without a window, or without extents set, the frame is zero.
    if (window != None) desktop.frame = read_frame_extents(d, window).value_or(FrameExtents{});
    return desktop;
}

std::optional<FrameExtents> request_frame_extents(Display* d, ::Window window,
                                                  std::chrono::milliseconds wait) {
    if (!window_manager_runs(d) || !window_manager_supports(d, "_NET_REQUEST_FRAME_EXTENTS"))
        return std::nullopt;
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    // The request goes to the root with the substructure masks, where the window manager receives
    // client messages.
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(d);

    PropertyMatch match{window, XInternAtom(d, "_NET_FRAME_EXTENTS", False)};
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        XEvent e;
        // XCheckIfEvent returns at once and removes only the matching event from the queue.
        if (XCheckIfEvent(d, &e, &is_property_change, reinterpret_cast<XPointer>(&match)))
            return read_frame_extents(d, window);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return read_frame_extents(d, window); // perhaps set without our noticing
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        // The wait is rounded down to whole milliseconds, and the +1 wakes poll just past the
        // deadline, so the next check either finds the event or sees that no time is left.
        poll(&fd, 1, int(left.count()) + 1);
    }
}

} // namespace tonvik_x11
