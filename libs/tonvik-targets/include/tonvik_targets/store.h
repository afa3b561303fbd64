// The target store: the built-in targets and the user's own targets, kept in targets.json.
#pragma once

#include <chrono>
#include <cstddef>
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
// plug-in. So a change does not write this store's list over the file: each `upsert` and `remove` takes the
// file's change lock (tonvik_core/file.h), reads the file again, applies its one change to what the
// file holds now, writes that back (through tonvik_core::file::save, which replaces the file in one step) and
// lets go of the lock. Targets another store added, edited or deleted meanwhile stay as that store left them,
// also when two processes change the file at the same moment, and `user()` becomes the list just written,
// so this store's editor shows the other's targets too from then on.
//
// When the file read at a change is missing, the change starts from an empty list. When it is there but
// damaged (not UTF-8, not a target document, say after a hand edit), the change starts from this store's own
// list and the damaged file is kept beside it as "<file>.unreadable" (".unreadable.1", ... when that name
// holds an earlier one) as it is replaced, so it can be mended by hand; a file that cannot be read at all (no
// permission, a directory, a FIFO, a device, over 16 MB) is not replaced: the change fails at once with Io,
// whose text names the file. Changing operations return no error on success.
//
// A change that does not reach the file (its lock could not be had within the bound, the file could not be
// read, or the write failed: a read-only folder, a full disk) fails with Io, but is not forgotten: it stays
// in `user()`, and the next change (or `save_unsaved`) applies the changes that failed, in their order, to
// the file's content before its own, so that the file gets what the editor shows. One that no longer finds
// anything to do (a removal of a target another store removed meanwhile) simply drops. Once a write succeeds
// none is left.
//
// Each call that writes waits at most `bound` for the change lock (no default: every caller says how long it
// can wait); a bound of zero tries once and does not wait (the editor's choice: its GUI thread never waits
// for another process). The lock held by another
// holder for the whole bound is Io with `tonvik_core::file::lock_held_elsewhere()`.
class TargetStore {
public:
    // Always yields a store; the error, if any, says why the user file could not be used (the store then
    // holds no user targets). Stops the program if the compiled-in document does not parse. GUI thread.
    static std::pair<TargetStore, std::optional<StoreError>> load(std::filesystem::path path);

    // Adds a user target to the file, or replaces the first one there with the same id. Built-in ids are
    // refused (Immutable) before the file is read. GUI thread.
    [[nodiscard]] std::optional<StoreError> upsert(model::ReferenceTarget target,
                                                   std::chrono::milliseconds bound);

    // Removes every user target with this id from the file. Built-in ids are refused (Immutable). An id that
    // neither the file nor this store holds is NotFound and writes nothing. An id that only this store still
    // holds (another store deleted it) is already gone: success, and `user()` becomes the file's list
    // (written only when earlier failed changes are still to be written). An id only the file holds is
    // removed from it. GUI thread.
    [[nodiscard]] std::optional<StoreError> remove(const std::string& id, std::chrono::milliseconds bound);

    // Writes the changes that did not reach the file, with no new one: applied in their order to what the
    // file holds now, as a change does. Success when none is left (also when there were none: nothing is
    // read or written then); else Io, and they stay. GUI thread.
    [[nodiscard]] std::optional<StoreError> save_unsaved(std::chrono::milliseconds bound);
    // How many changes have not reached the file yet.
    std::size_t unsaved_changes() const { return unsaved_.size(); }

    // After a change that failed with Io, `user()` is the list that was to be written: the change stays in
    // the editor's list while the file on disk is left as it was. Immutable and NotFound change nothing.

    const std::filesystem::path& path() const { return path_; }
    const std::vector<model::ReferenceTarget>& builtin() const { return builtin_; }
    const std::vector<model::ReferenceTarget>& user() const { return user_; }

private:
    // One change of the user targets, kept while it has not reached the file.
    struct Upsert {
        model::ReferenceTarget target;
    };
    struct Remove {
        std::string id;
    };
    using Change = std::variant<Upsert, Remove>;

    TargetStore() = default;
    bool is_builtin_id(const std::string& id) const;
    // The user targets as the file holds them now, for one change to be applied to; read under `lock`.
    struct Current {
        // The file's, with the unsaved changes applied; or, when the file is damaged or cannot be locked or
        // read, this store's own list, which holds them already.
        std::vector<model::ReferenceTarget> user;
        std::optional<tonvik_core::file::Id> damaged; // the damaged file, moved aside when it is replaced
        std::error_code blocked;                      // the file could not be locked or read: write nothing
    };
    Current read_current(tonvik_core::file::ChangeLock& lock, std::chrono::milliseconds bound) const;
    // Applies one change to a list of user targets; false when it found nothing to do (a removal of an id the
    // list does not hold).
    static bool apply(std::vector<model::ReferenceTarget>& user, const Change& change);
    std::optional<StoreError> change(Change change, std::chrono::milliseconds bound);
    // Writes the changed list (unless the file is blocked) and makes it this store's list. `change` (none: a
    // write of the unsaved changes alone) is kept among the unsaved ones when the write fails.
    std::optional<StoreError> commit(Current changed, std::optional<Change> change);

    std::filesystem::path path_;                  // the user targets file
    std::vector<model::ReferenceTarget> builtin_; // the built-in targets in document order, builtin = true
    std::vector<model::ReferenceTarget> user_; // the user targets as last read or written, builtin = false,
                                               // with the unsaved changes applied
    std::vector<Change> unsaved_;              // changes that did not reach the file, in order
};

} // namespace tonvik_targets::store
