#pragma once
// The editor window: Dear ImGui inside a window of the X11 shell. One Dear ImGui context per window; every
// window of the process lives on the shell's single GUI thread.

#include "framework/editor_state.h"
#include "tonvik_x11/shell.h"
#include "window_host/renderer.h"
#include "window_host/translate.h"

#include <imgui.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace window_host {

struct ContextExtras;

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

// Everything needed to open an editor window.
struct Editor {
    std::shared_ptr<framework::EditorState> state;
    std::optional<double> scale_factor; // set by the host; none: the system's
    RendererOptions gpu;
    BuildFn build;
    UpdateFn update;
    std::shared_ptr<UserState> user_state;
};

// Modifier flags as the toolkit sees them; `command` is the platform's shortcut key (Control here).
struct Modifiers {
    bool alt = false, ctrl = false, shift = false, mac_cmd = false, command = false;
    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

enum class PointerButton { Primary, Secondary, Middle };
enum class WheelUnit { Line, Point };

struct KeyInput {
    ToolkitKey key;
    bool pressed, repeat;
    Modifiers modifiers;
};
struct TextInput {
    std::string text;
};
struct PointerMovedInput {
    float x, y;
};
struct PointerButtonInput {
    float x, y;
    PointerButton button;
    bool pressed;
    Modifiers modifiers;
};
struct WheelInput {
    WheelUnit unit;
    float x, y;
    Modifiers modifiers;
};
struct PointerGoneInput {};
struct FocusInput {
    bool focused;
};
using InputEvent = std::variant<KeyInput, TextInput, PointerMovedInput, PointerButtonInput, WheelInput,
                                PointerGoneInput, FocusInput>;

// Input gathered for the next frame.
struct RawInput {
    std::vector<InputEvent> events;
    float screen_width = 0, screen_height = 0; // toolkit points
    double time = 0;
    Modifiers modifiers;
    float native_pixels_per_point = 1;
    bool focused = false;
    int max_texture_side = 0;
    float predicted_dt = 1.0f / 60.0f;
};

class EditorWindow final : public tonvik_x11::WindowHandler {
public:
    using Clock = std::chrono::steady_clock;

    // Builds the window's state and runs the build closure. Throws RendererError when the renderer cannot
    // be created.  // GUI thread
    EditorWindow(tonvik_x11::Window& window, std::pair<double, double> logical_size,
                 std::optional<double> scale_override, RendererOptions gpu, BuildFn build, UpdateFn update,
                 std::shared_ptr<UserState> state);
    ~EditorWindow() override;

    tonvik_x11::EventStatus on_event(tonvik_x11::Window& window, const tonvik_x11::Event& event) override;
    void on_frame(tonvik_x11::Window& window) override;

    RawInput input;
    std::optional<double> scale_override;
    KeyCaptureMode key_capture;
    std::unique_ptr<Renderer> renderer;
    Clock::time_point start_time;
    std::optional<Clock::time_point> paint_due;
    UpdateFn update;
    std::shared_ptr<UserState> state;
    ImGuiContext* context = nullptr;
    tonvik_x11::Clipboard* clipboard = nullptr;
    std::array<std::uint32_t, 2> physical_size{0, 0};
    std::array<float, 4> bg_color{0, 0, 0, 1};
    std::optional<ImVec2> pointer_pos;
    float pixels_per_point = 1;
    float points_per_pixel = 1;
    bool close_requested = false;
    tonvik_x11::Cursor cursor = tonvik_x11::Cursor::Default;

    int painted_frames() const { return painted_frames_; }

private:
    WindowQueue queue() { return {bg_color, close_requested, physical_size, key_capture}; }
    float zoom() const;
    bool wants_keyboard() const;
    void upload_fonts();

    ImTextureID font_texture_{};
    double last_time_ = -1;
    bool had_input_last_frame_ = false;
    bool asked_immediate_paint_ = false;
    int painted_frames_ = 0;
    std::unique_ptr<ContextExtras> extras_;
};

// Opens the editor inside the host's X11 window `parent` and marks the editor state open. Dropping the
// handle closes the window. Throws tonvik_x11::OpenError with the reason when no window can be opened.
class EditorHandle {
public:
    EditorHandle() = default;
    EditorHandle(std::shared_ptr<framework::EditorState> state, tonvik_x11::WindowHandle window);
    EditorHandle(EditorHandle&&) noexcept = default;
    EditorHandle& operator=(EditorHandle&&) noexcept = default;
    ~EditorHandle();
    bool is_open() const { return window_.is_open(); }
    unsigned long native_id() const { return window_.native_id(); }
    // Runs `f` on the GUI thread with the editor window, if it is still open. // any thread but the GUI
    // thread
    void call(const std::function<void(EditorWindow&, tonvik_x11::Window&)>& f);
    void close();

private:
    std::shared_ptr<framework::EditorState> state_;
    tonvik_x11::WindowHandle window_;
};

EditorHandle spawn_editor_window(const Editor& editor, unsigned long parent); // any thread but the GUI thread

// Standalone: opens the editor as a top-level window titled "Tonvik" and serves it until it is closed.
void run_editor_window(const Editor& editor); // the application's main thread

// Process-wide count of live window-host Dear ImGui contexts (for leak checks). // any thread
int live_contexts();

} // namespace window_host
