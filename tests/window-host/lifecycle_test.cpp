// Opening and closing editor windows: many times, several at once, a host that destroys its window first,
// bad parents, the standalone top-level window, and the process-wide X error handler.
#include "x_fixture.h"

#include "window_host/toolkit.h"

#include <dirent.h>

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

TEST_F(LifecycleTest, OpenAndCloseManyTimesLeavesNothingBehind) {
    set_update([](window_host::RootRegion&, window_host::WindowQueue&) { window_host::request_repaint(); });
    std::thread([] {}).join(); // ThreadSanitizer starts a thread of its own with the process's first other
    const int threads_before = thread_count();
    for (int i = 0; i < 15; ++i) {
        open();
        ASSERT_TRUE(eventually([&] { return painted() >= 1; })) << "round " << i;
        EXPECT_EQ(window_host::live_contexts(), 1);
        EXPECT_EQ(tonvik_x11::gui_threads_running(), 1);
        editor.close();
        EXPECT_FALSE(editor_state->is_open());
        EXPECT_EQ(window_host::live_contexts(), 0);
        EXPECT_EQ(tonvik_x11::gui_threads_running(), 0);
        EXPECT_TRUE(children(parent).empty()) << "round " << i;
    }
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
    EXPECT_EQ(tonvik_x11::gui_threads_running(), 1);
    editor_b.close();
    EXPECT_EQ(tonvik_x11::gui_threads_running(), 0);
    EXPECT_EQ(window_host::live_contexts(), 0);
}

TEST_F(LifecycleTest, HostDestroyingItsWindowFirstIsTolerated) {
    open();
    ASSERT_TRUE(eventually([&] { return frames() >= 2; }));
    XDestroyWindow(host, parent);
    XSync(host, False);
    EXPECT_TRUE(eventually([&] { return !editor.is_open(); }));
    editor.close();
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
        EXPECT_EQ(tonvik_x11::gui_threads_running(), 0);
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
