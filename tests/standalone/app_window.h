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

// A rectangle of the screen, in pixels.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool contains(const Rect& r) const {
        return r.x >= x && r.y >= y && r.x + r.width <= x + width && r.y + r.height <= y + height;
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

class AppDisplay {
public:
    explicit AppDisplay(int screen_width = 1920, int screen_height = 1080);
    ~AppDisplay();
    AppDisplay(const AppDisplay&) = delete;
    AppDisplay& operator=(const AppDisplay&) = delete;

    const Xvfb& server() const { return server_; }

    // The top-level window named `name` (also inside a window manager's frame), or 0.
    unsigned long find(const std::string& name);
    // Where `w` is on the screen with the frame a window manager puts around it (_NET_FRAME_EXTENTS; none
    // without one).
    Rect frame(unsigned long w);
    // The work area of the current desktop (_NET_WORKAREA), or an empty rectangle without a window manager.
    Rect work_area();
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
    // Asks for the frame of `w` to be at (x, y) of the screen, as a program moving its window does.
    void move_frame(unsigned long w, int x, int y);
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

// Whether the grip's marks are painted for a window of `size` (scale 1): their grey on the column 4 points
// left of the dashboard's right edge (16 points from the window's), and none 3 points right of that edge,
// above the bottom bar. A press meant for the grip waits for this: until a frame laid out at the window's
// size has run, the grip is elsewhere.
bool grip_shown(AppDisplay& d, unsigned long w, std::pair<int, int> size);
// Where the grip of a window of `size` is pressed: inside its 20-point square at the dashboard's
// bottom-right corner (16 points from the right edge, above the bottom bar).
std::pair<int, int> grip_at(std::pair<int, int> size);
// Drags the grip of a window of `size`, once it is painted there, to (x, y) and lets go there.
void drag_grip(AppDisplay& d, unsigned long w, std::pair<int, int> size, int x, int y);
// The window size such a drag asks for (not below the minimum): the size at the press plus the pointer's
// movement, so the window's corner keeps the offset it had from the pointer at the press.
std::pair<int, int> grip_dragged_size(int x, int y);
// Picks the theme `index` (aurora 0, solar 1) from the header's picker, once its list is drawn.
void pick_theme(AppDisplay& d, unsigned long w, int index);
// Switches the theme to solar and back, waiting for each to be drawn: the frames that took the input sent
// before have run by then.
void after_frames_ran(AppDisplay& d, unsigned long w);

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
