// The X11 window shell: an event loop with its own X connection serving every window of the process.
#include "tonvik_x11/shell.h"

#include <epoxy/gl.h>
#include <epoxy/glx.h>

#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tonvik_x11 {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto frame_period = std::chrono::microseconds(16667);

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

Modifiers modifiers_of(unsigned state) {
    return {(state & ShiftMask) != 0, (state & ControlMask) != 0, (state & Mod1Mask) != 0,
            (state & Mod4Mask) != 0};
}

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | cp >> 6);
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | cp >> 12);
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | cp >> 18);
        out += char(0x80 | (cp >> 12 & 0x3F));
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// The Unicode character a keysym stands for, 0 for none (Latin-1 keysyms are their code points, Unicode
// keysyms carry theirs in the low 24 bits; the keypad's operators, decimal point, digits and equals sign
// are their ASCII character + 0xff80).
std::uint32_t keysym_char(KeySym sym) {
    if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff)) return std::uint32_t(sym);
    if ((sym & 0xff000000) == 0x01000000) return std::uint32_t(sym & 0x00ffffff);
    if ((sym >= XK_KP_Multiply && sym <= XK_KP_9) || sym == XK_KP_Equal) return std::uint32_t(sym - 0xff80);
    if (sym == XK_KP_Space) return ' ';
    return 0;
}

// STRING is Latin-1; our text is UTF-8.
std::string latin1_to_utf8(const std::string& latin1) {
    std::string out;
    for (unsigned char c : latin1)
        append_utf8(out, c);
    return out;
}
// Characters outside Latin-1 (and malformed bytes) become '?'.
std::string utf8_to_latin1(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const int length = c < 0x80             ? 1
                           : (c & 0xE0) == 0xC0 ? 2
                           : (c & 0xF0) == 0xE0 ? 3
                           : (c & 0xF8) == 0xF0 ? 4
                                                : 1;
        std::uint32_t cp = length == 1 ? (c < 0x80 ? c : 0xFFFD) : c & (0x7F >> length);
        bool valid = i + length <= utf8.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            valid = (next & 0xC0) == 0x80;
            cp = cp << 6 | (next & 0x3F);
        }
        out += valid && cp <= 0xFF ? char(cp) : '?';
        i += valid ? length : 1;
    }
    return out;
}

NamedKey named_key(KeySym sym) {
    switch (sym) {
    case XK_Return:
    case XK_KP_Enter:
        return NamedKey::Enter;
    case XK_Tab:
    case XK_ISO_Left_Tab:
        return NamedKey::Tab;
    case XK_Down:
    case XK_KP_Down:
        return NamedKey::ArrowDown;
    case XK_Left:
    case XK_KP_Left:
        return NamedKey::ArrowLeft;
    case XK_Right:
    case XK_KP_Right:
        return NamedKey::ArrowRight;
    case XK_Up:
    case XK_KP_Up:
        return NamedKey::ArrowUp;
    case XK_End:
    case XK_KP_End:
        return NamedKey::End;
    case XK_Home:
    case XK_KP_Home:
        return NamedKey::Home;
    case XK_Next:
    case XK_KP_Next:
        return NamedKey::PageDown;
    case XK_Prior:
    case XK_KP_Prior:
        return NamedKey::PageUp;
    case XK_BackSpace:
        return NamedKey::Backspace;
    case XK_Delete:
    case XK_KP_Delete:
        return NamedKey::Delete;
    case XK_Insert:
    case XK_KP_Insert:
        return NamedKey::Insert;
    case XK_Escape:
        return NamedKey::Escape;
    case XK_Shift_L:
    case XK_Shift_R:
        return NamedKey::Shift;
    case XK_Control_L:
    case XK_Control_R:
        return NamedKey::Control;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_ISO_Level3_Shift:
        return NamedKey::Alt;
    case XK_Super_L:
    case XK_Super_R:
    case XK_Meta_L:
    case XK_Meta_R:
        return NamedKey::Meta;
    default:
        return keysym_char(sym) ? NamedKey::Character : NamedKey::Other;
    }
}

KeyCode key_code(KeySym unshifted) {
    switch (unshifted) {
    case XK_Alt_L:
        return KeyCode::AltLeft;
    case XK_Alt_R:
    case XK_ISO_Level3_Shift:
        return KeyCode::AltRight;
    case XK_Control_L:
        return KeyCode::ControlLeft;
    case XK_Control_R:
        return KeyCode::ControlRight;
    case XK_Super_L:
    case XK_Meta_L:
        return KeyCode::MetaLeft;
    case XK_Super_R:
    case XK_Meta_R:
        return KeyCode::MetaRight;
    case XK_Shift_L:
        return KeyCode::ShiftLeft;
    case XK_Shift_R:
        return KeyCode::ShiftRight;
    case XK_x:
        return KeyCode::KeyX;
    case XK_c:
        return KeyCode::KeyC;
    case XK_v:
        return KeyCode::KeyV;
    default:
        return KeyCode::Other;
    }
}

class Loop;

// The CLIPBOARD selection, owned through one hidden window per connection.
class X11Clipboard final : public Clipboard {
public:
    explicit X11Clipboard(Display* display);
    ~X11Clipboard() override;
    std::string read_text() override;
    void write_text(const std::string& text) override;
    bool handles(::Window w) const { return w == window_; }
    void on_request(const XSelectionRequestEvent& request);
    void on_clear() { text_.clear(); }

private:
    std::string read_as(Atom target);

    Display* display_;
    ::Window window_;
    Atom clipboard_, utf8_, targets_, text_atom_, property_, incr_;
    std::string text_; // what we offer while we own the selection
};

class WindowImpl final : public Window {
public:
    WindowImpl(Loop& loop, ::Window parent, bool top_level, const WindowOpenOptions& options);
    ~WindowImpl() override;

    void resize(double logical_width, double logical_height) override;
    void close() override { closed_ = true; }
    bool is_closed() const override { return closed_; }
    void set_cursor(Cursor cursor) override;
    bool has_focus() const override { return focused_; }
    void focus() override;
    double system_scale() const override;
    unsigned long native_id() const override { return xid_; }
    void make_gl_current() override;
    void swap_buffers() override;
    Clipboard& clipboard() override;

    void handle(const XEvent& event);
    void frame();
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
    WindowInfo info() const;

    Loop& loop_;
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
    Cursor cursor_ = Cursor::Default;
    std::bitset<256> keys_down_;
};

class Loop {
public:
    Loop() {
        display_ = XOpenDisplay(nullptr);
        if (!display_) throw OpenError("cannot open the X display");
        register_display(display_);
        XkbSetDetectableAutoRepeat(display_, True, nullptr); // auto-repeat without fake releases
        wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        scale_ = read_system_scale(display_);
        wm_protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
        wm_delete_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    }
    ~Loop() {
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

    Display* display() const { return display_; }
    double scale() const { return scale_; }
    Atom wm_protocols() const { return wm_protocols_; }
    Atom wm_delete() const { return wm_delete_; }

    std::uint64_t open(::Window parent, bool top_level, const WindowOpenOptions& options,
                       const HandlerFactory& factory) {
        if (!top_level) {
            XWindowAttributes attributes;
            if (parent == 0) throw OpenError("Invalid window handle: the parent window is 0");
            if (!XGetWindowAttributes(display_, parent, &attributes))
                throw OpenError("Invalid window handle: no X11 window " + std::to_string(parent));
        }
        auto window = std::make_unique<WindowImpl>(*this, top_level ? DefaultRootWindow(display_) : parent,
                                                   top_level, options);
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

    ::Window xid_of(std::uint64_t key) const {
        auto it = windows_.find(key);
        return it == windows_.end() ? 0 : it->second->xid();
    }
    bool is_open(std::uint64_t key) const { return windows_.count(key) != 0; }
    void close_now(std::uint64_t key) {
        auto it = windows_.find(key);
        if (it == windows_.end()) return;
        it->second->destroy();
        windows_.erase(it);
    }
    std::size_t window_count() const { return windows_.size(); }
    void with_window(std::uint64_t key, const std::function<void(Window&, WindowHandler&)>& f) {
        auto it = windows_.find(key);
        if (it != windows_.end() && !it->second->is_closed() && it->second->handler())
            f(*it->second, *it->second->handler());
    }

    X11Clipboard& clipboard() {
        if (!clipboard_) clipboard_ = std::make_unique<X11Clipboard>(display_);
        return *clipboard_;
    }

    ::Cursor cursor(Cursor kind) {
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
            static const std::map<Cursor, unsigned> shapes = {
                {Cursor::Default, XC_left_ptr},
                {Cursor::Text, XC_xterm},
                {Cursor::Hand, XC_hand2},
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

    // any thread
    void post(std::function<void()> task) {
        {
            std::lock_guard lock(tasks_mutex_);
            tasks_.push_back(std::move(task));
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = write(wake_fd_, &one, sizeof one);
    }

    // Serves events, posted tasks and frame ticks until `done` holds.
    void run_until(const std::function<bool()>& done) {
        auto next_tick = Clock::now();
        while (!done()) {
            run_tasks();
            dispatch_events();
            reap();
            const auto now = Clock::now();
            if (now >= next_tick) {
                std::vector<WindowImpl*> open;
                for (auto& [key, w] : windows_)
                    open.push_back(w.get());
                for (WindowImpl* w : open)
                    if (!w->is_closed()) w->frame();
                next_tick += frame_period;
                if (next_tick < now) next_tick = now + frame_period;
                reap();
            }
            XFlush(display_);
            if (XPending(display_)) continue;
            if (done()) break;
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_tick - Clock::now());
            pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
            poll(fds, 2, int(std::clamp<long long>(wait.count() + 1, 0, 17)));
            if (fds[1].revents & POLLIN) {
                std::uint64_t v;
                [[maybe_unused]] auto n = read(wake_fd_, &v, sizeof v);
            }
        }
    }

private:
    void run_tasks() {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(tasks_mutex_);
            tasks.swap(tasks_);
        }
        for (auto& t : tasks)
            t();
    }

    void dispatch_events() {
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            if (clipboard_ && event.type == SelectionRequest &&
                clipboard_->handles(event.xselectionrequest.owner)) {
                clipboard_->on_request(event.xselectionrequest);
                continue;
            }
            if (clipboard_ && event.type == SelectionClear &&
                clipboard_->handles(event.xselectionclear.window)) {
                clipboard_->on_clear();
                continue;
            }
            if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
                continue;
            }
            for (auto& [key, w] : windows_) {
                if (w->xid() == event.xany.window) {
                    w->handle(event);
                    break;
                }
            }
        }
    }

    void reap() {
        for (auto it = windows_.begin(); it != windows_.end();) {
            if (it->second->is_closed()) {
                it->second->destroy();
                it = windows_.erase(it);
            } else {
                ++it;
            }
        }
    }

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

// --- WindowImpl ---

WindowImpl::WindowImpl(Loop& loop, ::Window parent, bool top_level, const WindowOpenOptions& options)
    : loop_(loop)
    , top_level_(top_level)
    , scale_(options.scale.value_or(loop.scale())) {
    Display* d = loop.display();
    const int screen = DefaultScreen(d);
    const double w = std::max(1.0, std::round(options.width)), h = std::max(1.0, std::round(options.height));
    width_ = std::uint32_t(std::max(1.0, std::round(w * scale_)));
    height_ = std::uint32_t(std::max(1.0, std::round(h * scale_)));

    // A GL visual of our own; the child needs its own colormap for it (a parent's may differ: BadMatch).
    Visual* visual = DefaultVisual(d, screen);
    int depth = DefaultDepth(d, screen);
    int glx_major = 0, glx_minor = 0;
    if (glXQueryVersion(d, &glx_major, &glx_minor) && (glx_major > 1 || glx_minor >= 3)) {
        const int attributes[] = {GLX_X_RENDERABLE,
                                  True,
                                  GLX_DRAWABLE_TYPE,
                                  GLX_WINDOW_BIT,
                                  GLX_RENDER_TYPE,
                                  GLX_RGBA_BIT,
                                  GLX_X_VISUAL_TYPE,
                                  GLX_TRUE_COLOR,
                                  GLX_RED_SIZE,
                                  8,
                                  GLX_GREEN_SIZE,
                                  8,
                                  GLX_BLUE_SIZE,
                                  8,
                                  GLX_DOUBLEBUFFER,
                                  True,
                                  None};
        int count = 0;
        GLXFBConfig* configs = glXChooseFBConfig(d, screen, attributes, &count);
        if (configs && count > 0) {
            fbconfig_ = configs[0];
            if (XVisualInfo* vi = glXGetVisualFromFBConfig(d, fbconfig_)) {
                visual = vi->visual;
                depth = vi->depth;
                XFree(vi);
            }
        } else {
            gl_error_ = "no GLX framebuffer configuration with 8-bit RGB and double buffering";
        }
        if (configs) XFree(configs);
    } else {
        gl_error_ = "the X server offers no GLX 1.3";
    }

    colormap_ = XCreateColormap(d, DefaultRootWindow(d), visual, AllocNone);
    XSetWindowAttributes a{};
    a.colormap = colormap_;
    a.background_pixmap = None; // no flash of background colour on resize
    a.border_pixel = 0;
    a.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                   ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask |
                   FocusChangeMask;
    xid_ = XCreateWindow(d, parent, 0, 0, width_, height_, 0, depth, InputOutput, visual,
                         CWColormap | CWBackPixmap | CWBorderPixel | CWEventMask, &a);
    if (top_level_) {
        XStoreName(d, xid_, options.title.c_str());
        const Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
        XChangeProperty(d, xid_, net_wm_name, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(options.title.data()),
                        int(options.title.size()));
        XClassHint hint{const_cast<char*>("tonvik"), const_cast<char*>("Tonvik")};
        XSetClassHint(d, xid_, &hint);
        Atom protocols[] = {loop.wm_delete()};
        XSetWMProtocols(d, xid_, protocols, 1);
    }
    XMapWindow(d, xid_);
    XSync(d, False);
}

WindowImpl::~WindowImpl() = default;

WindowInfo WindowImpl::info() const {
    return {width_ / scale_, height_ / scale_, width_, height_, scale_};
}

double WindowImpl::system_scale() const {
    return loop_.scale();
}

void WindowImpl::resize(double logical_width, double logical_height) {
    if (closed_) return;
    const double w = std::max(1.0, std::round(logical_width)), h = std::max(1.0, std::round(logical_height));
    const auto pw = std::uint32_t(std::clamp(std::round(w * scale_), 1.0, 32767.0));
    const auto ph = std::uint32_t(std::clamp(std::round(h * scale_), 1.0, 32767.0));
    XResizeWindow(loop_.display(), xid_, pw, ph);
}

void WindowImpl::set_cursor(Cursor cursor) {
    if (closed_ || cursor == cursor_) return;
    cursor_ = cursor;
    XDefineCursor(loop_.display(), xid_, loop_.cursor(cursor));
}

void WindowImpl::focus() {
    if (!closed_) XSetInputFocus(loop_.display(), xid_, RevertToParent, CurrentTime);
}

void WindowImpl::make_gl_current() {
    Display* d = loop_.display();
    if (gone_) throw std::runtime_error("the window no longer exists");
    if (!context_) {
        if (!fbconfig_) throw std::runtime_error(gl_error_);
        if (!epoxy_has_glx_extension(d, DefaultScreen(d), "GLX_ARB_create_context_profile"))
            throw std::runtime_error("GLX_ARB_create_context_profile is not available");
        const int attributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB,
                                  3,
                                  GLX_CONTEXT_MINOR_VERSION_ARB,
                                  3,
                                  GLX_CONTEXT_PROFILE_MASK_ARB,
                                  GLX_CONTEXT_CORE_PROFILE_BIT_ARB,
                                  None};
        context_ = glXCreateContextAttribsARB(d, fbconfig_, nullptr, True, attributes);
        XSync(d, False);
        if (!context_) throw std::runtime_error("cannot create an OpenGL 3.3 core context");
        if (!glXMakeCurrent(d, xid_, context_))
            throw std::runtime_error("cannot make the OpenGL context current");
        // Every window of the thread shares one frame timer: a swap must not wait for the display.
        if (epoxy_has_glx_extension(d, DefaultScreen(d), "GLX_EXT_swap_control"))
            glXSwapIntervalEXT(d, xid_, 0);
        else if (epoxy_has_glx_extension(d, DefaultScreen(d), "GLX_MESA_swap_control"))
            glXSwapIntervalMESA(0);
        return;
    }
    if (glXGetCurrentContext() != context_ || glXGetCurrentDrawable() != xid_)
        if (!glXMakeCurrent(d, xid_, context_))
            throw std::runtime_error("cannot make the OpenGL context current");
}

void WindowImpl::swap_buffers() {
    if (context_ && !gone_) glXSwapBuffers(loop_.display(), xid_);
}

Clipboard& WindowImpl::clipboard() {
    return loop_.clipboard();
}

void WindowImpl::destroy() {
    Display* d = loop_.display();
    closed_ = true;
    // The handler frees its GL objects in its own context; when the window is gone they go with the context.
    bool current = false;
    if (context_ && !gone_) current = glXMakeCurrent(d, xid_, context_);
    if (context_ && !current) glXMakeCurrent(d, None, nullptr);
    handler_.reset();
    if (context_) {
        glXMakeCurrent(d, None, nullptr);
        glXDestroyContext(d, context_);
        context_ = nullptr;
    }
    if (!gone_) XDestroyWindow(d, xid_);
    XFreeColormap(d, colormap_);
    XSync(d, False);
}

void WindowImpl::frame() {
    if (handler_) handler_->on_frame(*this);
}

void WindowImpl::handle(const XEvent& event) {
    Display* d = loop_.display();
    switch (event.type) {
    case ConfigureNotify: {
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
        if (event.xexpose.count == 0) send(Exposed{});
        break;
    case DestroyNotify:
        gone_ = true;
        closed_ = true;
        break;
    case FocusIn:
        if (event.xfocus.detail != NotifyPointer && !focused_) {
            focused_ = true;
            send(Focused{});
        }
        break;
    case FocusOut:
        if (event.xfocus.detail != NotifyPointer && event.xfocus.detail != NotifyInferior && focused_) {
            focused_ = false;
            keys_down_.reset();
            send(Unfocused{});
        }
        break;
    case KeyPress:
    case KeyRelease: {
        XKeyEvent key = event.xkey;
        char buffer[32];
        KeySym sym = NoSymbol;
        XLookupString(&key, buffer, sizeof buffer, &sym, nullptr);
        KeyboardEvent k;
        k.down = event.type == KeyPress;
        const unsigned code = key.keycode & 0xff;
        k.repeat = k.down && keys_down_[code];
        keys_down_[code] = k.down;
        k.named = named_key(sym);
        if (k.named == NamedKey::Character) append_utf8(k.text, keysym_char(sym));
        k.code = key_code(XkbKeycodeToKeysym(d, ::KeyCode(key.keycode), 0, 0));
        k.modifiers = modifiers_of(key.state);
        send(k);
        break;
    }
    case ButtonPress:
    case ButtonRelease: {
        const Modifiers m = modifiers_of(event.xbutton.state);
        const unsigned b = event.xbutton.button;
        if (b >= 4 && b <= 7) {
            if (event.type == ButtonPress) {
                const float x = b == 6 ? -1.0f : b == 7 ? 1.0f : 0.0f;
                const float y = b == 4 ? 1.0f : b == 5 ? -1.0f : 0.0f;
                send(WheelScrolled{WheelScrolled::Unit::Lines, x, y, m});
            }
            break;
        }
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
        send(CursorMoved{event.xmotion.x / scale_, event.xmotion.y / scale_,
                         modifiers_of(event.xmotion.state)});
        break;
    case EnterNotify:
        send(CursorEntered{});
        send(CursorMoved{event.xcrossing.x / scale_, event.xcrossing.y / scale_,
                         modifiers_of(event.xcrossing.state)});
        break;
    case LeaveNotify:
        send(CursorLeft{});
        break;
    case ClientMessage:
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

// --- X11Clipboard ---

X11Clipboard::X11Clipboard(Display* display)
    : display_(display) {
    XSetWindowAttributes a{};
    window_ = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, InputOnly,
                            CopyFromParent, 0, &a);
    clipboard_ = XInternAtom(display, "CLIPBOARD", False);
    utf8_ = XInternAtom(display, "UTF8_STRING", False);
    targets_ = XInternAtom(display, "TARGETS", False);
    text_atom_ = XInternAtom(display, "TEXT", False);
    property_ = XInternAtom(display, "TONVIK_SELECTION", False);
    incr_ = XInternAtom(display, "INCR", False);
}

X11Clipboard::~X11Clipboard() {
    XDestroyWindow(display_, window_);
}

void X11Clipboard::write_text(const std::string& text) {
    text_ = text;
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    if (XGetSelectionOwner(display_, clipboard_) != window_)
        throw ClipboardError("could not take ownership of the CLIPBOARD selection");
}

std::string X11Clipboard::read_text() {
    const ::Window owner = XGetSelectionOwner(display_, clipboard_);
    if (owner == window_) return text_;
    if (owner == None) throw ClipboardError("the clipboard is empty");
    try {
        return read_as(utf8_);
    } catch (const ClipboardError&) {
        return latin1_to_utf8(read_as(XA_STRING));
    }
}

std::string X11Clipboard::read_as(Atom target) {
    XDeleteProperty(display_, window_, property_);
    XConvertSelection(display_, clipboard_, target, property_, window_, CurrentTime);
    XFlush(display_);
    XEvent reply;
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    bool got = false;
    while (Clock::now() < deadline) {
        if (XCheckTypedWindowEvent(display_, window_, SelectionNotify, &reply)) {
            got = true;
            break;
        }
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        poll(&fd, 1, 10);
    }
    if (!got) throw ClipboardError("the clipboard owner did not answer");
    if (reply.xselection.property == None) throw ClipboardError("the clipboard holds no text");
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window_, property_, 0, LONG_MAX / 4, True, AnyPropertyType, &type,
                           &format, &count, &after, &data) != Success)
        throw ClipboardError("the clipboard text could not be read");
    std::string text;
    if (data && format == 8) text.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    if (type == incr_) throw ClipboardError("the clipboard text is too large");
    if (format != 8) throw ClipboardError("the clipboard holds no text");
    return text;
}

void X11Clipboard::on_request(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = request.property != None ? request.property : request.target; // old clients
    if (request.target == targets_) {
        const Atom offered[] = {targets_, utf8_, XA_STRING, text_atom_};
        XChangeProperty(display_, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 4);
    } else if (request.target == utf8_ || request.target == text_atom_) {
        XChangeProperty(display_, request.requestor, reply.property, utf8_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text_.data()), int(text_.size()));
    } else if (request.target == XA_STRING) {
        const std::string latin1 = utf8_to_latin1(text_);
        XChangeProperty(display_, request.requestor, reply.property, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(latin1.data()), int(latin1.size()));
    } else {
        reply.property = None;
    }
    XSendEvent(display_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
}

// --- the process's GUI thread ---

struct GuiThread {
    std::thread thread;
    Loop* loop = nullptr;
    std::atomic<bool> stop{false};
    int users = 0;
};

std::mutex gui_mutex;
GuiThread* gui = nullptr;

GuiThread& acquire_gui_thread() {
    // called with gui_mutex held
    if (!gui) {
        auto* g = new GuiThread;
        std::promise<Loop*> started;
        auto ready = started.get_future();
        g->thread = std::thread([g, &started] {
            std::unique_ptr<Loop> loop;
            try {
                loop = std::make_unique<Loop>();
            } catch (...) {
                started.set_exception(std::current_exception());
                return;
            }
            started.set_value(loop.get());
            loop->run_until([g] { return g->stop.load(std::memory_order_acquire); });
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
    if (std::this_thread::get_id() == gui->thread.get_id())
        throw std::logic_error("the last window handle cannot be dropped on the GUI thread");
    gui->stop.store(true, std::memory_order_release);
    gui->loop->post([] {});
    gui->thread.join();
    delete gui;
    gui = nullptr;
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

void WindowHandle::close() {
    if (!state_ || state_->released) return;
    std::lock_guard lock(gui_mutex);
    const std::uint64_t key = state_->key;
    call_on_gui(*state_->thread, [key] {
        gui->loop->close_now(key);
        return 0;
    });
    state_->released = true;
    release_gui_thread();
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

void open_blocking(const WindowOpenOptions& options, HandlerFactory factory) {
    Loop loop;
    const std::uint64_t key = loop.open(0, true, options, factory);
    loop.run_until([&] { return !loop.is_open(key); });
}

int gui_threads_running() {
    std::lock_guard lock(gui_mutex);
    return gui ? 1 : 0;
}

} // namespace tonvik_x11
