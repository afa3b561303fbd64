#pragma once
// The window shell: one X11 window per editor (a child of a host's window, or a top-level window), each
// with an OpenGL 3.3 core context. Every window of the process is served by one GUI thread with its own X
// connection: handlers are called only there, never concurrently.

#include "tonvik_x11/window_size.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

namespace tonvik_x11 {

struct Modifiers {
    bool shift = false, ctrl = false, alt = false, meta = false; // meta: the Super ("Windows") key
};

// Named keys the shell reports; any other key with text is a character key.
enum class NamedKey {
    Character,
    Enter,
    Tab,
    ArrowDown,
    ArrowLeft,
    ArrowRight,
    ArrowUp,
    End,
    Home,
    PageDown,
    PageUp,
    Backspace,
    Delete,
    Insert,
    Escape,
    Shift,
    Control,
    Alt,
    Meta,
    Other
};

// Physical key positions the window host looks at (modifiers by side; x, c and v for the edit shortcuts).
enum class KeyCode {
    Other,
    AltLeft,
    AltRight,
    ControlLeft,
    ControlRight,
    MetaLeft,
    MetaRight,
    ShiftLeft,
    ShiftRight,
    KeyX,
    KeyC,
    KeyV
};

struct KeyboardEvent {
    NamedKey named = NamedKey::Character;
    std::string text; // the character (UTF-8) of a character key
    KeyCode code = KeyCode::Other;
    bool down = true;
    bool repeat = false;
    Modifiers modifiers;
};

enum class MouseButton { Left, Middle, Right, Back, Forward, Other };
struct CursorMoved {
    double x, y;
    Modifiers modifiers;
}; // logical points
struct ButtonPressed {
    MouseButton button;
    Modifiers modifiers;
};
struct ButtonReleased {
    MouseButton button;
    Modifiers modifiers;
};
struct WheelScrolled {
    enum class Unit { Lines, Pixels } unit;
    float x, y; // lines: +y away from the user (up), +x to the right
    Modifiers modifiers;
};
struct CursorEntered {};
struct CursorLeft {};

struct WindowInfo {
    double logical_width, logical_height;
    std::uint32_t physical_width, physical_height;
    double scale;
};
struct Resized {
    WindowInfo info;
};
struct Focused {};
struct Unfocused {};
struct WillClose {};
struct Exposed {}; // part of the window must be drawn again
// The window can no longer be seen: it is not viewable (unmapped by its host through set_visible, by the
// window manager, or with a window it lies in: a host that unmaps or minimises its own window), or it or a
// window it lies in is marked minimised (_NET_WM_STATE_HIDDEN). From now on it gets hidden ticks instead of
// frames, until Shown.
struct Hidden {};
// The window can be seen (again, or for the first time once mapped); its first frame follows at once.
struct Shown {};
// The window is about to be destroyed (closed by its handler, its owner or the user, or gone with its
// parent); the last event its handler gets.
struct Closing {};

using Event =
    std::variant<KeyboardEvent, CursorMoved, ButtonPressed, ButtonReleased, WheelScrolled, CursorEntered,
                 CursorLeft, Resized, Focused, Unfocused, WillClose, Exposed, Hidden, Shown, Closing>;

enum class EventStatus { Captured, Ignored };

enum class Cursor {
    Default,
    Text,
    Hand,
    Grab,     // open hand: something can be dragged
    Grabbing, // while dragging it
    Move,
    ResizeHorizontal,
    ResizeVertical,
    ResizeNeSw,
    ResizeNwSe,
    NotAllowed,
    Hidden
};

// The system CLIPBOARD selection. Texts are UTF-8. Errors are thrown as ClipboardError.
struct ClipboardError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual std::string read_text() = 0;                  // GUI thread; waits up to a second for the owner
    virtual void write_text(const std::string& text) = 0; // GUI thread
};

// A window of the shell, as its handler sees it. GUI thread only.
class Window {
public:
    virtual ~Window() = default;
    virtual void resize(double logical_width, double logical_height) = 0; // rounded to whole points
    virtual void close() = 0;
    virtual bool is_closed() const = 0;
    virtual WindowInfo info() const = 0;        // its size and scale now
    virtual void set_visible(bool visible) = 0; // maps or unmaps the window
    // Whether the window can be seen (see Hidden and Shown); only such a window gets frames.
    virtual bool is_shown() const = 0;
    virtual void set_cursor(Cursor cursor) = 0;
    virtual bool has_focus() const = 0;
    virtual void focus() = 0;                    // takes the keyboard focus
    virtual double system_scale() const = 0;     // the display's scale factor (Xft.dpi / 96)
    virtual unsigned long native_id() const = 0; // the X window id
    // Makes the window's OpenGL 3.3 core context current, creating it the first time; throws
    // std::runtime_error with the reason when no such context can be had.
    virtual void make_gl_current() = 0;
    virtual void swap_buffers() = 0;
    // The CLIPBOARD; throws ClipboardError when it cannot be opened.
    virtual Clipboard& clipboard() = 0;
};

class WindowHandler {
public:
    virtual ~WindowHandler() = default;
    virtual EventStatus on_event(Window& window, const Event& event) = 0;
    virtual void on_frame(Window& window) = 0; // every frame-timer tick (~60 Hz) while the window is shown
    // In place of the frames while the window cannot be seen, every `hidden_tick_period`: for the work that
    // goes on when nothing is drawn.
    virtual void on_hidden_tick(Window&) {}
};

// The frame timer's period: how often a window that can be seen gets its frame.
inline constexpr std::chrono::microseconds frame_period{16667};

// How often a window that cannot be seen gets its hidden tick; the loop sleeps in between when no window
// can be seen.
inline constexpr std::chrono::milliseconds hidden_tick_period{100};

// Makes the handler of a new window (on the GUI thread); may throw to refuse the window.
using HandlerFactory = std::function<std::unique_ptr<WindowHandler>(Window&)>;

struct WindowOpenOptions {
    std::string title = "Tonvik";
    double width = 1100, height = 740; // logical points
    std::optional<double> scale;       // fixed scale factor; none: the system's
    // A top-level window only: the smallest size the window manager may give it (told in WM_NORMAL_HINTS at
    // the window's scale). Such a window also opens, and is resized, no larger than the screen, keeping its
    // aspect where it must shrink, and never below this size (see window_size.h).
    PointSize min_size{1, 1};
};

// An open window; closing it (or dropping the handle) destroys the window and its handler. Any thread except
// the GUI thread's own handlers. Showing, hiding and closing never wait for the GUI thread, which may be
// inside a frame: they decide, and the GUI thread carries out.
class WindowHandle {
public:
    WindowHandle() = default;
    WindowHandle(WindowHandle&&) noexcept;
    WindowHandle& operator=(WindowHandle&&) noexcept;
    ~WindowHandle();
    // Takes the window out of its host's window at once: when this returns the window is unmapped and no
    // longer lies in the host's window (moved on a connection of the caller's), and no request of ours
    // reaches the host's windows any more. Its handler's last event (Closing), its GL context and the X
    // window go later, on the GUI thread, which stops once it has no window left: finish_closing waits for
    // that. Failures are logged.
    void close() noexcept;
    bool is_open() const;            // asks the GUI thread
    unsigned long native_id() const; // 0 when closed
    // Asks for the window to be mapped or unmapped and returns: the GUI thread does it as soon as it is
    // free (the handler hears Hidden, or Shown once the server reports it mapped); the last wish counts.
    void set_visible(bool visible);
    // Runs `f` on the GUI thread with the window and its handler, if the window is still open; waits for it.
    void call(const std::function<void(Window&, WindowHandler&)>& f);

    struct State;
    explicit WindowHandle(std::shared_ptr<State> state);

private:
    std::shared_ptr<State> state_;
};

struct OpenError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Opens a child window of the X11 window `parent` (what a host hands over for the "x11" GUI API) on the
// process's GUI thread, which starts with the first open window and stops when the last one closes.
// Throws OpenError ("Invalid window handle: ..." or the factory's error). // any thread
WindowHandle open_parented(unsigned long parent, const WindowOpenOptions& options, HandlerFactory factory);

// Opens a top-level window and serves it on the calling thread until it is closed, or until `stop` (asked
// between frames, about every 17 ms; every 100 ms while the window is hidden) holds. // the app's main thread
void open_blocking(const WindowOpenOptions& options, HandlerFactory factory,
                   const std::function<bool()>& stop = {});

// Waits until every window closed so far is torn down and, when no window is left open, until the GUI thread
// has ended. For code that must not run any more once this returns: an editor's owner before its closures'
// captures go, a module before it is unloaded. Any thread but the GUI thread (there it returns at once).
void finish_closing();

// How many GUI threads are running (0 or 1); one that has torn down its last window ends on its own.
// any thread
int gui_threads_running();

} // namespace tonvik_x11
