// A CLAP host that opens Tonvik's editor in an X11 window of its own on a private Xvfb: sizes, hints and
// scale, host resizes and the editor's own requests, show and hide (also by unmapping the host's own
// window), gui.show, gui.hide and gui.destroy returning while the editor's thread is inside a frame, close
// and reopen, two editors at once, a host that destroys its window before the editor; hosts that reach the
// plug-in's main-thread work only through a timer, only through request_callback, through both or through
// neither; the unsaved-changes notice (mark_dirty) for the user's edits only; and no state save, gui.hide,
// gui.show or gui.destroy waiting while another process holds the lock on layouts.json that a preset save
// needs, or on targets.json that a target save needs.

#include <clap_abi/ext.h>
#include <framework/clap_wrapper.h>
#include <test_support/child.h>
#include <test_support/clap_module.h>
#include <test_support/pixels.h>
#include <test_support/wait.h>
#include <test_support/xvfb.h>
#include <tonvik_core/config.h>
#include <tonvik_core/file.h>
#include <tonvik_plugin/tonvik.h>
#include <tonvik_targets/model.h>
#include <tonvik_ui/theme.h>

#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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
    // The plug-in's log, read by the tests of what an instance's end writes.
    setenv("TONVIK_LOG", (home + "/tonvik.log").c_str(), 1);
    static std::string remove_at_exit = home;
    std::atexit([] { std::filesystem::remove_all(remove_at_exit); });
    return true;
}();

tonvik_test::ClapModule& module() {
    static tonvik_test::ClapModule m(std::string(TONVIK_BINARY_DIR) + "/Tonvik.clap");
    return m;
}

int thread_count() {
    int n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}
// The threads of this process once those that stay for its whole life have started: ThreadSanitizer starts
// one of its own with the process's first other thread.
int lasting_thread_count() {
    std::thread([] {}).join();
    return thread_count();
}

// How a host lets the plug-in run code on its main thread.
struct HostKind {
    const char* name;
    bool answers_callback; // calls on_main_thread after request_callback
    bool offers_timer;     // offers clap.timer-support and ticks registered timers
};
constexpr HostKind answers_callback{"answers request_callback", true, false};
constexpr HostKind timer_only{"timer support, never calls on_main_thread", false, true};
constexpr HostKind timer_and_callback{"timer support and request_callback", true, true};
constexpr HostKind neither{"neither timer support nor on_main_thread", false, false};

// The host: the GUI extension's requests and the state extension's mark_dirty calls are recorded; the
// plug-in's main-thread callback and its timer are run by pump() on the test's (main) thread, as the host
// kind allows.
struct Host {
    clap_host_t clap{};
    HostKind kind = answers_callback;
    std::atomic<bool> callback_requested{false};
    std::atomic<bool> requests_off_main_thread{false};
    std::atomic<bool> grant{true};
    std::atomic<int> dirty_marks{0};
    std::atomic<bool> dirty_off_main_thread{false};
    std::optional<clap_id> timer; // main thread
    std::uint32_t timer_period_ms = 0;
    int timers_registered = 0, timers_unregistered = 0;
    bool timer_calls_off_main_thread = false;
    std::thread::id main = std::this_thread::get_id();
    // Run first in request_resize; set before the editor opens.
    std::function<void()> in_request_resize;

    static Host& of(const clap_host_t* h) { return *static_cast<Host*>(h->host_data); }
    explicit Host(HostKind k = answers_callback);

    // The resize requests so far (the editor's thread may add one where the host has no main-thread hop).
    std::vector<Size> resize_requests() const {
        std::lock_guard lock(mutex);
        return requests;
    }
    void record(Size s) {
        std::lock_guard lock(mutex);
        requests.push_back(s);
    }

private:
    mutable std::mutex mutex;
    std::vector<Size> requests;
};

const clap_host_gui_t host_gui_ext{[](const clap_host_t*) {},
                                   [](const clap_host_t* h, std::uint32_t w, std::uint32_t hh) {
                                       Host& host = Host::of(h);
                                       if (host.in_request_resize) host.in_request_resize();
                                       if (std::this_thread::get_id() != host.main)
                                           host.requests_off_main_thread = true;
                                       host.record({w, hh});
                                       return host.grant.load();
                                   },
                                   [](const clap_host_t*) { return false; },
                                   [](const clap_host_t*) { return false; }, [](const clap_host_t*, bool) {}};

const clap_host_state_t host_state_ext{[](const clap_host_t* h) {
    Host& host = Host::of(h);
    if (std::this_thread::get_id() != host.main) host.dirty_off_main_thread = true;
    ++host.dirty_marks;
}};

const clap_host_timer_support_t host_timer_ext{
    [](const clap_host_t* h, std::uint32_t period_ms, clap_id* id) {
        Host& host = Host::of(h);
        if (std::this_thread::get_id() != host.main) host.timer_calls_off_main_thread = true;
        if (host.timer || id == nullptr) return false; // the plug-in needs one at a time
        host.timer = *id = 7;
        host.timer_period_ms = period_ms;
        ++host.timers_registered;
        return true;
    },
    [](const clap_host_t* h, clap_id id) {
        Host& host = Host::of(h);
        if (std::this_thread::get_id() != host.main) host.timer_calls_off_main_thread = true;
        if (host.timer != id) return false;
        host.timer.reset();
        ++host.timers_unregistered;
        return true;
    }};

Host::Host(HostKind k)
    : kind(k) {
    clap = clap_host_t{CLAP_VERSION,
                       this,
                       "gui test host",
                       "Tonvik tests",
                       "",
                       "1.0",
                       [](const clap_host_t* h, const char* id) -> const void* {
                           if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &host_gui_ext;
                           if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &host_state_ext;
                           if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0 && of(h).kind.offers_timer)
                               return &host_timer_ext;
                           return nullptr;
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
    // XTest input at window pixels. No pause is needed between steps: the events reach the editor in the
    // order sent, and its input feed gives each frame at most one change of a button, a move after a press
    // waiting for the next frame. What a step needs drawn first (the grip at its place, an open list), the
    // test waits for.
    void move_to(Window w, int x, int y) {
        Window child = 0;
        int rx = 0, ry = 0;
        XTranslateCoordinates(display, w, DefaultRootWindow(display), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(display, -1, rx, ry, CurrentTime);
        XSync(display, False);
    }
    void button(bool down) {
        XTestFakeButtonEvent(display, 1, down, CurrentTime);
        XSync(display, False);
    }
    void click(Window w, int x, int y) {
        move_to(w, x, y);
        button(true);
        button(false);
    }
    // The pixel at (x, y) of `w` as the server stores it.
    unsigned long pixel(Window w, int x, int y) {
        XImage* image = XGetImage(display, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) return ~0ul;
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return p;
    }
    // Whether the pixel at (x, y) of `w` is `colour`, give or take 2 steps (some themes' backgrounds are
    // only a few steps apart).
    bool shows(Window w, int x, int y, tonvik_ui::theme::Color32 colour) {
        const unsigned long p = pixel(w, x, y);
        if (p == ~0ul) return false;
        const int rgb[] = {int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
        const int want[] = {colour.r, colour.g, colour.b};
        for (int i = 0; i < 3; ++i)
            if (std::abs(rgb[i] - want[i]) > 2) return false;
        return true;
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
    // Runs the host's main loop (the plug-in's main-thread callback where the host answers it, the timer
    // where one is registered) until `done` or `timeout` (generous by default: a loaded machine may take a
    // while).
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (host_.callback_requested.exchange(false) && host_.kind.answers_callback)
                plugin_->on_main_thread(plugin_);
            const auto now = std::chrono::steady_clock::now();
            if (host_.timer && now >= next_tick_) {
                next_tick_ = now + std::chrono::milliseconds(host_.timer_period_ms);
                timer_support()->on_timer(plugin_, *host_.timer);
            }
            if (done()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // The plug-in's state as the host saves it: the u64 length and the document.
    std::string save() {
        const auto* state =
            static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
        std::string bytes;
        clap_ostream_t out{&bytes,
                           [](const clap_ostream_t* s, const void* d, std::uint64_t n) -> std::int64_t {
                               static_cast<std::string*>(s->ctx)->append(static_cast<const char*>(d), n);
                               return static_cast<std::int64_t>(n);
                           }};
        EXPECT_TRUE(state->save(plugin_, &out));
        return bytes;
    }
    bool load(const std::string& bytes) {
        const auto* state =
            static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
        struct Reader {
            const std::string* bytes;
            std::size_t at;
        } reader{&bytes, 0};
        clap_istream_t in{&reader, [](const clap_istream_t* s, void* d, std::uint64_t n) -> std::int64_t {
                              auto* r = static_cast<Reader*>(s->ctx);
                              const std::size_t k = std::min<std::size_t>(n, r->bytes->size() - r->at);
                              std::memcpy(d, r->bytes->data() + r->at, k);
                              r->at += k;
                              return static_cast<std::int64_t>(k);
                          }};
        return state->load(plugin_, &in);
    }
    const clap_plugin_timer_support_t* timer_support() const {
        return static_cast<const clap_plugin_timer_support_t*>(
            plugin_->get_extension(plugin_, CLAP_EXT_TIMER_SUPPORT));
    }

    const clap_plugin_gui_t* gui = nullptr;

private:
    Host& host_;
    const clap_plugin_t* plugin_ = nullptr;
    std::chrono::steady_clock::time_point next_tick_{};
};

bool child_has_size(Screen& s, Window parent, Size size) {
    auto kids = s.children(parent);
    if (kids.size() != 1) return false;
    const auto a = s.attributes(kids[0]);
    return Size(a.width, a.height) == size;
}

// Removes the defaults.json the editor keeps writing, so the next instance starts from the default state.
void forget_defaults() {
    std::filesystem::remove(std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "com.Quorbell.Tonvik" /
                            "defaults.json");
}

// Whether the dashboard is drawn in `theme`: a point of the header row right of the logo and label shows
// the theme's background.
bool drawn_in(Screen& s, Window editor, const char* theme) {
    return s.shows(editor, 600, 20, tonvik_ui::theme::Theme::preset(theme).bg);
}

// Drags the resize grip of an editor window of `size` (the 20-point square at the dashboard's bottom-right
// corner: 16 points from the right edge, above the bottom bar) to (x, y) and lets go there.
void drag_grip(Screen& s, Window editor, Size size, int x, int y) {
    s.move_to(editor, int(size.first) - 16 - 8, int(size.second) - 34 - 8 - 8);
    s.button(true);
    s.move_to(editor, (int(size.first) + x) / 2, (int(size.second) + y) / 2);
    s.move_to(editor, x, y);
    s.button(false);
}
// The size a release of the grip at (x, y) asks for after drag_grip: the window's size at the press plus
// the pointer's movement, so its corner stays (24, 50) points from the pointer, as at the press.
Size grip_size(int x, int y) {
    return {std::uint32_t(x + 16 + 8), std::uint32_t(y + 34 + 8 + 8)};
}
// Waits until the editor shows the grip painted for a window of `size`: the marks' grey on the column 4
// points left of the dashboard's right edge (16 points from the window's), and none 3 points right of that
// edge. A press meant for the grip waits for this: until a frame laid out at the window's size has run, the
// grip is where the last size put it.
bool grip_shown(Screen& s, Window editor, Size size) {
    auto greys = [&](int column) {
        int n = 0;
        for (const auto& c : tonvik_test::window_pixels(s.display, editor, column, int(size.second) - 140,
                                                        column + 1, int(size.second)))
            n += tonvik_test::distance(c, {150, 150, 150}) < 40;
        return n;
    };
    return tonvik_test::eventually(
        [&] { return greys(int(size.first) - 16 - 4 - 1) >= 2 && greys(int(size.first) - 16 + 2) == 0; });
}

// The theme picker of the controls row (below the 24-point header) and the centre of the entry `index` of
// its open list (entries 16.5 points apart below the picker's frame and the popup's padding).
constexpr int theme_picker_x = 16 + 43, theme_picker_y = 12 + 24 + 4 + 9;
int theme_entry_y(int index) {
    return int(12 + 24 + 4 + 18.5 + 8 + index * 16.5 + 6.25 + 0.5);
}
constexpr const char* theme_names[] = {"aurora", "solar", "graphite", "midnight", "slate", "ember", "mono"};

// Picks entry `index` of the theme picker: opens the list, waits until it is drawn (the column through
// its entries changes: their texts and the current theme's highlight), clicks the entry.
void pick_theme(Screen& s, Instance& p, Window editor, int index) {
    const int x = theme_picker_x - 9;
    const auto column = [&] {
        std::vector<unsigned long> pixels;
        for (int y = theme_entry_y(0) - 6; y <= theme_entry_y(6) + 6; y += 2)
            pixels.push_back(s.pixel(editor, x, y));
        return pixels;
    };
    const std::vector<unsigned long> closed = column();
    s.click(editor, theme_picker_x, theme_picker_y);
    ASSERT_TRUE(p.pump([&] { return column() != closed; })) << "the list opens";
    s.click(editor, x, theme_entry_y(index));
}

// The instance state's theme in a saved state document ("" when there is none).
std::string saved_theme(const std::string& bytes) {
    const std::string key = "\\\"theme\\\":\\\"";
    const auto at = bytes.find(key);
    if (at == std::string::npos) return "";
    const auto start = at + key.size();
    return bytes.substr(start, bytes.find('\\', start) - start);
}
// The same document with the instance state's theme replaced, its length prefix rewritten.
std::string with_theme(const std::string& bytes, const std::string& theme) {
    std::string document = bytes.substr(8);
    const std::string key = "\\\"theme\\\":\\\"";
    const auto start = document.find(key) + key.size();
    document.replace(start, document.find('\\', start) - start, theme);
    std::string out(8, '\0');
    for (std::size_t i = 0; i < 8; ++i)
        out[i] = char(std::uint64_t(document.size()) >> (8 * i));
    return out + document;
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
    EXPECT_TRUE(host.resize_requests().empty()); // the host's own size is not asked back

    // Below the minimum: the editor keeps 420 × 360 and tells the host so, from the main thread.
    ASSERT_TRUE(p.gui->set_size(p.get(), 300, 200));
    EXPECT_TRUE(p.pump([&] {
        return child_has_size(x, parent, {420, 360}) && !host.resize_requests().empty();
    }));
    ASSERT_FALSE(host.resize_requests().empty());
    EXPECT_EQ(host.resize_requests().back(), Size(420, 360));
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
    // The drag's outline starts at the window's top-left corner and brightens its top row.
    auto brightness = [&] {
        const auto c = tonvik_test::window_pixels(x.display, editor, 400, 0, 401, 1);
        return c.empty() ? -1 : c[0].r + c[0].g + c[0].b;
    };
    auto outline_shown = [&](int before) {
        return tonvik_test::eventually([&] { return brightness() > before + 150; });
    };
    ASSERT_TRUE(grip_shown(x, editor, {1100, 740})) << "no grip painted";

    // The grip is the 20-point square at the dashboard's bottom-right corner (16 points from the right edge,
    // above the bottom bar).
    const int idle = brightness();
    int before = idle;
    x.move_to(editor, 1100 - 16 - 8, 740 - 34 - 8 - 8);
    x.button(true);
    x.move_to(editor, 900, 600);
    x.move_to(editor, 800, 620);
    EXPECT_TRUE(outline_shown(before)) << "the drag is seen before the release";
    x.button(false);

    const Size expected = grip_size(800, 620);
    EXPECT_TRUE(
        p.pump([&] { return !host.resize_requests().empty() && child_has_size(x, parent, expected); }));
    ASSERT_FALSE(host.resize_requests().empty());
    EXPECT_EQ(host.resize_requests().back(), expected);
    EXPECT_EQ(p.size(), expected);
    EXPECT_FALSE(host.requests_off_main_thread);

    // A host that refuses: the editor goes back to the size of the host's window.
    host.grant = false;
    // The frame that ended the drag still shows its outline (and may stay on screen a while): wait until
    // a later one is painted at the new size.
    ASSERT_TRUE(tonvik_test::eventually([&] { return brightness() <= idle + 150; })) << "the outline stays";
    ASSERT_TRUE(grip_shown(x, editor, expected)) << "no grip painted at the new size";
    const std::size_t asked = host.resize_requests().size();
    before = brightness();
    x.move_to(editor, expected.first - 16 - 8, expected.second - 34 - 8 - 8);
    x.button(true);
    x.move_to(editor, 600, 500);
    EXPECT_TRUE(outline_shown(before)) << "the drag is seen before the release";
    x.button(false);
    EXPECT_TRUE(p.pump([&] { return host.resize_requests().size() > asked && p.size() == expected; }));
    ASSERT_GT(host.resize_requests().size(), asked);
    EXPECT_EQ(host.resize_requests()[asked], grip_size(600, 500));
    p.pump([] { return false; }, 1000ms); // the editor settles at the host's size
    EXPECT_EQ(host.resize_requests().size(), asked + 1) << "asked once, not again";
    EXPECT_EQ(p.size(), expected);
    EXPECT_TRUE(child_has_size(x, parent, expected));
    p.gui->destroy(p.get());
    XDestroyWindow(x.display, parent);
}

// A press on the grip that does not move asks the host for nothing and leaves the editor as it is, at the
// opening size and at the minimum: the first size the host hears of after it is that of the drag that
// follows.
TEST(ClapGui, AStillPressOnTheGripAsksForNothing) {
    Screen& x = screen();
    Host host;
    Instance p(host);
    const Window parent = x.parent({1100, 740});
    p.open(parent);
    ASSERT_TRUE(p.pump([&] { return child_has_size(x, parent, {1100, 740}); }));
    const Window editor = x.children(parent)[0];
    for (const Size size : {Size{1100, 740}, Size{420, 360}}) {
        SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
        ASSERT_TRUE(p.gui->set_size(p.get(), size.first, size.second));
        ASSERT_TRUE(p.pump([&] { return child_has_size(x, parent, size); }));
        ASSERT_TRUE(grip_shown(x, editor, size)) << "no grip painted";
        const std::size_t asked = host.resize_requests().size();

        x.move_to(editor, int(size.first) - 16 - 8, int(size.second) - 34 - 8 - 8);
        x.button(true);
        x.button(false);
        drag_grip(x, editor, size, 700, 560);
        const Size dragged = grip_size(700, 560);
        EXPECT_TRUE(p.pump(
            [&] { return host.resize_requests().size() > asked && child_has_size(x, parent, dragged); }));
        ASSERT_GT(host.resize_requests().size(), asked);
        EXPECT_EQ(host.resize_requests()[asked], dragged) << "the first size asked for after the still press";
        EXPECT_EQ(p.size(), dragged);
    }
    p.gui->destroy(p.get());
    XDestroyWindow(x.display, parent);
}

// Every kind of host hears the editor's own size requests: from its main thread where it offers a way to
// run code there (a timer, request_callback), else from the editor's thread (request_resize is thread-safe).
// A refusal takes the editor back to the size of the host's window, asked once.
TEST(ClapGuiHosts, SizeRequestsReachEveryKindOfHost) {
    for (const HostKind& kind : {timer_only, timer_and_callback, answers_callback, neither}) {
        SCOPED_TRACE(kind.name);
        forget_defaults();
        Screen& x = screen();
        Host host(kind);
        Instance p(host);
        const Window parent = x.parent({1100, 740});
        p.open(parent);
        ASSERT_TRUE(p.pump([&] { return child_has_size(x, parent, {1100, 740}); }));
        const Window editor = x.children(parent)[0];
        EXPECT_EQ(host.timer.has_value(), kind.offers_timer);
        if (kind.offers_timer) {
            EXPECT_GE(host.timer_period_ms, 30u);
            EXPECT_LE(host.timer_period_ms, 50u);
        }
        ASSERT_TRUE(p.pump([&] { return drawn_in(x, editor, "aurora"); }));

        ASSERT_TRUE(grip_shown(x, editor, {1100, 740})) << "no grip painted";
        drag_grip(x, editor, {1100, 740}, 800, 620);
        const Size expected = grip_size(800, 620);
        EXPECT_TRUE(
            p.pump([&] { return !host.resize_requests().empty() && child_has_size(x, parent, expected); }));
        ASSERT_FALSE(host.resize_requests().empty());
        EXPECT_EQ(host.resize_requests().back(), expected);
        EXPECT_EQ(p.size(), expected);
        EXPECT_EQ(host.requests_off_main_thread.load(), !kind.answers_callback && !kind.offers_timer);

        host.grant = false;
        ASSERT_TRUE(grip_shown(x, editor, expected)) << "no grip painted at the new size";
        const std::size_t asked = host.resize_requests().size();
        drag_grip(x, editor, expected, 600, 500);
        EXPECT_TRUE(p.pump([&] { return host.resize_requests().size() > asked && p.size() == expected; }));
        ASSERT_GT(host.resize_requests().size(), asked);
        EXPECT_EQ(host.resize_requests()[asked], grip_size(600, 500));
        p.pump([] { return false; }, 1000ms); // the editor settles at the host's size
        EXPECT_EQ(host.resize_requests().size(), asked + 1) << "asked once, not again";
        EXPECT_EQ(p.size(), expected);
        EXPECT_TRUE(p.pump([&] { return child_has_size(x, parent, expected); }));

        p.gui->destroy(p.get());
        EXPECT_FALSE(host.timer) << "the timer goes with the editor";
        EXPECT_EQ(host.timers_registered, host.timers_unregistered);
        EXPECT_FALSE(host.timer_calls_off_main_thread);
        XDestroyWindow(x.display, parent);
    }
}

TEST(ClapGuiHosts, TheTimerLivesWhileTheEditorIsCreated) {
    Host host(timer_only);
    {
        Instance p(host);
        ASSERT_NE(p.timer_support(), nullptr);
        EXPECT_FALSE(host.timer);
        ASSERT_TRUE(p.gui->create(p.get(), CLAP_WINDOW_API_X11, false));
        EXPECT_TRUE(host.timer);
        p.gui->destroy(p.get());
        EXPECT_FALSE(host.timer);
        ASSERT_TRUE(p.gui->create(p.get(), CLAP_WINDOW_API_X11, false));
        EXPECT_TRUE(host.timer);
        p.timer_support()->on_timer(p.get(), 12345); // someone else's timer: nothing happens
    }                                                // the plug-in is destroyed without gui destroy
    EXPECT_FALSE(host.timer);
    EXPECT_EQ(host.timers_registered, 2);
    EXPECT_EQ(host.timers_unregistered, 2);
    EXPECT_FALSE(host.timer_calls_off_main_thread);
}

// The host's project is marked as changed (mark_dirty, from its main thread) after the user's changes to
// what it saves, once until it saves again; never for opening and drawing, nor for a state it loads.
TEST(ClapGuiDirty, OnlyTheUsersChangesMarkTheProject) {
    for (const HostKind& kind : {timer_only, answers_callback}) {
        SCOPED_TRACE(kind.name);
        forget_defaults();
        Screen& x = screen();
        Host host(kind);
        Instance p(host);
        const Window parent = x.parent({1100, 740});
        p.open(parent);
        ASSERT_TRUE(p.pump([&] { return child_has_size(x, parent, {1100, 740}); }));
        const Window editor = x.children(parent)[0];
        ASSERT_TRUE(p.pump([&] { return drawn_in(x, editor, "aurora"); }));
        p.pump([] { return false; }, 500ms); // more frames and main-thread runs
        EXPECT_EQ(host.dirty_marks, 0) << "opening and drawing";

        // The host resizing the window: its own change.
        ASSERT_TRUE(p.gui->set_size(p.get(), 1000, 700));
        ASSERT_TRUE(p.pump([&] { return child_has_size(x, parent, {1000, 700}); }));
        ASSERT_TRUE(p.gui->set_size(p.get(), 1100, 740));
        ASSERT_TRUE(p.pump([&] { return child_has_size(x, parent, {1100, 740}); }));
        p.pump([] { return false; }, 300ms);
        EXPECT_EQ(host.dirty_marks, 0) << "sizes the host set";

        // A state the host loads while the editor is open: drawn, and not the user's change.
        const std::string saved = p.save();
        ASSERT_EQ(saved_theme(saved), "aurora");
        ASSERT_TRUE(p.load(with_theme(saved, "solar")));
        ASSERT_TRUE(p.pump([&] { return drawn_in(x, editor, "solar"); }));
        p.pump([] { return false; }, 500ms);
        EXPECT_EQ(host.dirty_marks, 0) << "a loaded state";

        // The user picks a theme: one notice. (Solar, slate and ember have backgrounds far enough apart to
        // tell the picks apart by a pixel.)
        pick_theme(x, p, editor, 4);
        ASSERT_TRUE(p.pump([&] { return drawn_in(x, editor, theme_names[4]); })) << "the theme was picked";
        EXPECT_TRUE(p.pump([&] { return host.dirty_marks == 1; }));
        // Another one before the host saves: the project is marked already.
        pick_theme(x, p, editor, 5);
        ASSERT_TRUE(p.pump([&] { return drawn_in(x, editor, theme_names[5]); }));
        p.pump([] { return false; }, 500ms);
        EXPECT_EQ(host.dirty_marks, 1);
        EXPECT_EQ(saved_theme(p.save()), theme_names[5]);

        // After the save, the user's next change (the editor's size, from the resize corner) is news.
        ASSERT_TRUE(grip_shown(x, editor, {1100, 740})) << "no grip painted";
        drag_grip(x, editor, {1100, 740}, 900, 640);
        EXPECT_TRUE(p.pump([&] { return child_has_size(x, parent, grip_size(900, 640)); }));
        EXPECT_TRUE(p.pump([&] { return host.dirty_marks == 2; }));
        p.gui->destroy(p.get());
        p.pump([] { return false; }, 300ms);
        EXPECT_EQ(host.dirty_marks, 2);
        EXPECT_FALSE(host.dirty_off_main_thread);
        XDestroyWindow(x.display, parent);
    }
}

// The editor's GUI thread, or 0: the first thread named "tonvik-gui" (threads it starts, the GL driver's,
// inherit the name).
pid_t gui_thread() {
    pid_t first = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(e.path() / "comm");
        std::string name;
        std::getline(comm, name);
        const auto tid = pid_t(std::stol(e.path().filename().string()));
        if (name == "tonvik-gui" && (first == 0 || tid < first)) first = tid;
    }
    return first;
}
// The CPU time a thread of this process has used, in seconds (its thread CPU clock).
double cpu_seconds(pid_t tid) {
    const clockid_t clock = clockid_t((~unsigned(tid) << 3) | 6); // CPUCLOCK_SCHED of that thread
    timespec t{};
    if (clock_gettime(clock, &t) != 0) return -1;
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Opens the editor at its first size in `parent` and waits for its first frame in the first theme; None when
// either does not come.
Window open_drawn(Screen& x, Instance& p, Window parent) {
    p.open(parent);
    if (!p.pump([&] { return child_has_size(x, parent, {1100, 740}); })) return None;
    const Window editor = x.children(parent)[0];
    return p.pump([&] { return drawn_in(x, editor, "aurora"); }) ? editor : None;
}

// The CPU the GUI thread uses over one second while the host's main thread pumps, in seconds.
double gui_cpu_over_a_second(Instance& p, pid_t gui) {
    const double before = cpu_seconds(gui);
    p.pump([] { return false; }, 1000ms);
    return cpu_seconds(gui) - before;
}

// Whether the GUI thread's CPU over one of the next ten seconds falls below `bound`: the frame still in
// flight when the editor stopped being seen (slow under a sanitizer on a busy machine) may take the first.
bool gui_cpu_falls_below(Instance& p, pid_t gui, double bound) {
    for (int second = 0; second < 10; ++second) {
        const double used = gui_cpu_over_a_second(p, gui);
        std::printf("GUI thread CPU over a second unseen: %.1f ms (below %.1f ms wanted)\n", used * 1e3,
                    bound * 1e3);
        if (used < bound) return true;
    }
    return false;
}

std::string saved_defaults_theme() {
    const auto state = tonvik_core::config::load_default_instance();
    return state ? state->theme : "";
}

// Hidden by its host, the editor draws nothing: its GUI thread uses under a quarter of the CPU it uses shown
// (some 300 ms a second shown, some 6 ms hidden, here, most of it feeding the views the audio).
// A change the user makes just before the host hides or destroys the editor reaches defaults.json: the
// editor's hidden step writes it as the GUI thread carries out the hide or the close (no frame runs then).
TEST(ClapGui, AHiddenEditorDrawsNothingAndKeepsTheLastChange) {
    forget_defaults();
    Screen& x = screen();
    Host host;
    Instance p(host);
    const Window parent = x.parent({1100, 740});
    const Window editor = open_drawn(x, p, parent);
    ASSERT_NE(editor, None);
    const pid_t gui = gui_thread();
    ASSERT_NE(gui, 0);

    // The GUI thread's CPU over a second shown, then hidden.
    const double shown = gui_cpu_over_a_second(p, gui);
    ASSERT_TRUE(p.gui->hide(p.get()));
    EXPECT_TRUE(gui_cpu_falls_below(p, gui, shown / 4));
    ASSERT_TRUE(p.gui->show(p.get()));
    ASSERT_TRUE(p.pump([&] { return x.attributes(editor).map_state == IsViewable; }));
    EXPECT_TRUE(p.pump([&] { return drawn_in(x, editor, "aurora"); })) << "drawn again";

    // Two themes picked in quick succession (the second within the autosave's two seconds of the first's
    // write), then hidden at once.
    pick_theme(x, p, editor, 4);
    ASSERT_TRUE(p.pump([&] { return drawn_in(x, editor, theme_names[4]); }));
    pick_theme(x, p, editor, 5);
    ASSERT_TRUE(p.pump([&] { return drawn_in(x, editor, theme_names[5]); }));
    ASSERT_TRUE(p.gui->hide(p.get()));
    EXPECT_TRUE(p.pump([&] { return saved_defaults_theme() == theme_names[5]; }));

    // The same before the host destroys the editor.
    ASSERT_TRUE(p.gui->show(p.get()));
    ASSERT_TRUE(p.pump([&] { return x.attributes(editor).map_state == IsViewable; }));
    ASSERT_TRUE(p.pump([&] { return drawn_in(x, editor, theme_names[5]); })) << "drawn again";
    pick_theme(x, p, editor, 4);
    ASSERT_TRUE(p.pump([&] { return drawn_in(x, editor, theme_names[4]); }));
    p.gui->destroy(p.get());
    EXPECT_TRUE(p.pump([&] { return saved_defaults_theme() == theme_names[4]; }));
    XDestroyWindow(x.display, parent);
}

// Many hosts minimise (unmap) their window without calling gui.hide: the editor in it counts as hidden, draws
// nothing (its GUI thread uses a small part of the CPU it uses shown) and is drawn again as soon as the
// host's window is mapped again.
TEST(ClapGui, AnEditorInAnUnmappedHostWindowDrawsNothing) {
    forget_defaults();
    Screen& x = screen();
    Host host;
    Instance p(host);
    const Window parent = x.parent({1100, 740});
    const Window editor = open_drawn(x, p, parent);
    ASSERT_NE(editor, None);
    const pid_t gui = gui_thread();
    ASSERT_NE(gui, 0);
    const double shown = gui_cpu_over_a_second(p, gui);
    XUnmapWindow(x.display, parent);
    XSync(x.display, False);
    EXPECT_TRUE(gui_cpu_falls_below(p, gui, shown / 4));
    EXPECT_EQ(x.attributes(editor).map_state, IsUnviewable) << "the editor's own window is still mapped";

    XMapWindow(x.display, parent);
    XSync(x.display, False);
    EXPECT_TRUE(p.pump([&] { return drawn_in(x, editor, "aurora"); })) << "drawn again";
    p.gui->destroy(p.get());
    XDestroyWindow(x.display, parent);
}

// gui.hide, gui.show and gui.destroy return while the editor's thread is inside a frame: a host that can
// only be asked from that thread (no timer, no callback) keeps it in its request_resize, called in the
// frame that follows a drag of the resize corner, until the test lets it go (or, so that a call that waits
// for the frame cannot hang the test, until a minute has passed: the frame is no longer held then). When
// gui.destroy returns the host's window holds nothing of ours, and the editor opens in it again.
TEST(ClapGuiHosts, ShowHideAndDestroyReturnWhileTheEditorIsInAFrame) {
    forget_defaults();
    Screen& x = screen();
    Host host(neither);
    std::mutex gate;
    std::condition_variable opened;
    bool hold = false;             // guarded by gate
    std::atomic<bool> held{false}; // the editor's thread waits in the host's request_resize
    host.in_request_resize = [&] {
        std::unique_lock lock(gate);
        if (!hold) return;
        held = true;
        opened.wait_for(lock, 60s, [&] { return !hold; });
        held = false;
    };
    Instance p(host);
    const Window parent = x.parent({1100, 740});
    const Window editor = open_drawn(x, p, parent);
    ASSERT_NE(editor, None);
    ASSERT_TRUE(grip_shown(x, editor, {1100, 740})) << "no grip painted";
    {
        std::lock_guard lock(gate);
        hold = true;
    }
    drag_grip(x, editor, {1100, 740}, 800, 620);
    ASSERT_TRUE(tonvik_test::eventually([&] { return held.load(); })) << "the editor never asked";

    ASSERT_TRUE(p.gui->hide(p.get()));
    EXPECT_TRUE(held) << "gui.hide returned only once the frame was over";
    ASSERT_TRUE(p.gui->show(p.get()));
    EXPECT_TRUE(held) << "gui.show returned only once the frame was over";
    p.gui->destroy(p.get());
    EXPECT_TRUE(held) << "gui.destroy returned only once the frame was over";
    EXPECT_TRUE(x.children(parent).empty()) << "the editor's window is still in the host's";
    {
        std::lock_guard lock(gate);
        hold = false;
    }
    opened.notify_all();

    p.open(parent);
    EXPECT_TRUE(p.pump([&] {
        const auto kids = x.children(parent);
        return kids.size() == 1 && drawn_in(x, kids[0], "aurora");
    }));
    p.gui->destroy(p.get());
    XDestroyWindow(x.display, parent);
}

TEST(ClapGui, CloseAndReopenLeavesNoWindowsOrThreads) {
    Screen& x = screen();
    Host host;
    Instance p(host);
    const Window parent = x.parent({1100, 740});
    const int threads = lasting_thread_count();
    for (int round = 0; round < 4; ++round) {
        p.open(parent);
        ASSERT_TRUE(p.pump([&] { return child_has_size(x, parent, {1100, 740}); })) << round;
        EXPECT_GT(thread_count(), threads) << "the GUI thread (and Mesa's) while open";
        std::this_thread::sleep_for(50ms);
        p.gui->destroy(p.get());
        EXPECT_TRUE(x.children(parent).empty()) << round; // at once
        EXPECT_TRUE(tonvik_test::eventually([&] { return thread_count() == threads; })) << round;
    }
    XDestroyWindow(x.display, parent);
}

TEST(ClapGui, TwoEditorsAtOnce) {
    Screen& x = screen();
    Host host_a, host_b;
    Instance a(host_a), b(host_b);
    const Window pa = x.parent({1100, 740}), pb = x.parent({1100, 740});
    const int threads = lasting_thread_count();
    a.open(pa);
    b.open(pb);
    ASSERT_TRUE(a.pump([&] {
        return child_has_size(x, pa, {1100, 740}) && child_has_size(x, pb, {1100, 740});
    }));
    a.gui->destroy(a.get());
    ASSERT_TRUE(b.gui->set_size(b.get(), 900, 700)); // the other keeps running
    EXPECT_TRUE(b.pump([&] { return child_has_size(x, pb, {900, 700}); }));
    b.gui->destroy(b.get());
    EXPECT_TRUE(tonvik_test::eventually([&] { return thread_count() == threads; }));
    XDestroyWindow(x.display, pa);
    XDestroyWindow(x.display, pb);
}

TEST(ClapGui, AHostThatDestroysItsWindowFirst) {
    Screen& x = screen();
    Host host;
    Instance p(host);
    const int threads = lasting_thread_count();
    const Window parent = x.parent({1100, 740});
    p.open(parent);
    ASSERT_TRUE(p.pump([&] { return child_has_size(x, parent, {1100, 740}); }));
    XDestroyWindow(x.display, parent); // takes the editor's window with it
    XSync(x.display, False);
    std::this_thread::sleep_for(200ms);
    p.gui->destroy(p.get());
    EXPECT_TRUE(tonvik_test::eventually([&] { return thread_count() == threads; }));

    const Window again = x.parent({1100, 740}); // and the editor opens again
    p.open(again);
    EXPECT_TRUE(p.pump([&] { return child_has_size(x, again, {1100, 740}); }));
    p.gui->destroy(p.get());
    XDestroyWindow(x.display, again);
}

// The bottom bar's middle, where the status line shows (the plug-in's file bar shows nothing else).
std::vector<tonvik_test::Rgb> status_area(Screen& s, Window editor) {
    return tonvik_test::window_pixels(s.display, editor, 330, 740 - 30, 760, 740 - 6);
}

// Whether another holder keeps layouts.json's change lock (tried once from here).
bool presets_lock_held() {
    const auto path = tonvik_core::config::layout_presets_path();
    tonvik_core::file::ChangeLock probe;
    return path && tonvik_core::file::ChangeLock::acquire(*path, probe, std::chrono::milliseconds(0)) ==
                       tonvik_core::file::lock_held_elsewhere();
}

bool stored_preset(const std::string& name) {
    const auto presets = tonvik_core::config::load_layout_presets();
    return std::ranges::any_of(presets, [&](const auto& p) { return p.name == name; });
}

// Another process keeping the change lock of `file` (layouts.json when none) until the test tells it to let
// go, once it has made its checks; its output in the test's own folder.
class LockHolder {
public:
    explicit LockHolder(std::optional<std::filesystem::path> file = std::nullopt)
        : log_(std::filesystem::path(std::getenv("HOME")) / tonvik_test::unique_name("lock-holder")) {
        std::vector<std::string> args{TONVIK_LOCK_HOLDER};
        if (file) args.push_back(file->string());
        child_ = std::make_unique<tonvik_test::Child>(args, std::vector<std::string>{}, log_.string());
        EXPECT_TRUE(says("held")) << tonvik_test::read_file(log_);
    }
    ~LockHolder() {
        child_->stop(SIGTERM);
        std::filesystem::remove(log_);
    }
    void release() {
        ASSERT_EQ(::kill(child_->pid(), SIGUSR1), 0);
        ASSERT_TRUE(says("released"));
    }

private:
    bool says(const char* word) const {
        return tonvik_test::eventually(
            [&] { return tonvik_test::read_file(log_).find(word) != std::string::npos; });
    }
    std::filesystem::path log_;
    std::unique_ptr<tonvik_test::Child> child_;
};

// The plug-in's log (TONVIK_LOG).
std::string plugin_log() {
    return tonvik_test::read_file(std::filesystem::path(std::getenv("HOME")) / "tonvik.log");
}

// The host's main loop saves the state every 100 ms until `waiting` holds (the status line says a change
// waits); no save may wait for the lock another process holds.
void save_until(Instance& p, const std::function<bool()>& waiting) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    Clock::duration longest{};
    bool shown = false;
    while (!shown && Clock::now() - start < 60s) {
        const auto before = Clock::now();
        EXPECT_FALSE(p.save().empty());
        longest = std::max(longest, Clock::now() - before);
        p.pump([] { return false; }, 100ms);
        shown = waiting();
    }
    ASSERT_TRUE(shown) << "no notice shown";
    EXPECT_LT(longest, 1s) << "a state save waited "
                           << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
}

// The editor deletes layout presets from a layouts.json that another process keeps locked. Nothing on the
// host's main thread waits for that lock: state saves made every 100 ms meanwhile, gui.hide, gui.show and
// gui.destroy all return while the other process still holds it (it keeps it until the test has looked), and
// the change is not written by them. The status line says the change waits; once the lock is free a later
// frame writes the change and the notice goes. A change still waiting when the window is destroyed is
// written by the next window, or by the instance's destroy when the lock is free by then; still locked at
// the instance's destroy, it is lost and the log says so, naming the file.
TEST(ClapGuiState, NothingOnTheMainThreadWaitsForAPresetSave) {
    forget_defaults();
    const auto presets = tonvik_core::config::layout_presets_path();
    ASSERT_TRUE(presets);
    // Presets to delete, stored before the editor reads the list.
    ASSERT_FALSE(tonvik_core::config::save_layout_presets({{"Mix", tonvik_core::state::LayoutState()},
                                                           {"Live", tonvik_core::state::LayoutState()},
                                                           {"Solo", tonvik_core::state::LayoutState()},
                                                           {"Keep", tonvik_core::state::LayoutState()}}));
    Screen& x = screen();
    Host host;
    auto p = std::make_unique<Instance>(host);
    const Window parent = x.parent({1100, 740});
    Window editor = open_drawn(x, *p, parent);
    ASSERT_NE(editor, None);
    const auto quiet = status_area(x, editor);

    // The "layout" combo of the layout bar's second line; its list opens below it with "Default", "Compact
    // 1×1", a separator, then the presets, the first one's "×" at the list's right end, which shows its hover
    // text to its right while the pointer is over it. A click lands once the list takes the pointer (its
    // first frames may not), so the "×" is clicked once it shows itself hovered. A click on the header's
    // empty right end closes the list again.
    const auto list = [&] { return tonvik_test::window_pixels(x.display, editor, 640, 110, 800, 200); };
    const auto hover_text = [&] { return tonvik_test::window_pixels(x.display, editor, 745, 150, 835, 190); };
    auto closed = list(); // taken again in each new window
    auto delete_first_preset = [&] {
        x.click(editor, 690, 97);
        ASSERT_TRUE(p->pump([&] { return list() != closed; })) << "the list opens";
        const auto plain = hover_text();
        x.move_to(editor, 730, 157);
        ASSERT_TRUE(p->pump([&] { return hover_text() != plain; })) << "the × is hovered";
        x.button(true);
        x.button(false);
        x.click(editor, 1000, 20);
        ASSERT_TRUE(p->pump([&] { return list() == closed; })) << "the list closes";
    };

    {
        LockHolder holder;
        delete_first_preset(); // "Mix"
        save_until(*p, [&] { return status_area(x, editor) != quiet; });
        ASSERT_TRUE(p->gui->hide(p->get()));
        EXPECT_TRUE(presets_lock_held());
        EXPECT_TRUE(stored_preset("Mix")) << "gui.hide waited for the lock";
        ASSERT_TRUE(p->gui->show(p->get()));
        EXPECT_TRUE(presets_lock_held());
        EXPECT_TRUE(stored_preset("Mix")) << "gui.show waited for the lock";
        // Free: a frame writes the change, and the notice goes.
        holder.release();
        EXPECT_TRUE(p->pump([&] { return !stored_preset("Mix"); }));
        EXPECT_TRUE(p->pump([&] { return status_area(x, editor) == quiet; }));
        EXPECT_TRUE(stored_preset("Live"));
    }
    {
        LockHolder holder;
        delete_first_preset(); // "Live"
        ASSERT_TRUE(p->pump([&] { return status_area(x, editor) != quiet; })) << "no notice shown";
        p->gui->destroy(p->get());
        EXPECT_TRUE(presets_lock_held());
        EXPECT_TRUE(stored_preset("Live")) << "gui.destroy waited for the lock";
        holder.release();
        // The change lives on with the editor's data: the next window's frames write it.
        editor = open_drawn(x, *p, parent);
        ASSERT_NE(editor, None);
        closed = list();
        EXPECT_TRUE(p->pump([&] { return !stored_preset("Live"); }));
        EXPECT_TRUE(p->pump([&] { return status_area(x, editor) == quiet; }));
    }
    {
        LockHolder holder;
        delete_first_preset(); // "Solo"
        ASSERT_TRUE(p->pump([&] { return status_area(x, editor) != quiet; })) << "no notice shown";
        p->gui->destroy(p->get());
        EXPECT_TRUE(stored_preset("Solo"));
        holder.release();
        p.reset(); // the instance's destroy writes it
        EXPECT_FALSE(stored_preset("Solo"));
    }
    {
        LockHolder holder;
        p = std::make_unique<Instance>(host);
        editor = open_drawn(x, *p, parent);
        ASSERT_NE(editor, None);
        closed = list();
        delete_first_preset(); // "Keep"
        ASSERT_TRUE(p->pump([&] { return status_area(x, editor) != quiet; })) << "no notice shown";
        p->gui->destroy(p->get());
        p.reset(); // still locked: lost, and logged
        EXPECT_TRUE(stored_preset("Keep"));
        EXPECT_NE(plugin_log().find("1 layout preset change(s) lost: not written to " + presets->native()),
                  std::string::npos)
            << plugin_log();
    }
    XDestroyWindow(x.display, parent);
    std::filesystem::remove(*presets);
}

// targets.json in the configuration directory.
std::filesystem::path targets_file() {
    return std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "com.Quorbell.Tonvik" / "targets.json";
}

// Whether targets.json holds a user target with this id.
bool stored_target(const std::string& id) {
    const auto file = tonvik_targets::model::read_target_file(tonvik_test::read_file(targets_file()));
    return file && std::ranges::any_of(file.value().presets, [&](const auto& t) { return t.id == id; });
}

// Whether another holder keeps targets.json's change lock (tried once from here).
bool targets_lock_held() {
    tonvik_core::file::ChangeLock probe;
    return tonvik_core::file::ChangeLock::acquire(targets_file(), probe, std::chrono::milliseconds(0)) ==
           tonvik_core::file::lock_held_elsewhere();
}

// The editor saves copies of a built-in target into a targets.json whose lock another process keeps.
// Nothing on the host's main thread waits for that lock: state saves made every 100 ms meanwhile, gui.hide,
// gui.show and gui.destroy all return while the other process still holds it (it keeps it until the test has
// looked), and the target is not written by them. The status line says the target waits; once the lock is
// free a later frame writes it and the notice goes. A target still waiting when the window is destroyed is
// written by the next window, or by the instance's destroy when the lock is free by then; still locked at
// the instance's destroy, it is lost and the log says so, naming the file.
TEST(ClapGuiState, NothingOnTheMainThreadWaitsForATargetSave) {
    forget_defaults();
    std::filesystem::remove(targets_file());
    Screen& x = screen();
    Host host;
    auto p = std::make_unique<Instance>(host);
    const Window parent = x.parent({1100, 740});
    Window editor = open_drawn(x, *p, parent);
    ASSERT_NE(editor, None);
    const auto quiet = status_area(x, editor);

    // The "Reference targets" window opens at (60, 60), below the header's "✎" button, its title bar in the
    // theme's `raised` while it has the focus: the list of targets, the first row's "copy" at its right end,
    // and "New target…"; below them the form a copy opens, "Save" (a button in `raised`) at its foot.
    const auto raised = tonvik_ui::theme::Theme::preset("aurora").raised;
    auto open_targets = [&] {
        x.click(editor, 278, 49); // "✎"
        ASSERT_TRUE(p->pump([&] { return x.shows(editor, 200, 69, raised); })) << "the window opens";
    };
    auto save_a_copy = [&] {
        x.click(editor, 361, 93); // "copy" of the first built-in target, "Spotify"
        ASSERT_TRUE(p->pump([&] { return x.shows(editor, 70, 503, raised); })) << "the form opens";
        x.click(editor, 82, 503); // "Save"
    };
    open_targets();

    {
        LockHolder holder(targets_file());
        save_a_copy(); // "spotify-copy"
        save_until(*p, [&] { return status_area(x, editor) != quiet; });
        EXPECT_FALSE(stored_target("spotify-copy"));
        ASSERT_TRUE(p->gui->hide(p->get()));
        EXPECT_TRUE(targets_lock_held());
        EXPECT_FALSE(stored_target("spotify-copy")) << "gui.hide waited for the lock";
        ASSERT_TRUE(p->gui->show(p->get()));
        EXPECT_TRUE(targets_lock_held());
        EXPECT_FALSE(stored_target("spotify-copy")) << "gui.show waited for the lock";
        // Free: a frame writes the target, and the notice goes.
        holder.release();
        EXPECT_TRUE(p->pump([&] { return stored_target("spotify-copy"); }));
        EXPECT_TRUE(p->pump([&] { return status_area(x, editor) == quiet; }));
    }
    {
        LockHolder holder(targets_file());
        save_a_copy(); // "spotify-copy-2"
        ASSERT_TRUE(p->pump([&] { return status_area(x, editor) != quiet; })) << "no notice shown";
        p->gui->destroy(p->get());
        EXPECT_TRUE(targets_lock_held());
        EXPECT_FALSE(stored_target("spotify-copy-2")) << "gui.destroy waited for the lock";
        holder.release();
        // The target lives on with the editor's data: the next window's frames write it.
        editor = open_drawn(x, *p, parent);
        ASSERT_NE(editor, None);
        EXPECT_TRUE(p->pump([&] { return stored_target("spotify-copy-2"); }));
        EXPECT_TRUE(stored_target("spotify-copy"));
        EXPECT_TRUE(p->pump([&] { return status_area(x, editor) == quiet; }));
    }
    {
        LockHolder holder(targets_file());
        open_targets(); // a new window: the target window is closed again
        save_a_copy();  // "spotify-copy-3"
        ASSERT_TRUE(p->pump([&] { return status_area(x, editor) != quiet; })) << "no notice shown";
        p->gui->destroy(p->get());
        EXPECT_FALSE(stored_target("spotify-copy-3"));
        holder.release();
        p.reset(); // the instance's destroy writes it
        EXPECT_TRUE(stored_target("spotify-copy-3"));
    }
    {
        LockHolder holder(targets_file());
        p = std::make_unique<Instance>(host);
        editor = open_drawn(x, *p, parent);
        ASSERT_NE(editor, None);
        open_targets();
        save_a_copy(); // "spotify-copy-4"
        ASSERT_TRUE(p->pump([&] { return status_area(x, editor) != quiet; })) << "no notice shown";
        p->gui->destroy(p->get());
        p.reset(); // still locked: lost, and logged
        EXPECT_FALSE(stored_target("spotify-copy-4"));
        EXPECT_NE(plugin_log().find("1 target change(s) lost: not written to " + targets_file().native()),
                  std::string::npos)
            << plugin_log();
    }
    XDestroyWindow(x.display, parent);
    std::filesystem::remove(targets_file());
    forget_defaults();
}

} // namespace
