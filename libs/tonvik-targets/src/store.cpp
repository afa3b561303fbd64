#include "tonvik_targets/store.h"

#include "base/utf8.h"
#include "tonvik_core/file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tonvik_targets::store {

namespace fs = std::filesystem;

namespace {

// Reads the whole file; a text that is not UTF-8 is an error like any other read error.
std::error_code read_text(const fs::path& path, std::string& text) {
    if (const auto error = tonvik_core::file::read_all(path, text)) return error;
    if (!base::utf8::is_valid(text)) return std::make_error_code(std::errc::illegal_byte_sequence);
    return {};
}

[[noreturn]] void fatal(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::abort();
}

StoreError io(std::error_code error) {
    return {StoreError::Io{error}};
}

} // namespace

std::string StoreError::message() const {
    struct Visitor {
        std::string operator()(const Immutable& e) const {
            return "builtin target '" + e.id + "' is immutable \u2014 duplicate it to edit";
        }
        std::string operator()(const NotFound& e) const { return "no target with id '" + e.id + "'"; }
        std::string operator()(const Io& e) const { return "target file I/O failed: " + e.error.message(); }
        std::string operator()(const Json& e) const {
            return "target file is not valid JSON: " + e.error.to_string();
        }
    };
    return std::visit(Visitor{}, error);
}

fs::path targets_path(const std::optional<fs::path>& config_dir) {
    return config_dir ? *config_dir / "targets.json" : fs::path("targets.json");
}

std::pair<TargetStore, std::optional<StoreError>> TargetStore::load(fs::path path) {
    TargetStore store;
    store.path_ = std::move(path);

    auto builtin = model::read_builtin_file(model::builtin_targets_json());
    if (!builtin) fatal("builtin_targets.json must parse");
    store.builtin_ = std::move(builtin.value().presets);
    for (auto& target : store.builtin_)
        target.builtin = true;

    std::optional<StoreError> load_error;
    std::string text;
    if (const auto error = read_text(store.path_, text)) {
        if (error != std::errc::no_such_file_or_directory) load_error = io(error);
    } else if (auto file = model::read_target_file(text)) {
        store.user_ = std::move(file.value().presets);
        for (auto& target : store.user_)
            target.builtin = false;
    } else {
        load_error = StoreError{StoreError::Json{file.error()}};
    }
    return {std::move(store), std::move(load_error)};
}

bool TargetStore::is_builtin_id(const std::string& id) const {
    return std::any_of(builtin_.begin(), builtin_.end(), [&](const auto& t) { return t.id == id; });
}

// Another store may have saved since this one last read the file, so every change starts from the file as it
// is now, with the changes that did not reach it yet. Only a regular file can be a damaged targets.json worth
// keeping aside; anything else in its place (a directory, say) cannot be read and is left where it is.
TargetStore::Current TargetStore::read_current(tonvik_core::file::ChangeLock& lock,
                                               std::chrono::milliseconds bound) const {
    Current now;
    if (const auto error = tonvik_core::file::ChangeLock::acquire(path_, lock, bound)) {
        now.user = user_;
        now.blocked = error;
        return now;
    }
    std::string text;
    tonvik_core::file::Id id{};
    if (const auto error = tonvik_core::file::read_all(path_, text, &id)) {
        if (error != std::errc::no_such_file_or_directory) {
            now.user = user_;
            now.blocked = error;
            return now;
        }
    } else if (!base::utf8::is_valid(text)) {
        now.damaged = id;
    } else if (auto file = model::read_target_file(text)) {
        now.user = std::move(file.value().presets);
        for (auto& target : now.user)
            target.builtin = false;
    } else {
        now.damaged = id;
    }
    if (now.damaged) {
        now.user = user_;
        return now;
    }
    for (const Change& change : unsaved_)
        apply(now.user, change); // one that finds nothing to do any more drops
    return now;
}

bool TargetStore::apply(std::vector<model::ReferenceTarget>& user, const Change& change) {
    if (const auto* upsert = std::get_if<Upsert>(&change)) {
        const auto same =
            std::find_if(user.begin(), user.end(), [&](const auto& t) { return t.id == upsert->target.id; });
        if (same != user.end())
            *same = upsert->target;
        else
            user.push_back(upsert->target);
        return true;
    }
    const std::string& id = std::get<Remove>(change).id;
    return std::erase_if(user, [&](const auto& t) { return t.id == id; }) > 0;
}

std::optional<StoreError> TargetStore::commit(Current changed, std::optional<Change> change) {
    std::error_code error = changed.blocked;
    if (!error) {
        const std::string text = model::write_target_file({1, changed.user});
        error = tonvik_core::file::save(path_, text, tonvik_core::file::MoveUnreadableAside{changed.damaged});
    }
    user_ = std::move(changed.user);
    if (error) {
        if (change) unsaved_.push_back(std::move(*change));
        return io(error);
    }
    unsaved_.clear();
    return std::nullopt;
}

std::optional<StoreError> TargetStore::change(Change change, std::chrono::milliseconds bound) {
    tonvik_core::file::ChangeLock lock; // held until the file is written
    Current now = read_current(lock, bound);
    if (apply(now.user, change)) return commit(std::move(now), std::move(change));

    // A removal not in the list the change starts from. When this store still shows the target, another
    // store deleted it: the file is as wanted, and this store's list catches up with it.
    const std::string& id = std::get<Remove>(change).id;
    if (std::none_of(user_.begin(), user_.end(), [&](const auto& t) { return t.id == id; }))
        return StoreError{StoreError::NotFound{id}};
    if (unsaved_.empty()) {
        user_ = std::move(now.user);
        return std::nullopt;
    }
    return commit(std::move(now), std::nullopt); // the earlier changes are still to be written
}

std::optional<StoreError> TargetStore::upsert(model::ReferenceTarget target,
                                              std::chrono::milliseconds bound) {
    if (is_builtin_id(target.id)) return StoreError{StoreError::Immutable{target.id}};
    target.builtin = false;
    return change(Upsert{std::move(target)}, bound);
}

std::optional<StoreError> TargetStore::remove(const std::string& id, std::chrono::milliseconds bound) {
    if (is_builtin_id(id)) return StoreError{StoreError::Immutable{id}};
    return change(Remove{id}, bound);
}

std::optional<StoreError> TargetStore::save_unsaved(std::chrono::milliseconds bound) {
    if (unsaved_.empty()) return std::nullopt;
    tonvik_core::file::ChangeLock lock; // held until the file is written
    return commit(read_current(lock, bound), std::nullopt);
}

} // namespace tonvik_targets::store
