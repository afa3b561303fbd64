#include "tonvik_core/file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonvik_core::file {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() {
    return {errno, std::system_category()};
}

std::error_code rename_file(const fs::path& from, const fs::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code{} : last_error();
}

// Numbers the temporary files of this process; with the process id it makes a name no other writer picks.
// A child made by fork() counts on from its parent's value under a pid of its own.
std::atomic<std::uint64_t> temporary_counter{0};

// What a temporary name is for: a file being written, or a second link to a damaged file while it is kept.
// The two are told apart by their names because they age differently (see remove_stale_temporaries).
enum class Kind { written, link };

constexpr std::string_view link_suffix = ".unreadable.tmp";

// "<stem>.<pid>-<n><extension>.tmp" beside `path` ("audio.4711-0.json.tmp" for "audio.json"), or, when that
// name would be too long for the file system, the short ".tonvik-<pid>-<n>.tmp"; a link ends in
// ".unreadable.tmp" instead.
fs::path temporary_name(const fs::path& path, Kind kind, bool short_form) {
    const std::string tag = std::to_string(::getpid()) + "-" +
                            std::to_string(temporary_counter.fetch_add(1, std::memory_order_relaxed));
    const std::string end(kind == Kind::link ? link_suffix : std::string_view(".tmp"));
    const std::string name = short_form ? ".tonvik-" + tag + end
                                        : path.stem().native() + "." + tag + path.extension().native() + end;
    return path.parent_path() / name;
}

// Offers `make` temporary names beside `target` until it makes a file under one (returns true), and gives
// that name. A name taken already (left by a crashed process of the same id) moves on to the next number;
// any other failure gives none, with errno telling why.
template <class Make>
std::optional<fs::path> under_temporary_name(const fs::path& target, Kind kind, Make make) {
    bool short_form = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = temporary_name(target, kind, short_form);
        if (make(candidate)) return candidate;
        if (errno == ENAMETOOLONG && !short_form)
            short_form = true;
        else if (errno != EEXIST)
            return std::nullopt;
    }
    errno = EEXIST;
    return std::nullopt;
}

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `text` is "<digits>-<digits>", the tag of a temporary name.
bool is_tag(std::string_view text) {
    const auto dash = text.find('-');
    return dash != std::string_view::npos && all_digits(text.substr(0, dash)) &&
           all_digits(text.substr(dash + 1));
}

// No save takes this long; a temporary older than this was left by a writer that crashed.
constexpr std::time_t stale_after_seconds = 60 * 60;

// Removes the temporaries of the file `path` that crashed writers left beside it (its own names, and the
// short ones of any name too long for them). A written temporary is stale once it has not been written for
// an hour: a writer in progress wrote it moments ago. A link to a damaged file carries that file's old
// modification time from its first moment, so it goes by its change time instead, which linking sets.
void remove_stale_temporaries(const fs::path& path) {
    const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    DIR* folder = ::opendir(dir.c_str());
    if (!folder) return;
    const std::string head = path.stem().native() + ".";
    const std::string extension = path.extension().native();
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(folder)) {
        std::string_view name = entry->d_name;
        const bool link = name.ends_with(link_suffix);
        if (link) {
            name.remove_suffix(link_suffix.size());
        } else if (name.ends_with(".tmp")) {
            name.remove_suffix(4);
        } else {
            continue;
        }
        bool ours = false;
        if (name.starts_with(".tonvik-")) {
            ours = is_tag(name.substr(8));
        } else if (name.starts_with(head) && name.ends_with(extension) &&
                   name.size() > head.size() + extension.size()) {
            ours = is_tag(name.substr(head.size(), name.size() - head.size() - extension.size()));
        }
        if (!ours) continue;
        struct stat st {};
        if (::fstatat(::dirfd(folder), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        const std::time_t changed = link ? st.st_ctime : st.st_mtime;
        if (now - changed > stale_after_seconds) ::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
    ::closedir(folder);
}

std::error_code read_from(int fd, std::string& text) {
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            return {};
        } else if (errno != EINTR) {
            return last_error();
        }
    }
}

Id id_of(const struct stat& st) {
    return Id{st.st_dev, st.st_ino};
}

// The kernel follows at most 40 links in one name; a chain it would refuse is refused here too.
constexpr int max_links = 40;

// The file `path` names once symbolic links are followed, so that replacing it leaves a link a link (a
// preference file linked into a dotfiles folder) and gives the linked file the new text. A link's relative
// target is taken from the link's folder. A link to no file names the file to create (as writing through the
// link would). A chain longer than the kernel follows, or a loop, gives ELOOP. Any other trouble (a folder on
// the way that cannot be searched) is left to the steps that follow, which report it.
std::error_code resolve_links(fs::path& path) {
    for (int links = 0;; ++links) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
        if (links == max_links) return {ELOOP, std::system_category()};
        std::error_code error;
        const fs::path to = fs::read_symlink(path, error);
        if (error) return error;
        path = to.is_absolute() ? to : path.parent_path() / to;
    }
}

// The permission bits of the regular file at `path`, which the file replacing it keeps; none when there is
// none (a new file keeps those it was created with: 0666 less the umask).
std::optional<mode_t> permissions_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return st.st_mode & 0777;
}

// A temporary file beside the file it will replace: created exclusively, written whole and flushed, then
// renamed over that file. Removed again unless the rename took place.
class Temporary {
public:
    Temporary() = default;
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    // With `mode`, the file has those permission bits from its first moment (the umask may narrow them at
    // creation, never widen them, and they are set exactly before a byte is written), so no one whom the
    // file it replaces shuts out can open it meanwhile; else 0666 less the umask.
    std::error_code write(const fs::path& target, std::string_view bytes, std::optional<mode_t> mode) {
        int fd = -1;
        const auto made = under_temporary_name(target, Kind::written, [&](const fs::path& name) {
            fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(0666));
            return fd >= 0;
        });
        if (!made) return last_error();
        path_ = *made;
        std::error_code error;
        if (mode && ::fchmod(fd, *mode) != 0) error = last_error();
        while (!error && !bytes.empty()) {
            const ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
            } else if (n == 0) {
                error = std::make_error_code(std::errc::io_error); // no progress: give up rather than spin
            } else if (errno != EINTR) {
                error = last_error();
            }
        }
        // Flushed before the rename, so that a crash right after it cannot leave an empty file behind.
        if (!error && ::fsync(fd) != 0) error = last_error();
        if (::close(fd) != 0 && !error) error = last_error();
        return error;
    }

    std::error_code rename_over(const fs::path& target) {
        if (const auto error = rename_file(path_, target)) return error;
        path_.clear();
        flush_folder(target);
        return {};
    }

    // Renames the file to `target` only if that name is free; EEXIST when it is taken.
    std::error_code rename_to_free(const fs::path& target) {
        if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno != EINVAL) return last_error();
            // A file system without that kind of rename: looked at first, then renamed.
            struct stat st {};
            if (::lstat(target.c_str(), &st) == 0) return {EEXIST, std::system_category()};
            if (const auto error = rename_file(path_, target)) return error;
        }
        path_.clear();
        return {};
    }

private:
    // Makes the rename itself survive a power cut. The file is in place already, so a folder that cannot be
    // flushed (some file systems refuse) does not turn the finished write into a failure.
    static void flush_folder(const fs::path& target) {
        const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        (void)::fsync(fd);
        ::close(fd);
    }

    fs::path path_; // empty once renamed (or before it is created)
};

// The names a damaged file of `path` is kept under: "<path>.unreadable", then "<path>.unreadable.1", ...
fs::path kept_path(const fs::path& path, int n) {
    return path.native() + ".unreadable" + (n == 0 ? std::string() : "." + std::to_string(n));
}

// More kept copies of one file than anyone makes by hand; beyond them a save fails rather than loop on.
constexpr int max_kept = 10000;

// Whether `text` holds nothing worth keeping: an emptied file (": > defaults.json").
bool holds_nothing(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Whether the regular file `kept` is `damaged` itself or holds `text` (when it is known).
bool keeps(const fs::path& kept, Id damaged, const std::string* text) {
    const int fd = ::open(kept.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool same = false;
    std::string held;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        same = id_of(st) == damaged || (text && static_cast<std::size_t>(st.st_size) == text->size() &&
                                        !read_from(fd, held) && held == *text);
    }
    ::close(fd);
    return same;
}

// The regular file at `path` when it does not load: the very file that was read and judged. A file that
// cannot be read at all does not load either. None when there is no regular file or it loads.
std::optional<Id> unreadable_file(const KeepUnreadableBeside& policy, const fs::path& path) {
    const std::optional<Id> found = regular_file_id(path);
    if (!found) return std::nullopt;
    std::string text;
    Id read{};
    if (const auto error = read_all(path, text, &read))
        return error == std::errc::no_such_file_or_directory ? std::nullopt : found;
    if (policy.loads(text)) return std::nullopt;
    return read;
}

// Keeps the damaged file `damaged`, whose text is `text` (none: this user may not read it), under the first
// free kept name of `path`, unless one of them holds it already (another writer kept the same file, or the
// same typo was kept before).
// `place` puts it under a name, failing with EEXIST when the name is taken; a name taken meanwhile is looked
// at again, as another writer may have kept this very file there. Kept copies are never replaced.
template <class Place>
std::error_code keep_once(const fs::path& path, Id damaged, const std::string* text, Place place) {
    // The copies kept so far, gaps included (a user may have removed one).
    const std::string prefix = kept_path(path, 0).filename().native();
    if (DIR* folder = ::opendir(path.parent_path().empty() ? "." : path.parent_path().c_str())) {
        bool found = false;
        while (const dirent* entry = ::readdir(folder)) {
            const std::string_view name = entry->d_name;
            if (!name.starts_with(prefix)) continue;
            const std::string_view number = name.substr(prefix.size());
            const bool kept_name =
                number.empty() || (number.starts_with('.') && all_digits(number.substr(1)));
            if (kept_name && keeps(path.parent_path() / name, damaged, text)) {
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
        if (keeps(kept, damaged, text)) return {};
    }
    return {EEXIST, std::system_category()};
}

// A copy of the damaged file's text under a free kept name: written whole through a temporary of its own.
std::error_code keep_copy(const fs::path& path, std::string_view text, mode_t mode, const fs::path& kept) {
    Temporary copy;
    if (const auto error = copy.write(path, text, mode)) return error;
    return copy.rename_to_free(kept);
}

// Where the file system refuses hard links: a copy of `damaged`, if `path` still names it.
std::error_code copy_aside(const fs::path& path, Id damaged) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? std::error_code{} : last_error();
    struct stat st {};
    std::string text;
    std::error_code error;
    if (::fstat(fd, &st) != 0) {
        error = last_error();
    } else if (id_of(st) == damaged) {
        error = read_from(fd, text);
    }
    ::close(fd);
    if (error || id_of(st) != damaged) return error; // another writer's file took the name: nothing to keep
    if (holds_nothing(text)) return {};
    return keep_once(path, damaged, &text,
                     [&](const fs::path& kept) { return keep_copy(path, text, st.st_mode & 0777, kept); });
}

// Keeps the damaged file `damaged` under a kept name of `path` while `path` goes on naming it, so that a
// reader never finds the name without a file. The file is linked to a temporary name of this writer's own,
// and only when that name holds `damaged` (not a file another writer has put in its place since it was read)
// is it linked under a kept name; else nothing is kept: the writer that replaced it read it first and kept it
// if it did not load. An empty file is not kept: it would only crowd out what is worth keeping.
std::error_code set_aside(const fs::path& path, Id damaged) {
    const auto linked = under_temporary_name(
        path, Kind::link, [&](const fs::path& name) { return ::link(path.c_str(), name.c_str()) == 0; });
    if (!linked) {
        if (errno == ENOENT) return {}; // no file under the name at all: nothing to keep
        return copy_aside(path, damaged);
    }
    struct stat st {};
    std::error_code error;
    if (::lstat(linked->c_str(), &st) != 0) {
        error = last_error();
    } else if (id_of(st) == damaged && st.st_size > 0) {
        // A file this user may not read is kept all the same, unread, and so compared by its id alone.
        std::string text;
        const bool read = !read_all(*linked, text);
        if (!read || !holds_nothing(text)) {
            error = keep_once(
                path, damaged, read ? &text : nullptr, [&](const fs::path& kept) -> std::error_code {
                    if (::link(linked->c_str(), kept.c_str()) == 0) return {};
                    if (!read || (errno != EMLINK && errno != EPERM)) return last_error();
                    return keep_copy(path, text, st.st_mode & 0777, kept); // one link too many for this file
                });
        }
    }
    ::unlink(linked->c_str());
    return error;
}

// Replaces the file `path` leads to with `bytes`, after keeping the file there that did not load (as
// `policy` finds it) beside it.
std::error_code replace(fs::path path, std::string_view bytes, const UnreadablePolicy& policy) {
    if (const auto error = resolve_links(path)) return error;
    Temporary tmp;
    if (const auto error = tmp.write(path, bytes, permissions_of(path))) return error;
    std::optional<Id> damaged;
    if (const auto* keep = std::get_if<KeepUnreadableBeside>(&policy)) {
        damaged = unreadable_file(*keep, path);
    } else {
        damaged = std::get<MoveUnreadableAside>(policy).unreadable;
    }
    if (damaged)
        if (const auto error = set_aside(path, *damaged)) return error;
    if (const auto error = tmp.rename_over(path)) return error;
    remove_stale_temporaries(path);
    return {};
}

// Creates the folder `path` lies in and its missing ancestors (0777 before the umask); an existing one is
// fine.
std::error_code create_folder_of(const fs::path& path) {
    std::error_code error;
    if (const fs::path dir = path.parent_path(); !dir.empty()) fs::create_directories(dir, error);
    return error;
}

class LockCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "tonvik change lock"; }
    std::string message(int) const override { return "another process kept the file locked"; }
};

// The system's error in opening one lock file, whose text names that file: the lock files lie apart from the
// file changed, so "Permission denied" alone would send the user to the wrong file. Compares equal to the
// system's own error of that number.
class LockFileCategory final : public std::error_category {
public:
    explicit LockFileCategory(std::string file)
        : file_(std::move(file)) {}
    const char* name() const noexcept override { return "tonvik lock file"; }
    std::string message(int value) const override {
        return "cannot open " + file_ + ": " + std::generic_category().message(value);
    }
    std::error_condition default_error_condition(int value) const noexcept override {
        return {value, std::generic_category()};
    }

private:
    std::string file_;
};

// One category per lock file, kept for the life of the process, as an error_code may outlive every call.
std::error_code cannot_open(const fs::path& file, int value) {
    static std::mutex mutex;
    static auto* categories = new std::map<std::string, std::unique_ptr<LockFileCategory>>();
    const std::lock_guard<std::mutex> hold(mutex);
    auto& category = (*categories)[file.native()];
    if (!category) category = std::make_unique<LockFileCategory>(file.native());
    return {value, *category};
}

// Takes an exclusive flock on `fd`, polled rather than blocking so that the wait ends at `deadline`.
std::error_code flock_until(int fd, std::chrono::steady_clock::time_point deadline) {
    auto pause = std::chrono::microseconds(200);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        if (reason == EINTR) continue;
        if (reason != EWOULDBLOCK) return {reason, std::system_category()};
        if (std::chrono::steady_clock::now() >= deadline) return lock_held_elsewhere();
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
    return {};
}

// The file a change of `path` changes, under the one name every process gives it: the links of the name
// followed, then its folder's path made absolute with its own links and ".." resolved. A folder that does
// not exist is taken as written.
std::error_code changed_file(fs::path& path) {
    if (const auto error = resolve_links(path)) return error;
    const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    if (char* real = ::realpath(dir.c_str(), nullptr)) {
        path = fs::path(real) / path.filename();
        std::free(real);
    } else {
        std::error_code ignored;
        path = fs::absolute(path, ignored).lexically_normal();
    }
    return {};
}

// A folder for this user's lock files inside `parent`: `name`, created 0700 when missing, and used only when
// it is a folder of this user's that no one else may enter (not a link someone else planted in a shared
// folder, not a folder someone else made under that name). With `parent_ours`, `parent` itself must be this
// user's and closed to writing by others.
std::optional<fs::path> private_folder(const fs::path& parent, const std::string& name, bool parent_ours) {
    struct stat st {};
    if (parent.empty() || !parent.is_absolute() || ::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    if (parent_ours && (st.st_uid != ::geteuid() || (st.st_mode & 022) != 0)) return std::nullopt;
    const fs::path folder = parent / name;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const bool private_to_us = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
    ::close(fd);
    if (!private_to_us) return std::nullopt;
    return folder;
}

// Where this user's lock files are: "tonvik" in the runtime folder ($XDG_RUNTIME_DIR, else the usual
// /run/user/<uid>, so that a process started without the variable still meets the others), else
// "tonvik-<uid>" in the temporary folder. None when no such folder can be had.
std::optional<fs::path> lock_folder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        if (auto folder = private_folder(runtime, "tonvik", true)) return folder;
    const std::string uid = std::to_string(::geteuid());
    if (auto folder = private_folder("/run/user/" + uid, "tonvik", true)) return folder;
    std::error_code error;
    fs::path temporary = fs::temp_directory_path(error);
    if (error) temporary = "/tmp";
    return private_folder(temporary, "tonvik-" + uid, false);
}

// FNV-1a, 64 bits: the same key in every process and every build.
std::uint64_t key_of(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// The lock file of the changed file `file` (as changed_file gives it): "<name>-<key of its path>.lock" in
// the lock folder, or "<file>.lock" beside it when there is no lock folder.
fs::path lock_file_of(const fs::path& file) {
    const std::optional<fs::path> folder = lock_folder();
    if (!folder) return file.native() + ".lock";
    char key[17];
    std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(key_of(file.native())));
    const std::string name = file.filename().native().substr(0, 100);
    return *folder / (name + "-" + key + ".lock");
}

// Opens (creating it when missing) a lock file. flock needs no write access: a lock file this user may only
// read still serves. Never through a link.
int open_lock_file(const fs::path& file, std::error_code& error) {
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EACCES) {
        fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) errno = EACCES; // the reason to tell is why it could not be made or written
    }
    if (fd < 0) error = cannot_open(file, errno);
    return fd;
}

} // namespace

std::error_code lock_held_elsewhere() {
    static const LockCategory category;
    return {1, category};
}

std::error_code read_all(const fs::path& path, std::string& text, Id* id) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return last_error();
    std::error_code error;
    if (id) {
        struct stat st {};
        if (::fstat(fd, &st) == 0) {
            *id = id_of(st);
        } else {
            error = last_error();
        }
    }
    if (!error) error = read_from(fd, text);
    ::close(fd);
    return error;
}

std::optional<Id> regular_file_id(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return id_of(st);
}

std::error_code write_replacing(const fs::path& path, std::string_view bytes) {
    return replace(path, bytes, MoveUnreadableAside{});
}

std::error_code save(const fs::path& path, std::string_view text, const UnreadablePolicy& policy) {
    if (const auto error = create_folder_of(path)) return error;
    return replace(path, text, policy);
}

fs::path lock_path(const fs::path& path) {
    fs::path file = path;
    (void)changed_file(file); // a chain of links too long leaves the name itself, as good as any
    return lock_file_of(file);
}

std::error_code ChangeLock::acquire(const fs::path& path, ChangeLock& lock, std::chrono::milliseconds bound) {
    lock = ChangeLock{};
    std::error_code error = create_folder_of(path);
    if (error) return error;
    fs::path file = path;
    if ((error = changed_file(file))) return error;
    const fs::path lock_file = lock_file_of(file);
    const int fd = open_lock_file(lock_file, error);
    if (fd < 0) return error;

    // A holder that lets go and at once changes the file again would otherwise take the lock back before a
    // polling waiter looks, again and again. So a waiter first takes a gate, a second lock file of this
    // file's own, and holds it while it waits for the lock: the one who let go must pass the gate before it
    // can lock again, and the waiter is next. A waiter held up (stopped) holds up this file only. Where the
    // gate cannot be opened, the lock alone still keeps changes apart.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    const fs::path gate_file = lock_file.native().substr(0, lock_file.native().size() - 5) + ".gate";
    std::error_code gate_error;
    const int gate = open_lock_file(gate_file, gate_error);
    if (gate >= 0) {
        error = flock_until(gate, deadline);
        if (error == lock_held_elsewhere()) {
            ::close(gate);
            ::close(fd);
            return error;
        }
    }
    error = flock_until(fd, deadline);
    if (gate >= 0) ::close(gate); // lets the next waiter in
    if (error) {
        ::close(fd);
        return error;
    }
    lock.fd_ = fd;
    return {};
}

ChangeLock::ChangeLock(ChangeLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

ChangeLock& ChangeLock::operator=(ChangeLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

// Closing the descriptor releases the lock.
ChangeLock::~ChangeLock() {
    if (fd_ >= 0) ::close(fd_);
}

} // namespace tonvik_core::file
