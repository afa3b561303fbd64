// The names of temporary files, and cleaning up the ones their writers left when they died.

#include "file_parts.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace tonvik_core::file::parts {

namespace {

// Numbers the temporary files of this process; with the process id it makes a name no other writer picks.
// A child made by fork() counts on from its parent's value under a pid of its own.
std::atomic<std::uint64_t> temporary_counter{0};

// The program's name in every temporary's name, so that no file of the user's is taken for one.
constexpr std::string_view marker = ".tonvik-save-";
constexpr std::string_view ending = ".tmp";

// The largest process id Linux hands out (pid_max at most 2^22).
constexpr long max_pid = 4194304;

// Whether `text` is a number as this program writes one: decimal digits, no sign, no leading zero.
bool is_number(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           (text[0] != '0' || text.size() == 1);
}

// The process id of the tag "<pid>-<n>", or none when the text is not exactly such a tag.
std::optional<pid_t> pid_of_tag(std::string_view tag) {
    const auto dash = tag.find('-');
    if (dash == std::string_view::npos || dash > 7) return std::nullopt;
    if (!is_number(tag.substr(0, dash)) || !is_number(tag.substr(dash + 1))) return std::nullopt;
    const long pid = std::stol(std::string(tag.substr(0, dash)));
    if (pid <= 0 || pid > max_pid) return std::nullopt;
    return static_cast<pid_t>(pid);
}

// The writer's process id when `name` is one of the temporaries of the file named `file_name`
// ("<file_name>.tonvik-save-<pid>-<n>.tmp") or a short one (".tonvik-save-<pid>-<n>.tmp").
std::optional<pid_t> writer_of(std::string_view name, std::string_view file_name) {
    if (!name.ends_with(ending)) return std::nullopt;
    name.remove_suffix(ending.size());
    if (name.starts_with(marker)) return pid_of_tag(name.substr(marker.size()));
    if (name.size() > file_name.size() + marker.size() && name.starts_with(file_name) &&
        name.substr(file_name.size(), marker.size()) == marker)
        return pid_of_tag(name.substr(file_name.size() + marker.size()));
    return std::nullopt;
}

// Whether the temporary `name` in the open folder `folder` is in use: its writer's process is running, or
// some process holds a lock on it (a writer holds one from the moment it creates it until it renames it;
// this also covers a writer whose process id means another process here, as in a sandbox of its own).
// Anything that cannot be looked at counts as in use.
bool in_use(int folder, const char* name, pid_t writer) {
    if (::kill(writer, 0) == 0 || errno != ESRCH) return true;
    const int fd = ::openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return true;
    struct stat st {};
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool used = ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
                      ::fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type != F_UNLCK;
    ::close(fd);
    return used;
}

} // namespace

fs::path temporary_name(const fs::path& file, bool short_form) {
    const std::string tag = std::to_string(::getpid()) + "-" +
                            std::to_string(temporary_counter.fetch_add(1, std::memory_order_relaxed));
    const std::string name = (short_form ? std::string() : file.filename().native()) + std::string(marker) +
                             tag + std::string(ending);
    return file.parent_path() / name;
}

void remove_abandoned_temporaries(const fs::path& file) {
    DIR* folder = ::opendir(folder_of(file).c_str());
    if (!folder) return;
    const std::string file_name = file.filename().native();
    while (const dirent* entry = ::readdir(folder)) {
        const std::optional<pid_t> writer = writer_of(entry->d_name, file_name);
        if (writer && !in_use(::dirfd(folder), entry->d_name, *writer))
            ::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
    ::closedir(folder);
}

} // namespace tonvik_core::file::parts
