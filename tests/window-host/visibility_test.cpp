// A window that cannot be seen draws nothing: hidden by its host, unmapped by someone else, or minimised by
// the window manager, it runs no frames, and the editor's hidden closure has its last word (also when the
// window closes); shown again, it is drawn at once. A standalone window's requested sizes fit the screen.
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
    EXPECT_EQ(hidden_runs(), 1) << "the hidden closure has run when set_visible returns";
    const int frames_hidden = frames(), painted_hidden = painted();
    let_ticks_pass();
    EXPECT_EQ(frames(), frames_hidden) << "no frames while hidden";
    EXPECT_EQ(painted(), painted_hidden);
    const Window w = children(parent)[0];
    EXPECT_EQ(pixel(w, 1, 1), (Rgb{-1, -1, -1})) << "unmapped";

    editor.set_visible(true);
    EXPECT_TRUE(eventually([&] { return painted() > painted_hidden; }));
    EXPECT_TRUE(eventually([&] { return pixel(w, 1, 1) != Rgb{-1, -1, -1}; }));
    EXPECT_EQ(hidden_runs(), 1);

    // Hidden again and closed: the closure runs at each.
    editor.set_visible(false);
    EXPECT_EQ(hidden_runs(), 2);
    editor.close();
    EXPECT_EQ(hidden_runs(), 3) << "the hidden closure has run when close returns";
    clock.close();
}

TEST_F(VisibilityTest, TheHiddenClosureRunsWhenTheWindowCloses) {
    open();
    ASSERT_TRUE(eventually([&] { return frames() >= 2; }));
    editor.close();
    EXPECT_EQ(hidden_runs(), 1);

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

// The window manager marks a minimised window _NET_WM_STATE_HIDDEN (some keep it mapped); here the test
// sets the property as a window manager would.
TEST_F(VisibilityTest, AMinimisedStandaloneWindowRunsNoFrames) {
    open_clock();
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
    let_ticks_pass();
    EXPECT_EQ(frames(), frames_hidden);

    XChangeProperty(host, top, state_atom, XA_ATOM, 32, PropModeReplace, nullptr, 0);
    XSync(host, False);
    EXPECT_TRUE(eventually([&] { return frames() > frames_hidden; }));

    send_close(top);
    app.join();
    EXPECT_EQ(hidden_runs(), 2) << "and once more as it closed";
    clock.close();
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
