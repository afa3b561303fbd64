// A CLAP host that opens Tonvik's editor in an X11 window of its own on a private Xvfb: sizes, hints and
// scale, host resizes and the editor's own requests, show and hide, close and reopen, two editors at once,
// and a host that destroys its window before the editor.

#include <clap_abi/ext.h>
#include <framework/clap_wrapper.h>
#include <test_support/pixels.h>
#include <test_support/wait.h>
#include <test_support/xvfb.h>
#include <tonvik_plugin/tonvik.h>

#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>
#include <X11/Xlib.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Size = std::pair<std::uint32_t, std::uint32_t>;

const bool isolated_home = [] {
    std::string home =
        std::filesystem::temp_directory_path() / ("tonvik-clap-gui-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    static std::string remove_at_exit = home;
    std::atexit([] { std::filesystem::remove_all(remove_at_exit); });
    return true;
}();

struct Module {
    Module() {
        const std::string path = std::string(TONVIK_BINARY_DIR) + "/Tonvik.clap";
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) throw std::runtime_error(dlerror());
        entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
        if (!entry || !entry->init(path.c_str())) throw std::runtime_error("no usable clap_entry");
        factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    }
    ~Module() {
        entry->deinit();
        dlclose(handle);
    }
    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
};
Module& module() {
    static Module m;
    return m;
}

int thread_count() {
    int n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// The host: the GUI extension's requests are recorded; the plug-in's main-thread callback is run by pump().
struct Host {
    clap_host_t clap{};
    std::atomic<bool> callback_requested{false};
    std::vector<Size> resize_requests; // main thread
    bool requests_off_main_thread = false;
    bool grant = true;
    std::thread::id main = std::this_thread::get_id();

    static Host& of(const clap_host_t* h) { return *static_cast<Host*>(h->host_data); }
    Host();
};

const clap_host_gui_t host_gui_ext{[](const clap_host_t*) {},
                                   [](const clap_host_t* h, std::uint32_t w, std::uint32_t hh) {
                                       Host& host = Host::of(h);
                                       if (std::this_thread::get_id() != host.main)
                                           host.requests_off_main_thread = true;
                                       host.resize_requests.emplace_back(w, hh);
                                       return host.grant;
                                   },
                                   [](const clap_host_t*) { return false; },
                                   [](const clap_host_t*) { return false; }, [](const clap_host_t*, bool) {}};

Host::Host() {
    clap = clap_host_t{CLAP_VERSION,
                       this,
                       "gui test host",
                       "Tonvik tests",
                       "",
                       "1.0",
                       [](const clap_host_t*, const char* id) -> const void* {
                           return std::strcmp(id, CLAP_EXT_GUI) == 0 ? &host_gui_ext : nullptr;
                       },
                       [](const clap_host_t*) {},
                       [](const clap_host_t*) {},
                       [](const clap_host_t* h) { of(h).callback_requested = true; }};
}

// A private X server with the host's connection and its windows.
struct Screen {
    tonvik_test::Xvfb server;
    Display* display = nullptr;
    Screen() {
        display = XOpenDisplay(server.display().c_str());
        if (!display) throw std::runtime_error("no display");
    }
    ~Screen() { XCloseDisplay(display); }
    Window parent(Size size) {
        Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, size.first, size.second, 0,
                                       0, BlackPixel(display, DefaultScreen(display)));
        XMapWindow(display, w);
        XSync(display, False);
        return w;
    }
    std::vector<Window> children(Window parent) {
        Window root = 0, up = 0, *kids = nullptr;
        unsigned n = 0;
        std::vector<Window> out;
        if (XQueryTree(display, parent, &root, &up, &kids, &n)) {
            out.assign(kids, kids + n);
            if (kids) XFree(kids);
        }
        return out;
    }
    XWindowAttributes attributes(Window w) {
        XWindowAttributes a{};
        XSync(display, False);
        XGetWindowAttributes(display, w, &a);
        return a;
    }
    void move_to(Window w, int x, int y) {
        Window child = 0;
        int rx = 0, ry = 0;
        XTranslateCoordinates(display, w, DefaultRootWindow(display), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(display, -1, rx, ry, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(250ms); // a few frames, also on a loaded machine
    }
    void button(bool down) {
        XTestFakeButtonEvent(display, 1, down, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(250ms);
    }
};

Screen& screen() {
    static Screen s; // one server for the program, as a desktop has
    return s;
}

class Instance {
public:
    explicit Instance(Host& host)
        : host_(host) {
        plugin_ = module().factory->create_plugin(module().factory, &host.clap,
                                                  tonvik_plugin::PLUGIN_INFO.clap_id.data());
        if (!plugin_ || !plugin_->init(plugin_)) throw std::runtime_error("create/init failed");
        gui = static_cast<const clap_plugin_gui_t*>(plugin_->get_extension(plugin_, CLAP_EXT_GUI));
    }
    ~Instance() { plugin_->destroy(plugin_); }
    const clap_plugin_t* get() const { return plugin_; }

    void open(Window parent) {
        ASSERT_TRUE(gui->create(plugin_, CLAP_WINDOW_API_X11, false));
        clap_window_t w{};
        w.api = CLAP_WINDOW_API_X11;
        w.x11 = parent;
        ASSERT_TRUE(gui->set_parent(plugin_, &w));
        ASSERT_TRUE(gui->show(plugin_));
    }
    Size size() {
        Size s{};
        EXPECT_TRUE(gui->get_size(plugin_, &s.first, &s.second));
        return s;
    }
    // Runs the host's main loop (the plug-in's main-thread callback) until `done` or `timeout` (generous
    // by default: a loaded machine may take a while).
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (host_.callback_requested.exchange(false)) plugin_->on_main_thread(plugin_);
            if (done()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    const clap_plugin_gui_t* gui = nullptr;

private:
    Host& host_;
    const clap_plugin_t* plugin_ = nullptr;
};

bool child_has_size(Screen& s, Window parent, Size size) {
    auto kids = s.children(parent);
    if (kids.size() != 1) return false;
    const auto a = s.attributes(kids[0]);
    return Size(a.width, a.height) == size;
}

TEST(ClapGui, OfferedOnlyWithAnEditorForEmbeddedX11) {
    Host host;
    const clap_plugin_t* without = module().factory->create_plugin(module().factory, &host.clap,
                                                                   tonvik_plugin::PLUGIN_INFO.clap_id.data());
    auto* tonvik = static_cast<tonvik_plugin::Tonvik*>(framework::wrapped_plugin(without));
    ASSERT_TRUE(tonvik->take_editor_data()); // nothing left to build an editor from
    ASSERT_TRUE(without->init(without));
    EXPECT_EQ(without->get_extension(without, CLAP_EXT_GUI), nullptr);
    without->destroy(without);

    Instance with(host);
    ASSERT_NE(with.gui, nullptr);
    EXPECT_TRUE(with.gui->is_api_supported(with.get(), CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(with.gui->is_api_supported(with.get(), CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE(with.gui->is_api_supported(with.get(), "cocoa", false));
    EXPECT_FALSE(with.gui->create(with.get(), CLAP_WINDOW_API_X11, true));
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(with.gui->get_preferred_api(with.get(), &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
}

TEST(ClapGui, SizesHintsAndScaleInPhysicalPixels) {
    Host host;
    Instance p(host);
    ASSERT_TRUE(p.gui->create(p.get(), CLAP_WINDOW_API_X11, false));
    EXPECT_EQ(p.size(), Size(1100, 740));
    EXPECT_TRUE(p.gui->can_resize(p.get()));
    clap_gui_resize_hints_t hints{};
    ASSERT_TRUE(p.gui->get_resize_hints(p.get(), &hints));
    EXPECT_TRUE(hints.can_resize_horizontally && hints.can_resize_vertically);
    EXPECT_FALSE(hints.preserve_aspect_ratio);

    Size s{100, 100};
    ASSERT_TRUE(p.gui->adjust_size(p.get(), &s.first, &s.second));
    EXPECT_EQ(s, Size(420, 360));

    ASSERT_TRUE(p.gui->set_scale(p.get(), 2.0));
    EXPECT_FALSE(p.gui->set_scale(p.get(), 0.0));
    EXPECT_EQ(p.size(), Size(2200, 1480));
    s = {100, 1000};
    ASSERT_TRUE(p.gui->adjust_size(p.get(), &s.first, &s.second));
    EXPECT_EQ(s, Size(840, 1000));
    ASSERT_TRUE(p.gui->set_size(p.get(), 1600, 1200));
    EXPECT_EQ(p.size(), Size(1600, 1200));
    ASSERT_TRUE(p.gui->set_size(p.get(), 300, 200)); // below the minimum: granted as the minimum
    EXPECT_EQ(p.size(), Size(840, 720));
    p.gui->destroy(p.get());
}

TEST(ClapGui, OpensInTheHostWindowFollowsHostResizesAndShowsAndHides) {
    Screen& x = screen();
    Host host;
    Instance p(host);
    const Window parent = x.parent({1100, 740});
    p.open(parent);
    ASSERT_TRUE(p.pump([&] { return child_has_size(x, parent, {1100, 740}); }));
    const Window editor = x.children(parent)[0];
    EXPECT_EQ(x.attributes(editor).map_state, IsViewable);

    ASSERT_TRUE(p.gui->set_size(p.get(), 800, 600));
    EXPECT_TRUE(p.pump([&] { return child_has_size(x, parent, {800, 600}); }));
    EXPECT_TRUE(host.resize_requests.empty()); // the host's own size is not asked back

    // Below the minimum: the editor keeps 420 × 360 and tells the host so, from the main thread.
    ASSERT_TRUE(p.gui->set_size(p.get(), 300, 200));
    EXPECT_TRUE(p.pump([&] {
        return child_has_size(x, parent, {420, 360}) && !host.resize_requests.empty();
    }));
    ASSERT_FALSE(host.resize_requests.empty());
    EXPECT_EQ(host.resize_requests.back(), Size(420, 360));
    EXPECT_FALSE(host.requests_off_main_thread);

    ASSERT_TRUE(p.gui->hide(p.get()));
    EXPECT_TRUE(p.pump([&] { return x.attributes(editor).map_state == IsUnmapped; }));
    ASSERT_TRUE(p.gui->show(p.get()));
    EXPECT_TRUE(p.pump([&] { return x.attributes(editor).map_state == IsViewable; }));
    p.gui->destroy(p.get());
    EXPECT_TRUE(x.children(parent).empty());
    XDestroyWindow(x.display, parent);
}

TEST(ClapGui, TheResizeCornerAsksTheHostAndFollowsItsAnswer) {
    Screen& x = screen();
    Host host;
    Instance p(host);
    const Window parent = x.parent({1100, 740});
    p.open(parent);
    ASSERT_TRUE(p.pump([&] { return child_has_size(x, parent, {1100, 740}); }));
    const Window editor = x.children(parent)[0];
    // The grip's marks (grey, on the column 4 points left of the dashboard's right edge, 16 points from
    // the window's, and not 3 points right of that edge) show once the editor has painted the grip at a
    // size of `width` × `height`.
    auto grip_shown = [&](std::uint32_t width, std::uint32_t height) {
        auto greys = [&](int column) {
            int n = 0;
            for (const auto& c : tonvik_test::window_pixels(x.display, editor, column, int(height) - 140,
                                                            column + 1, int(height)))
                n += tonvik_test::distance(c, {150, 150, 150}) < 40;
            return n;
        };
        return tonvik_test::eventually(
            [&] { return greys(int(width) - 16 - 4 - 1) >= 2 && greys(int(width) - 16 + 2) == 0; });
    };
    // The drag's outline starts at the dashboard's top-left corner (16, 12) and brightens it.
    auto brightness = [&] {
        const auto c = tonvik_test::window_pixels(x.display, editor, 400, 12, 401, 13);
        return c.empty() ? -1 : c[0].r + c[0].g + c[0].b;
    };
    auto outline_shown = [&](int before) {
        return tonvik_test::eventually([&] { return brightness() > before + 150; });
    };
    ASSERT_TRUE(grip_shown(1100, 740)) << "no grip painted";

    // The grip is the 20-point square at the dashboard's bottom-right corner (16 points from the right edge,
    // above the bottom bar); the dashboard's top-left corner is at (16, 12).
    const int idle = brightness();
    int before = idle;
    x.move_to(editor, 1100 - 16 - 8, 740 - 34 - 8 - 8);
    std::this_thread::sleep_for(250ms);
    x.button(true);
    std::this_thread::sleep_for(100ms);
    x.move_to(editor, 900, 600);
    std::this_thread::sleep_for(100ms);
    x.move_to(editor, 800, 620);
    EXPECT_TRUE(outline_shown(before)) << "the drag is seen before the release";
    x.button(false);

    const Size expected{800 - 16 + 10, 620 - 12 + 10};
    EXPECT_TRUE(p.pump([&] { return !host.resize_requests.empty() && child_has_size(x, parent, expected); }));
    ASSERT_FALSE(host.resize_requests.empty());
    EXPECT_EQ(host.resize_requests.back(), expected);
    EXPECT_EQ(p.size(), expected);
    EXPECT_FALSE(host.requests_off_main_thread);

    // A host that refuses: the editor goes back to the size of the host's window.
    host.grant = false;
    // The frame that ended the drag still shows its outline (and may stay on screen a while): wait until
    // a later one is painted at the new size.
    ASSERT_TRUE(tonvik_test::eventually([&] { return brightness() <= idle + 150; })) << "the outline stays";
    ASSERT_TRUE(grip_shown(expected.first, expected.second)) << "no grip painted at the new size";
    const std::size_t asked = host.resize_requests.size();
    before = brightness();
    x.move_to(editor, expected.first - 16 - 8, expected.second - 34 - 8 - 8);
    std::this_thread::sleep_for(250ms);
    x.button(true);
    std::this_thread::sleep_for(100ms);
    x.move_to(editor, 600, 500);
    EXPECT_TRUE(outline_shown(before)) << "the drag is seen before the release";
    x.button(false);
    EXPECT_TRUE(p.pump([&] { return host.resize_requests.size() > asked && p.size() == expected; }));
    ASSERT_GT(host.resize_requests.size(), asked);
    EXPECT_EQ(host.resize_requests[asked], Size(600 - 16 + 10, 500 - 12 + 10));
    p.pump([] { return false; }, 1000ms); // the editor settles at the host's size
    EXPECT_EQ(host.resize_requests.size(), asked + 1) << "asked once, not again";
    EXPECT_EQ(p.size(), expected);
    EXPECT_TRUE(child_has_size(x, parent, expected));
    p.gui->destroy(p.get());
    XDestroyWindow(x.display, parent);
}

TEST(ClapGui, CloseAndReopenLeavesNoWindowsOrThreads) {
    Screen& x = screen();
    Host host;
    Instance p(host);
    const Window parent = x.parent({1100, 740});
    const int threads = thread_count();
    for (int round = 0; round < 4; ++round) {
        p.open(parent);
        ASSERT_TRUE(p.pump([&] { return child_has_size(x, parent, {1100, 740}); })) << round;
        EXPECT_GT(thread_count(), threads) << "the GUI thread (and Mesa's) while open";
        std::this_thread::sleep_for(50ms);
        p.gui->destroy(p.get());
        EXPECT_TRUE(x.children(parent).empty()) << round;
        EXPECT_EQ(thread_count(), threads) << round;
    }
    XDestroyWindow(x.display, parent);
}

TEST(ClapGui, TwoEditorsAtOnce) {
    Screen& x = screen();
    Host host_a, host_b;
    Instance a(host_a), b(host_b);
    const Window pa = x.parent({1100, 740}), pb = x.parent({1100, 740});
    const int threads = thread_count();
    a.open(pa);
    b.open(pb);
    ASSERT_TRUE(a.pump([&] {
        return child_has_size(x, pa, {1100, 740}) && child_has_size(x, pb, {1100, 740});
    }));
    a.gui->destroy(a.get());
    ASSERT_TRUE(b.gui->set_size(b.get(), 900, 700)); // the other keeps running
    EXPECT_TRUE(b.pump([&] { return child_has_size(x, pb, {900, 700}); }));
    b.gui->destroy(b.get());
    EXPECT_EQ(thread_count(), threads);
    XDestroyWindow(x.display, pa);
    XDestroyWindow(x.display, pb);
}

TEST(ClapGui, AHostThatDestroysItsWindowFirst) {
    Screen& x = screen();
    Host host;
    Instance p(host);
    const int threads = thread_count();
    const Window parent = x.parent({1100, 740});
    p.open(parent);
    ASSERT_TRUE(p.pump([&] { return child_has_size(x, parent, {1100, 740}); }));
    XDestroyWindow(x.display, parent); // takes the editor's window with it
    XSync(x.display, False);
    std::this_thread::sleep_for(200ms);
    p.gui->destroy(p.get());
    EXPECT_EQ(thread_count(), threads);

    const Window again = x.parent({1100, 740}); // and the editor opens again
    p.open(again);
    EXPECT_TRUE(p.pump([&] { return child_has_size(x, again, {1100, 740}); }));
    p.gui->destroy(p.get());
    XDestroyWindow(x.display, again);
}

} // namespace
