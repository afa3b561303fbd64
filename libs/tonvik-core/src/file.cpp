#include "tonvik_core/file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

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

    std::error_code write(const fs::path& target, std::string_view bytes) {
        const int fd = create(target);
        if (fd < 0) return last_error();
        std::error_code error;
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
            } else if (n == 0) {
                error = std::make_error_code(std::errc::io_error); // no progress: give up rather than spin
                break;
            } else if (errno != EINTR) {
                error = last_error();
                break;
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
    int create(const fs::path& target) {
        bool short_form = false;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path candidate = temporary_name(target, short_form);
            const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                path_ = candidate;
                return fd;
            }
            // A name taken already (left by a crashed process of the same id) moves on to the next number.
            if (errno == ENAMETOOLONG && !short_form)
                short_form = true;
            else if (errno != EEXIST)
                return -1;
        }
        errno = EEXIST;
        return -1;
    }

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

std::error_code read_all(const fs::path& path, std::string& text, Id* id) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return last_error();
    std::error_code error;
    if (id) {
        struct stat st {};
        if (::fstat(fd, &st) == 0) {
            *id = Id{st.st_dev, st.st_ino};
        } else {
            error = last_error();
        }
    }
    char buffer[16384];
    while (!error) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            error = last_error();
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

std::error_code write_replacing(const fs::path& path, std::string_view bytes) {
    Temporary tmp;
    if (const auto error = tmp.write(path, bytes)) return error;
    return tmp.rename_over(path);
}

std::error_code save(const fs::path& path, std::string_view text, const UnreadablePolicy& policy) {
    if (const fs::path dir = path.parent_path(); !dir.empty()) {
        std::error_code error;
        fs::create_directories(dir, error);
        if (error) return error;
    }
    if (const auto* keep = std::get_if<KeepUnreadableBeside>(&policy))
        if (const auto error = keep_beside(*keep, path)) return error;

    Temporary tmp;
    if (const auto error = tmp.write(path, text)) return error;

    bool moved_aside = false;
    if (const auto* move = std::get_if<MoveUnreadableAside>(&policy)) {
        if (move->unreadable && regular_file_id(path) == move->unreadable) {
            if (const auto error = rename_file(path, unreadable_path(path))) return error;
            moved_aside = true;
        }
    }
    if (const auto error = tmp.rename_over(path)) {
        if (moved_aside) rename_file(unreadable_path(path), path); // put the old file back where it was
        return error;
    }
    return {};
}

fs::path lock_path(const fs::path& path) {
    return path.native() + ".lock";
}

std::error_code ChangeLock::acquire(const fs::path& path, ChangeLock& lock, std::chrono::milliseconds bound) {
    lock = ChangeLock{};
    if (const fs::path dir = path.parent_path(); !dir.empty()) {
        std::error_code error;
        fs::create_directories(dir, error);
        if (error) return error;
    }
    const int fd = ::open(lock_path(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return last_error();
    // Polled rather than blocking, so that the wait has a bound; a holder keeps the lock for one read and
    // one write, a few milliseconds.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    auto pause = std::chrono::microseconds(200);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        if (reason == EINTR) continue;
        if (reason != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return reason == EWOULDBLOCK ? std::make_error_code(std::errc::timed_out)
                                         : std::error_code{reason, std::system_category()};
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(10000));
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
