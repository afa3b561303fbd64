// Reading a settings file, and the small things every part of the save protocol uses.

#include "file_parts.h"

#include <climits>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace tonvik_core::file {

namespace parts {

namespace {

// A category per text, as an error_code carries a number and a category only; the text names the file.
class TextCategory final : public std::error_category {
public:
    explicit TextCategory(std::string text)
        : text_(std::move(text)) {}
    const char* name() const noexcept override { return "tonvik file"; }
    std::string message(int) const override { return text_; }
    std::error_condition default_error_condition(int value) const noexcept override {
        return {value, std::generic_category()};
    }

private:
    std::string text_;
};

std::error_code cannot_read(const fs::path& path, int value) {
    return error_about(value, "cannot read " + path.native() + ": " + std::generic_category().message(value));
}

std::error_code too_large(const fs::path& path) {
    return error_about(EFBIG, path.native() + " is over 16 MB, too large for a settings file");
}

} // namespace

// The categories live until the program ends (or the plug-in's module is unloaded): an error_code may
// outlive every call. There is one per distinct text, so few: a handful of files, each with a handful of
// reasons.
std::error_code error_about(int value, std::string text) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<TextCategory>> categories;
    const std::lock_guard<std::mutex> hold(mutex);
    auto& category = categories[text];
    if (!category) category = std::make_unique<TextCategory>(std::move(text));
    return {value, *category};
}

std::error_code not_a_regular_file(const fs::path& path, mode_t mode) {
    return error_about(S_ISDIR(mode) ? EISDIR : EINVAL, path.native() + " is not a regular file");
}

std::error_code naming(const fs::path& path, std::error_code error) {
    if (!error || dynamic_cast<const TextCategory*>(&error.category()) || error == lock_held_elsewhere())
        return error;
    return error_about(error.value(), path.native() + ": " + error.message());
}

namespace {

// FNV-1a: a short hash that every process computes alike from the name alone.
std::uint64_t name_hash(std::string_view name) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace

fs::path name_beside(const fs::path& file, std::string_view suffix, std::size_t longest_suffix) {
    const std::string name = file.filename().native();
    if (name.size() + longest_suffix <= NAME_MAX) return file.native() + std::string(suffix);
    // "~" and 16 hex digits of the hash after the name's start, cut where no UTF-8 character is split.
    std::size_t keep = NAME_MAX - longest_suffix - 17;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(name_hash(name)));
    return file.parent_path() / (name.substr(0, keep) + "~" + hash + std::string(suffix));
}

fs::path folder_of(const fs::path& path) {
    return path.parent_path().empty() ? fs::path(".") : path.parent_path();
}

// The kernel follows at most 40 links in one name; a chain it would refuse is refused here too.
constexpr int max_links = 40;

namespace {

// In a sticky folder that others may write (/tmp, a shared music folder), anyone can plant a link under a
// name this program is about to write, so a link there is followed only when the writer or the folder's
// owner made it: the kernel's rule for such folders (protected_symlinks), which does not help where the
// links are followed here rather than by the kernel.
bool may_follow(const fs::path& link, const struct stat& link_status) {
    if (link_status.st_uid == ::geteuid()) return true;
    struct stat folder {};
    if (::stat(folder_of(link).c_str(), &folder) != 0) return false;
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
    return folder.st_uid == link_status.st_uid;
}

} // namespace

std::error_code resolve_links(fs::path& path) {
    const fs::path given = path;
    for (int links = 0;; ++links) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
        if (links == max_links) return naming(given, system_error(ELOOP));
        if (!may_follow(path, st))
            return error_about(EACCES,
                               path.native() + " is another user's link in a shared folder, not followed");
        std::error_code error;
        const fs::path to = fs::read_symlink(path, error);
        if (error) return naming(path, error);
        path = to.is_absolute() ? to : path.parent_path() / to;
    }
}

std::error_code read_open_file(int fd, const fs::path& path, std::string& text, struct stat& st) {
    if (::fstat(fd, &st) != 0) return cannot_read(path, errno);
    if (!S_ISREG(st.st_mode)) return not_a_regular_file(path, st.st_mode);
    if (static_cast<std::uint64_t>(st.st_size) > max_settings_size) return too_large(path);
    // The size may change while the file is read: the bound holds for what is read, not what was seen.
    char buffer[16384];
    std::size_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            total += static_cast<std::size_t>(n);
            if (total > max_settings_size) return too_large(path);
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            return {};
        } else if (errno != EINTR) {
            return cannot_read(path, errno);
        }
    }
}

bool lock_range(int fd, short type, off_t start, off_t length) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &range) == 0) return true;
        if (errno != EINTR) return false;
    }
}

} // namespace parts

using namespace parts;

std::error_code read_all(const fs::path& path, std::string& text, Id* id) {
    // Looked at before it is opened, so that a device in its place is not even opened; checked again once
    // open, as something else may have taken the name meanwhile.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return not_a_regular_file(path, st.st_mode);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return cannot_read(path, errno);
    const std::error_code error = read_open_file(fd, path, text, st);
    ::close(fd);
    if (!error && id) *id = id_of(st);
    return error;
}

} // namespace tonvik_core::file
