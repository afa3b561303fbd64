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
// is now. Only a regular file can be a damaged targets.json worth keeping aside; anything else in its place
// (a directory, say) cannot be read and is left where it is.
TargetStore::Current TargetStore::read_current() const {
    Current now;
    std::string text;
    tonvik_core::file::Id id{};
    if (const auto error = tonvik_core::file::read_all(path_, text, &id)) {
        if (error != std::errc::no_such_file_or_directory) {
            now.user = user_;
            now.unreadable = error;
        }
        return now;
    }
    if (base::utf8::is_valid(text)) {
        if (auto file = model::read_target_file(text)) {
            now.user = std::move(file.value().presets);
            for (auto& target : now.user)
                target.builtin = false;
            return now;
        }
    }
    now.user = user_;
    now.damaged = id;
    return now;
}

std::optional<StoreError> TargetStore::commit(Current changed) {
    std::error_code error = changed.unreadable;
    if (!error) {
        const std::string text = model::write_target_file({1, changed.user});
        error = tonvik_core::file::save(path_, text, tonvik_core::file::MoveUnreadableAside{changed.damaged});
    }
    user_ = std::move(changed.user);
    if (error) return io(error);
    return std::nullopt;
}

std::optional<StoreError> TargetStore::upsert(model::ReferenceTarget target) {
    if (is_builtin_id(target.id)) return StoreError{StoreError::Immutable{target.id}};
    target.builtin = false;
    Current now = read_current();
    const auto same =
        std::find_if(now.user.begin(), now.user.end(), [&](const auto& t) { return t.id == target.id; });
    if (same != now.user.end())
        *same = std::move(target);
    else
        now.user.push_back(std::move(target));
    return commit(std::move(now));
}

std::optional<StoreError> TargetStore::remove(const std::string& id) {
    if (is_builtin_id(id)) return StoreError{StoreError::Immutable{id}};
    auto has_id = [&](const auto& t) { return t.id == id; };
    Current now = read_current();
    if (std::erase_if(now.user, has_id) == 0) {
        // Not in the list the change starts from. When this store still shows it, another store deleted it:
        // the file is as wanted, and this store's list catches up with it.
        if (std::none_of(user_.begin(), user_.end(), has_id)) return StoreError{StoreError::NotFound{id}};
        user_ = std::move(now.user);
        return std::nullopt;
    }
    return commit(std::move(now));
}

} // namespace tonvik_targets::store
