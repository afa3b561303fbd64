#pragma once
// The editor window's state and its input for the next frame: the window host's own record, reached by
// the window host's sources and by its tests, not by editors.

#include "window_host/window.h"

#include <chrono>
#include <variant>
#include <vector>

namespace window_host {

struct ContextExtras;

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
                 std::shared_ptr<UserState> state, HiddenFn hidden = {}, HiddenTickFn hidden_tick = {});
    ~EditorWindow() override;

    tonvik_x11::EventStatus on_event(tonvik_x11::Window& window, const tonvik_x11::Event& event) override;
    void on_frame(tonvik_x11::Window& window) override;
    void on_hidden_tick(tonvik_x11::Window& window) override;

    RawInput input;
    std::optional<double> scale_override;
    KeyCaptureMode key_capture;
    std::unique_ptr<Renderer> renderer;
    Clock::time_point start_time;
    std::optional<Clock::time_point> paint_due;
    UpdateFn update;
    HiddenFn hidden;
    HiddenTickFn hidden_tick;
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
    // Runs the hidden closure with the user state locked; what it throws is logged.
    void run_hidden();
    // Input gathered for frames to come.
    bool input_pending() const;
    // As the window stops being seen: runs frames (not painted) while input is pending, so that what the
    // user did just before (a click on "Play" sent together with a minimise) is done now, not when the
    // window is seen again.
    void take_pending_input(tonvik_x11::Window& window);
    // Runs the hidden tick closure with the user state locked and the seconds since the last frame or
    // tick; what it throws is logged.
    void run_hidden_tick();
    // Seconds since `start_time` (0 if the clock went backwards); the step since the last frame or hidden
    // tick (the predicted step for the first), which becomes now.
    double elapsed() const;
    float take_step(double now);

    ImTextureID font_texture_{};
    double last_time_ = -1;
    bool had_input_last_frame_ = false;
    bool asked_immediate_paint_ = false; // the last frame asked to be painted at once
    int painted_frames_ = 0;
    std::unique_ptr<ContextExtras> extras_;
};

// Runs `f` on the GUI thread with the editor window, if it is still open. // any thread but the GUI thread
void with_editor_window(EditorHandle& handle,
                        const std::function<void(EditorWindow&, tonvik_x11::Window&)>& f);

// Process-wide count of live window-host Dear ImGui contexts (for leak checks). // any thread
int live_contexts();

} // namespace window_host
