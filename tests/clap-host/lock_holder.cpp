// A process of its own that keeps the change lock of the configuration directory's layouts.json, as another
// editor saving a preset would while it reads and writes the file: takes it through the library's own
// ChangeLock, writes "held" on its standard output once it has it, and keeps it until it is stopped.
//
//     tonvik_clap_lock_holder

#include <tonvik_core/config.h>
#include <tonvik_core/file.h>

#include <cstdio>

#include <unistd.h>

int main() {
    const auto path = tonvik_core::config::layout_presets_path();
    if (!path) return 2;
    tonvik_core::file::ChangeLock lock;
    if (const auto error = tonvik_core::file::ChangeLock::acquire(*path, lock)) {
        std::fprintf(stderr, "%s: %s\n", path->c_str(), error.message().c_str());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    for (;;)
        ::pause(); // until the signal that stops it; the lock goes with the process
}
