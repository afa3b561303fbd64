#include "tonvik_core/file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonvik_core::file {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() {
    return {errno, std::system_category()};
}

// Creates or truncates `path` and writes all of `text` to it, flushed to the disk before returning so that a
// rename over the old file cannot leave an empty file behind after a crash.
std::error_code write_flushed(const fs::path& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return last_error();
    std::error_code error;
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n >= 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
        } else if (errno != EINTR) {
            error = last_error();
            break;
        }
    }
    if (!error && ::fsync(fd) != 0) error = last_error();
    if (::close(fd) != 0 && !error) error = last_error();
    return error;
}

std::error_code rename_file(const fs::path& from, const fs::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code{} : last_error();
}

fs::path unreadable_path(const fs::path& path) {
    return path.native() + ".unreadable";
}

// A hard link keeps the file without reading it again; where links are not possible, a copy.
std::error_code keep_beside(const KeepUnreadableBeside& policy, const fs::path& path) {
    if (!regular_file_id(path)) return {};
    std::string text;
    if (!read_all(path, text) && policy.loads(text)) return {};
    const fs::path kept = unreadable_path(path);
    if (::unlink(kept.c_str()) != 0 && errno != ENOENT) return last_error();
    if (::link(path.c_str(), kept.c_str()) == 0) return {};
    std::error_code error;
    fs::copy_file(path, kept, fs::copy_options::overwrite_existing, error);
    return error;
}

} // namespace

std::error_code read_all(const fs::path& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return last_error();
    std::error_code error;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            error = last_error();
            break;
        }
    }
    ::close(fd);
    return error;
}

std::optional<Id> regular_file_id(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return Id{st.st_dev, st.st_ino};
}

std::error_code save(const fs::path& path, std::string_view text, const UnreadablePolicy& policy) {
    if (const fs::path dir = path.parent_path(); !dir.empty()) {
        std::error_code error;
        fs::create_directories(dir, error);
        if (error) return error;
    }
    if (const auto* keep = std::get_if<KeepUnreadableBeside>(&policy))
        if (const auto error = keep_beside(*keep, path)) return error;

    fs::path tmp = path;
    tmp.replace_extension("json.tmp");
    if (const auto error = write_flushed(tmp, text)) return error;

    bool moved_aside = false;
    if (const auto* move = std::get_if<MoveUnreadableAside>(&policy)) {
        if (move->unreadable && regular_file_id(path) == move->unreadable) {
            if (const auto error = rename_file(path, unreadable_path(path))) return error;
            moved_aside = true;
        }
    }
    if (const auto error = rename_file(tmp, path)) {
        if (moved_aside) rename_file(unreadable_path(path), path); // put the old file back where it was
        return error;
    }
    return {};
}

} // namespace tonvik_core::file
