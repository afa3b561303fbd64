/*
 * Finds the per-user preference folder and reads and writes four JSON files in it: audio settings,
 * update checks, layout presets and a default instance state. Each record has a writer and a
 * reader. The loaders parse a whole file and fall back to a default, or to none, when the folder,
 * file or record is missing. The savers write pretty JSON through file::save, which first keeps
 * beside it a stored file that does not load. Preset edits are queued as changes and replayed
 * under a change lock onto the file as stored now, so editors working at the same time do not drop
 * each other's presets.
 */
#include "tonvik_core/config.h"
#include "tonvik_core/file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace tonvik_core::config {

namespace json = base::json;

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------------------
// The directory

std::optional<fs::path> config_dir_from(const char* xdg_config_home, const char* home,
                                        const char* user_database_home) {
    static constexpr const char* app_id = "com.Quorbell.Tonvik";
    // XDG_CONFIG_HOME counts only when it is absolute. For example, xdg "/x" gives
    // "/x/com.Quorbell.Tonvik", while xdg "rel" with home "/home/a" gives
    // "/home/a/.config/com.Quorbell.Tonvik".
    if (xdg_config_home && xdg_config_home[0] == '/') return fs::path(xdg_config_home) / app_id;
    // An empty HOME counts as unset and falls through to the password-database home. When neither
    // is usable, there is no folder.
    const char* base = home && home[0] ? home : user_database_home;
    if (!base || !base[0]) return std::nullopt;
    return fs::path(base) / ".config" / app_id;
}

std::optional<fs::path> config_dir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::string user_home;
    // The password database is asked only when config_dir_from would ignore both variables, which
    // is the same test it applies.
    if (!(xdg && xdg[0] == '/') && !(home && home[0])) {
        // The suggested buffer size is only a hint (1024 on glibc): a longer entry answers ERANGE and
        // needs a larger buffer, else a user with a long entry would get no directory at all.
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf answers -1 when it suggests no size, so 16384 is used then.
        std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
        passwd pw{};
        passwd* found = nullptr;
        int rc;
        // Doubling stops at 1 MiB. A lookup still failing then, or finding no entry, leaves
        // user_home empty.
        while ((rc = getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found)) == ERANGE &&
               buf.size() < (std::size_t{1} << 20))
            buf.resize(buf.size() * 2);
        if (rc == 0 && found && found->pw_dir) user_home = found->pw_dir;
    }
    // An empty user_home is passed as null, so config_dir_from treats it as absent rather than as
    // a path.
    return config_dir_from(xdg, home, user_home.empty() ? nullptr : user_home.c_str());
}

// ---------------------------------------------------------------------------------------------------------
// Records

void write(json::Writer& out, const AudioPrefs& p) {
    out.begin_object();
    out.key("input_device").optional_string(p.input_device);
    out.key("output_device").optional_string(p.output_device);
    out.key("monitor_mute").boolean(p.monitor_mute);
    out.end_object();
}

void write(json::Writer& out, const UpdatePrefs& p) {
    out.begin_object();
    out.key("enabled").boolean(p.enabled);
    out.key("last_check_unix").u64(p.last_check_unix);
    out.end_object();
}

void write(json::Writer& out, const LayoutPreset& p) {
    out.begin_object();
    out.key("name").string(p.name);
    out.key("layout");
    state::write(out, p.layout);
    out.end_object();
}

void write(json::Writer& out, const LayoutPresetFile& f) {
    out.begin_object();
    out.key("version").u64(f.version);
    out.key("presets").begin_array();
    for (const LayoutPreset& p : f.presets)
        write(out, p);
    out.end_array();
    out.end_object();
}

AudioPrefs read_audio_prefs(const json::Value& value) {
    // Each field is read only when find returns it, so a key missing from the object keeps the
    // default of AudioPrefs.
    json::Record rec(value, "struct AudioPrefs", {"input_device", "output_device", "monitor_mute"});
    AudioPrefs p;
    if (auto* v = rec.find("input_device")) p.input_device = v->as_optional_string();
    if (auto* v = rec.find("output_device")) p.output_device = v->as_optional_string();
    if (auto* v = rec.find("monitor_mute")) p.monitor_mute = v->as_bool();
    return p;
}

UpdatePrefs read_update_prefs(const json::Value& value) {
    json::Record rec(value, "struct UpdatePrefs", {"enabled", "last_check_unix"});
    UpdatePrefs p;
    if (auto* v = rec.find("enabled")) p.enabled = v->as_bool();
    if (auto* v = rec.find("last_check_unix")) p.last_check_unix = v->as_u64();
    return p;
}

LayoutPreset read_layout_preset(const json::Value& value) {
    json::Record rec(value, "struct LayoutPreset", {"name", "layout"});
    LayoutPreset p;
    // Unlike the preference fields, both keys are fetched with require rather than looked up with
    // find.
    p.name = rec.require("name").as_string();
    p.layout = state::read_layout_state(rec.require("layout"));
    return p;
}

LayoutPresetFile read_layout_preset_file(const json::Value& value) {
    json::Record rec(value, "struct LayoutPresetFile", {"version", "presets"});
    LayoutPresetFile f;
    f.version = rec.require("version").as_u32();
    for (const json::Value& item : rec.require("presets").as_array("a sequence"))
        f.presets.push_back(read_layout_preset(item));
    return f;
}

// ---------------------------------------------------------------------------------------------------------
// Files

namespace {

// One preference file: its name and how to tell whether a text loads as its record.
struct File {
    const char* name;
    // This is a plain function pointer, so the lambdas below must capture nothing to convert to
    // it.
    bool (*loads)(std::string_view text);
};

// A text loads only when json::read succeeds with the record's own reader.
template <class F> bool reads_as(std::string_view text, F reader) {
    return json::read(text, reader).ok();
}

const File audio_file{"audio.json", [](std::string_view t) { return reads_as(t, read_audio_prefs); }};
const File update_file{"update.json", [](std::string_view t) { return reads_as(t, read_update_prefs); }};
const File layouts_file{"layouts.json",
                        [](std::string_view t) { return reads_as(t, read_layout_preset_file); }};
const File defaults_file{"defaults.json",
                         [](std::string_view t) { return reads_as(t, state::read_instance_state); }};

// The record in the file, or none when there is no directory, no readable file or no valid record.
template <class F>
auto load(const File& prefs_file, F reader) -> std::optional<std::invoke_result_t<F, const json::Value&>> {
    auto dir = config_dir();
    if (!dir) return std::nullopt;
    std::string text;
    // A nonzero error from read_all, such as a missing or unreadable file, gives none, and the
    // caller falls back to its default.
    if (file::read_all(*dir / prefs_file.name, text)) return std::nullopt;
    auto record = json::read(text, reader);
    if (!record) return std::nullopt;
    return std::move(record).value();
}

// A preference file is loaded anew on every call, so a damaged one is kept beside by a copy taken just before
// it is replaced.
std::error_code save(const File& prefs_file, const std::string& text) {
    auto dir = config_dir();
    // With no folder, nothing is written and success is returned, matching the empty-path branch
    // of save_preset_changes.
    if (!dir) return {};
    // file::save creates the folder first. Before replacing the file, it keeps the current file
    // under a ".unreadable" name if `loads` rejects that file's text.
    return file::save(*dir / prefs_file.name, text, file::KeepUnreadableBeside{prefs_file.loads});
}

// The write overload is chosen by T, so every record type with a write above can be saved this
// way.
template <class T> std::string pretty(const T& record) {
    json::Writer out(json::Layout::pretty);
    write(out, record);
    return std::move(out).finish();
}

} // namespace

AudioPrefs load_audio_prefs() {
    return load(audio_file, read_audio_prefs).value_or(AudioPrefs{});
}
std::error_code save_audio_prefs(const AudioPrefs& prefs) {
    return save(audio_file, pretty(prefs));
}

UpdatePrefs load_update_prefs() {
    return load(update_file, read_update_prefs).value_or(UpdatePrefs{});
}
std::error_code save_update_prefs(const UpdatePrefs& prefs) {
    return save(update_file, pretty(prefs));
}

std::vector<LayoutPreset> load_layout_presets() {
    auto file = load(layouts_file, read_layout_preset_file);
    // Only the presets are returned. The stored version is read but dropped.
    return file ? std::move(file->presets) : std::vector<LayoutPreset>{};
}
std::error_code save_layout_presets(const std::vector<LayoutPreset>& presets) {
    // Every save stamps version 1, whatever version the loaded file had.
    return save(layouts_file, pretty(LayoutPresetFile{1, presets}));
}

std::optional<fs::path> layout_presets_path() {
    auto dir = config_dir();
    if (!dir) return std::nullopt;
    return *dir / layouts_file.name;
}

void apply_preset_change(std::vector<LayoutPreset>& presets, const PresetChange& change) {
    if (const auto* save = std::get_if<PresetSave>(&change)) {
        // A save replaces by name: every preset with that name is removed and the new one is
        // appended. For example, saving A over [A, B] gives [B, A'].
        std::erase_if(presets, [&](const LayoutPreset& p) { return p.name == save->name; });
        presets.push_back({save->name, save->layout});
        return;
    }
    // A delete first looks for an exact equal, then for the first preset with the same name. This
    // lets a preset another editor changed since still be deleted. If neither is found, nothing
    // changes.
    const LayoutPreset& marked = std::get<PresetDelete>(change).preset;
    auto it = std::find(presets.begin(), presets.end(), marked);
    if (it == presets.end()) {
        it = std::find_if(presets.begin(), presets.end(),
                          [&](const LayoutPreset& p) { return p.name == marked.name; });
    }
    if (it != presets.end()) presets.erase(it);
}

std::error_code save_preset_changes(std::vector<LayoutPreset>& shown, std::vector<PresetChange>& unsaved,
                                    std::chrono::milliseconds bound) {
    const auto path = layout_presets_path();
    if (!path) {
        unsaved.clear(); // nowhere to write: the list shown holds the changes already
        return {};
    }
    file::ChangeLock lock; // held until the file is written
    // When the lock cannot be had within `bound`, `unsaved` is left intact so that a later call
    // replays those changes again.
    if (const std::error_code error = file::ChangeLock::acquire(*path, lock, bound)) return error;
    // Another editor may have saved since this one read the file: start from what is stored now.
    std::vector<LayoutPreset> stored = load_layout_presets();
    for (const PresetChange& change : unsaved)
        apply_preset_change(stored, change);
    // If the write fails, `shown` keeps the local edits and `unsaved` still holds them.
    if (const std::error_code error = save_layout_presets(stored)) return error;
    // The merged list replaces what is shown, so presets saved by other editors appear as well.
    shown = std::move(stored);
    unsaved.clear();
    return {};
}

std::error_code save_preset_change(std::vector<LayoutPreset>& shown, std::vector<PresetChange>& unsaved,
                                   const PresetChange& change, std::chrono::milliseconds bound) {
    // Applied locally first, so `shown` reflects the change even when saving it fails below.
    apply_preset_change(shown, change);
    unsaved.push_back(change);
    return save_preset_changes(shown, unsaved, bound);
}

std::optional<state::InstanceState> load_default_instance() {
    // Unlike the preference loaders, there is no default here. A missing or invalid file gives
    // none.
    return load(defaults_file, state::read_instance_state);
}
std::error_code save_default_instance(const state::InstanceState& state) {
    // The state is serialized by state::to_json rather than by pretty, which needs a write
    // overload.
    return save(defaults_file, state::to_json(state, json::Layout::pretty));
}

} // namespace tonvik_core::config
