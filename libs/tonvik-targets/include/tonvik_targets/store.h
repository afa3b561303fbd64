// The target store: the built-in targets and the user's own targets, kept in targets.json.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "tonvik_core/file.h"
#include "tonvik_targets/model.h"

namespace tonvik_targets::store {

// Why a store operation failed; `message()` is the text shown to the user.
struct StoreError {
    struct Immutable { // a built-in id was to be changed or deleted
        std::string id;
    };
    struct NotFound { // no target has the id
        std::string id;
    };
    struct Io { // the file system refused
        std::error_code error;
    };
    struct Json { // the file is not a readable target document
        base::json::Error error;
    };

    std::variant<Immutable, NotFound, Io, Json> error;

    std::string message() const;
};

// The path of targets.json: inside the configuration directory, or the bare relative "targets.json" without
// one.
std::filesystem::path targets_path(const std::optional<std::filesystem::path>& config_dir);

// Owned by the editor; GUI thread only (file reading and writing happen synchronously in the calls).
//
// Several stores may hold one file: two plug-in instances in one project, or the application beside the
// plug-in. So a change does not write this store's list over the file: each `upsert` and `remove` reads the
// file again, applies its one change to what the file holds now, and writes that back (through
// tonvik_core::file::save, which replaces the file in one step). Targets another store added, edited or
// deleted meanwhile stay as that store left them, and `user()` becomes the list just written, so this
// store's editor shows the other's targets too from then on. (Two saves in the very same instant, from two
// processes, can still miss each other's change: nothing locks the file.)
//
// When the file read at a change is missing, the change starts from an empty list. When it is there but
// damaged (not UTF-8, not a target document, say after a hand edit), the change starts from this store's own
// list and the damaged file is moved aside to "<file>.unreadable" as it is replaced, so it can be mended by
// hand; a file that cannot be read at all (no permission, a directory) is not replaced: the change fails
// with Io. Changing operations return no error on success.
class TargetStore {
public:
    // Always yields a store; the error, if any, says why the user file could not be used (the store then
    // holds no user targets). Stops the program if the compiled-in document does not parse. GUI thread.
    static std::pair<TargetStore, std::optional<StoreError>> load(std::filesystem::path path);

    // Adds a user target to the file, or replaces the first one there with the same id. Built-in ids are
    // refused (Immutable) before the file is read. GUI thread.
    [[nodiscard]] std::optional<StoreError> upsert(model::ReferenceTarget target);

    // Removes every user target with this id from the file. Built-in ids are refused (Immutable). An id that
    // neither the file nor this store holds is NotFound and writes nothing. An id that only this store still
    // holds (another store deleted it) is already gone: success, nothing written, and `user()` becomes the
    // file's list. An id only the file holds is removed from it. GUI thread.
    [[nodiscard]] std::optional<StoreError> remove(const std::string& id);

    // After a change whose write failed (Io), `user()` is the list that was to be written: the change stays
    // in the editor's list while the file on disk is left as it was. Immutable and NotFound change nothing.

    const std::filesystem::path& path() const { return path_; }
    const std::vector<model::ReferenceTarget>& builtin() const { return builtin_; }
    const std::vector<model::ReferenceTarget>& user() const { return user_; }

private:
    TargetStore() = default;
    bool is_builtin_id(const std::string& id) const;
    // The user targets as the file holds them now, for one change to be applied to.
    struct Current {
        std::vector<model::ReferenceTarget> user; // the file's, or this store's own when the file is damaged
        std::optional<tonvik_core::file::Id> damaged; // the damaged file, moved aside when it is replaced
        std::error_code unreadable; // the file is there but could not be read: write nothing
    };
    Current read_current() const;
    // Writes the changed list (unless the file could not be read) and makes it this store's list.
    std::optional<StoreError> commit(Current changed);

    std::filesystem::path path_;                  // the user targets file
    std::vector<model::ReferenceTarget> builtin_; // the built-in targets in document order, builtin = true
    std::vector<model::ReferenceTarget> user_;    // the user targets as last read or written, builtin = false
};

} // namespace tonvik_targets::store
