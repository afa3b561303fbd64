// Opening and closing editor windows: many times, several at once, a host that destroys its window first,
// bad parents, the standalone top-level window, and the process-wide X error handler.
#include "x_fixture.h"

#include "window_host/toolkit.h"

#include <dirent.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace test {
namespace {

class LifecycleTest : public XTest {};

int thread_count() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// A closed window leaves the host's window at once; its teardown follows on the GUI thread, which then ends
// on its own. Each round ends one of three ways: waiting for the teardown (finish_closing), letting the
// thread end by itself, or opening the next window at once (the thread still tearing down goes on serving).
TEST_F(LifecycleTest, OpenAndCloseManyTimesLeavesNothingBehind) {
    set_update([](window_host::RootRegion&, window_host::WindowQueue&) { window_host::request_repaint(); });
    std::thread([] {}).join(); // ThreadSanitizer starts a thread of its own with the process's first other
    const int threads_before = thread_count();
    enum class Then { finish_closing, let_it_end, reopen_at_once };
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE("round " + std::to_string(i));
        open();
        ASSERT_TRUE(eventually([&] { return painted() >= 1; }));
        EXPECT_EQ(window_host::live_contexts(), 1);
        EXPECT_EQ(tonvik_x11::gui_threads_running(), 1);
        editor.close();
        EXPECT_FALSE(editor_state->is_open());
        EXPECT_TRUE(children(parent).empty());
        switch (Then(i % 3)) {
        case Then::finish_closing:
            window_host::finish_closing();
            EXPECT_EQ(window_host::live_contexts(), 0);
            EXPECT_EQ(tonvik_x11::gui_threads_running(), 0);
            break;
        case Then::let_it_end:
            EXPECT_TRUE(eventually([] { return tonvik_x11::gui_threads_running() == 0; }));
            EXPECT_EQ(window_host::live_contexts(), 0);
            break;
        case Then::reopen_at_once:
            break;
        }
    }
    window_host::finish_closing();
    EXPECT_EQ(window_host::live_contexts(), 0);
    EXPECT_EQ(thread_count(), threads_before);
}

TEST_F(LifecycleTest, SeveralInstancesShareOneGuiThread) {
    set_update([](window_host::RootRegion&, window_host::WindowQueue&) { window_host::request_repaint(); });
    open();
    auto state_b = std::make_shared<TestState>();
    auto editor_b_desc = make_editor();
    editor_b_desc.user_state = state_b;
    editor_b_desc.state = std::make_shared<framework::EditorState>(framework::LogicalSize{200, 100});
    auto editor_b = window_host::spawn_editor_window(editor_b_desc, parent);
    EXPECT_EQ(tonvik_x11::gui_threads_running(), 1);
    EXPECT_EQ(window_host::live_contexts(), 2);
    EXPECT_EQ(children(parent).size(), 2u);
    auto frames_b = [&] {
        std::lock_guard lock(state_b->mutex);
        return state_b->frames;
    };
    editor.close();
    const int seen = frames_b();
    EXPECT_TRUE(eventually([&] { return frames_b() > seen + 3; })); // the other window keeps running
    window_host::finish_closing();                                  // waits for the closed one only
    EXPECT_EQ(window_host::live_contexts(), 1);
    EXPECT_EQ(tonvik_x11::gui_threads_running(), 1);
    editor_b.close();
    window_host::finish_closing();
    EXPECT_EQ(tonvik_x11::gui_threads_running(), 0);
    EXPECT_EQ(window_host::live_contexts(), 0);
}

// Hiding, showing and closing a window do not wait for the GUI thread, which may be busy in a frame of
// another window: with that frame held by the test, each call (made from another thread, as a host's main
// thread would) returns, and a closed window has left the host's window already. Released, the GUI thread
// carries out what was asked.
TEST_F(LifecycleTest, HideShowAndCloseReturnWhileTheGuiThreadIsHeldInAFrame) {
    open();
    // The busy window: its frame waits at `gate` while the test holds it and `hold` is set.
    auto busy_state = std::make_shared<TestState>();
    std::mutex gate;
    std::atomic<bool> hold{false}, held{false};
    busy_state->on_update = [&](window_host::RootRegion&, window_host::WindowQueue&) {
        window_host::request_repaint();
        if (!hold) return;
        held = true;
        std::lock_guard wait(gate);
        held = false;
    };
    auto busy_desc = make_editor();
    busy_desc.user_state = busy_state;
    busy_desc.state = std::make_shared<framework::EditorState>(framework::LogicalSize{100, 100});
    window_host::EditorHandle busy = window_host::spawn_editor_window(busy_desc, parent);
    ASSERT_TRUE(eventually([&] { return frames() >= 1; }));
    const std::vector<Window> both = children(parent);
    ASSERT_EQ(both.size(), 2u);
    const Window w = both[0] == busy.native_id() ? both[1] : both[0];

    // Runs `call` on another thread while the GUI thread waits in the busy window's frame; `then` looks at
    // what holds when the call has returned, the frame still held.
    auto while_held = [&](const std::function<void()>& call, const std::function<void()>& then) {
        std::unique_lock lock(gate);
        hold = true;
        ASSERT_TRUE(eventually([&] { return held.load(); })) << "the GUI thread never reached the frame";
        std::atomic<bool> returned{false};
        std::thread host_main([&] {
            call();
            returned = true;
        });
        EXPECT_TRUE(eventually([&] { return returned.load(); })) << "the call waited for the frame";
        EXPECT_TRUE(held) << "the frame is still held";
        if (returned) then();
        hold = false;
        lock.unlock();
        host_main.join();
    };

    while_held([&] { editor.set_visible(false); }, [] {});
    EXPECT_TRUE(eventually([&] { return hidden_runs() == 1 && !viewable(w); })) << "hidden once free";
    while_held([&] { editor.set_visible(true); }, [] {});
    EXPECT_TRUE(eventually([&] { return viewable(w); })) << "shown once free";
    const int shown_frames = frames();
    EXPECT_TRUE(eventually([&] { return frames() > shown_frames; }));

    while_held([&] { editor.close(); },
               [&] { EXPECT_EQ(children(parent), std::vector<Window>{busy.native_id()}) << "left at once"; });
    window_host::finish_closing();
    EXPECT_EQ(hidden_runs(), 2) << "hidden, then closed";
    EXPECT_EQ(window_host::live_contexts(), 1);
    busy.close();
}

TEST_F(LifecycleTest, HostDestroyingItsWindowFirstIsTolerated) {
    open();
    ASSERT_TRUE(eventually([&] { return frames() >= 2; }));
    XDestroyWindow(host, parent);
    XSync(host, False);
    EXPECT_TRUE(eventually([&] { return !editor.is_open(); }));
    editor.close();
    window_host::finish_closing();
    EXPECT_EQ(window_host::live_contexts(), 0);
    EXPECT_EQ(tonvik_x11::gui_threads_running(), 0);
}

int host_errors = 0;
int count_host_error(Display*, XErrorEvent*) {
    ++host_errors;
    return 0;
}

TEST_F(LifecycleTest, ErrorHandlerChainsErrorsThatAreNotOurs) {
    host_errors = 0;
    XSetErrorHandler(count_host_error); // the host's handler, there before ours
    open();
    // Xlib's handler is process-wide and the GL driver may put its own in for a moment while it sets up
    // the first presents: let those frames pass before the host makes its error.
    ASSERT_TRUE(eventually([&] { return frames() >= 3; }));
    XMapWindow(host, 0x1fffffff); // an error on the host's connection: its handler sees it
    XSync(host, False);
    EXPECT_EQ(host_errors, 1);
    // Errors on our connection (our window vanishes with the host's) stay with us.
    XDestroyWindow(host, parent);
    XSync(host, False);
    EXPECT_TRUE(eventually([&] { return !editor.is_open(); }));
    editor.close();
    EXPECT_EQ(host_errors, 1);
}

TEST_F(LifecycleTest, BadParentsAreRefused) {
    for (unsigned long bad : {0ul, 0x1ffffffful}) {
        try {
            editor = window_host::spawn_editor_window(make_editor(), bad);
            ADD_FAILURE() << "opened in " << bad;
        } catch (const tonvik_x11::OpenError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Invalid window handle: ", 0), 0u) << e.what();
        }
        EXPECT_FALSE(editor_state->is_open());
        EXPECT_TRUE(eventually([] { return tonvik_x11::gui_threads_running() == 0; }));
    }
}

TEST_F(LifecycleTest, StandaloneTopLevelWindowIsTitledAndClosesByTheWindowManagerProtocol) {
    on_build = [](window_host::WindowQueue& q) { q.bg_color = {0, 0, 1, 1}; };
    set_update([](window_host::RootRegion&, window_host::WindowQueue&) { window_host::request_repaint(); });
    std::thread app([&] { window_host::run_editor_window(make_editor(), {1, 1}); });
    Window top = 0;
    ASSERT_TRUE(eventually([&] { return (top = top_level()) != 0; }));
    EXPECT_EQ(geometry(top), (std::pair{400, 300}));
    EXPECT_TRUE(eventually([&] { return pixel(top, 200, 150) == Rgb{0, 0, 255}; }));
    EXPECT_TRUE(editor_state->is_open());

    send_close(top);
    app.join();
    EXPECT_FALSE(editor_state->is_open());
    EXPECT_EQ(window_host::live_contexts(), 0);
}

TEST_F(LifecycleTest, CloseRequestedByTheEditorClosesTheWindow) {
    set_update([](window_host::RootRegion&, window_host::WindowQueue& q) { q.close_requested = true; });
    open();
    EXPECT_TRUE(eventually([&] { return !editor.is_open(); }));
    EXPECT_TRUE(eventually([&] { return children(parent).empty(); }));
}

} // namespace
} // namespace test
