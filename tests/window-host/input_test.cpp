// Real X input through XTest, as the toolkit sees it; event translation; resizing; the CLIPBOARD.
#include "x_fixture.h"

#include "window_host/toolkit.h"

#include <X11/keysym.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <poll.h>
#include <set>
#include <sstream>

namespace test {
namespace {

using window_host::ToolkitKey;

// What the toolkit saw, accumulated over frames.
struct Seen {
    std::string text;
    std::vector<std::string> key_a; // per frame with A down: the modifiers held ("", "ctrl", "shift")
    float wheel = 0, wheel_h = 0;
    ImVec2 mouse{-1, -1};
    int clicks = 0;
};

class InputTest : public XTest {
protected:
    void record() {
        set_update([this](window_host::RootRegion&, window_host::WindowQueue&) {
            window_host::request_repaint();
            const ImGuiIO& io = ImGui::GetIO();
            for (ImWchar c : io.InputQueueCharacters)
                seen.text += char(c < 0x80 ? c : '?');
            if (io.KeysDown[int(ToolkitKey::A)])
                seen.key_a.push_back(io.KeyCtrl ? "ctrl" : io.KeyShift ? "shift" : "");
            seen.wheel += io.MouseWheel;
            seen.wheel_h += io.MouseWheelH;
            if (ImGui::IsMousePosValid()) seen.mouse = io.MousePos;
            seen.clicks += ImGui::IsMouseClicked(0);
        });
    }
    Seen snapshot() {
        std::lock_guard lock(state->mutex);
        return seen;
    }
    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(host, XKeysymToKeycode(host, sym), down, CurrentTime);
        XSync(host, False);
    }
    void tap(KeySym sym) {
        key(sym, true);
        key(sym, false);
    }
    void move(int x, int y) {
        XTestFakeMotionEvent(host, DefaultScreen(host), x, y, CurrentTime);
        XSync(host, False);
    }
    void button(unsigned b) {
        XTestFakeButtonEvent(host, b, True, CurrentTime);
        XTestFakeButtonEvent(host, b, False, CurrentTime);
        XSync(host, False);
    }
    Window focus() {
        Window w = 0;
        int revert = 0;
        XGetInputFocus(host, &w, &revert);
        return w;
    }
    void settle() { wait_frames(4); }

    Seen seen;
};

TEST_F(InputTest, ClickTakesFocusThenKeysTextAndModifiersArrive) {
    record();
    open();
    const Window child = editor.native_id();
    settle();
    // The host's window has the focus and the pointer is outside the editor: typing does not reach us.
    move(600, 500);
    XSetInputFocus(host, parent, RevertToParent, CurrentTime);
    tap(XK_b);
    settle();
    EXPECT_EQ(snapshot().text, "");

    move(50, 60);
    button(1);
    ASSERT_TRUE(eventually([&] { return focus() == child; }));
    settle();
    EXPECT_EQ(snapshot().clicks, 1);
    EXPECT_EQ(snapshot().mouse.x, 50);
    EXPECT_EQ(snapshot().mouse.y, 60);

    move(600, 500); // the pointer leaves; the keyboard focus stays
    tap(XK_a);
    settle();
    EXPECT_EQ(snapshot().text, "a");
    EXPECT_FALSE(snapshot().key_a.empty());
    EXPECT_EQ(snapshot().key_a.back(), "");
    // The keypad's operators type their characters, as the main keys do.
    for (KeySym sym : {XK_KP_Subtract, XK_KP_Add, XK_KP_Multiply, XK_KP_Divide})
        tap(sym);
    settle();
    EXPECT_EQ(snapshot().text, "a-+*/");

    // Shift+a: the text "A" and no key A (upper case has no toolkit key).
    const auto a_frames = snapshot().key_a.size();
    key(XK_Shift_L, true);
    tap(XK_a);
    key(XK_Shift_L, false);
    settle();
    EXPECT_EQ(snapshot().text, "a-+*/A");
    EXPECT_EQ(snapshot().key_a.size(), a_frames);

    // Control+a: the key A with ctrl held and no text. Press and release land in separate frames.
    key(XK_Control_L, true);
    tap(XK_a);
    key(XK_Control_L, false);
    settle();
    EXPECT_EQ(snapshot().text, "a-+*/A");
    ASSERT_GT(snapshot().key_a.size(), a_frames);
    EXPECT_EQ(snapshot().key_a.back(), "ctrl");
}

TEST_F(InputTest, WheelAndPointerUnderZoomAndScale) {
    on_build = [](window_host::WindowQueue&) { window_host::set_zoom_factor(1.25f); };
    record();
    open(2.0); // 400 × 300 points: 800 × 600 pixels
    settle();
    move(250, 500); // device pixels: logical (125, 250), toolkit point (100, 200)
    settle();
    EXPECT_FLOAT_EQ(snapshot().mouse.x, 100);
    EXPECT_FLOAT_EQ(snapshot().mouse.y, 200);
    button(4); // wheel up: +1 line
    button(4);
    button(5); // wheel down: −1
    button(6); // wheel left: the shell's −1, negated for the toolkit
    settle();
    EXPECT_FLOAT_EQ(snapshot().wheel, 1);
    EXPECT_FLOAT_EQ(snapshot().wheel_h, 1);
}

TEST_F(InputTest, ShellEventsBecomeToolkitInput) {
    open(2.0);
    settle();
    set_update([](window_host::RootRegion&, window_host::WindowQueue&) {});
    on_gui([](window_host::EditorWindow& w, tonvik_x11::Window& window) {
        using namespace tonvik_x11;
        w.input.events.clear();
        w.pointer_pos.reset();
        // A button before any pointer position, a cursor entering and extra buttons add nothing.
        w.on_event(window, ButtonPressed{MouseButton::Left, {}});
        w.on_event(window, CursorEntered{});
        w.on_event(window, CursorMoved{10, 10, {}});
        w.input.events.clear();
        w.on_event(window, ButtonPressed{MouseButton::Back, {}});
        w.on_event(window, ButtonReleased{MouseButton::Forward, {}});
        EXPECT_TRUE(w.input.events.empty());

        window_host::set_zoom_factor(1.25f);
        ImGui::SetCurrentContext(w.context);
        window_host::set_zoom_factor(1.25f);
        w.on_event(window, WheelScrolled{WheelScrolled::Unit::Pixels, 10, 20, {}});
        w.on_event(window, WheelScrolled{WheelScrolled::Unit::Lines, 1, 2, {true, true, false, false}});
        w.on_event(window, CursorMoved{125, 250, {}});
        ASSERT_EQ(w.input.events.size(), 3u);
        const auto& px = std::get<window_host::WheelInput>(w.input.events[0]);
        EXPECT_EQ(px.unit, window_host::WheelUnit::Point);
        EXPECT_FLOAT_EQ(px.x, -4);
        EXPECT_FLOAT_EQ(px.y, 8);
        const auto& lines = std::get<window_host::WheelInput>(w.input.events[1]);
        EXPECT_EQ(lines.unit, window_host::WheelUnit::Line);
        EXPECT_FLOAT_EQ(lines.x, -1);
        EXPECT_FLOAT_EQ(lines.y, 2);
        EXPECT_TRUE(lines.modifiers.shift);
        EXPECT_TRUE(lines.modifiers.command); // the pointer's Control flag
        EXPECT_FALSE(lines.modifiers.ctrl);
        const auto& moved = std::get<window_host::PointerMovedInput>(w.input.events[2]);
        EXPECT_FLOAT_EQ(moved.x, 100);
        EXPECT_FLOAT_EQ(moved.y, 200);
        w.input.events.clear();

        // A fixed scale factor survives resizes that report another.
        w.scale_override = 1.5;
        w.on_event(window, Resized{{400, 300, 800, 600, 2.0}});
        EXPECT_FLOAT_EQ(w.pixels_per_point, 1.5f);
        EXPECT_EQ(w.physical_size, (std::array<std::uint32_t, 2>{800, 600}));
        EXPECT_FLOAT_EQ(w.input.screen_width, 800 / 1.5f / 1.25f);
        w.scale_override.reset();
        w.on_event(window, Resized{{400, 300, 800, 600, 2.0}});
        EXPECT_FLOAT_EQ(w.pixels_per_point, 2.0f);
        window_host::set_zoom_factor(1.0f);

        // Keys: the capture mode decides what is reported as handled.
        KeyboardEvent a{NamedKey::Character, "a", tonvik_x11::KeyCode::Other, true, false, {}};
        EXPECT_EQ(w.on_event(window, a), EventStatus::Ignored); // no text field wants the keyboard
        w.key_capture.kind = window_host::KeyCaptureMode::Kind::CaptureNone;
        EXPECT_EQ(w.on_event(window, a), EventStatus::Ignored);
        ASSERT_EQ(w.input.events.size(), 4u);
        EXPECT_EQ(std::get<window_host::KeyInput>(w.input.events[0]).key, ToolkitKey::A);
        EXPECT_EQ(std::get<window_host::TextInput>(w.input.events[1]).text, "a");
        w.input.events.clear();
        w.key_capture.kind = window_host::KeyCaptureMode::Kind::CaptureAll;
    });
}

// While the toolkit wants the keyboard, the capture mode decides which key events are reported as handled;
// listed keys compare as logical keys (a named key by name, a character key by its text). Losing the focus
// lets go of every modifier.
TEST_F(InputTest, KeyCaptureModesAndModifiersAfterFocusLoss) {
    open();
    settle();
    set_update([](window_host::RootRegion&, window_host::WindowQueue&) {});
    on_gui([](window_host::EditorWindow& w, tonvik_x11::Window& window) {
        using namespace tonvik_x11;
        using Kind = window_host::KeyCaptureMode::Kind;
        const KeyboardEvent a{NamedKey::Character, "a", tonvik_x11::KeyCode::Other, true, false, {}};
        const KeyboardEvent b{NamedKey::Character, "b", tonvik_x11::KeyCode::Other, true, false, {}};
        const KeyboardEvent escape{NamedKey::Escape, "", tonvik_x11::KeyCode::Other, true, false, {}};
        const std::set<window_host::LogicalKey> listed{{NamedKey::Character, "a"}, {NamedKey::Escape, ""}};
        struct Case {
            Kind kind;
            bool wants;
            EventStatus a, b, escape;
        };
        constexpr auto C = EventStatus::Captured, I = EventStatus::Ignored;
        const Case cases[] = {
            {Kind::CaptureAll, true, C, C, C},     {Kind::CaptureAll, false, I, I, I},
            {Kind::CaptureNone, true, I, I, I},    {Kind::CaptureListed, true, C, I, C},
            {Kind::CaptureListed, false, I, I, I}, {Kind::IgnoreListed, true, I, C, I},
            {Kind::IgnoreListed, false, I, I, I},
        };
        ImGui::SetCurrentContext(w.context);
        for (const Case& c : cases) {
            SCOPED_TRACE(int(c.kind) * 2 + c.wants);
            w.key_capture = {c.kind, listed};
            ImGui::GetIO().WantCaptureKeyboard = c.wants; // as a focused text field would have it
            EXPECT_EQ(w.on_event(window, a), c.a);
            EXPECT_EQ(w.on_event(window, b), c.b);
            EXPECT_EQ(w.on_event(window, escape), c.escape);
        }
        ImGui::GetIO().WantCaptureKeyboard = false;
        w.key_capture = {};
        w.input.events.clear();

        // Control released while another window has the focus: typing afterwards gives text again.
        w.on_event(window,
                   KeyboardEvent{NamedKey::Control, "", tonvik_x11::KeyCode::ControlLeft, true, false, {}});
        w.on_event(window, Unfocused{});
        w.on_event(window, Focused{});
        w.on_event(window, a);
        ASSERT_EQ(w.input.events.size(), 4u);
        EXPECT_FALSE(std::get<window_host::KeyInput>(w.input.events[2]).modifiers.ctrl);
        EXPECT_EQ(std::get<window_host::TextInput>(w.input.events[3]).text, "a");
        w.input.events.clear();
    });
}

TEST_F(InputTest, EachFrameSeesOnlyOneChangePerKeyOrButton) {
    record();
    open();
    settle();
    // Press and release within one event batch: the toolkit still sees the key down in one frame.
    on_gui([](window_host::EditorWindow& w, tonvik_x11::Window& window) {
        using namespace tonvik_x11;
        w.on_event(window,
                   KeyboardEvent{NamedKey::Character, "a", tonvik_x11::KeyCode::Other, true, false, {}});
        w.on_event(window,
                   KeyboardEvent{NamedKey::Character, "a", tonvik_x11::KeyCode::Other, false, false, {}});
        w.on_event(window, CursorMoved{30, 40, {}});
        w.on_event(window, ButtonPressed{MouseButton::Left, {}});
        w.on_event(window, ButtonReleased{MouseButton::Left, {}});
    });
    settle();
    EXPECT_EQ(snapshot().key_a.size(), 1u);
    EXPECT_EQ(snapshot().clicks, 1);
    EXPECT_EQ(snapshot().text, "a");
}

// Captures standard error while alive.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        saved_ = dup(2);
        file_ = std::tmpfile();
        dup2(fileno(file_), 2);
    }
    ~StderrCapture() { restore(); }
    std::string text() {
        std::fflush(stderr);
        std::rewind(file_);
        std::string out;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
            out.append(buffer, n);
        return out;
    }
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }

private:
    int saved_ = -1;
    FILE* file_ = nullptr;
};

TEST_F(InputTest, ResizesByTheShellAndByRequestWithDebugLines) {
    setenv("TONVIK_RESIZE_DEBUG", "", 1); // present, even empty
    StderrCapture err;
    on_build = [](window_host::WindowQueue&) { window_host::set_zoom_factor(1.25f); };
    open();
    const Window child = editor.native_id();
    settle();

    XResizeWindow(host, child, 500, 350); // the host resizes us
    XSync(host, False);
    ASSERT_TRUE(eventually([&] {
        std::array<std::uint32_t, 2> size{};
        on_gui([&](window_host::EditorWindow& w, tonvik_x11::Window&) { size = w.physical_size; });
        return size == std::array<std::uint32_t, 2>{500, 350};
    }));

    // A queued request in device pixels at zoom 1: divided by the zoom.
    set_update([](window_host::RootRegion&, window_host::WindowQueue& q) { q.physical_size = {600, 400}; });
    wait_frames(1);
    set_update(nullptr);
    ASSERT_TRUE(eventually([&] { return geometry(child) == std::pair{480, 320}; })) << geometry(child).first;

    set_update([](window_host::RootRegion&, window_host::WindowQueue&) {
        window_host::send_viewport_command(window_host::InnerSizeCommand{0.4f, 300});
    });
    wait_frames(1);
    set_update(nullptr);
    ASSERT_TRUE(eventually([&] { return geometry(child) == std::pair{1, 300}; }));

    set_update([](window_host::RootRegion&, window_host::WindowQueue& q) { q.physical_size = {0, 0}; });
    wait_frames(1);
    set_update(nullptr);
    ASSERT_TRUE(eventually([&] { return geometry(child) == std::pair{1, 1}; }));
    settle();

    err.restore();
    unsetenv("TONVIK_RESIZE_DEBUG");
    const std::string log = err.text();
    EXPECT_NE(log.find("[resize-debug] shell-resized: logical 400.0x300.0 physical 400x300 scale 1\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[resize-debug] shell-resized: logical 500.0x350.0 physical 500x350 scale 1\n"),
              std::string::npos)
        << log;
    EXPECT_NE(
        log.find("[resize-debug] queue-resize: physical 480x320 ppp_field 1 ppp_toolkit 1.25 zoom 1.25 -> "
                 "logical 480x320\n"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("[resize-debug] viewport-inner-size: 0.4x300\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[resize-debug] queue-resize: physical 1x1 "), std::string::npos) << log;
}

TEST_F(InputTest, BuildClosureSizeRequestIsAppliedWithoutZoom) {
    on_build = [](window_host::WindowQueue& q) {
        window_host::set_zoom_factor(2.0f);
        q.physical_size = {640, 480};
    };
    open();
    EXPECT_TRUE(eventually([&] { return geometry(editor.native_id()) == std::pair{640, 480}; }));
}

// The host side of the CLIPBOARD: read what the editor copied; own it and serve text to the editor. It has
// its own X connection and answers requests from a thread of its own, as a host application would: the
// editor's GUI thread waits for the answer while the test thread may itself be waiting for the GUI thread.
class HostClipboard {
public:
    explicit HostClipboard(const std::string& display)
        : d_(XOpenDisplay(display.c_str())) {
        if (!d_) throw std::runtime_error("cannot open " + display);
        window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
        clipboard_ = XInternAtom(d_, "CLIPBOARD", False);
        utf8_ = XInternAtom(d_, "UTF8_STRING", False);
        property_ = XInternAtom(d_, "HOST_PASTE", False);
        server_ = std::thread([this] {
            while (!stop_) {
                {
                    std::lock_guard lock(mutex_);
                    serve();
                }
                pollfd fd{ConnectionNumber(d_), POLLIN, 0};
                poll(&fd, 1, 10);
            }
        });
    }
    ~HostClipboard() {
        stop_ = true;
        server_.join();
        XCloseDisplay(d_);
    }
    // The clipboard's text as UTF-8, or as STRING (Latin-1) the way older applications ask for it.
    std::optional<std::string> read(bool latin1 = false) {
        std::lock_guard lock(mutex_);
        XConvertSelection(d_, clipboard_, latin1 ? XA_STRING : utf8_, property_, window_, CurrentTime);
        XFlush(d_);
        XEvent e;
        if (!eventually([&] { return XCheckTypedWindowEvent(d_, window_, SelectionNotify, &e) == True; }))
            return std::nullopt;
        if (e.xselection.property == None) return std::nullopt;
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(d_, window_, property_, 0, 1 << 20, True, AnyPropertyType, &type, &format, &n,
                           &after, &data);
        std::string s(reinterpret_cast<char*>(data), n);
        XFree(data);
        return s;
    }
    // Owns the clipboard with `text`; `latin1`: offers only STRING, and `text` is Latin-1.
    void own(std::string text, bool latin1 = false) {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
        latin1_ = latin1;
        XSetSelectionOwner(d_, clipboard_, window_, CurrentTime);
        XSync(d_, False);
    }

private:
    // Answers pending requests for our text; other events stay queued.
    void serve() {
        XEvent e;
        while (XCheckTypedEvent(d_, SelectionRequest, &e)) {
            const auto& r = e.xselectionrequest;
            XSelectionEvent reply{};
            reply.type = SelectionNotify;
            reply.requestor = r.requestor;
            reply.selection = r.selection;
            reply.target = r.target;
            reply.property = r.property;
            reply.time = r.time;
            if (r.target == (latin1_ ? XA_STRING : utf8_)) {
                XChangeProperty(d_, r.requestor, r.property, r.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(text_.data()), int(text_.size()));
            } else {
                reply.property = None;
            }
            XSendEvent(d_, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        }
        XFlush(d_);
    }

    Display* d_;
    Window window_;
    Atom clipboard_, utf8_, property_;
    std::string text_;
    bool latin1_ = false;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::thread server_;
};

TEST_F(InputTest, CopyThenPasteThroughTheClipboard) {
    HostClipboard host_clipboard(server->display());
    auto buffer = std::make_shared<std::array<char, 128>>();
    auto copy_once = std::make_shared<bool>(true);
    set_update([buffer, copy_once](window_host::RootRegion&, window_host::WindowQueue&) {
        window_host::request_repaint();
        if (*copy_once) {
            ImGui::SetClipboardText("copied \xE2\x9C\x93 text"); // with a check mark
            *copy_once = false;
        }
        ImGui::SetCursorPos(ImVec2(0, 0));
        ImGui::PushItemWidth(300);
        ImGui::InputText("##field", buffer->data(), buffer->size());
        ImGui::PopItemWidth();
    });
    open();
    settle();
    EXPECT_EQ(host_clipboard.read(), std::optional<std::string>("copied \xE2\x9C\x93 text"));
    EXPECT_EQ(host_clipboard.read(true), std::optional<std::string>("copied ? text")); // no ✓ in Latin-1

    // The host takes the clipboard; the editor pastes it into a text field with Control+v.
    host_clipboard.own("from the host");
    move(20, 8);
    button(1);
    settle();
    key(XK_Control_L, true);
    tap(XK_v);
    key(XK_Control_L, false);
    ASSERT_TRUE(eventually([&] {
        std::string text;
        on_gui([&](window_host::EditorWindow&, tonvik_x11::Window&) { text = buffer->data(); });
        return text == "from the host";
    }));

    // An application that offers only Latin-1 text: it arrives as UTF-8.
    host_clipboard.own("Caf\xE9", true);
    key(XK_Control_L, true);
    tap(XK_v);
    key(XK_Control_L, false);
    std::string text;
    EXPECT_TRUE(eventually([&] {
        on_gui([&](window_host::EditorWindow&, tonvik_x11::Window&) { text = buffer->data(); });
        return text == "from the hostCaf\xC3\xA9";
    })) << text;

    // UTF-8 that is not: each maximal invalid piece arrives as one U+FFFD, and the valid text around it
    // (the "z" right after a cut-off sequence) stays.
    host_clipboard.own(" cut \xE2\x82z, stray \xFF, surrogate \xED\xA0\x80.");
    key(XK_Control_L, true);
    tap(XK_v);
    key(XK_Control_L, false);
    EXPECT_TRUE(eventually([&] {
        on_gui([&](window_host::EditorWindow&, tonvik_x11::Window&) { text = buffer->data(); });
        return text == "from the hostCaf\xC3\xA9 cut \xEF\xBF\xBDz, stray \xEF\xBF\xBD, surrogate "
                       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.";
    })) << text;
}

} // namespace
} // namespace test
