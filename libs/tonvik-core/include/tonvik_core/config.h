#pragma once
// The per-user configuration directory and the four preference files in it: audio.json, update.json,
// layouts.json and defaults.json.
//
// Loads never fail, never wait and never change a file: whatever goes wrong (no directory, no file,
// unreadable, not a regular file or over 16 MB, damaged or wrongly typed JSON) gives the defaults, silently.
// Saves go through file::save (file.h): create the directory, write a temporary file of this save's own
// ("<name>.json.tonvik-save-<pid>-<n>.tmp"), flush it to the disk and rename it over "<name>.json", so a
// reader sees one save's whole content, never a partial one or a mix of two processes saving at once; a
// failed save leaves the old file as it was and no temporary file. The new file keeps the old one's
// permission bits, and a file that is a symbolic link (into a dotfiles folder) stays one: the file it leads
// to gets the new text. Before a save replaces a file that exists but does not load, that file is kept beside
// it as "<name>.json.unreadable" (".unreadable.1", ... when that name holds an earlier one; the name never
// without a file meanwhile), so a hand-edited file with one typo is not lost; a file that cannot be read at
// all (mode 000) or is no regular file is not replaced, and the save fails with an error naming it. Nothing
// is cached: the directory is worked out anew on every call.
//
// None of this locks (a caller that loads, changes and saves a file holds its lock around the three, see
// file::ChangeLock); each call runs on the caller's thread (any thread but the audio thread).

#include "base/json.h"
#include "tonvik_core/state.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace tonvik_core::config {

// $XDG_CONFIG_HOME when it is set and absolute, else ".config" under the home directory (HOME when set
// and not empty, else the user database), joined with "com.Quorbell.Tonvik"; none without a home.
std::optional<std::filesystem::path> config_dir();
// The same rule from given values (null: not set / no entry).
std::optional<std::filesystem::path> config_dir_from(const char* xdg_config_home, const char* home,
                                                     const char* user_database_home);

// audio.json: the standalone host's devices and output silencing.
struct AudioPrefs {
    std::optional<std::string> input_device;  // none: no device chosen; "@default": the system default input
    std::optional<std::string> output_device; // none: the system default output
    bool monitor_mute = false;                // silence the output while analysing live input

    bool operator==(const AudioPrefs&) const = default;
};

// update.json: the update check's switch and the time of the last check.
struct UpdatePrefs {
    bool enabled = true;
    std::uint64_t last_check_unix = 0; // whole seconds since 1970-01-01 00:00 UTC

    bool operator==(const UpdatePrefs&) const = default;
};

// One saved arrangement of the panel grid.
struct LayoutPreset {
    std::string name;
    state::LayoutState layout;

    bool operator==(const LayoutPreset&) const = default;
};

// layouts.json. Both members are required when read; the version is read but not used.
struct LayoutPresetFile {
    std::uint32_t version = 1;
    std::vector<LayoutPreset> presets;

    bool operator==(const LayoutPresetFile&) const = default;
};

// JSON of the records (json.h rules). AudioPrefs and UpdatePrefs default every missing member;
// LayoutPreset and LayoutPresetFile require all of theirs.
void write(base::json::Writer& out, const AudioPrefs& prefs);
void write(base::json::Writer& out, const UpdatePrefs& prefs);
void write(base::json::Writer& out, const LayoutPreset& preset);
void write(base::json::Writer& out, const LayoutPresetFile& file);
AudioPrefs read_audio_prefs(const base::json::Value& value);
UpdatePrefs read_update_prefs(const base::json::Value& value);
LayoutPreset read_layout_preset(const base::json::Value& value);
LayoutPresetFile read_layout_preset_file(const base::json::Value& value);

// The files. A save's error is the operating system's (directory creation, keeping an unreadable file,
// writing or flushing the temporary file, renaming), or one naming the file when the file there cannot be
// read or is no regular file; success is the empty error_code, also when there is no configuration directory
// (then nothing is written).
AudioPrefs load_audio_prefs();
std::error_code save_audio_prefs(const AudioPrefs& prefs);

UpdatePrefs load_update_prefs();
std::error_code save_update_prefs(const UpdatePrefs& prefs);

std::vector<LayoutPreset> load_layout_presets();
std::error_code save_layout_presets(const std::vector<LayoutPreset>& presets); // written with version 1
// Where layouts.json is, for the lock a change of one preset holds around its load and save; none without a
// configuration directory.
std::optional<std::filesystem::path> layout_presets_path();

// One change to the preset list, as the layout bar asks for it.
struct PresetSave { // every preset of this name is removed, then {name, layout} appended
    std::string name;
    state::LayoutState layout;
    bool operator==(const PresetSave&) const = default;
};
struct PresetDelete { // the first preset equal to this one, else the first of its name, is removed
    LayoutPreset preset;
    bool operator==(const PresetDelete&) const = default;
};
using PresetChange = std::variant<PresetSave, PresetDelete>;

// Applies the change to a list in memory.
void apply_preset_change(std::vector<LayoutPreset>& presets, const PresetChange& change);

// Writes the changes not in layouts.json yet (`unsaved`, in their order) to the file. Holds the file's change
// lock while it loads the file again, applies the changes and saves, so presets that another editor saved
// meanwhile are kept, also when it saves at the same moment; a change that no longer finds anything to do
// (deleting a preset already gone) drops. Waits at most `bound` for the lock (0: tries once). On success
// `shown` becomes what was written and `unsaved` is emptied; without a configuration directory nothing is
// written and `unsaved` is emptied too.
//
// Returns the error when the lock could not be had (`file::lock_held_elsewhere()` when another process holds
// it) or the file could not be written; `shown` and `unsaved` are left as they were then, so nothing is lost
// and a later call writes the changes.
std::error_code save_preset_changes(std::vector<LayoutPreset>& shown, std::vector<PresetChange>& unsaved,
                                    std::chrono::milliseconds bound);

// One new change: applied to `shown` (the list shows it from now on, whatever the outcome), added to
// `unsaved`, then save_preset_changes.
std::error_code save_preset_change(std::vector<LayoutPreset>& shown, std::vector<PresetChange>& unsaved,
                                   const PresetChange& change, std::chrono::milliseconds bound);

std::optional<state::InstanceState> load_default_instance();
std::error_code save_default_instance(const state::InstanceState& state);

} // namespace tonvik_core::config
