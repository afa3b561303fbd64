// Kept copies: a settings file that did not load is kept beside the file before a save replaces it.

#include "file_parts.h"

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace tonvik_core::file::parts {

namespace {

// More kept copies of one file than anyone makes by hand; beyond them a save fails rather than loop on.
constexpr int max_kept = 10000;

// The names a damaged file of `path` is kept under: "<path>.unreadable", then "<path>.unreadable.1", ...
// up to ".9999"; for a name too long for those, one made short (name_beside) in the same way.
fs::path kept_path(const fs::path& path, int n) {
    constexpr std::size_t longest_suffix = sizeof ".unreadable.9999" - 1;
    static_assert(max_kept == 10000, "the longest suffix holds the largest number");
    return name_beside(path, ".unreadable", longest_suffix).native() +
           (n == 0 ? std::string() : "." + std::to_string(n));
}

// Whether `text` holds nothing worth keeping: an emptied file (": > defaults.json").
bool holds_nothing(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Whether the regular file `kept` is `damaged` itself or holds `text`.
bool is_kept_copy_of(const fs::path& kept, Id damaged, const std::string& text) {
    const int fd = ::open(kept.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool same = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        std::string held;
        same = id_of(st) == damaged || (static_cast<std::size_t>(st.st_size) == text.size() &&
                                        !read_open_file(fd, kept, held, st) && held == text);
    }
    ::close(fd);
    return same;
}

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Keeps the damaged file `damaged`, whose text is `text`, under the first free kept name of `path`, unless
// one of them holds it already (another writer kept the same file, or the same typo was kept before).
// `place` puts it under a name, failing with EEXIST when the name is taken; a name taken meanwhile is looked
// at again, as another writer may have kept this very file there. Kept copies are never replaced.
template <class Place>
std::error_code keep_once(const fs::path& path, Id damaged, const std::string& text, Place place) {
    // The copies kept so far, gaps included (a user may have removed one).
    const fs::path folder_path = folder_of(path);
    const std::string prefix = kept_path(path, 0).filename().native();
    if (DIR* folder = ::opendir(folder_path.c_str())) {
        bool found = false;
        while (const dirent* entry = ::readdir(folder)) {
            const std::string_view name = entry->d_name;
            if (!name.starts_with(prefix)) continue;
            const std::string_view number = name.substr(prefix.size());
            const bool kept_name =
                number.empty() || (number.starts_with('.') && all_digits(number.substr(1)));
            if (kept_name && is_kept_copy_of(folder_path / name, damaged, text)) {
                found = true;
                break;
            }
        }
        ::closedir(folder);
        if (found) return {};
    }
    for (int n = 0; n < max_kept; ++n) {
        const fs::path kept = kept_path(path, n);
        const std::error_code error = place(kept);
        if (error != std::errc::file_exists) return error;
        if (is_kept_copy_of(kept, damaged, text)) return {};
    }
    return system_error(EEXIST);
}

// A copy of the damaged file's text under a free kept name: written whole through a temporary of its own.
std::error_code keep_copy(const fs::path& path, std::string_view text, mode_t mode, const fs::path& kept) {
    Temporary copy;
    if (const auto error = copy.write(path, text, mode)) return error;
    return copy.rename_to_free(kept);
}

// Where the file system refuses hard links: a copy of `damaged`, if `path` still names it.
std::error_code copy_aside(const fs::path& path, Id damaged) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? std::error_code{} : last_error();
    struct stat st {};
    std::string text;
    const std::error_code error = read_open_file(fd, path, text, st);
    ::close(fd);
    if (id_of(st) != damaged) return {}; // another writer's file took the name: nothing to keep
    if (error || holds_nothing(text)) return error;
    return keep_once(path, damaged, text,
                     [&](const fs::path& kept) { return keep_copy(path, text, st.st_mode & 0777, kept); });
}

} // namespace

std::error_code find_unreadable(const KeepUnreadableBeside& policy, const fs::path& path,
                                std::optional<Id>& unreadable) {
    unreadable.reset();
    std::string text;
    Id read{};
    if (const auto error = read_all(path, text, &read))
        return error == std::errc::no_such_file_or_directory ? std::error_code{} : error;
    if (!policy.loads(text)) unreadable = read;
    return {};
}

// The file is linked to a temporary name of this writer's own, and only when that name holds `damaged` (not a
// file another writer has put in its place since it was read) is it linked under a kept name; else nothing is
// kept: the writer that replaced it read it first and kept it if it did not load. An empty file is not kept:
// it would only crowd out what is worth keeping.
std::error_code set_aside(const fs::path& path, Id damaged) {
    const auto linked = under_temporary_name(
        path, [&](const fs::path& name) { return ::link(path.c_str(), name.c_str()) == 0; });
    if (!linked) {
        if (errno == ENOENT) return {}; // no file under the name at all: nothing to keep
        return copy_aside(path, damaged);
    }
    std::error_code error;
    const int fd = ::open(linked->c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = last_error();
    } else {
        (void)lock_range(fd, F_RDLCK, 0, 0); // in use, for the cleaning up of other saves
        struct stat st {};
        std::string text;
        error = read_open_file(fd, *linked, text, st);
        if (!error && id_of(st) == damaged && !holds_nothing(text)) {
            error = keep_once(path, damaged, text, [&](const fs::path& kept) -> std::error_code {
                if (::link(linked->c_str(), kept.c_str()) == 0) return {};
                if (errno != EMLINK && errno != EPERM) return last_error();
                return keep_copy(path, text, st.st_mode & 0777, kept); // one link too many for this file
            });
        }
    }
    ::unlink(linked->c_str());
    if (fd >= 0) ::close(fd);
    return error;
}

} // namespace tonvik_core::file::parts
