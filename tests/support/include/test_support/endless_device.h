#pragma once
// A device that never ends, for a test that puts one where a file is expected: made in the test's own folder,
// so that nothing the code under test creates beside it lands outside that folder.

#include <filesystem>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace tonvik_test {

// A character device that reads zeros without end: made at `path` (the device /dev/zero is) where the
// process may make devices (root), else /dev/zero itself, beside which such a process can create nothing.
// Gives the device's path.
inline std::filesystem::path endless_device(const std::filesystem::path& path) {
    if (::mknod(path.c_str(), S_IFCHR | 0600, ::makedev(1, 5)) == 0) return path;
    return "/dev/zero";
}

} // namespace tonvik_test
