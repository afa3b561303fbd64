/*
 * Test helpers drive the application on a private X server and read its window back. AppDisplay
 * owns an Xvfb and one Xlib connection to it; it finds the window by title, reads geometry, size
 * hints and pixels, and sends XTest pointer input and a WM_DELETE_WINDOW message. Most queries
 * call XSync first, so the server has handled every earlier request before the answer is read. The
 * free functions build on pixel reads: they locate the grip, open the theme list and split a bar
 * row into buttons and fields by colour. AppRun owns a scratch directory, starts the binary with a
 * marker in its environment, and on destruction finds marked processes through /proc, stops them
 * and removes the directory.
 */
#include "app_window.h"

#include <test_support/wait.h>

#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace tonvik_test {

namespace {

// The application's window may be gone under a request (a click that ends the run): such a request fails
// and the test reads the outcome from the window's absence, instead of Xlib ending the test process.
int ignore_x_error(Display*, XErrorEvent*) {
    // Every X error is dropped; callers read failure from each call's own status, such as a zero
    // from XGetWindowAttributes on a vanished window.
    return 0;
}

} // namespace

AppDisplay::AppDisplay(int screen_width, int screen_height)
    : server_(screen_width, screen_height)
    , x_(XOpenDisplay(server_.display().c_str())) {
    if (!x_) throw std::runtime_error("cannot open " + server_.display());
    // The handler is process-wide, not per connection.
    XSetErrorHandler(&ignore_x_error);
}

AppDisplay::~AppDisplay() {
    // Runs before server_ is destroyed, because members are destroyed after the destructor body.
    XCloseDisplay(x_);
}

namespace {

// The window named `name` among the children of `parent` and theirs (a window manager puts each top-level
// window into a frame of its own), or 0.
Window find_below(Display* x, Window parent, const std::string& name, int depth) {
    Window root = 0, up = 0, *kids = nullptr;
    unsigned n = 0;
    Window found = 0;
    // On failure nothing is allocated and there are no children to search.
    if (!XQueryTree(x, parent, &root, &up, &kids, &n)) return 0;
    // Every child at this level is checked before any subtree, so a match here wins over a deeper
    // one.
    for (unsigned i = 0; i < n && !found; ++i) {
        char* title = nullptr;
        if (XFetchName(x, kids[i], &title) && title) {
            if (name == title) found = kids[i];
            XFree(title);
        }
    }
    for (unsigned i = 0; i < n && !found && depth > 1; ++i)
        found = find_below(x, kids[i], name, depth - 1);
    // kids can be null when the window has no children.
    if (kids) XFree(kids);
    return found;
}

// A property of 32-bit cardinals, or nothing.
std::vector<long> cardinals(Display* x, Window w, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> out;
    // Reads at most 1024 items; Xlib hands format-32 data back as one long per item, which is why
    // the buffer is read as longs.
    if (XGetWindowProperty(x, w, XInternAtom(x, name, False), 0, 1024, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        // A property of another type or format yields an empty vector, as does a missing one.
        if (type == XA_CARDINAL && format == 32)
            out.assign(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + count);
        XFree(data);
    }
    return out;
}

} // namespace

unsigned long AppDisplay::find(const std::string& name) {
    XSync(x_, False);
    // Depth 2 covers the root's children and their children, which is where a window manager's
    // frame holds the client window.
    return find_below(x_, DefaultRootWindow(x_), name, 2);
}

Rect AppDisplay::frame(unsigned long w) {
    XSync(x_, False);
    XWindowAttributes a{};
    Window child = 0;
    int x = 0, y = 0;
    // A vanished window gives an all-zero Rect.
    if (!XGetWindowAttributes(x_, w, &a) ||
        !XTranslateCoordinates(x_, w, DefaultRootWindow(x_), 0, 0, &x, &y, &child))
        return {};
    std::vector<long> e = cardinals(x_, w, "_NET_FRAME_EXTENTS"); // left, right, top, bottom
    // Without a window manager the property is missing, so the frame equals the window itself.
    if (e.size() < 4) e = {0, 0, 0, 0};
    // Example: window at (10, 40), 800 × 600, extents {2, 2, 30, 2} gives {8, 10, 804, 632}.
    return {x - int(e[0]), y - int(e[2]), a.width + int(e[0] + e[1]), a.height + int(e[2] + e[3])};
}

Rect AppDisplay::work_area() {
    XSync(x_, False);
    const std::vector<long> area = cardinals(x_, DefaultRootWindow(x_), "_NET_WORKAREA");
    const std::vector<long> current = cardinals(x_, DefaultRootWindow(x_), "_NET_CURRENT_DESKTOP");
    // _NET_WORKAREA holds four cardinals per desktop; desktop 1 gives at = 4 and reads area[4..7].
    // A missing _NET_CURRENT_DESKTOP counts as desktop 0.
    const std::size_t at = 4 * std::size_t(current.empty() ? 0 : current[0]);
    // No work area property, or too few entries for the current desktop, gives an empty Rect.
    if (at + 4 > area.size()) return {};
    return {int(area[at]), int(area[at + 1]), int(area[at + 2]), int(area[at + 3])};
}

std::pair<int, int> AppDisplay::size(unsigned long w) {
    XWindowAttributes a{};
    XSync(x_, False);
    if (!XGetWindowAttributes(x_, w, &a)) return {0, 0};
    return {a.width, a.height};
}

bool AppDisplay::viewable(unsigned long w) {
    XWindowAttributes a{};
    XSync(x_, False);
    return XGetWindowAttributes(x_, w, &a) && a.map_state == IsViewable;
}

std::pair<int, int> AppDisplay::min_size(unsigned long w) {
    XSizeHints hints{};
    long supplied = 0;
    XSync(x_, False);
    if (!XGetWMNormalHints(x_, w, &hints, &supplied) || !(hints.flags & PMinSize)) return {0, 0};
    return {hints.min_width, hints.min_height};
}

void AppDisplay::move_to(unsigned long w, int x, int y) {
    Window child = 0;
    int rx = 0, ry = 0;
    // Window coordinates become root coordinates, because XTest motion is absolute on the screen;
    // -1 selects the pointer's current screen.
    if (!XTranslateCoordinates(x_, w, DefaultRootWindow(x_), x, y, &rx, &ry, &child)) return;
    XTestFakeMotionEvent(x_, -1, rx, ry, CurrentTime);
    XSync(x_, False);
}

void AppDisplay::button(bool down) {
    // Button 1; `down` true is a press and false a release.
    XTestFakeButtonEvent(x_, 1, down, CurrentTime);
    XSync(x_, False);
}

void AppDisplay::click(unsigned long w, int x, int y) {
    move_to(w, x, y);
    button(true);
    button(false);
    move_to(w, 700, 20); // the header's empty middle: nothing there reacts to hovering
}

void AppDisplay::close(unsigned long w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(x_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask, the event goes to the client that created `w`, the application
    // itself.
    XSendEvent(x_, w, False, NoEventMask, &e);
    XSync(x_, False);
}

void AppDisplay::move_frame(unsigned long w, int x, int y) {
    XMoveWindow(x_, w, x, y); // north-west gravity: the frame's top-left corner goes there
    XSync(x_, False);
}

namespace {

Rgb3 rgb_of(unsigned long v) {
    // Takes bits 16–23, 8–15 and 0–7 as red, green and blue. Example: 0x1b2130 gives {27, 33, 48}.
    return {int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255)};
}

} // namespace

Rgb3 AppDisplay::pixel(unsigned long w, int x, int y) {
    XImage* image = XGetImage(x_, w, x, y, 1, 1, AllPlanes, ZPixmap);
    // {-1, -1, -1} matches no colour any caller tests for.
    if (!image) return {-1, -1, -1};
    const Rgb3 c = rgb_of(XGetPixel(image, 0, 0));
    XDestroyImage(image);
    return c;
}

std::vector<Rgb3> AppDisplay::row(unsigned long w, int y) {
    const int width = size(w).first;
    std::vector<Rgb3> pixels;
    if (width <= 0) return pixels;
    // One request for the whole row instead of one per pixel.
    XImage* image = XGetImage(x_, w, 0, y, unsigned(width), 1, AllPlanes, ZPixmap);
    if (!image) return pixels;
    for (int x = 0; x < width; ++x)
        pixels.push_back(rgb_of(XGetPixel(image, x, 0)));
    XDestroyImage(image);
    return pixels;
}

std::string AppDisplay::area(unsigned long w, int x, int y, int width, int height) {
    XImage* image = XGetImage(x_, w, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return {};
    std::string bytes;
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            const Rgb3 c = rgb_of(XGetPixel(image, i, j));
            // Three bytes per pixel, row by row; callers only compare such strings for equality.
            bytes.append({char(c[0]), char(c[1]), char(c[2])});
        }
    XDestroyImage(image);
    return bytes;
}

void AppDisplay::capture(const fs::path& png) {
    XSync(x_, False);
    const int width = DisplayWidth(x_, DefaultScreen(x_)), height = DisplayHeight(x_, DefaultScreen(x_));
    // ffmpeg grabs one frame of the whole display into `png`; its output goes to /dev/null.
    Child grab({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "x11grab", "-video_size",
                std::to_string(width) + "x" + std::to_string(height), "-i", server_.display(), "-frames:v",
                "1", png.string()},
               {}, "/dev/null");
    // Waits at most 20 s for the grab to finish.
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (grab.running() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
}

bool grip_shown(AppDisplay& d, unsigned long w, std::pair<int, int> size) {
    auto greys = [&](int column) {
        int n = 0;
        // 100 rows. At 1100 × 740 these are y 600..699, with grey looked for at column 1079 and
        // none at 1086.
        for (int y = size.second - 140; y < size.second - 40; ++y) { // above the bottom bar
            const auto c = d.pixel(w, column, y);
            n += std::abs(c[0] - 150) < 40 && std::abs(c[1] - 150) < 40 && std::abs(c[2] - 150) < 40;
        }
        return n;
    };
    return eventually([&] { return greys(size.first - 16 - 5) >= 2 && greys(size.first - 16 + 2) == 0; });
}

std::pair<int, int> grip_at(std::pair<int, int> size) {
    // Example: 1100 × 740 gives (1076, 690).
    return {size.first - 16 - 8, size.second - 34 - 8 - 8};
}

std::pair<int, int> grip_dragged_size(int x, int y) {
    // The inverse of grip_at: (1076, 690) gives back 1100 × 740.
    return {x + 16 + 8, y + 34 + 8 + 8};
}

void drag_grip(AppDisplay& d, unsigned long w, std::pair<int, int> size, int x, int y) {
    // In a void function ASSERT_TRUE returns at once, so no press is sent when the grip is
    // missing.
    ASSERT_TRUE(grip_shown(d, w, size)) << "no grip painted at " << size.first << "x" << size.second;
    const auto [gx, gy] = grip_at(size);
    d.move_to(w, gx, gy);
    d.button(true);
    // The midpoint gives the application a motion between press and release, not a jump straight
    // to the end.
    d.move_to(w, (gx + x) / 2, (gy + y) / 2);
    d.move_to(w, x, y);
    d.button(false);
}

void pick_theme(AppDisplay& d, unsigned long w, int index) {
    // The list's entries lie 16.5 points apart below the picker. A new list takes a frame to appear, and
    // is seen by the bright text of its entry "graphite" between the rows of the module buttons' texts,
    // where nothing bright is while it is closed (at the opening size as at the minimum).
    auto entry_y = [](int i) { return int(12 + 24 + 4 + 18.5 + 8 + i * 16.5 + 6.25 + 0.5); };
    auto bright = [&] {
        int n = 0;
        // Samples y 102..108 and x 20..57, 266 pixels in all; five bright ones count as the open
        // list.
        for (int y = entry_y(2) - 4; y <= entry_y(2) + 2; ++y)
            for (int x = 20; x < 58; ++x) {
                const auto c = d.pixel(w, x, y);
                n += c[0] > 180 && c[1] > 180 && c[2] > 180;
            }
        return n;
    };
    // The picker is at (59, 49).
    d.click(w, 16 + 43, 12 + 24 + 4 + 9);
    ASSERT_TRUE(eventually([&] { return bright() >= 5; })) << "the theme list opens";
    d.click(w, 16 + 43 - 9, entry_y(index));
}

void after_frames_ran(AppDisplay& d, unsigned long w) {
    // Sampled before any change, as the reference colour of the current theme.
    const auto aurora = d.pixel(w, 400, 20); // beside the header, at the opening size as at the minimum
    pick_theme(d, w, 1);
    ASSERT_TRUE(eventually([&] { return d.pixel(w, 400, 20) != aurora; })) << "solar";
    pick_theme(d, w, 0);
    ASSERT_TRUE(eventually([&] { return d.pixel(w, 400, 20) == aurora; })) << "aurora again";
}

namespace {

// The bar's buttons and fields on its background, in the default theme ("aurora"): buttons in its
// `raised` colour, fields in `line_faint` (#97a0b5 at alpha 26) over the background #0a0d14.
constexpr Rgb3 button_colour{0x1b, 0x21, 0x30};
constexpr Rgb3 field_colour{0x18, 0x1c, 0x24};

bool near(const Rgb3& a, const Rgb3& b) {
    // Up to 6 per channel is allowed for blending and rounding.
    return std::abs(a[0] - b[0]) <= 6 && std::abs(a[1] - b[1]) <= 6 && std::abs(a[2] - b[2]) <= 6;
}

} // namespace

std::vector<BarButton> bar_buttons(const std::vector<Rgb3>& row) {
    std::vector<BarButton> buttons;
    const int n = int(row.size());
    for (int x = 0; x < n;) {
        if (!near(row[x], button_colour)) {
            ++x;
            continue;
        }
        const int left = x;
        // The run ends at the first pixel away from the button colour or at the row's end; x then
        // resumes there.
        while (x < n && near(row[x], button_colour))
            ++x;
        // Only the single pixel left of the run is checked: a field colour there marks a
        // drop-down's arrow.
        const bool arrow = left > 0 && near(row[left - 1], field_colour);
        // Runs shorter than 8 pixels are ignored as edges or text.
        if (x - left >= 8 && !arrow) buttons.push_back({left, x - 1});
    }
    return buttons;
}

std::vector<BarButton> bar_fields(const std::vector<Rgb3>& row) {
    std::vector<BarButton> fields;
    const int n = int(row.size());
    for (int x = 0; x < n;) {
        if (!near(row[x], field_colour)) {
            ++x;
            continue;
        }
        const int left = x;
        // The run also takes in button-coloured pixels, so a field and its arrow are one entry.
        while (x < n && (near(row[x], field_colour) || near(row[x], button_colour)))
            ++x;
        if (x - left >= 8) fields.push_back({left, x - 1});
    }
    return fields;
}

AppRun::AppRun()
    : dir_(fs::temp_directory_path() / unique_name("tonvik-app-")) {
    fs::create_directories(home());
}

AppRun::~AppRun() {
    // SIGTERM first, then up to 5 s for the processes to end, then SIGKILL to those still left.
    std::vector<pid_t> left = processes();
    for (pid_t pid : left)
        kill(pid, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!(left = processes()).empty() && std::chrono::steady_clock::now() < end) {
        // Reaps every exited child of this test process, so it leaves the running set instead of
        // lingering as a zombie until reaped.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        } // our own children among them
        std::this_thread::sleep_for(20ms);
    }
    for (pid_t pid : left)
        kill(pid, SIGKILL);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

std::unique_ptr<Child> AppRun::start(const AppDisplay& d, std::vector<std::string> args,
                                     const std::vector<std::string>& extra_env) {
    // The binary's path becomes argv[0], ahead of the caller's arguments.
    args.insert(args.begin(), TONVIK_BINARY_DIR "/tonvik");
    std::vector<std::string> env{"DISPLAY=" + d.server().display(),
                                 "HOME=" + home().string(),
                                 "XDG_CONFIG_HOME=",
                                 "TONVIK_TEST_RUN=" + dir_.string(),
                                 "TONVIK_LOG=stderr",
                                 "TONVIK_NO_UPDATE_CHECK=1",
                                 "GLIBC_TUNABLES=glibc.malloc.trim_threshold=536870912:glibc.malloc."
                                 "mmap_threshold=536870912"};
    // Under AddressSanitizer the application's exit would report the few blocks Mesa's GL driver leaves
    // behind once it is unloaded (no module name left to suppress them by): its exit status is what
    // these tests check, so its leak check is off; the editor's code is leak-checked in-process.
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        env.push_back(std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0");
    // Appended last, after the defaults above.
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return std::make_unique<Child>(args, env, output().string());
}

std::vector<pid_t> AppRun::processes() const {
    const std::string marker = "TONVIK_TEST_RUN=" + dir_.string();
    std::vector<pid_t> found;
    std::error_code ec;
    // If /proc cannot be read, the loop ends and no processes are reported.
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only numeric entries are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "environ", std::ios::binary);
        // An environ that cannot be read yields an empty string, which never matches.
        const std::string environ{std::istreambuf_iterator<char>(in), {}};
        std::ifstream stat(entry.path() / "stat");
        std::string pid, comm, state;
        // The third field of stat is the process state.
        stat >> pid >> comm >> state;
        if (state == "Z") continue; // ended, waiting to be reaped
        // The marker must be followed by NUL or end the data, so a directory like /tmp/a does not
        // match /tmp/ab.
        if (std::string_view(environ).find(marker + '\0') != std::string_view::npos ||
            environ.ends_with(marker))
            found.push_back(pid_t(std::stoi(name)));
    }
    return found;
}

} // namespace tonvik_test
