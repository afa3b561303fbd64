#include "tonvik_targets/store.h"
#include "base/utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonvik_targets::store {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() {
    return {errno, std::system_category()};
}

// Reads the whole file; a text that is not UTF-8 is an error like any other read error.
std::error_code read_text(const fs::path& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return last_error();
    std::error_code error;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            error = last_error();
            break;
        }
    }
    ::close(fd);
    if (!error && !base::utf8::is_valid(text)) error = std::make_error_code(std::errc::illegal_byte_sequence);
    return error;
}

// Creates or truncates `path` and writes all of `text` to it, flushed to the disk before returning so that a
// rename over the old file cannot leave an empty file behind after a crash.
std::error_code write_text(const fs::path& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return last_error();
    std::error_code error;
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n >= 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
        } else if (errno != EINTR) {
            error = last_error();
            break;
        }
    }
    if (!error && ::fsync(fd) != 0) error = last_error();
    if (::close(fd) != 0 && !error) error = last_error();
    return error;
}

std::error_code rename_file(const fs::path& from, const fs::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code{} : last_error();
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
    // Only a regular file can be a damaged targets.json worth keeping; anything else in its place (a
    // directory, say) is left where it is and the save fails as it would without this.
    if (load_error) {
        struct stat st {};
        if (::stat(store.path_.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            store.unreadable_ = FileId{st.st_dev, st.st_ino};
    }
    return {std::move(store), std::move(load_error)};
}

bool TargetStore::is_builtin_id(const std::string& id) const {
    return std::any_of(builtin_.begin(), builtin_.end(), [&](const auto& t) { return t.id == id; });
}

std::optional<StoreError> TargetStore::upsert(model::ReferenceTarget target) {
    if (is_builtin_id(target.id)) return StoreError{StoreError::Immutable{target.id}};
    target.builtin = false;
    const auto same =
        std::find_if(user_.begin(), user_.end(), [&](const auto& t) { return t.id == target.id; });
    if (same != user_.end())
        *same = std::move(target);
    else
        user_.push_back(std::move(target));
    return save();
}

std::optional<StoreError> TargetStore::remove(const std::string& id) {
    if (is_builtin_id(id)) return StoreError{StoreError::Immutable{id}};
    if (std::erase_if(user_, [&](const auto& t) { return t.id == id; }) == 0)
        return StoreError{StoreError::NotFound{id}};
    return save();
}

std::optional<StoreError> TargetStore::save() {
    if (const auto dir = path_.parent_path(); !dir.empty()) {
        std::error_code error;
        fs::create_directories(dir, error);
        if (error) return io(error);
    }
    const std::string text = model::write_target_file({1, user_});

    fs::path tmp = path_;
    tmp.replace_extension("json.tmp");
    if (const auto error = write_text(tmp, text)) return io(error);

    // A file that did not load is kept beside the new one, not replaced: it may hold the user's only copy of
    // targets that a typo made unreadable. Only that very file is moved: if another store (another plug-in
    // instance) has replaced it since, the usual last-save-wins applies and the kept copy stays untouched.
    const fs::path kept = path_.native() + ".unreadable";
    bool moved_aside = false;
    if (unreadable_) {
        struct stat st {};
        if (::stat(path_.c_str(), &st) == 0 && FileId{st.st_dev, st.st_ino} == *unreadable_) {
            if (const auto error = rename_file(path_, kept)) return io(error);
            moved_aside = true;
        }
    }
    if (const auto error = rename_file(tmp, path_)) {
        if (moved_aside) rename_file(kept, path_); // put the old file back where it was
        return io(error);
    }
    unreadable_.reset();
    return std::nullopt;
}

} // namespace tonvik_targets::store
