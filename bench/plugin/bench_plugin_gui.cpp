// How long a host's main thread waits in the editor's GUI calls, over create / set_parent / show / hide /
// show / destroy cycles of the built Tonvik.clap, loaded as a host loads it and opened in a window of a
// private Xvfb. The editor draws on its own thread: a call waits for what it asks to be decided, never for a
// frame. Targets on a busy machine, every cycle: show and hide under 50 ms, destroy under 100 ms. The
// counters give the worst and the mean of the run's cycles in milliseconds: "show_new" is the show right
// after set_parent (the first frame being drawn meanwhile), "show" the one after a hide, "destroy" lands
// while frames run; set_parent (the window, its GL context and the editor built) is shown beside them.
// The reported time is the sum of the show, hide and destroy calls of a cycle.

#include <clap_abi/ext.h>
#include <test_support/clap_module.h>
#include <test_support/xvfb.h>

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// No user files: the plug-in starts from its defaults, in a folder of its own removed at the end.
struct Home {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tonvik-bench-gui-" + std::to_string(getpid()));
    Home() {
        std::filesystem::create_directories(dir);
        setenv("HOME", dir.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir / ".config").c_str(), 1);
        setenv("TONVIK_NO_UPDATE_CHECK", "1", 1);
    }
    ~Home() { std::filesystem::remove_all(dir); }
};

// A host that offers the plug-in nothing: no timer, no main-thread callback.
const clap_host_t host{CLAP_VERSION,
                       nullptr,
                       "bench host",
                       "Tonvik benchmarks",
                       "",
                       "1.0",
                       [](const clap_host_t*, const char*) -> const void* { return nullptr; },
                       [](const clap_host_t*) {},
                       [](const clap_host_t*) {},
                       [](const clap_host_t*) {}};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Polls `done` for up to a minute.
bool eventually(const std::function<bool()>& done) {
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The only child of `parent`, or 0.
Window only_child(Display* d, Window parent) {
    Window root = 0, up = 0, *kids = nullptr, child = 0;
    unsigned n = 0;
    if (XQueryTree(d, parent, &root, &up, &kids, &n) && n == 1) child = kids[0];
    if (kids) XFree(kids);
    return child;
}

// Whether the editor has drawn: its window is viewable and a point of its header is no longer black.
bool drawn(Display* d, Window parent) {
    const Window w = only_child(d, parent);
    XWindowAttributes a{};
    if (!w || !XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return false;
    XImage* image = XGetImage(d, w, 600, 20, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return (p & 0xffffff) != 0;
}

void BM_EditorCycle(benchmark::State& state) {
    Home home;
    tonvik_test::Xvfb server;
    Display* d = XOpenDisplay(server.display().c_str());
    if (!d) {
        state.SkipWithError("no X display");
        return;
    }
    std::map<std::string, std::vector<double>> times;
    {
        tonvik_test::ClapModule module(std::string(TONVIK_BINARY_DIR) + "/Tonvik.clap");
        const clap_plugin_descriptor_t* descriptor = module.factory->get_plugin_descriptor(module.factory, 0);
        const clap_plugin_t* plugin = module.factory->create_plugin(module.factory, &host, descriptor->id);
        if (!plugin || !plugin->init(plugin)) {
            state.SkipWithError("the plug-in could not be made");
            XCloseDisplay(d);
            return;
        }
        const auto* gui = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
        const Window parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1100, 740, 0, 0,
                                                  BlackPixel(d, DefaultScreen(d)));
        XMapWindow(d, parent);
        XSync(d, False);
        clap_window_t window{};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        auto timed = [&](const char* name, const std::function<void()>& call) {
            const auto start = Clock::now();
            call();
            const double ms = ms_since(start);
            times[name].push_back(ms);
            return ms;
        };
        for (auto _ : state) {
            gui->create(plugin, CLAP_WINDOW_API_X11, false);
            timed("set_parent", [&] { gui->set_parent(plugin, &window); });
            double host_wait = timed("show_new", [&] { gui->show(plugin); });
            if (!eventually([&] { return drawn(d, parent); })) {
                state.SkipWithError("the editor was never drawn");
                break;
            }
            host_wait += timed("hide", [&] { gui->hide(plugin); });
            host_wait += timed("show", [&] { gui->show(plugin); });
            host_wait += timed("destroy", [&] { gui->destroy(plugin); });
            state.SetIterationTime(host_wait / 1e3);
        }
        plugin->destroy(plugin); // waits for the last editor's teardown
        XDestroyWindow(d, parent);
    }
    XCloseDisplay(d);
    for (const auto& [name, ms] : times) {
        state.counters[name + "_max_ms"] = *std::max_element(ms.begin(), ms.end());
        double sum = 0;
        for (double t : ms)
            sum += t;
        state.counters[name + "_mean_ms"] = sum / double(ms.size());
    }
}
BENCHMARK(BM_EditorCycle)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
