#include "tonvik_core/file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <utility>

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

// "<stem>.<pid>-<n><extension>.tmp" beside `path` ("audio.4711-0.json.tmp" for "audio.json"), or, when that
// name would be too long for the file system, the short ".tonvik-<pid>-<n>.tmp".
fs::path temporary_name(const fs::path& path, bool short_form) {
    const std::string tag = std::to_string(::getpid()) + "-" +
                            std::to_string(temporary_counter.fetch_add(1, std::memory_order_relaxed));
    const std::string name = short_form
                                 ? ".tonvik-" + tag + ".tmp"
                                 : path.stem().native() + "." + tag + path.extension().native() + ".tmp";
    return path.parent_path() / name;
}

// Offers `make` temporary names beside `target` until it makes a file under one (returns true), and gives
// that name. A name taken already (left by a crashed process of the same id) moves on to the next number;
// any other failure gives none, with errno telling why.
template <class Make> std::optional<fs::path> under_temporary_name(const fs::path& target, Make make) {
    bool short_form = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = temporary_name(target, short_form);
        if (make(candidate)) return candidate;
        if (errno == ENAMETOOLONG && !short_form)
            short_form = true;
        else if (errno != EEXIST)
            return std::nullopt;
    }
    errno = EEXIST;
    return std::nullopt;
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

    // With `mode`, the file gets those permission bits; else 0666 less the umask.
    std::error_code write(const fs::path& target, std::string_view bytes, std::optional<mode_t> mode) {
        int fd = -1;
        const auto made = under_temporary_name(target, [&](const fs::path& name) {
            fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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

fs::path unreadable_path(const fs::path& path) {
    return path.native() + ".unreadable";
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

// Where the file system refuses hard links: a copy of `damaged`, if `path` still names it, written through a
// temporary file of its own and renamed over `kept`.
std::error_code copy_aside(const fs::path& path, Id damaged, const fs::path& kept) {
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
    Temporary copy;
    if (const auto write_error = copy.write(kept, text, st.st_mode & 0777)) return write_error;
    return copy.rename_over(kept);
}

// Keeps the damaged file `damaged` as "<path>.unreadable", replacing an older one, while `path` goes on
// naming it, so that a reader never finds the name without a file. The file is linked to a temporary name of
// this writer's own, and only when that name holds `damaged` (not a file another writer has put in its place
// since it was read) is it renamed over "<path>.unreadable"; else nothing is kept: the writer that replaced
// it read it first and kept it if it did not load. Another writer doing the same at once keeps the same file.
std::error_code set_aside(const fs::path& path, Id damaged) {
    const fs::path kept = unreadable_path(path);
    const auto linked = under_temporary_name(
        path, [&](const fs::path& name) { return ::link(path.c_str(), name.c_str()) == 0; });
    if (!linked) {
        if (errno == ENOENT) return {}; // no file under the name at all: nothing to keep
        return copy_aside(path, damaged, kept);
    }
    struct stat st {};
    std::error_code error;
    if (::lstat(linked->c_str(), &st) != 0) {
        error = last_error();
    } else if (id_of(st) == damaged) {
        error = rename_file(*linked, kept);
    }
    // Also after the rename: when another writer has kept the same file already, "<path>.unreadable" is a
    // link to it too, and renaming one link over another of the same file leaves both.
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
    return tmp.rename_over(path);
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
    return path.native() + ".lock";
}

std::error_code ChangeLock::acquire(const fs::path& path, ChangeLock& lock, std::chrono::milliseconds bound) {
    lock = ChangeLock{};
    std::error_code error = create_folder_of(path);
    if (error) return error;
    const fs::path lock_file = lock_path(path);
    int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // flock needs no write access: a lock file this user may only read (made by another user) still serves.
    if (fd < 0 && errno == EACCES) {
        const std::error_code refused = last_error();
        fd = ::open(lock_file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return refused; // no lock file to read either: the folder refused to create one
    }
    if (fd < 0) return last_error();

    // A holder that lets go and at once changes the file again would otherwise take the lock back before a
    // polling waiter looks, again and again. So a waiter first takes a gate, the folder's own flock, and
    // holds it while it waits for the lock: the one who let go must pass the gate before it can lock again,
    // and the waiter is next. Where the folder cannot be locked, the lock alone still keeps changes apart.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    const int gate = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
