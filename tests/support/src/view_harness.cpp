/*
 * Hosts an editor window on a private Xvfb, parented into a plain X window sized in device pixels,
 * and drives and reads it from the test thread. The constructor starts the server and the window
 * and installs a build callback, which sets the background and fonts, and an update callback,
 * which draws the test's function into the body rectangle each frame. Both sides share one Shared
 * object, whose mutex serialises the draw state against show, locked and the setters. frames polls
 * the frame count the update bumps, between_frames uses the entered counter to catch a frame
 * mid-update, and the pixel and input methods use the harness's own display connection.
 */
#include "test_support/view_harness.h"

#include <X11/Xlib.h>

#include <tonvik_ui/theme.h>
#include <tonvik_ui/ui.h>
#include <window_host/toolkit.h>
#include <window_host/window.h>

#include <cairo.h>
#include <X11/extensions/XTest.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tonvik_test {

Rgb rgb(tonvik_ui::theme::Color32 c) {
    return {c.r, c.g, c.b};
}

// entered exceeds frames only while an update is between its fetch_add and its ++frames;
// between_frames relies on that gap.
struct ViewHarness::Shared : window_host::UserState {
    ImRect body{0, 0, 0, 0};
    std::function<void()> draw;
    int frames = 0;
    bool repaint_every_frame = true;
    std::atomic<int> entered{0};    // update closures begun, counted before they take the lock
    std::optional<float> time_step; // replaces the measured step while the draw function runs
};

ViewHarness::ViewHarness(ImVec2 window_size, double scale, Rgb background)
    : scale_(scale)
    , shared_(std::make_shared<Shared>()) {
    keep_gl_driver_loaded();
    server_ = std::make_unique<Xvfb>();
    host_ = XOpenDisplay(server_->display().c_str());
    if (!host_) throw std::runtime_error("cannot connect to " + server_->display());
    const int screen = DefaultScreen(host_);
    // The parent is sized in device pixels: 600×400 points at scale 1.5 gives 900×600. XSync makes
    // sure it exists on the server before the editor's own connection parents into it.
    parent_ = XCreateSimpleWindow(
        host_, RootWindow(host_, screen), 0, 0, unsigned(std::lround(window_size.x * scale)),
        unsigned(std::lround(window_size.y * scale)), 0, 0, BlackPixel(host_, screen));
    XMapWindow(host_, parent_);
    XSync(host_, False);

    window_host::EditorWindowOptions e;
    e.state = std::make_shared<framework::EditorState>(framework::LogicalSize{window_size.x, window_size.y});
    e.scale_factor = scale;
    e.build = [background](ImGuiContext&, window_host::WindowQueue& q, window_host::UserState&) {
        q.bg_color = {float(background.r) / 255, float(background.g) / 255, float(background.b) / 255, 1};
        window_host::set_fonts(tonvik_ui::theme::font_setup(), "proportional", tonvik_ui::ui::body_text,
                               tonvik_ui::ui::font_sizes());
    };
    e.update = [](window_host::RootRegion&, window_host::WindowQueue&, window_host::UserState& s) {
        auto& shared = static_cast<Shared&>(s);
        // Counted before taking the lock, so a test thread that holds the lock can still see that
        // this frame has begun.
        shared.entered.fetch_add(1, std::memory_order_release);
        std::lock_guard lock(shared.mutex);
        if (shared.repaint_every_frame) window_host::request_repaint(); // as in the editor
        if (shared.draw) {
            ImGuiIO& io = ImGui::GetIO();
            const float measured = io.DeltaTime;
            // The override holds only around the draw call: with a time step of 0.02 the draw
            // function reads 0.02 whatever the frame took, and the measured value is restored
            // after it.
            if (shared.time_step) io.DeltaTime = *shared.time_step;
            // body is in window points; the cursor goes to its top-left corner before the region
            // is opened with its size.
            ImGui::SetCursorScreenPos(shared.body.Min);
            tonvik_ui::ui::body_region("##view-body", shared.body.GetSize(), shared.draw);
            io.DeltaTime = measured; // the window's own step for the rest of the frame
        }
        // Counted under the lock after drawing, so a reader of frames sees only finished draws.
        ++shared.frames;
    };
    e.user_state = shared_;
    editor_ = std::make_unique<window_host::EditorHandle>(window_host::spawn_editor_window(e, parent_));
    window_ = editor_->native_id(); // asked of the GUI thread: once, so that input can go while it waits
}

// The editor closes and the GUI thread's connection goes before the harness's own display is
// closed; server_, the first member, is destroyed last, after both.
ViewHarness::~ViewHarness() {
    editor_.reset();
    window_host::finish_closing(); // the GUI thread's connection goes before the server
    if (host_) XCloseDisplay(host_);
}

void ViewHarness::show(const ImRect& body, std::function<void()> draw) {
    std::lock_guard lock(shared_->mutex);
    shared_->body = body;
    shared_->draw = std::move(draw);
}

void ViewHarness::locked(const std::function<void()>& f) {
    std::lock_guard lock(shared_->mutex);
    f();
}

void ViewHarness::set_repaint_every_frame(bool on) {
    std::lock_guard lock(shared_->mutex);
    shared_->repaint_every_frame = on;
}

void ViewHarness::set_time_step(std::optional<float> seconds) {
    std::lock_guard lock(shared_->mutex);
    shared_->time_step = seconds;
}

void ViewHarness::frames(int n) {
    auto count = [this] {
        std::lock_guard lock(shared_->mutex);
        return shared_->frames;
    };
    // The frame that counted last may still be painting: one more frame makes sure it is on screen.
    const int target = count() + n + 1;
    // Gives up with an exception after 30 seconds instead of hanging the test; with 10 frames
    // counted and n = 3 it waits until the count reaches 14.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (count() < target) {
        if (std::chrono::steady_clock::now() > end) throw std::runtime_error("the window stopped drawing");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ViewHarness::between_frames(const std::function<void()>& send) {
    std::lock_guard lock(shared_->mutex);
    // A frame whose update has begun but not finished has taken its input and waits for this lock.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // While this thread holds the lock, an update that has begun stays blocked on it, so entered >
    // frames means the GUI thread is parked inside a frame; if none has begun, the loop sleeps
    // until one does. send runs with the lock still held, so that frame cannot finish first.
    while (shared_->entered.load(std::memory_order_acquire) <= shared_->frames) {
        if (std::chrono::steady_clock::now() > end) throw std::runtime_error("the window stopped drawing");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    send();
}

unsigned long ViewHarness::window() const {
    return window_;
}

Rgb ViewHarness::pixel(int x, int y) {
    XImage* image = XGetImage(host_, window(), x, y, 1, 1, AllPlanes, ZPixmap);
    // {-1, -1, -1} marks a failed read; no real colour equals it, since channels run from 0 to
    // 255.
    if (!image) return {-1, -1, -1};
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // Channels come from bits 16–23, 8–15 and 0–7 of the pixel value, as window_pixels reads them.
    return {int(p >> 16 & 0xff), int(p >> 8 & 0xff), int(p & 0xff)};
}

std::vector<Rgb> ViewHarness::pixels(int x0, int y0, int x1, int y1) {
    return window_pixels(host_, window(), x0, y0, x1, y1);
}

// An empty or unreadable rectangle yields no pixels and so a count of 0.
int ViewHarness::count_near(Rgb colour, int x0, int y0, int x1, int y1, int tolerance) {
    int n = 0;
    for (const Rgb& p : pixels(x0, y0, x1, y1))
        n += distance(p, colour) <= tolerance;
    return n;
}

void ViewHarness::save_png(const std::filesystem::path& path) {
    XWindowAttributes a{};
    XGetWindowAttributes(host_, window(), &a);
    XImage* image =
        XGetImage(host_, window(), 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!image) throw std::runtime_error("cannot read the window");
    // Raw pixel values go unchanged into an RGB24 surface, which takes red, green and blue from
    // the same bit positions and ignores the top byte; mark_dirty tells cairo its buffer was
    // written directly.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, a.width, a.height);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            reinterpret_cast<std::uint32_t*>(data + y * stride)[x] = std::uint32_t(XGetPixel(image, x, y));
    cairo_surface_mark_dirty(surface);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    XDestroyImage(image);
}

void ViewHarness::capture(const std::string& name) {
    // Nothing is written when the variable is unset or empty, so capture calls do nothing in
    // ordinary runs.
    if (const char* dir = std::getenv("TONVIK_VIEW_CAPTURE"); dir && *dir)
        save_png(std::filesystem::path(dir) / (name + ".png"));
}

void ViewHarness::move_to(float x, float y) {
    Window child = 0;
    int rx = 0, ry = 0;
    // XTest motion with screen -1 takes coordinates on the current screen, so the point is scaled
    // to device pixels and translated to root coordinates: (10, 20) at scale 2 becomes (20, 40) in
    // the window plus the window's offset.
    XTranslateCoordinates(host_, window(), DefaultRootWindow(host_), int(std::lround(x * scale_)),
                          int(std::lround(y * scale_)), &rx, &ry, &child);
    XTestFakeMotionEvent(host_, -1, rx, ry, CurrentTime);
    XSync(host_, False);
}

void ViewHarness::button(int b, bool down) {
    // The button number goes to XTest as given; 1 is the left button in X.
    XTestFakeButtonEvent(host_, unsigned(b), down, CurrentTime);
    XSync(host_, False);
}

void ViewHarness::wheel(int clicks) {
    // X reports wheel steps as buttons 4 (up) and 5 (down), each a press and a release; for clicks
    // = 0 the loop runs no times and only the sync happens.
    const unsigned b = clicks > 0 ? 4 : 5;
    for (int i = 0; i < std::abs(clicks); ++i) {
        XTestFakeButtonEvent(host_, b, True, CurrentTime);
        XTestFakeButtonEvent(host_, b, False, CurrentTime);
    }
    XSync(host_, False);
}

} // namespace tonvik_test
