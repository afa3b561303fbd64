// Any bytes, under any of the offered extensions, end in a FileAnalysis or a MediaError: never a crash,
// a hang or a leak. The first byte picks the extension, the rest is the file.

#include <tonvik_media/media.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* const extensions[] = {"wav", "flac", "mp3", "m4a", "aac",
                                             "ogg", "aiff", "aif", "caf", ""};
    const char* extension = extensions[data[0] % (sizeof extensions / sizeof *extensions)];

    const int fd = ::memfd_create("fuzz", 0);
    if (fd < 0) return 0;
    std::size_t written = 0;
    while (written < size - 1) {
        const ssize_t n = ::write(fd, data + 1 + written, size - 1 - written);
        if (n <= 0) break;
        written += std::size_t(n);
    }
    // The descriptor's /proc name has no extension: a link with one, in a private directory, gives the hint.
    char dir[] = "/tmp/tonvik-fuzz-XXXXXX";
    if (::mkdtemp(dir)) {
        const std::string link = std::string(dir) + "/input." + extension;
        if (::symlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link.c_str()) == 0) {
            std::atomic<std::uint32_t> progress{0};
            std::atomic<bool> cancel{false};
            auto result = tonvik_media::analyze_file(link, progress, cancel);
            if (result.ok() && result.value().overview.size() > 1440) __builtin_trap();
            if (!result.ok() && result.error().message().empty()) __builtin_trap();
            ::unlink(link.c_str());
        }
        ::rmdir(dir);
    }
    ::close(fd);
    return 0;
}
