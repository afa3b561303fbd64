#pragma once
// Reading a whole file, and the one save routine every configuration file goes through: the text is written
// to a sibling temporary file ("<name>.json.tmp"), flushed to the disk, and renamed over the file in one
// step. A reader sees the old or the new content, never a partial one, and a crash right after the rename
// cannot leave an empty file behind; a save that fails at any step leaves the old file where it was.
//
// A file that exists but did not load may hold the user's only copy of what a typo made unreadable, so it is
// not simply replaced: each caller names how it is kept as "<name>.json.unreadable" beside the new file.
//
// None of this locks; each call runs on the caller's thread (any thread but the audio thread).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace tonvik_core::file {

// The whole file, or the operating system's reason it could not be read (then `text` is unspecified).
std::error_code read_all(const std::filesystem::path& path, std::string& text);

// One file on its file system, whatever name it has now.
struct Id {
    std::uint64_t device;
    std::uint64_t inode;
    bool operator==(const Id&) const = default;
};
// The id of the regular file at `path`, or none (no file, or not a regular file).
std::optional<Id> regular_file_id(const std::filesystem::path& path);

// Before the file is replaced, a regular file there that does not load is copied beside it (a hard link where
// possible), replacing an older copy. Suits files that are loaded anew on every call.
struct KeepUnreadableBeside {
    bool (*loads)(std::string_view text);
};
// The file found unreadable when it was loaded (none: it loaded) is moved aside just before the new one takes
// its name, only if that very file is still there: a file another writer put in its place since is replaced
// as usual. If the new file then cannot take the name, the old one is put back. Suits files loaded once and
// then held in memory.
struct MoveUnreadableAside {
    std::optional<Id> unreadable;
};
using UnreadablePolicy = std::variant<KeepUnreadableBeside, MoveUnreadableAside>;

// Writes `text` as the file at `path`: creates the parent directory and its missing ancestors (0777 before
// the process's umask), applies `policy`, writes and flushes "<path with extension json.tmp>", renames it
// over `path`. Returns the operating system's error of the step that failed (the temporary file stays when
// the rename failed), or the empty error_code.
std::error_code save(const std::filesystem::path& path, std::string_view text,
                     const UnreadablePolicy& policy);

} // namespace tonvik_core::file
