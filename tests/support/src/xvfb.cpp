#include "test_support/xvfb.h"

#include <dlfcn.h>

#include <X11/Xlib.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace tonvik_test {

using namespace std::chrono_literals;

namespace {

// The display number Xvfb writes to its -displayfd descriptor once it listens; empty when it never does.
std::string read_display_number(int fd, const std::chrono::milliseconds limit) {
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c;
        if (read(fd, &c, 1) != 1) return {}; // the server exited
        if (c == '\n') return number;
        number += c;
    }
    return {};
}

// Whether a client can connect now: a display number is reported while the server may still be
// setting up, and a first connection can fail.
bool accepts_connections(const std::string& display, const std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        if (Display* d = XOpenDisplay(display.c_str())) {
            XCloseDisplay(d);
            return true;
        }
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

} // namespace

Xvfb::Xvfb(int width, int height) {
    keep_gl_driver_loaded(); // whoever starts a server draws with GL on it
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    // -noreset: the server keeps its state when the last client disconnects, as between a test's
    // connections.
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    child_ = std::make_unique<Child>(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0",
                                                              screen, "-nolisten", "tcp", "-noreset"},
                                     std::vector<std::string>{}, "/dev/null", fds[1]);
    close(fds[1]);
    // Generous limits: the server starts slowly on a loaded machine.
    const std::string number = read_display_number(fds[0], 60s);
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    display_ = ":" + number;
    if (!accepts_connections(display_, 30s))
        throw std::runtime_error("Xvfb on " + display_ + " accepts no connection");
    setenv("DISPLAY", display_.c_str(), 1);
}

Xvfb::~Xvfb() = default; // the child is stopped

void keep_gl_driver_loaded() {
    static void* driver = dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
    (void)driver;
}

} // namespace tonvik_test
