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

// Owned by the editor; GUI thread only (file reading and writing happen synchronously in the calls). Reads
// the user file once when loaded and rewrites it after every successful change (through "<file>.json.tmp" and
// a rename). Changing operations return no error on success.
class TargetStore {
public:
    // Always yields a store; the error, if any, says why the user file could not be used (the store then
    // holds no user targets). Stops the program if the compiled-in document does not parse. GUI thread.
    static std::pair<TargetStore, std::optional<StoreError>> load(std::filesystem::path path);

    // Adds a user target, or replaces the first one with the same id, then saves. Built-in ids are refused.
    // On a failed save the change stays in memory and the file on disk is left as it was. GUI thread.
    [[nodiscard]] std::optional<StoreError> upsert(model::ReferenceTarget target);

    // Removes every user target with this id, then saves. Built-in ids are refused; an unknown id is NotFound
    // and writes nothing. GUI thread.
    [[nodiscard]] std::optional<StoreError> remove(const std::string& id);

    const std::filesystem::path& path() const { return path_; }
    const std::vector<model::ReferenceTarget>& builtin() const { return builtin_; }
    const std::vector<model::ReferenceTarget>& user() const { return user_; }

private:
    TargetStore() = default;
    bool is_builtin_id(const std::string& id) const;
    std::optional<StoreError> save();

    std::filesystem::path path_;                  // the user targets file
    std::vector<model::ReferenceTarget> builtin_; // the built-in targets in document order, builtin = true
    std::vector<model::ReferenceTarget> user_;    // the user targets in file order, builtin = false
    std::optional<tonvik_core::file::Id> unreadable_; // the file that did not load, moved aside when replaced
};

} // namespace tonvik_targets::store
