// A window that cannot be seen draws nothing: hidden by its host, unmapped by someone else, lying in a host
// window that is unmapped, or minimised by the window manager (the application's window or the host's), it
// runs no frames, and the editor's hidden closure has its last word (also when the window closes); hidden
// ticks run instead, and once more just before the first frame when it is seen again, which comes at once.
// A standalone window's requested sizes fit the screen.
#include "x_fixture.h"

#include "window_host/toolkit.h"

namespace test {
namespace {

class VisibilityTest : public XTest {
protected:
    // A second editor window on the same GUI thread: its frames are the clock that shows the first one's
    // frames would have come.
    void open_clock() {
        clock_state = std::make_shared<TestState>();
        auto e = make_editor();
        e.user_state = clock_state;
        e.state = std::make_shared<framework::EditorState>(framework::LogicalSize{100, 100});
        clock = window_host::spawn_editor_window(e, parent);
    }
    int clock_frames() {
        std::lock_guard lock(clock_state->mutex);
        return clock_state->frames;
    }
    // Waits until the clock window has run `n` more frames (some 20 ticks of the frame timer).
    void let_ticks_pass(int n = 20) {
        const int target = clock_frames() + n;
        ASSERT_TRUE(eventually([&] { return clock_frames() >= target; }));
    }

    std::shared_ptr<TestState> clock_state;
    window_host::EditorHandle clock;
};

TEST_F(VisibilityTest, AWindowHiddenByItsHostRunsNoFramesAndIsDrawnAtOnceWhenShown) {
    set_update([](window_host::RootRegion&, window_host::WindowQueue&) { window_host::request_repaint(); });
    open();
    open_clock();
    ASSERT_TRUE(eventually([&] { return painted() >= 2; }));
    EXPECT_EQ(hidden_runs(), 0);

    editor.set_visible(false);
    EXPECT_TRUE(eventually([&] { return hidden_runs() == 1; }));
    const int frames_hidden = frames(), painted_hidden = painted();
    let_ticks_pass();
    EXPECT_EQ(frames(), frames_hidden) << "no frames while hidden";
    EXPECT_EQ(painted(), painted_hidden);
    EXPECT_TRUE(eventually([&] { return ticks() >= 2; })) << "hidden ticks instead";
    const Window w = children(parent)[0];
    EXPECT_EQ(pixel(w, 1, 1), (Rgb{-1, -1, -1})) << "unmapped";

    const std::size_t shown_at = trace().size();
    editor.set_visible(true);
    EXPECT_TRUE(eventually([&] { return painted() > painted_hidden; }));
    EXPECT_TRUE(eventually([&] { return pixel(w, 1, 1) != Rgb{-1, -1, -1}; }));
    EXPECT_EQ(hidden_runs(), 1);
    wait_frames(10);
    const std::string since = trace().substr(shown_at);
    const std::size_t first_frame = since.find('f');
    ASSERT_NE(first_frame, std::string::npos);
    ASSERT_GT(first_frame, 0u) << since;
    EXPECT_EQ(since[first_frame - 1], 't')
        << "a last hidden tick right before the first frame seen: " << since;
    EXPECT_EQ(since.find('t', first_frame), std::string::npos) << "no hidden ticks while shown: " << since;

    // Hidden again and closed: the closure runs at each.
    editor.set_visible(false);
    EXPECT_TRUE(eventually([&] { return hidden_runs() == 2; }));
    editor.close();
    window_host::finish_closing();
    EXPECT_EQ(hidden_runs(), 3) << "the hidden closure has run when the window is torn down";
    clock.close();
}

TEST_F(VisibilityTest, TheHiddenClosureRunsWhenTheWindowCloses) {
    open();
    ASSERT_TRUE(eventually([&] { return frames() >= 2; }));
    editor.close();
    window_host::finish_closing();
    EXPECT_EQ(hidden_runs(), 1) << "once, though the window was shown when it was taken out of its host's";

    // Closed by the editor itself, and gone with the host's window.
    set_update([](window_host::RootRegion&, window_host::WindowQueue& q) { q.close_requested = true; });
    open();
    EXPECT_TRUE(eventually([&] { return hidden_runs() == 2; }));
    editor.close();
    set_update({});
    open();
    ASSERT_TRUE(eventually([&] { return frames() >= 2; }));
    XDestroyWindow(host, parent);
    XSync(host, False);
    EXPECT_TRUE(eventually([&] { return hidden_runs() == 3; }));
    editor.close();
    window_host::finish_closing();
    EXPECT_EQ(hidden_runs(), 3);
}

TEST_F(VisibilityTest, AWindowUnmappedBySomeoneElseRunsNoFrames) {
    open();
    open_clock();
    ASSERT_TRUE(eventually([&] { return frames() >= 2; }));
    const Window w = children(parent)[0];
    XUnmapWindow(host, w); // as a window manager or a host may do behind the editor's back
    XSync(host, False);
    ASSERT_TRUE(eventually([&] { return hidden_runs() == 1; }));
    const int frames_hidden = frames();
    let_ticks_pass();
    EXPECT_EQ(frames(), frames_hidden);

    XMapWindow(host, w);
    XSync(host, False);
    EXPECT_TRUE(eventually([&] { return frames() > frames_hidden; }));
    clock.close();
}

// A host that unmaps its own window (minimised, or closed without hiding the editor first) takes the
// editor's window out of sight with it, wherever the editor's window lies in it; the host's window may
// also have been put in another (a window manager's frame) after the editor opened. The editor's own
// window stays mapped all along.
TEST_F(VisibilityTest, AWindowInAHostWindowThatIsUnmappedRunsNoFrames) {
    struct Case {
        const char* name;
        // Builds the host's windows: the one the editor opens in, and (after it opened) the one the host
        // unmaps.
        std::function<Window()> editor_parent;
        std::function<Window(Window editor_parent)> unmapped;
    };
    const Case cases[] = {
        {"the editor's parent", [&] { return host_window(); }, [](Window p) { return p; }},
        {"the top-level window its parent lies in", [&] { return host_window(host_window(), 600, 400); },
         [&](Window p) {
             Window root = 0, up = 0, *kids = nullptr;
             unsigned n = 0;
             XQueryTree(host, p, &root, &up, &kids, &n);
             if (kids) XFree(kids);
             return up;
         }},
        {"a frame the host's window was put in after the editor opened", [&] { return host_window(); },
         [&](Window p) {
             const Window frame = host_window();
             XReparentWindow(host, p, frame, 0, 0);
             XMapWindow(host, p);
             XSync(host, False);
             return frame;
         }},
    };
    open_clock();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state = std::make_shared<TestState>();
        const Window p = c.editor_parent();
        editor = window_host::spawn_editor_window(make_editor(), p);
        ASSERT_TRUE(eventually([&] { return frames() >= 2; }));
        const Window unmapped = c.unmapped(p);
        ASSERT_TRUE(eventually([&] { return frames() >= 4; })) << "still drawn in its new place";
        const Window w = children(p)[0];

        XUnmapWindow(host, unmapped);
        XSync(host, False);
        ASSERT_TRUE(eventually([&] { return hidden_runs() == 1; }));
        const int frames_hidden = frames();
        let_ticks_pass();
        EXPECT_EQ(frames(), frames_hidden) << "no frames while not viewable";
        EXPECT_TRUE(eventually([&] { return ticks() >= 2; })) << "hidden ticks instead";
        XWindowAttributes a{};
        XGetWindowAttributes(host, w, &a);
        EXPECT_EQ(a.map_state, IsUnviewable) << "the editor's window itself stays mapped";

        XMapWindow(host, unmapped);
        XSync(host, False);
        EXPECT_TRUE(eventually([&] { return frames() > frames_hidden; }));
        EXPECT_EQ(hidden_runs(), 1);
        editor.close();
        XDestroyWindow(host, unmapped);
    }
    clock.close();
}

// A window opened in a host window that is not mapped yet (a host that embeds the editor before it shows
// its own window) gets hidden ticks and no frames until the host's window is mapped.
TEST_F(VisibilityTest, AWindowOpenedInAnUnmappedHostWindowWaitsForItToBeMapped) {
    open_clock();
    const Window later = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 400, 300, 0, 0,
                                             BlackPixel(host, DefaultScreen(host)));
    XSync(host, False);
    editor = window_host::spawn_editor_window(make_editor(), later);
    let_ticks_pass();
    EXPECT_TRUE(eventually([&] { return ticks() >= 2; }));
    EXPECT_EQ(frames(), 0);
    EXPECT_EQ(hidden_runs(), 0) << "never seen, so never hidden";

    XMapWindow(host, later);
    XSync(host, False);
    EXPECT_TRUE(eventually([&] { return frames() >= 2; }));
    const std::string t = trace();
    EXPECT_EQ(t[t.find('f') - 1], 't') << t;
    editor.close();
    clock.close();
}

// Under a window manager (openbox): minimising the host's window, or the application's, hides the editor;
// restoring it draws the editor again.
TEST_F(VisibilityTest, UnderAWindowManagerAMinimisedWindowRunsNoFrames) {
    const auto wm = start_window_manager();
    open_clock();
    const int screen = DefaultScreen(host);

    // The plug-in in a host's window.
    const Window top = host_window();
    ASSERT_TRUE(eventually([&] { return viewable(top); }));
    editor = window_host::spawn_editor_window(make_editor(), top);
    ASSERT_TRUE(eventually([&] { return frames() >= 2; }));
    XIconifyWindow(host, top, screen);
    XSync(host, False);
    ASSERT_TRUE(eventually([&] { return hidden_runs() == 1; }));
    int frames_hidden = frames();
    let_ticks_pass();
    EXPECT_EQ(frames(), frames_hidden);
    XMapWindow(host, top); // restored, as a task bar does
    XSync(host, False);
    EXPECT_TRUE(eventually([&] { return frames() > frames_hidden; }));
    editor.close();
    clock.close();
    window_host::finish_closing(); // the closed windows are gone before the tree is searched again

    // The application's window.
    state = std::make_shared<TestState>();
    std::thread app([&] { window_host::run_editor_window(make_editor(), {1, 1}); });
    Window app_window = 0;
    ASSERT_TRUE(eventually([&] { return (app_window = top_level()) != 0 && frames() >= 2; }));
    XIconifyWindow(host, app_window, screen);
    XSync(host, False);
    ASSERT_TRUE(eventually([&] { return hidden_runs() == 1; }));
    frames_hidden = frames();
    let_hidden_ticks_pass();
    EXPECT_EQ(frames(), frames_hidden);
    XMapWindow(host, app_window);
    XSync(host, False);
    EXPECT_TRUE(eventually([&] { return frames() > frames_hidden; }));
    send_close(app_window);
    app.join();
}

// The window manager marks a minimised window _NET_WM_STATE_HIDDEN (some keep it mapped); here the test
// sets the property as a window manager would.
TEST_F(VisibilityTest, AMinimisedStandaloneWindowRunsNoFrames) {
    std::thread app([&] { window_host::run_editor_window(make_editor(), {1, 1}); });
    Window top = 0;
    ASSERT_TRUE(eventually([&] { return (top = top_level()) != 0 && frames() >= 2; }));
    const Atom state_atom = XInternAtom(host, "_NET_WM_STATE", False);
    const Atom hidden_atom = XInternAtom(host, "_NET_WM_STATE_HIDDEN", False);
    XChangeProperty(host, top, state_atom, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&hidden_atom), 1);
    XSync(host, False);
    ASSERT_TRUE(eventually([&] { return hidden_runs() == 1; }));
    const int frames_hidden = frames();
    let_hidden_ticks_pass();
    EXPECT_EQ(frames(), frames_hidden);

    XChangeProperty(host, top, state_atom, XA_ATOM, 32, PropModeReplace, nullptr, 0);
    XSync(host, False);
    EXPECT_TRUE(eventually([&] { return frames() > frames_hidden; }));

    send_close(top);
    app.join();
    EXPECT_EQ(hidden_runs(), 2) << "and once more as it closed";
}

// A click sent together with a hide (the user clicks "Play" and minimises at once) is taken as the window
// stops being seen, before its hidden closure runs, not when the window is seen again: in a host's window
// unmapped by the host, and in a host's window minimised under a window manager (openbox).
TEST_F(VisibilityTest, AClickSentWithAHideIsTakenBeforeTheHide) {
    struct Case {
        const char* name;
        bool window_manager;
        std::function<void(Window top)> hide;
    };
    const Case cases[] = {
        {"unmapped by the host", false, [&](Window top) { XUnmapWindow(host, top); }},
        {"minimised", true, [&](Window top) { XIconifyWindow(host, top, DefaultScreen(host)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state = std::make_shared<TestState>();
        const auto wm = c.window_manager ? start_window_manager() : nullptr;
        int clicks = 0, hidden_runs_at_click = -1; // under the state's lock
        set_update([&](window_host::RootRegion&, window_host::WindowQueue&) {
            ImGui::SetCursorScreenPos(ImVec2(20, 20));
            if (ImGui::Button("Play", ImVec2(120, 60))) {
                ++clicks;
                hidden_runs_at_click = state->hidden;
            }
        });
        const Window top = host_window();
        ASSERT_TRUE(eventually([&] { return viewable(top); }));
        editor = window_host::spawn_editor_window(make_editor(), top);
        ASSERT_TRUE(eventually([&] { return frames() >= 2 && !children(top).empty(); }));
        const Window w = children(top)[0];
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(host, w, DefaultRootWindow(host), 80, 50, &x, &y, &child);
        XTestFakeMotionEvent(host, DefaultScreen(host), x, y, CurrentTime);
        XSync(host, False);
        wait_frames(3); // the pointer is over the button

        XTestFakeButtonEvent(host, 1, True, CurrentTime);
        XTestFakeButtonEvent(host, 1, False, CurrentTime);
        c.hide(top);
        XFlush(host);
        ASSERT_TRUE(eventually([&] { return hidden_runs() == 1; }));
        {
            std::lock_guard lock(state->mutex);
            EXPECT_EQ(clicks, 1);
            EXPECT_EQ(hidden_runs_at_click, 0) << "taken before the hidden closure ran";
        }
        editor.close();
        set_update({});
        XDestroyWindow(host, top);
        XSync(host, False);
    }
}

// A size the editor asks for is fitted to the screen (1920 × 1080 here) as the window's opening size is:
// the aspect kept, never below the minimum. A child window takes what it is asked.
TEST_F(VisibilityTest, AStandaloneWindowsRequestedSizeFitsTheScreen) {
    struct Case {
        std::array<std::uint32_t, 2> requested; // device pixels at zoom 1, scale 1
        std::pair<int, int> gets;
    };
    for (const Case c :
         {Case{{2500, 1500}, {1800, 1080}}, Case{{1500, 950}, {1500, 950}}, Case{{300, 200}, {420, 360}}}) {
        SCOPED_TRACE(std::to_string(c.requested[0]) + "x" + std::to_string(c.requested[1]));
        std::atomic<bool> asked{false};
        set_update([&](window_host::RootRegion&, window_host::WindowQueue& q) {
            if (!asked.exchange(true)) q.physical_size = c.requested;
        });
        std::thread app([&] { window_host::run_editor_window(make_editor(), {420, 360}); });
        Window top = 0;
        ASSERT_TRUE(eventually([&] { return (top = top_level()) != 0 && asked; }));
        EXPECT_TRUE(eventually([&] { return geometry(top) == c.gets; }))
            << geometry(top).first << "x" << geometry(top).second;
        send_close(top);
        app.join();
        set_update({});
    }

    set_update([](window_host::RootRegion&, window_host::WindowQueue& q) { q.physical_size = {2500, 1500}; });
    open();
    const Window child = children(parent)[0];
    EXPECT_TRUE(eventually([&] { return geometry(child) == std::pair(2500, 1500); }));
}

} // namespace
} // namespace test
