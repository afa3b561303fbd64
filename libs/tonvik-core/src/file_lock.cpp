// The change lock: two bytes of "<file>.lock" beside the file, the lock itself and the gate its waiters pass.

#include "file_parts.h"

#include <algorithm>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace tonvik_core::file {

using namespace parts;

namespace {

// The bytes of the lock file that are locked: the lock a change holds, and the gate a waiter holds while it
// waits for the lock. Open-file-description locks: each acquire opens the lock file anew, so two threads of
// one process keep out each other as two processes do, and closing the descriptor lets go of both.
constexpr off_t lock_byte = 0;
constexpr off_t gate_byte = 1;

class LockCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "tonvik change lock"; }
    std::string message(int) const override { return "another process kept the file locked"; }
};

// Takes the byte `byte` of the lock file `fd`, polled rather than blocking so that the wait ends at
// `deadline` (a deadline passed already: one try).
std::error_code lock_until(int fd, off_t byte, std::chrono::steady_clock::time_point deadline) {
    auto pause = std::chrono::microseconds(200);
    while (!lock_range(fd, F_WRLCK, byte, 1)) {
        if (errno != EAGAIN && errno != EACCES) return last_error();
        if (std::chrono::steady_clock::now() >= deadline) return lock_held_elsewhere();
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
    return {};
}

// The lock file of the file `file` (its links followed already): "<file>.lock", or a name of the same place
// made short (see name_beside) where that one would be too long.
fs::path lock_file_of(const fs::path& file) {
    return name_beside(file, ".lock", 5);
}

// A lock lies only beside a regular file or a name nothing holds yet: never beside a FIFO, a device or a
// folder (a link to /dev/zero would otherwise leave /dev/zero.lock behind).
std::error_code lockable(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return not_a_regular_file(file, st.st_mode);
    return {};
}

std::error_code cannot_open(const fs::path& lock_file, int value) {
    return error_about(value,
                       "cannot open " + lock_file.native() + ": " + std::generic_category().message(value));
}

// Whether what is at `lock_file` (if anything) may be opened as a lock file: a regular file. A link (never
// followed), a FIFO or a device is refused before it is opened; an error names the lock file, which the user
// would not look for otherwise.
std::error_code lock_file_usable(const fs::path& lock_file, const struct stat& st) {
    if (S_ISLNK(st.st_mode))
        return error_about(ELOOP, lock_file.native() + " is a symbolic link, not a lock file");
    if (!S_ISREG(st.st_mode)) return not_a_regular_file(lock_file, st.st_mode);
    return {};
}

// Opens, creating it when missing, the lock file `lock_file` for writing (a lock that keeps others out needs
// it): looked at first, then opened never through a link and never waiting, and looked at again once open, as
// something else may have taken the name meanwhile.
int open_lock_file(const fs::path& lock_file, std::error_code& error) {
    struct stat st {};
    if (::lstat(lock_file.c_str(), &st) == 0) {
        if ((error = lock_file_usable(lock_file, st))) return -1;
    } else if (errno != ENOENT) {
        error = cannot_open(lock_file, errno);
        return -1;
    }
    const int fd =
        ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int value = errno;
        error = value == ELOOP && ::lstat(lock_file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)
                    ? lock_file_usable(lock_file, st)
                    : cannot_open(lock_file, value);
        return -1;
    }
    if (::fstat(fd, &st) != 0) {
        error = cannot_open(lock_file, errno);
    } else {
        error = lock_file_usable(lock_file, st);
    }
    if (error) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::error_code lock_held_elsewhere() {
    static const LockCategory category;
    return {1, category};
}

fs::path lock_path(const fs::path& path) {
    fs::path file = path;
    (void)resolve_links(file); // a chain of links too long leaves the name itself, as good as any
    return lock_file_of(file);
}

std::error_code ChangeLock::acquire(const fs::path& path, ChangeLock& lock, std::chrono::milliseconds bound) {
    lock = ChangeLock{};
    if (const auto error = create_folder_of(path)) return naming(path, error);
    fs::path file = path;
    if (const auto error = resolve_links(file)) return error;
    if (const auto error = lockable(file)) return error;
    std::error_code error;
    const fs::path lock_file = lock_file_of(file);
    const int fd = open_lock_file(lock_file, error);
    if (fd < 0) return error;

    // A holder that lets go and at once changes the file again would otherwise take the lock back before a
    // polling waiter looks, again and again. So a waiter first takes the gate and holds it while it waits for
    // the lock: the one who let go must pass the gate before it can lock again, and the waiter is next. A
    // waiter held up (stopped) holds up this file only.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    error = lock_until(fd, gate_byte, deadline);
    if (!error) {
        error = lock_until(fd, lock_byte, deadline);
        (void)lock_range(fd, F_UNLCK, gate_byte, 1); // lets the next waiter in
    }
    if (error) {
        ::close(fd);
        return naming(lock_file, error);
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
