// The child processes of tests and benchmarks: nothing of the test process leaks into them, and they do not
// outlive it.

#include "test_support/child.h"
#include "test_support/xvfb.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <X11/Xlib.h> // after gtest, whose names its macros clash with

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Running and not a zombie.
bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_text, comm, state;
    return stat >> pid_text >> comm >> state && state != "Z";
}

} // namespace

TEST(TestChild, InheritsOnlyItsOwnDescriptors) {
    const fs::path log = fs::temp_directory_path() / (tonvik_test::unique_name("tonvik-child-") + ".log");
    tonvik_test::Child child({"sleep", "30"}, {}, log.string());
    // Until exec the child still has our descriptors (ctest's pipes among them), and just after it the
    // dynamic loader briefly holds the libraries it maps open: look until the set is the expected one,
    // which a leaked descriptor never lets it become.
    const fs::path fds = "/proc/" + std::to_string(child.pid()) + "/fd";
    const std::map<int, fs::path> expected{{0, "/dev/null"}, {1, log}, {2, log}};
    const auto deadline = std::chrono::steady_clock::now() + 30s; // generous: the machine may be loaded
    std::map<int, fs::path> open;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        if (fs::read_symlink("/proc/" + std::to_string(child.pid()) + "/exe", ec).filename() == "sleep") {
            open.clear();
            for (const auto& fd : fs::directory_iterator(fds, ec))
                open[std::stoi(fd.path().filename())] = fs::read_symlink(fd.path(), ec);
            if (open == expected) break;
        }
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(open, expected);
    child.stop(SIGTERM);
    fs::remove(log);
}

TEST(TestChild, DiesWithTheTestProcess) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t test_process = fork();
    ASSERT_GE(test_process, 0);
    if (test_process == 0) { // stands in for a test process that is killed with its server running
        tonvik_test::Child server({"sleep", "30"}, {}, "/dev/null");
        const pid_t pid = server.pid();
        (void)!write(pipe_fds[1], &pid, sizeof pid);
        pause();
        _exit(0);
    }
    pid_t server = -1;
    ASSERT_EQ(read(pipe_fds[0], &server, sizeof server), ssize_t(sizeof server));
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    EXPECT_TRUE(alive(server));
    kill(test_process, SIGKILL);
    waitpid(test_process, nullptr, 0);
    const auto deadline = std::chrono::steady_clock::now() + 30s; // generous: the machine may be loaded
    while (alive(server) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(alive(server));
    if (alive(server)) kill(server, SIGKILL);
}

TEST(TestXvfb, AcceptsConnectionsOnceStartedAndStops) {
    pid_t pid = -1;
    {
        tonvik_test::Xvfb server;
        pid = server.pid();
        EXPECT_EQ(std::getenv("DISPLAY"), server.display());
        Display* d = XOpenDisplay(server.display().c_str());
        EXPECT_NE(d, nullptr);
        if (d) XCloseDisplay(d);
    }
    EXPECT_FALSE(alive(pid));
}
