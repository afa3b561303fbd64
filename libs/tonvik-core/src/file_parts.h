#pragma once
// What the parts of the save protocol (described in tonvik_core/file.h) share. Reading lives in
// file_read.cpp, the atomic replace in file_replace.cpp, the temporaries' names and their cleaning up in
// file_temporaries.cpp, kept copies in file_kept.cpp and the change lock in file_lock.cpp.

#include "tonvik_core/file.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/stat.h>
#include <sys/types.h>

namespace tonvik_core::file::parts {

namespace fs = std::filesystem;

inline std::error_code system_error(int value) {
    return {value, std::system_category()};
}
inline std::error_code last_error() {
    return system_error(errno);
}

// An error whose text is `text` (naming the file it is about), comparing equal to the system's error
// `value`. any thread
std::error_code error_about(int value, std::string text);
// "<path> is not a regular file", with EISDIR for a folder and EINVAL for anything else.
std::error_code not_a_regular_file(const fs::path& path, mode_t mode);

// `error` with a text naming `path` ("<path>: Permission denied"), as it stands when it names a file already
// (or is empty, or is lock_held_elsewhere()). any thread
std::error_code naming(const fs::path& path, std::error_code error);

// "<file><suffix>" beside `file`; where such a name, with the longest suffix of its kind, would be longer
// than a file name may be, the start of the file's name, "~" and a hash of the whole name, then `suffix`. Any
// process finds the same name from the file's name alone.
fs::path name_beside(const fs::path& file, std::string_view suffix, std::size_t longest_suffix);

// The folder a file lies in: its parent, or "." for a bare name.
fs::path folder_of(const fs::path& path);

inline Id id_of(const struct stat& st) {
    return Id{st.st_dev, st.st_ino};
}

// Creates the folder `path` lies in and its missing ancestors (0777 before the umask); an existing one is
// fine.
std::error_code create_folder_of(const fs::path& path);

// Follows the symbolic links of the name `path` (at most 40, as the kernel does; ELOOP beyond, or for a
// loop): afterwards `path` names the file a write through the name would write. In a sticky folder that
// others may write, a link is followed only when its owner is the writer (the effective user) or the
// folder's owner; another's fails with EACCES and a text naming the link. A link's relative target is
// taken from the link's folder; a link to no file names the file it would create. Any other trouble (a folder
// on the way that cannot be searched) is left to the steps that follow, which report it.
std::error_code resolve_links(fs::path& path);

// Appends the open file `fd` (named `path` in errors) to `text` when it is a regular file of at most
// max_settings_size bytes, reading no further; `st` receives its status.
std::error_code read_open_file(int fd, const fs::path& path, std::string& text, struct stat& st);

// Takes (`F_WRLCK`, `F_RDLCK`) or lets go of (`F_UNLCK`) an open-file-description lock on `length` bytes of
// `fd` from `start` (length 0: to the end of the file), without waiting; false with errno when it cannot.
bool lock_range(int fd, short type, off_t start, off_t length);

// Temporaries.

// A name beside `file` for a temporary of this process ("<name>.tonvik-save-<pid>-<n>.tmp", or the short
// ".tonvik-save-<pid>-<n>.tmp"); no name it gives is given twice in one process.
fs::path temporary_name(const fs::path& file, bool short_form);

// Offers `make` temporary names beside `file` until it makes a file under one (returns true), and gives that
// name. A name taken already moves on to the next number; any other failure gives none, with errno telling
// why.
template <class Make> std::optional<fs::path> under_temporary_name(const fs::path& file, Make make) {
    bool short_form = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = temporary_name(file, short_form);
        if (make(candidate)) return candidate;
        if (errno == ENAMETOOLONG && !short_form)
            short_form = true;
        else if (errno != EEXIST)
            return std::nullopt;
    }
    errno = EEXIST;
    return std::nullopt;
}

// Removes the temporaries beside `file` (its own names and the short ones) whose writers are gone: no process
// holds a lock on them and their process id names no running process.
void remove_abandoned_temporaries(const fs::path& file);

// A temporary file beside the file it will replace: created exclusively and locked (the lock tells the
// cleaning up that it is in use), written whole and flushed, then renamed over that file. Removed again
// unless the rename took place.
class Temporary {
public:
    Temporary() = default;
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary();

    // With `mode`, the file has those permission bits from its first moment (the umask may narrow them at
    // creation, never widen them, and they are set exactly before a byte is written), so no one whom the
    // file it replaces shuts out can open it meanwhile; else 0666 less the umask.
    std::error_code write(const fs::path& target, std::string_view bytes, std::optional<mode_t> mode);
    // Renames the file over `target` and flushes the folder.
    std::error_code rename_over(const fs::path& target);
    // Renames the file to `target` only if that name is free; EEXIST when it is taken.
    std::error_code rename_to_free(const fs::path& target);

private:
    void close_file();

    fs::path path_; // empty once renamed (or before it is created)
    int fd_ = -1;   // open, and locked, from creation until the rename
};

// Kept copies.

// The regular file at `path` when it does not load by `policy`: the very file that was read and judged; none
// when there is no regular file or it loads. A file there that cannot be read gives that error.
std::error_code find_unreadable(const KeepUnreadableBeside& policy, const fs::path& path,
                                std::optional<Id>& unreadable);

// Keeps the damaged file `damaged` under a free kept name of `path` while `path` goes on naming it (see
// file.h); nothing when `path` names another file by now, or the damaged text is kept already or empty.
std::error_code set_aside(const fs::path& path, Id damaged);

} // namespace tonvik_core::file::parts
