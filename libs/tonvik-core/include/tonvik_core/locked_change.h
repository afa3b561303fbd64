#pragma once
// The lock that every read-modify-write of a shared file takes (the target store, the layout presets): the
// file's ChangeLock (file.h), with an error that says what kept it when it could not be had.

#include "tonvik_core/file.h"

#include <chrono>
#include <filesystem>
#include <system_error>

namespace tonvik_core::file {

// Takes the ChangeLock of `path` for one read, change and write, waiting at most `bound`. Gives the operating
// system's error when the lock file cannot be opened or created (a read-only folder, say), and
// `lock_held_elsewhere()` when another process kept the lock for the whole bound: the change then fails with
// a text that names the lock, where timed_out's own would read "Connection timed out". any thread
std::error_code lock_for_change(const std::filesystem::path& path, ChangeLock& lock,
                                std::chrono::milliseconds bound = std::chrono::seconds(5));

// The error of a lock another process kept: "another process kept the file locked". any thread
std::error_code lock_held_elsewhere();

} // namespace tonvik_core::file
