#pragma once
// The editor window: Dear ImGui inside a window of the X11 shell. One Dear ImGui context per window; every
// window of the process lives on the shell's single GUI thread.

#include "framework/editor_state.h"
#include "tonvik_x11/shell.h"
#include "window_host/renderer.h"
#include "window_host/translate.h"

#include <imgui.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace window_host {

class EditorWindow;

// The editor's shared state: closures downcast it to their own type. The window host holds its mutex while
// the build closure runs; the update closure locks it itself.
struct UserState {
    virtual ~UserState() = default;
    std::mutex mutex;
};

// A logical key as key-capture sets compare them: a named key, or a character key by its text.
struct LogicalKey {
    tonvik_x11::NamedKey named = tonvik_x11::NamedKey::Character;
    std::string text;
    friend auto operator<=>(const LogicalKey&, const LogicalKey&) = default;
};

struct KeyCaptureMode {
    enum class Kind { CaptureAll, CaptureNone, CaptureListed, IgnoreListed } kind = Kind::CaptureAll;
    std::set<LogicalKey> keys;
};

// What the closures may change in their window.
struct WindowQueue {
    std::array<float, 4>& bg_color; // clear colour, RGBA
    bool& close_requested;
    std::array<std::uint32_t, 2>& physical_size; // a new size in device pixels at zoom 1
    KeyCaptureMode& key_capture;
};

// The frame's root region: the closure draws into a full-window Dear ImGui window that is already begun.
struct RootRegion {
    ImGuiContext& context;
    float pixels_per_point; // device pixels per toolkit point (the window's scale × zoom)
};

using BuildFn = std::function<void(ImGuiContext&, WindowQueue&, UserState&)>;
using UpdateFn = std::function<void(RootRegion&, WindowQueue&, UserState&)>;
// Runs whenever the window stops being seen: hidden (by its host, or minimised: the window, or the host's
// window it lies in) or closed. No frames run until it is shown again, only hidden ticks, so this is the
// editor's last word before a while of no drawing. The window host holds the user state's mutex while it
// runs.
using HiddenFn = std::function<void(UserState&)>;
// The hidden tick: runs in place of the frames while the window cannot be seen (about every 100 ms,
// tonvik_x11::hidden_tick_period), and once more just before the first frame when it is seen again (or for
// the first time), with the seconds since the previous frame or tick. Everything a frame does but the
// drawing: no toolkit call is allowed here. The window host holds the user state's mutex while it runs.
using HiddenTickFn = std::function<void(UserState&, float seconds)>;

// Everything needed to open an editor window (what the window host needs; the plug-in's editor as hosts see
// it is framework::Editor).
struct EditorWindowOptions {
    std::shared_ptr<framework::EditorState> state;
    std::optional<double> scale_factor; // set by the host; none: the system's
    RendererOptions gpu;
    BuildFn build;
    UpdateFn update;
    HiddenFn hidden;          // may be empty
    HiddenTickFn hidden_tick; // may be empty
    std::shared_ptr<UserState> user_state;
};

// Opens the editor inside the host's X11 window `parent` and marks the editor state open. Dropping the
// handle closes the window. Throws tonvik_x11::OpenError with the reason when no window can be opened.
// Showing, hiding and closing return without waiting for the GUI thread, which may be inside a frame.
class EditorHandle {
public:
    EditorHandle() = default;
    EditorHandle(std::shared_ptr<framework::EditorState> state, tonvik_x11::WindowHandle window);
    EditorHandle(EditorHandle&&) noexcept = default;
    EditorHandle& operator=(EditorHandle&&) noexcept = default;
    ~EditorHandle();
    bool is_open() const { return window_.is_open(); }
    unsigned long native_id() const { return window_.native_id(); }
    // Asks for the window to be mapped or unmapped, and returns: the GUI thread does it once the frame in
    // flight, if any, is over. Hidden, the window draws no frames, it gets hidden ticks, and the hidden
    // closure runs; shown, it draws a frame at once.
    void set_visible(bool visible);
    // Closes the window and marks the editor state closed. When this returns the window no longer lies in
    // the host's window and no frame or hidden tick of it starts any more; the hidden closure, the Dear ImGui
    // context, the renderer and the window itself go afterwards on the GUI thread (finish_closing waits).
    void close();

private:
    friend void with_editor_window(EditorHandle& handle,
                                   const std::function<void(EditorWindow&, tonvik_x11::Window&)>& f);

    std::shared_ptr<framework::EditorState> state_;
    tonvik_x11::WindowHandle window_;
};

EditorHandle spawn_editor_window(const EditorWindowOptions& editor,
                                 unsigned long parent); // any thread but the GUI thread

// Waits until every editor window closed so far is torn down (its closures have run for the last time) and,
// when none is left open, until the GUI thread has ended: before the closures' captures go, and before the
// plug-in's code is unloaded. any thread but the GUI thread
void finish_closing();

// Standalone: opens the editor as a top-level window titled "Tonvik" and serves it until it is closed or
// `stop` (asked between frames) holds. The window opens at the editor state's size, or smaller to fit the
// screen (the state then records the size it opened at, as after a resize); the window manager is asked
// to keep it no smaller than `min_size` (logical points). Throws tonvik_x11::OpenError.
// the application's main thread
void run_editor_window(const EditorWindowOptions& editor, framework::LogicalSize min_size,
                       const std::function<bool()>& stop = {});

} // namespace window_host
