#pragma once
// Reading a settings file, and the one routine that replaces a file on disk (`write_replacing`), which every
// saved file goes through: the preference files, targets.json and the exported overview cards.
//
// Reading. What is read as a settings file is checked to be one before a byte is read: it is opened without
// blocking (a FIFO or a device in its place never holds up the program) and refused unless it is a regular
// file ("<file> is not a regular file"); a file over 16 MB, more than any settings file holds, is refused
// too, and never read past that. Every error of a read names the file ("cannot read <file>: Permission
// denied").
//
// Replacing. A file may be replaced by several processes at once (the plug-in in a host and the application
// both autosave defaults.json; two editors save targets.json). Each write therefore goes to a temporary file
// of its own beside the target, one that no other writer picks (created exclusively, named after the program,
// the process id and a counter: "audio.json.tonvik-save-<pid>-<n>.tmp" for "audio.json", or
// ".tonvik-save-<pid>-<n>.tmp" where that name would be too long), is written whole, flushed to the disk, and
// renamed over the file in one step. A reader sees one writer's whole file, never a mix of two or a short
// one, and never finds the name without a file; a crash right after the rename cannot leave an empty file
// behind; a write that fails at any step removes its temporary file and leaves the old file where it was.
// Something at the name that is not a regular file (a folder, a FIFO, a device a link leads to) is never
// replaced.
//
// The new file keeps the permission bits of the file it replaces (a file the user made 0600 stays 0600), and
// its temporary file has them from the moment it is created, so no one the old file shuts out can read what
// is being written; a new file gets 0666 less the process's umask. When the name is a symbolic link (a
// preference file kept in a dotfiles folder), the links are followed, at most 40 as the kernel does (ELOOP
// beyond, or for a loop, and nothing is written), and the file they lead to is replaced, beside it: each
// link stays a link. A link to no file creates the file it names (its folder must exist). In a sticky folder
// that others may write (/tmp, a shared music folder), where anyone could plant a link under the name about
// to be written, a link is followed only when the writer (the effective user) or the folder's owner made it,
// as the kernel's protected_symlinks does; another's link fails the write with EACCES and a text naming the
// link, and nothing is written. Every error of a write names the file it is about ("<file>: Permission
// denied").
//
// Cleaning up. A temporary file that a writer left when it died is removed by a later `save` of that file (a
// short name: of any settings file in its folder), once its process is gone: its writer holds a lock on it
// for as long as it has it, and its process id must name no running process. Only the folder of a settings
// file is cleaned, never a folder a card is exported to, and only names exactly of this program's own form
// (a process id and a counter as it writes them: decimal, no sign, no leading zero).
//
// Kept copies. A preference file that exists but did not load may hold the user's only copy of what a typo
// made unreadable, so `save` does not simply replace it: it keeps that very file beside the file replaced
// (beside the linked file, for a link) as "<name>.json.unreadable", or, when that name holds an earlier
// damaged file, as "<name>.json.unreadable.1", ".2", ...: a kept copy is never replaced. (For a name too
// long for these, the name's start, "~" and 16 hex digits of a hash of the whole name stand before
// ".unreadable".) A damaged file that
// a kept copy holds already is not kept twice, and an empty file (or white space only) is not kept at all.
// The damaged file is hard-linked to a temporary name of this writer's own and from there to the free kept
// name before the new file takes the name, so the name holds the old or the new file at every instant. The
// writer keeps only the file it judged damaged: when another writer has replaced it since, that writer has
// kept it, and this one keeps nothing, never the other's new file. Where the file system refuses a hard link,
// a copy is kept, written through a temporary file of its own. Each caller names how the damaged file is
// found (`UnreadablePolicy`). A file the user cannot read at all (made mode 000, say) is not damaged but
// refused: the save fails with the read's error naming it, and nothing is written or kept.
//
// The change lock. Replacing a file never locks. A change that reads a file, changes what it read and writes
// it back (the target store, the layout presets) holds a `ChangeLock` around the three steps, so that two
// processes changing one file at the same moment apply their changes one after the other instead of one
// writing a list without the other's change. The lock is found from the file alone, whatever the process's
// environment: it is "<file>.lock" beside the file the links lead to, in the folder a save writes anyway
// (for a name too long for that, the name's start, "~" and a hash of the whole name, then ".lock"). A lock
// lies only beside a regular file or a name nothing holds yet.
// Each call runs on the caller's thread (any thread but the audio thread).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace tonvik_core::file {

// One file on its file system, whatever name it has now.
struct Id {
    std::uint64_t device;
    std::uint64_t inode;
    bool operator==(const Id&) const = default;
};

// More than any settings file holds; a larger file is refused unread.
constexpr std::size_t max_settings_size = std::size_t{16} << 20;

// Appends the whole settings file to `text`, or gives why it could not be read, naming the file (then `text`
// is unspecified): the system's reason, or that it is not a regular file or is larger than
// max_settings_size. Never waits. With `id`, also the id of the very file that was read. any thread
std::error_code read_all(const std::filesystem::path& path, std::string& text, Id* id = nullptr);

// Replaces the file at `path` with `bytes` as described above (its permission bits kept, links followed). The
// folder must exist. Returns the operating system's error of the step that failed (following links, creating,
// writing, flushing or renaming the temporary file), one naming the file when something there is not a
// regular file, or the empty error_code; each names the file (the link, for a link not followed). Cleans
// nothing up. any thread
std::error_code write_replacing(const std::filesystem::path& path, std::string_view bytes);

// How `save` finds the file there that did not load, which it keeps as "<file>.unreadable" (or ".1", ...).
//
// `save` reads the regular file there itself and keeps it when `loads` refuses its text; one it cannot read
// at all fails the save. Suits files that are loaded anew on every call.
struct KeepUnreadableBeside {
    bool (*loads)(std::string_view text);
};
// The caller read the file and names the one it found unreadable (none: it loaded). It is kept only if that
// very file is still there: a file another writer put in its place since is replaced as usual.
struct MoveUnreadableAside {
    std::optional<Id> unreadable;
};
using UnreadablePolicy = std::variant<KeepUnreadableBeside, MoveUnreadableAside>;

// Saves `text` as the settings file at `path`: creates the parent directory and its missing ancestors (0777
// before the process's umask), then replaces the file as `write_replacing` does, keeping a file there that
// did not load as `policy` finds it, and at last removes the temporaries that dead writers left in that
// folder. Returns the error of the step that failed (a file there that cannot be read, keeping the damaged
// file: then nothing is replaced), naming the file, or the empty error_code; after a failure no temporary
// file is left and the old file is where it was (a damaged one may be kept beside it as well). any thread
std::error_code save(const std::filesystem::path& path, std::string_view text,
                     const UnreadablePolicy& policy);

// An exclusive lock for one read-modify-write of the file at `path`, shared by every process and every
// thread that changes that file, under whatever name and in whatever environment: the links of `path` are
// followed first, and the lock is a byte of the lock file beside the file they lead to (`lock_path`), so two
// configuration folders whose targets.json link to one file share one lock, and a read-only folder of links
// still locks. The lock file is created when missing and never removed (removing it would let a waiting
// process lock a file no longer under that name). Taken around the read, the change and the write; never held
// across user interaction and never taken while holding another ChangeLock, so two changes never wait for
// each other. A caller may hold a lock of its own process meanwhile (the editor holds its window's state) as
// long as it gives a bound it can afford to wait (zero: it never waits). Waiters are served in turn: a waiter
// holds a second byte of the same lock file as a gate while it waits, so a holder that lets go and at once
// changes the file again queues behind it, and a waiter held up keeps out changes of this file only. Released
// when destroyed. any thread
class ChangeLock {
public:
    // Waits at most `bound` for the lock (no default: every caller says how long it can wait); a bound of
    // zero tries once and does not wait. Gives, naming the file, the operating system's error when the folder
    // of `path` cannot be created (as `save` would) or its links cannot be followed (or may not be: another
    // user's link in a shared folder); that `path` leads to something other than a regular file (a FIFO, a
    // device, a folder: then no lock file is made); when the lock file cannot be opened or created for
    // writing, that error with a text naming the lock file ("cannot open <lock file>: Permission denied"), or
    // that it is a symbolic link, a FIFO or a device (looked at before it is opened, and never followed); and
    // `lock_held_elsewhere()` when another holder kept the lock for the whole bound.
    static std::error_code acquire(const std::filesystem::path& path, ChangeLock& lock,
                                   std::chrono::milliseconds bound);

    ChangeLock() = default;
    ChangeLock(ChangeLock&& other) noexcept;
    ChangeLock& operator=(ChangeLock&& other) noexcept;
    ~ChangeLock();

    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The error of a lock that another holder kept for the whole bound: "another process kept the file locked"
// (timed_out's own text, "Connection timed out", would not say what kept it). any thread
std::error_code lock_held_elsewhere();

// The lock file of `ChangeLock` for `path`: "<file>.lock" beside the file the links of `path` lead to (or
// the short name for a name too long for that). Creates nothing. any thread
std::filesystem::path lock_path(const std::filesystem::path& path);

} // namespace tonvik_core::file
