#pragma once
// A private X server (Xvfb with Mesa's GLX) for a test or a benchmark.

#include "test_support/child.h"

#include <memory>
#include <string>

namespace tonvik_test {

// Starts Xvfb on a free display with a screen of `width` × `height` pixels, waits until it accepts
// connections and sets DISPLAY for this process. Throws std::runtime_error when no usable server could be
// started.
class Xvfb {
public:
    explicit Xvfb(int width = 1920, int height = 1080);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& display() const { return display_; }
    pid_t pid() const { return child_->pid(); }

private:
    std::unique_ptr<Child> child_;
    std::string display_;
};

// Mesa unloads its GL driver when the last GL connection closes; the few allocations of it that outlive the
// context would then show in leak reports without a module name to suppress them by. Call before opening GL
// windows to keep it loaded (starting an Xvfb does).
void keep_gl_driver_loaded();

} // namespace tonvik_test
