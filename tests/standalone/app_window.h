#pragma once
// The `tonvik` application under test: started with its window on a private Xvfb, its configuration in a
// scratch HOME, driven by XTest clicks at window pixels and read back by pixels. The bottom bar's buttons
// are found by their background colour along one line of the bar.

#include <test_support/child.h>
#include <test_support/xvfb.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct _XDisplay;

namespace tonvik_test {

using Rgb3 = std::array<int, 3>;

class AppDisplay {
public:
    explicit AppDisplay(int screen_width = 1920, int screen_height = 1080);
    ~AppDisplay();
    AppDisplay(const AppDisplay&) = delete;
    AppDisplay& operator=(const AppDisplay&) = delete;

    const Xvfb& server() const { return server_; }

    // The top-level window named `name`, or 0.
    unsigned long find(const std::string& name);
    std::pair<int, int> size(unsigned long w);
    bool viewable(unsigned long w); // mapped, and so on the screen
    // The smallest size the window asks the window manager to keep (WM_NORMAL_HINTS), or (0, 0) when it
    // asks for none.
    std::pair<int, int> min_size(unsigned long w);
    // XTest input at window pixels. No pause is needed between steps: the events reach the application in
    // the order sent, and its input feed gives each frame at most one change of a button, a move after a
    // press waiting for the next frame. What a step needs drawn first, the test waits for.
    void move_to(unsigned long w, int x, int y);
    void button(bool down);
    // Presses and releases at (x, y), then moves the pointer off the bar, so no button shows hovered.
    void click(unsigned long w, int x, int y);
    // What a window manager sends when the user closes the window.
    void close(unsigned long w);
    // The colour of a pixel, as (r, g, b).
    Rgb3 pixel(unsigned long w, int x, int y);
    // One row of pixels of the window.
    std::vector<Rgb3> row(unsigned long w, int y);
    // A rectangle of the window's pixels, as a string of bytes (for telling whether it changed).
    std::string area(unsigned long w, int x, int y, int width, int height);
    // The whole screen as a PNG (ffmpeg's X11 grabber), for looking at a state of the window.
    void capture(const std::filesystem::path& png);

private:
    Xvfb server_;
    _XDisplay* x_;
};

// A button of the bottom bar: its first and last pixel column.
struct BarButton {
    int left, right;
    int centre() const { return (left + right) / 2; }
};
// A line through the bar's buttons above their text, at the default size (1100 × 740, scale 1).
inline constexpr int bar_line_y = 716;
inline constexpr int bar_click_y = 722;
// The buttons along one row of pixels, left to right: runs of the bar's button colour; a run just right
// of a field (a drop-down's arrow) is no button.
std::vector<BarButton> bar_buttons(const std::vector<Rgb3>& row);
// The drop-down fields along one row of pixels, left to right, each with its arrow.
std::vector<BarButton> bar_fields(const std::vector<Rgb3>& row);

// One run of the application: a scratch directory holding HOME (so the configuration lives there) and
// the application's output; every process started with `start` carries the marker TONVIK_TEST_RUN=<dir>
// in its environment, so processes it starts in turn (a relaunch) can be found and stopped.
class AppRun {
public:
    AppRun();
    ~AppRun(); // stops every process that carries the marker, then removes the directory
    AppRun(const AppRun&) = delete;
    AppRun& operator=(const AppRun&) = delete;

    std::unique_ptr<Child> start(const AppDisplay& d, std::vector<std::string> args,
                                 const std::vector<std::string>& extra_env = {});
    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path home() const { return dir_ / "home"; }
    std::filesystem::path output() const { return dir_ / "output.txt"; }
    std::filesystem::path config() const { return home() / ".config" / "com.Quorbell.Tonvik"; }
    // The processes carrying this run's marker.
    std::vector<pid_t> processes() const;

private:
    std::filesystem::path dir_;
};

} // namespace tonvik_test
