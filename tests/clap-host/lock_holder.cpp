// A process of its own that keeps the change lock of a file (the configuration directory's layouts.json, or
// <file>), as another editor saving a preset or a target would while it reads and writes the file: takes it
// through the library's own ChangeLock, writes "held" on its standard output once it has it, and keeps it
// until it is told: SIGUSR1 makes it let go at once, writing "released" once it has. So a test that holds
// the lock decides when it is free, after it has made its checks.
//
//     tonvik_clap_lock_holder [<file>]

#include <tonvik_core/config.h>
#include <tonvik_core/file.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>

#include <unistd.h>

namespace {

volatile std::sig_atomic_t told = 0;

} // namespace

int main(int argc, char** argv) {
    // SIGUSR1 is blocked but while waiting for it, so one sent at any moment is seen.
    sigset_t usr1, others;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, &others);
    std::signal(SIGUSR1, [](int) { told = 1; });

    const auto path =
        argc > 1 ? std::optional<std::filesystem::path>(argv[1]) : tonvik_core::config::layout_presets_path();
    if (!path) return 2;
    tonvik_core::file::ChangeLock lock;
    if (const auto error = tonvik_core::file::ChangeLock::acquire(*path, lock, std::chrono::seconds(60))) {
        std::fprintf(stderr, "%s: %s\n", path->c_str(), error.message().c_str());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    while (!told)
        sigsuspend(&others);
    lock = tonvik_core::file::ChangeLock();
    std::printf("released\n");
    std::fflush(stdout);
    for (;;)
        ::pause(); // until the signal that stops it
}
