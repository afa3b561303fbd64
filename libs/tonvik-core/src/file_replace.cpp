// The atomic replace: a temporary file of this writer's own, written whole, flushed and renamed over the
// file.

#include "file_parts.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace tonvik_core::file {

namespace parts {

namespace {

std::error_code rename_file(const fs::path& from, const fs::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code{} : last_error();
}

// Makes a rename survive a power cut. The file is in place already, so a folder that cannot be flushed (some
// file systems refuse) does not turn the finished write into a failure.
void flush_folder(const fs::path& file) {
    const int fd = ::open(folder_of(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

} // namespace

Temporary::~Temporary() {
    if (!path_.empty()) ::unlink(path_.c_str());
    close_file();
}

void Temporary::close_file() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::error_code Temporary::write(const fs::path& target, std::string_view bytes, std::optional<mode_t> mode) {
    const auto made = under_temporary_name(target, [&](const fs::path& name) {
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(0666));
        return fd_ >= 0;
    });
    if (!made) return last_error();
    path_ = *made;
    // Locked before anything else, and until it is renamed: the cleaning up of another save leaves a locked
    // temporary alone. A file system without such locks still saves (the process id in the name serves).
    (void)lock_range(fd_, F_WRLCK, 0, 0);
    std::error_code error;
    if (mode && ::fchmod(fd_, *mode) != 0) error = last_error();
    while (!error && !bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n == 0) {
            error = std::make_error_code(std::errc::io_error); // no progress: give up rather than spin
        } else if (errno != EINTR) {
            error = last_error();
        }
    }
    // Flushed before the rename, so that a crash right after it cannot leave an empty file behind.
    if (!error && ::fsync(fd_) != 0) error = last_error();
    return error;
}

std::error_code Temporary::rename_over(const fs::path& target) {
    if (const auto error = rename_file(path_, target)) return error;
    path_.clear();
    close_file();
    flush_folder(target);
    return {};
}

std::error_code Temporary::rename_to_free(const fs::path& target) {
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL) return last_error();
        // A file system without that kind of rename: looked at first, then renamed.
        struct stat st {};
        if (::lstat(target.c_str(), &st) == 0) return system_error(EEXIST);
        if (const auto error = rename_file(path_, target)) return error;
    }
    path_.clear();
    close_file();
    return {};
}

std::error_code create_folder_of(const fs::path& path) {
    std::error_code error;
    if (const fs::path dir = path.parent_path(); !dir.empty()) fs::create_directories(dir, error);
    return error;
}

} // namespace parts

using namespace parts;

namespace {

// The permission bits of the regular file `file` (its links followed already), which the file replacing it
// keeps; none when nothing is there. Something there that is not a regular file is never replaced.
std::error_code replaceable(const fs::path& file, std::optional<mode_t>& mode) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return {}; // nothing there, or the steps that follow say why
    if (!S_ISREG(st.st_mode)) return not_a_regular_file(file, st.st_mode);
    mode = st.st_mode & 0777;
    return {};
}

// Replaces the file `file` (its links followed already) with `bytes`, after keeping the file there that did
// not load (as `policy` finds it) beside it.
std::error_code replace(const fs::path& file, std::string_view bytes, const UnreadablePolicy& policy) {
    std::optional<mode_t> mode;
    if (const auto error = replaceable(file, mode)) return error;
    Temporary tmp;
    if (const auto error = tmp.write(file, bytes, mode)) return error;
    // Judged once the new text is ready, so that the file judged is the one the rename replaces.
    std::optional<Id> damaged;
    if (const auto* keep = std::get_if<KeepUnreadableBeside>(&policy)) {
        if (const auto error = find_unreadable(*keep, file, damaged)) return error;
    } else {
        damaged = std::get<MoveUnreadableAside>(policy).unreadable;
    }
    if (damaged)
        if (const auto error = set_aside(file, *damaged)) return error;
    return tmp.rename_over(file);
}

} // namespace

// Every error names the file: the name given where it is about that name (its folder, its links), else the
// file the links lead to, which the write was replacing.
std::error_code write_replacing(const fs::path& path, std::string_view bytes) {
    fs::path file = path;
    if (const auto error = resolve_links(file)) return error;
    return naming(file, replace(file, bytes, MoveUnreadableAside{}));
}

std::error_code save(const fs::path& path, std::string_view text, const UnreadablePolicy& policy) {
    if (const auto error = create_folder_of(path)) return naming(path, error);
    fs::path file = path;
    if (const auto error = resolve_links(file)) return error;
    if (const auto error = replace(file, text, policy)) return naming(file, error);
    remove_abandoned_temporaries(file);
    return {};
}

} // namespace tonvik_core::file
