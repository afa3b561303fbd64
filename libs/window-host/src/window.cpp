// The editor window: events in, one Dear ImGui frame per tick, paint when due.
#include "editor_window.h"

#include "extras.h"

#include "framework/log.h"

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>

extern char** environ;

namespace window_host {

void feed_input(RawInput& input, ImGuiIO& io, float wheel_points_per_line); // input.cpp
bool resize_debug_enabled();

namespace {

std::atomic<int> contexts_alive{0};

// The window module's log target.
spdlog::logger& log() {
    static const std::shared_ptr<spdlog::logger> logger = framework::logger("window_host::window");
    return *logger;
}

// Shortest decimal form that reads back to the same value; no fraction for integral values.
template <typename T> std::string shortest(T v) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return ec == std::errc() ? std::string(buffer, end) : std::string("nan");
}
// A 64-bit float always shown with a fractional part (740.0).
std::string with_fraction(double v) {
    std::string s = shortest(v);
    if (s.find_first_of(".en") == std::string::npos) s += ".0";
    return s;
}

std::uint32_t round_to_u32(double v) {
    if (!(v > 0)) return 0;
    const double r = std::round(v); // half away from zero
    return r >= 4294967295.0 ? 4294967295u : std::uint32_t(r);
}

Modifiers with_pointer_modifiers(Modifiers m, const tonvik_x11::Modifiers& shell) {
    m.alt = shell.alt;
    m.shift = shell.shift;
    m.command = shell.ctrl;
    return m;
}

tonvik_x11::Cursor shell_cursor(ImGuiMouseCursor c) {
    using C = tonvik_x11::Cursor;
    switch (c) {
    case ImGuiMouseCursor_None:
        return C::Hidden;
    case ImGuiMouseCursor_TextInput:
        return C::Text;
    case ImGuiMouseCursor_ResizeAll:
        return C::Move;
    case ImGuiMouseCursor_ResizeNS:
        return C::ResizeVertical;
    case ImGuiMouseCursor_ResizeEW:
        return C::ResizeHorizontal;
    case ImGuiMouseCursor_ResizeNESW:
        return C::ResizeNeSw;
    case ImGuiMouseCursor_ResizeNWSE:
        return C::ResizeNwSe;
    case ImGuiMouseCursor_Hand:
        return C::Hand;
    case cursor_grab:
        return C::Grab;
    case cursor_grabbing:
        return C::Grabbing;
    case ImGuiMouseCursor_NotAllowed:
        return C::NotAllowed;
    default:
        return C::Default;
    }
}

// Opens a URL with the desktop's handler, detached: xdg-open may start a program and keep running.
void launch_url(const std::string& url) {
    const char* opener = std::getenv("TONVIK_URL_OPENER"); // tests point this at a stub
    std::string program = opener && *opener ? opener : "xdg-open";
    char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const int rc = posix_spawnp(&pid, program.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) throw std::runtime_error(std::string("cannot start ") + program + ": " + std::strerror(rc));
    // Reap it in the background so it leaves no zombie.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

const char* get_clipboard_text(void*) {
    auto& e = extras();
    if (!e.read_clipboard) return "";
    auto text = e.read_clipboard();
    e.pasted = text.value_or(std::string());
    return e.pasted.c_str();
}
void set_clipboard_text(void*, const char* text) {
    extras().copied_text = text ? text : "";
}

} // namespace

bool resize_debug_enabled() {
    return std::getenv("TONVIK_RESIZE_DEBUG") != nullptr;
}

int live_contexts() {
    return contexts_alive.load();
}

EditorWindow::EditorWindow(tonvik_x11::Window& window, std::pair<double, double> logical_size,
                           std::optional<double> scale, RendererOptions gpu, BuildFn build,
                           UpdateFn update_fn, std::shared_ptr<UserState> user_state, HiddenFn hidden_fn,
                           HiddenTickFn hidden_tick_fn)
    : scale_override(scale)
    , update(std::move(update_fn))
    , hidden(std::move(hidden_fn))
    , hidden_tick(std::move(hidden_tick_fn))
    , state(std::move(user_state)) {
    try {
        renderer = std::make_unique<Renderer>(window, gpu);
    } catch (const std::exception& e) {
        log().error("gpu backend failed to initialize: \n {}", e.what());
        throw tonvik_x11::OpenError(std::string("oops! the gpu backend couldn't initialize! \n ") + e.what());
    }

    ImGuiContext* previous = ImGui::GetCurrentContext();
    context = ImGui::CreateContext();
    ++contexts_alive;
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr; // nothing written next to the host
    io.LogFilename = nullptr;
    io.BackendPlatformName = "tonvik-x11";
    io.BackendRendererName = "tonvik-gl3";
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset | ImGuiBackendFlags_HasMouseCursors;
    extras_ = std::make_unique<ContextExtras>();
    io.BackendPlatformUserData = extras_.get();
    io.GetClipboardTextFn = get_clipboard_text;
    io.SetClipboardTextFn = set_clipboard_text;
    const std::pair<ImGuiKey, ToolkitKey> key_map[] = {
        {ImGuiKey_Tab, ToolkitKey::Tab},
        {ImGuiKey_LeftArrow, ToolkitKey::ArrowLeft},
        {ImGuiKey_RightArrow, ToolkitKey::ArrowRight},
        {ImGuiKey_UpArrow, ToolkitKey::ArrowUp},
        {ImGuiKey_DownArrow, ToolkitKey::ArrowDown},
        {ImGuiKey_PageUp, ToolkitKey::PageUp},
        {ImGuiKey_PageDown, ToolkitKey::PageDown},
        {ImGuiKey_Home, ToolkitKey::Home},
        {ImGuiKey_End, ToolkitKey::End},
        {ImGuiKey_Insert, ToolkitKey::Insert},
        {ImGuiKey_Delete, ToolkitKey::Delete},
        {ImGuiKey_Backspace, ToolkitKey::Backspace},
        {ImGuiKey_Space, ToolkitKey::Space},
        {ImGuiKey_Enter, ToolkitKey::Enter},
        {ImGuiKey_Escape, ToolkitKey::Escape},
        {ImGuiKey_KeyPadEnter, ToolkitKey::Enter},
        {ImGuiKey_A, ToolkitKey::A},
        {ImGuiKey_C, ToolkitKey::C},
        {ImGuiKey_V, ToolkitKey::V},
        {ImGuiKey_X, ToolkitKey::X},
        {ImGuiKey_Y, ToolkitKey::Y},
        {ImGuiKey_Z, ToolkitKey::Z},
    };
    for (auto [imgui_key, ours] : key_map)
        io.KeyMap[imgui_key] = int(ours);

    pixels_per_point = scale_override ? float(*scale_override) : 1.0f;
    input.screen_width = float(logical_size.first);
    input.screen_height = float(logical_size.second);
    physical_size = {round_to_u32(logical_size.first * pixels_per_point),
                     round_to_u32(logical_size.second * pixels_per_point)};
    const auto before_build = physical_size;
    input.max_texture_side = renderer->max_texture_side();
    input.predicted_dt = 1.0f / 60.0f;

    {
        auto q = queue();
        std::lock_guard lock(state->mutex);
        if (build) build(*context, q, *state);
    }
    points_per_pixel = 1.0f / pixels_per_point;
    // A size the build closure asked for (physical pixels, no zoom); the window reports what it takes.
    if (physical_size != before_build) {
        const auto asked = std::exchange(physical_size, before_build);
        if (!window.is_closed()) window.resize(asked[0] * points_per_pixel, asked[1] * points_per_pixel);
    }

    try {
        clipboard = &window.clipboard();
    } catch (const std::exception& e) {
        log().error("Failed to initialize clipboard: {}", e.what());
        clipboard = nullptr;
    }
    extras_->read_clipboard = [this]() -> std::optional<std::string> {
        if (!clipboard) return std::nullopt;
        try {
            return clipboard->read_text();
        } catch (const std::exception& e) {
            log().error("Paste error: {}", e.what());
            return std::nullopt;
        }
    };
    start_time = Clock::now();
    paint_due = start_time;
    ImGui::SetCurrentContext(previous == context ? nullptr : previous);
}

EditorWindow::~EditorWindow() {
    renderer.reset();
    if (context) {
        ImGui::DestroyContext(context);
        --contexts_alive;
    }
}

float EditorWindow::zoom() const {
    return extras_->zoom;
}

bool EditorWindow::wants_keyboard() const {
    ImGui::SetCurrentContext(context);
    return ImGui::GetIO().WantCaptureKeyboard || ImGui::GetIO().WantTextInput;
}

tonvik_x11::EventStatus EditorWindow::on_event(tonvik_x11::Window& window, const tonvik_x11::Event& event) {
    using namespace tonvik_x11;
    if (std::holds_alternative<ButtonPressed>(event) && !window.has_focus()) window.focus();

    if (const auto* key = std::get_if<KeyboardEvent>(&event)) {
        const bool pressed = key->down;
        Modifiers& m = input.modifiers;
        switch (key->code) {
        case KeyCode::AltLeft:
        case KeyCode::AltRight:
            m.alt = pressed;
            break;
        // Control is the shortcut key on this platform: it sets both ctrl and command.
        case KeyCode::ControlLeft:
        case KeyCode::ControlRight:
            m.ctrl = pressed;
            m.command = pressed;
            break;
        case KeyCode::MetaLeft:
        case KeyCode::MetaRight:
            m.mac_cmd = pressed;
            break;
        case KeyCode::ShiftLeft:
        case KeyCode::ShiftRight:
            m.shift = pressed;
            break;
        default:
            break;
        }
        const auto toolkit_key = translate_virtual_key(key->named, key->text);
        if (toolkit_key) input.events.push_back(KeyInput{*toolkit_key, pressed, key->repeat, m});
        // Cut, copy and paste (Control+x/c/v) reach Dear ImGui as those keys with ctrl held: its text
        // fields copy through io.SetClipboardTextFn and paste through io.GetClipboardTextFn.
        if (pressed && key->named == NamedKey::Character && !key->text.empty() && !m.command && !m.ctrl)
            input.events.push_back(TextInput{key->text});

        const bool wants = wants_keyboard();
        LogicalKey logical{key->named, key->named == NamedKey::Character ? key->text : std::string()};
        switch (key_capture.kind) {
        case KeyCaptureMode::Kind::CaptureAll:
            return wants ? EventStatus::Captured : EventStatus::Ignored;
        case KeyCaptureMode::Kind::CaptureNone:
            return EventStatus::Ignored;
        case KeyCaptureMode::Kind::CaptureListed:
            return wants && key_capture.keys.count(logical) ? EventStatus::Captured : EventStatus::Ignored;
        case KeyCaptureMode::Kind::IgnoreListed:
            return wants && !key_capture.keys.count(logical) ? EventStatus::Captured : EventStatus::Ignored;
        }
        return EventStatus::Ignored;
    }

    auto pointer_status = [this] {
        ImGui::SetCurrentContext(context);
        const ImGuiIO& io = ImGui::GetIO();
        return io.WantCaptureMouse ? EventStatus::Captured : EventStatus::Ignored;
    };
    const float z = zoom();
    if (const auto* moved = std::get_if<CursorMoved>(&event)) {
        input.modifiers = with_pointer_modifiers(input.modifiers, moved->modifiers);
        pointer_pos = ImVec2(float(moved->x) / z, float(moved->y) / z);
        input.events.push_back(PointerMovedInput{pointer_pos->x, pointer_pos->y});
        return pointer_status();
    }
    auto button_event = [&](MouseButton b, bool pressed, const tonvik_x11::Modifiers& shell) {
        input.modifiers = with_pointer_modifiers(input.modifiers, shell);
        if (!pointer_pos) return;
        std::optional<PointerButton> button;
        if (b == MouseButton::Left) button = PointerButton::Primary;
        if (b == MouseButton::Right) button = PointerButton::Secondary;
        if (b == MouseButton::Middle) button = PointerButton::Middle;
        if (button)
            input.events.push_back(
                PointerButtonInput{pointer_pos->x, pointer_pos->y, *button, pressed, input.modifiers});
    };
    if (const auto* pressed = std::get_if<ButtonPressed>(&event)) {
        button_event(pressed->button, true, pressed->modifiers);
        return pointer_status();
    }
    if (const auto* released = std::get_if<ButtonReleased>(&event)) {
        button_event(released->button, false, released->modifiers);
        return pointer_status();
    }
    if (const auto* wheel = std::get_if<WheelScrolled>(&event)) {
        input.modifiers = with_pointer_modifiers(input.modifiers, wheel->modifiers);
        if (wheel->unit == WheelScrolled::Unit::Lines)
            input.events.push_back(WheelInput{WheelUnit::Line, -wheel->x, wheel->y, input.modifiers});
        else
            input.events.push_back(WheelInput{WheelUnit::Point, -wheel->x * points_per_pixel / z,
                                              wheel->y * points_per_pixel / z, input.modifiers});
        return pointer_status();
    }
    if (std::holds_alternative<CursorLeft>(event)) {
        pointer_pos.reset();
        input.events.push_back(PointerGoneInput{});
        return pointer_status();
    }
    if (std::holds_alternative<CursorEntered>(event)) return pointer_status();

    if (const auto* resized = std::get_if<Resized>(&event)) {
        const auto& info = resized->info;
        if (resize_debug_enabled())
            std::fprintf(stderr, "[resize-debug] shell-resized: logical %sx%s physical %ux%u scale %s\n",
                         with_fraction(info.logical_width).c_str(),
                         with_fraction(info.logical_height).c_str(), info.physical_width,
                         info.physical_height, shortest(info.scale).c_str());
        pixels_per_point = scale_override ? float(*scale_override) : float(info.scale);
        points_per_pixel = 1.0f / pixels_per_point;
        physical_size = {info.physical_width, info.physical_height};
        input.screen_width = float(physical_size[0]) * points_per_pixel / z;
        input.screen_height = float(physical_size[1]) * points_per_pixel / z;
        input.native_pixels_per_point = pixels_per_point;
        paint_due = Clock::now();
        return EventStatus::Captured;
    }
    if (std::holds_alternative<Focused>(event) || std::holds_alternative<Unfocused>(event)) {
        input.focused = std::holds_alternative<Focused>(event);
        // Modifiers released while the focus is elsewhere never reach us: none stays held.
        if (!input.focused) input.modifiers = {};
        input.events.push_back(FocusInput{input.focused});
        return EventStatus::Captured;
    }
    if (std::holds_alternative<Exposed>(event) || std::holds_alternative<Shown>(event))
        paint_due = Clock::now(); // our pixels were lost, or were not drawn while hidden
    // The first frame seen follows at once: a last hidden tick first does what came due since the last one.
    if (std::holds_alternative<Shown>(event)) run_hidden_tick();
    if (std::holds_alternative<Hidden>(event)) take_pending_input(window);
    if (std::holds_alternative<Hidden>(event) || std::holds_alternative<Closing>(event)) run_hidden();
    return EventStatus::Captured;
}

bool EditorWindow::input_pending() const {
    return !input.events.empty();
}

void EditorWindow::take_pending_input(tonvik_x11::Window& window) {
    // A frame takes a button's press and its release one after the other (feed_input); a few more frames
    // leave room for keys and wheels that came in the same batch.
    constexpr int most_frames = 8;
    for (int i = 0; i < most_frames && input_pending() && !window.is_closed(); ++i)
        on_frame(window);
}

void EditorWindow::on_hidden_tick(tonvik_x11::Window&) {
    run_hidden_tick();
}

void EditorWindow::run_hidden() {
    if (!hidden || !state) return;
    try {
        std::lock_guard lock(state->mutex);
        hidden(*state);
    } catch (const std::exception& e) {
        log().error("the editor's hidden step failed: {}", e.what());
    }
}

double EditorWindow::elapsed() const {
    return std::max(0.0, std::chrono::duration<double>(Clock::now() - start_time).count());
}

float EditorWindow::take_step(double now) {
    const float step = last_time_ < 0 ? input.predicted_dt : float(std::max(now - last_time_, 1e-4));
    last_time_ = now;
    return step;
}

void EditorWindow::run_hidden_tick() {
    if (!hidden_tick || !state) return;
    // Counted as a frame's step is, so that the first frame after a hidden spell counts only the time
    // since the last tick, not the whole spell again.
    const float step = take_step(elapsed());
    try {
        std::lock_guard lock(state->mutex);
        hidden_tick(*state, step);
    } catch (const std::exception& e) {
        log().error("the editor's hidden tick failed: {}", e.what());
    }
}

void EditorWindow::upload_fonts() {
    // Called with the context current: (re)upload the font atlas whenever it holds pixels we have not sent.
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    if (atlas.IsBuilt() && !atlas.TexPixelsAlpha8 && !atlas.TexPixelsRGBA32 && atlas.TexID == font_texture_)
        return;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
    if (!font_texture_) font_texture_ = allocate_texture();
    atlas.TexID = font_texture_; // one texture for the atlas, replaced whenever the atlas is rebuilt
    ImageDelta d;
    d.id = atlas.TexID;
    d.width = w;
    d.height = h;
    d.alpha_only = true;
    d.pixels.assign(pixels, pixels + std::size_t(w) * h);
    extras_->textures.set.push_back(std::move(d));
    atlas.ClearTexData(); // the GPU keeps the only copy
}

void EditorWindow::on_frame(tonvik_x11::Window& window) {
    if (!state) return;
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    ContextExtras& ex = *extras_;

    const double t = elapsed();
    input.time = t;
    io.DeltaTime = take_step(t);
    // Measured steps only follow a frame that asked to be painted at once; after an idle spell the
    // predicted step keeps animations from jumping.
    ex.stable_dt = asked_immediate_paint_ ? io.DeltaTime : input.predicted_dt;

    float z = ex.zoom;
    input.screen_width = float(physical_size[0]) * points_per_pixel / z;
    input.screen_height = float(physical_size[1]) * points_per_pixel / z;
    io.DisplaySize = ImVec2(input.screen_width, input.screen_height);
    io.DisplayFramebufferScale = ImVec2(pixels_per_point * z, pixels_per_point * z);
    ex.pixels_per_point = pixels_per_point * z;
    const auto remembered = physical_size;

    const bool fonts_rebuilt = ex.prepare_fonts(io, pixels_per_point * z);
    upload_fonts();
    const bool had_input = !input.events.empty();
    const float points_per_line = 5.0f * ImGui::GetFontSize();
    feed_input(input, io, points_per_line);
    ex.take_wheel(io, points_per_line);
    ex.begin_frame();
    // New glyphs (a size or characters the last frame asked for) are shown at once.
    if (fonts_rebuilt) ex.repaint_now = true;

    ImGui::NewFrame();
    begin_root_window();
    {
        auto q = queue();
        RootRegion root{*context, pixels_per_point * z};
        update(root, q, *state);
    }
    ImGui::End();
    ImGui::Render();

    z = ex.zoom;
    if (close_requested) window.close();

    for (const auto& command : ex.commands) {
        if (std::holds_alternative<CloseCommand>(command)) {
            window.close();
        } else if (const auto* size = std::get_if<InnerSizeCommand>(&command)) {
            if (resize_debug_enabled())
                std::fprintf(stderr, "[resize-debug] viewport-inner-size: %sx%s\n",
                             shortest(size->width).c_str(), shortest(size->height).c_str());
            if (!window.is_closed()) window.resize(std::max(size->width, 1.0f), std::max(size->height, 1.0f));
        }
    }

    if (physical_size != remembered) {
        std::array<std::uint32_t, 2> asked = physical_size;
        for (auto& side : asked)
            side = std::max<std::uint32_t>(round_to_u32(double(float(side) / z)), 1);
        // The window is asked; its size stays what the shell last reported until the shell reports another.
        // A window that cannot take the size asked (a top-level window at its minimum or at the edge of its
        // room) keeps its own, and the frames go on laying out at the size it really has.
        physical_size = remembered;
        const double lw = double(asked[0]) * points_per_pixel;
        const double lh = double(asked[1]) * points_per_pixel;
        if (resize_debug_enabled())
            std::fprintf(stderr,
                         "[resize-debug] queue-resize: physical %ux%u ppp_field %s ppp_toolkit %s zoom %s -> "
                         "logical %sx%s\n",
                         asked[0], asked[1], shortest(pixels_per_point).c_str(),
                         shortest(io.DisplayFramebufferScale.x).c_str(), shortest(z).c_str(),
                         shortest(lw).c_str(), shortest(lh).c_str());
        if (!window.is_closed()) window.resize(lw, lh);
    }

    // Paint decision: input or an explicit request paints now; a delay schedules a paint.
    const auto now = Clock::now();
    bool paint = false;
    if (paint_due && now >= *paint_due) {
        paint = true;
    } else {
        std::optional<double> delay;
        if (had_input || had_input_last_frame_ || ex.repaint_now)
            delay = 0.0;
        else
            delay = ex.repaint_after;
        if (delay && *delay == 0.0) {
            paint = true;
        } else if (delay && *delay < 1e9) {
            paint_due =
                now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*delay));
        }
    }
    had_input_last_frame_ = had_input;
    asked_immediate_paint_ = ex.repaint_now || (ex.repaint_after && *ex.repaint_after == 0.0);
    // A frame that takes input as the window stops being seen paints nothing.
    if (paint && window.is_shown() && !window.is_closed()) {
        FrameOutput output;
        output.draw_data = ImGui::GetDrawData();
        output.textures = std::move(ex.textures);
        ex.textures = {};
        output.callbacks = std::move(ex.callbacks);
        renderer->render(pixels_per_point * z, window, bg_color, physical_size[0], physical_size[1], output);
        paint_due.reset();
        ++painted_frames_;
    } else if (!window.is_closed()) {
        // Callbacks may carry uploads (the waterfall's new rows): they reach the GPU now, not never.
        renderer->prepare_callbacks(window, ex.callbacks);
    }

    if (ex.copied_text) {
        if (clipboard) {
            try {
                clipboard->write_text(*ex.copied_text);
            } catch (const std::exception& e) {
                log().error("Copy/Cut error: {}", e.what());
            }
        }
    }
    for (const auto& url : ex.urls) {
        try {
            launch_url(url);
        } catch (const std::exception& e) {
            log().error("Open error: {}", e.what());
        }
    }

    const tonvik_x11::Cursor wanted = shell_cursor(ImGui::GetMouseCursor());
    if (wanted != cursor) {
        cursor = wanted;
        window.set_cursor(wanted);
    }
}

// --- opening ---

EditorHandle::EditorHandle(std::shared_ptr<framework::EditorState> state, tonvik_x11::WindowHandle window)
    : state_(std::move(state))
    , window_(std::move(window)) {}

EditorHandle::~EditorHandle() {
    close();
}

void EditorHandle::close() {
    window_.close();
    if (state_) state_->set_open(false);
    state_.reset();
}

void EditorHandle::set_visible(bool visible) {
    window_.set_visible(visible);
}

void finish_closing() {
    tonvik_x11::finish_closing();
}

void with_editor_window(EditorHandle& handle,
                        const std::function<void(EditorWindow&, tonvik_x11::Window&)>& f) {
    handle.window_.call(
        [&f](tonvik_x11::Window& w, tonvik_x11::WindowHandler& h) { f(static_cast<EditorWindow&>(h), w); });
}

namespace {

// The editor's window handler, laid out at `logical_size`; builds the editor.
std::unique_ptr<EditorWindow> make_editor_window(tonvik_x11::Window& window,
                                                 const EditorWindowOptions& editor,
                                                 std::pair<double, double> logical_size) {
    return std::make_unique<EditorWindow>(window, logical_size, editor.scale_factor, editor.gpu, editor.build,
                                          editor.update, editor.user_state, editor.hidden,
                                          editor.hidden_tick);
}

tonvik_x11::HandlerFactory factory_for(const EditorWindowOptions& editor) {
    return [editor](tonvik_x11::Window& window) -> std::unique_ptr<tonvik_x11::WindowHandler> {
        const auto [w, h] = editor.state->size();
        return make_editor_window(window, editor, {w, h});
    };
}

tonvik_x11::WindowOpenOptions options_for(const EditorWindowOptions& editor) {
    tonvik_x11::WindowOpenOptions o;
    const auto [w, h] = editor.state->size();
    o.width = w;
    o.height = h;
    o.scale = editor.scale_factor;
    return o;
}

} // namespace

EditorHandle spawn_editor_window(const EditorWindowOptions& editor, unsigned long parent) {
    auto window = tonvik_x11::open_parented(parent, options_for(editor), factory_for(editor));
    editor.state->set_open(true);
    return EditorHandle(editor.state, std::move(window));
}

void run_editor_window(const EditorWindowOptions& editor, framework::LogicalSize min_size,
                       const std::function<bool()>& stop) {
    tonvik_x11::WindowOpenOptions options = options_for(editor);
    options.min_size = {double(min_size.first), double(min_size.second)};
    // The shell may open the window smaller than asked, to fit the screen. The editor is laid out at the size
    // the window got, and the editor state takes that size as it would from a resize, but only once the
    // editor is built: the build repairs a stored size too small to work in, and a window shrunk to fit the
    // screen is not one (repairing it would grow the window past the screen again).
    auto factory = [editor](tonvik_x11::Window& window) -> std::unique_ptr<tonvik_x11::WindowHandler> {
        const tonvik_x11::WindowInfo info = window.info();
        auto handler = make_editor_window(window, editor, {info.logical_width, info.logical_height});
        editor.state->set_size({round_to_u32(info.logical_width), round_to_u32(info.logical_height)});
        return handler;
    };
    editor.state->set_open(true);
    try {
        tonvik_x11::open_blocking(options, factory, stop);
    } catch (...) {
        editor.state->set_open(false);
        throw;
    }
    editor.state->set_open(false);
}

} // namespace window_host
