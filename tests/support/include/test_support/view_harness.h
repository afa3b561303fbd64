#pragma once
// Draws GUI code (one view, or a whole dashboard) into a fixed body rectangle of a real editor window on a
// private Xvfb, with the editor's fonts, and reads its pixels back. The draw function runs on the window's
// GUI thread inside the body region, every frame, under the harness's lock; tests change what it draws
// through `locked`.

#include "test_support/pixels.h"
#include "test_support/xvfb.h"

#include <tonvik_ui/theme.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct _XDisplay;
namespace window_host {
class EditorHandle;
}

namespace tonvik_test {

Rgb rgb(tonvik_ui::theme::Color32 c); // an opaque theme colour as the window shows it

class ViewHarness {
public:
    // A window of `window_size` points at `scale` device pixels per point, cleared to `background`.
    explicit ViewHarness(ImVec2 window_size = {600, 400}, double scale = 1.0, Rgb background = {0, 0, 0});
    ~ViewHarness();
    ViewHarness(const ViewHarness&) = delete;
    ViewHarness& operator=(const ViewHarness&) = delete;

    // From the next frame on, draws `draw` into a region of exactly `body` (window points).
    void show(const ImRect& body, std::function<void()> draw);
    // Runs `f` under the lock the draw function runs under.
    void locked(const std::function<void()>& f);
    // Every frame asks to be painted, as in the editor (the default); off: frames paint only on input or
    // when the draw function asks (window_host::request_repaint).
    void set_repaint_every_frame(bool on);
    // From the next frame on, the draw function sees `seconds` as the frame's time step (the toolkit's
    // DeltaTime, which counts down timed messages and the like) instead of the wall time since the last
    // frame; empty: the measured step again. Makes what such code counts independent of the machine's load.
    void set_time_step(std::optional<float> seconds);
    // Waits until `n` more frames have been drawn and painted (every frame is painted).
    void frames(int n = 3);
    // Runs `send` while the window's GUI thread waits inside a frame that has already taken its input:
    // input that `send` delivers (the XTest calls below sync each) is all queued before the next frame
    // takes its input, so one frame sees it together (a move and a press: a jump and a click at once).
    void between_frames(const std::function<void()>& send);

    // A pixel of the window, in device pixels.
    Rgb pixel(int x, int y);
    // The pixels of a rectangle (x0 and y0 included, x1 and y1 not), row by row, read in one go.
    std::vector<Rgb> pixels(int x0, int y0, int x1, int y1);
    // How many pixels of the rectangle lie within `tolerance` of `colour` (largest channel difference).
    int count_near(Rgb colour, int x0, int y0, int x1, int y1, int tolerance = 24);
    // The whole window as a PNG (for looking at a view).
    void save_png(const std::filesystem::path& path);
    // Saves `<name>.png` into the directory TONVIK_VIEW_CAPTURE names, when it is set.
    void capture(const std::string& name);

    _XDisplay* host() const { return host_; }
    unsigned long window() const; // the editor's X window

    // XTest input at window points.
    void move_to(float x, float y);
    void button(int button, bool down);
    void wheel(int clicks); // positive: up

private:
    struct Shared;
    std::unique_ptr<Xvfb> server_;
    _XDisplay* host_ = nullptr;
    unsigned long parent_ = 0;
    double scale_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<window_host::EditorHandle> editor_;
    unsigned long window_ = 0;
};

} // namespace tonvik_test
