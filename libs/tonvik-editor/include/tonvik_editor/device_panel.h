#pragma once
// The audio device panel of the standalone application's bottom bar: the input and output device
// pickers and the monitor mute, kept in audio.json. Device choices take effect after "Apply
// (restart)"; the mute at once. On the dummy back end, which plays and records nothing, it says so and
// offers nothing. In the plug-in it draws nothing and reads no file.

#include "tonvik_editor/editor_data.h"

#include <tonvik_core/config.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace tonvik_editor {

// The stored input value that stands for the system's default input device.
inline constexpr const char* DEFAULT_INPUT = "@default";

inline constexpr const char* input_picker_id = "##tonvik-Input-device";
inline constexpr const char* output_picker_id = "##tonvik-Output-device";
inline constexpr const char* device_entry_id = "##device"; // each list entry's id, under its index
inline constexpr float picker_width = 140.0f;              // points, when the bar has room

// What the panel shows instead of its pickers on the dummy back end, and its hover text.
inline constexpr const char* dummy_audio_label = "dummy audio: plays and records nothing";
inline constexpr const char* dummy_audio_hover =
    "Tonvik runs on the dummy audio back end (started with --backend dummy, or no sound server was found), "
    "which plays and records nothing, so there are no devices to choose. To use devices, start tonvik with "
    "--backend pulseaudio, or without --backend while a sound server runs.";

// "Mute"'s hover text while the mute is on or off: what a click does then. any thread
const char* mute_hover(bool muted);

// What the input picker calls no stored input: the system default input is recorded then, named when
// known ("system default (mic)"), else "system default".
std::string default_input_label(const std::optional<std::string>& default_input);

// The pickers' closed texts: default_input_label, "(system default)" or the name; "default" or the name.
std::string input_closed_text(const std::optional<std::string>& input_device,
                              const std::optional<std::string>& default_input);
std::string output_closed_text(const std::optional<std::string>& output_device);

// Stores `choice` (none, DEFAULT_INPUT or a device name) in `stored`; true when that changed it. A
// change is saved with save_audio_prefs and offers "Apply (restart)". GUI thread
bool choose_device(std::optional<std::string>& stored, const std::optional<std::string>& choice);

// Flips the monitor mute: the audio callback hears it from its next block and audio.json keeps it
// (a failed save is ignored; the next change tries again). GUI thread
void toggle_mute(tonvik_core::config::AudioPrefs& prefs, std::atomic<bool>& shared_mute);

// The widths the panel takes this frame (the spacing before each item counted); all 0 without standalone
// services. GUI thread
struct DevicePanelWidths {
    float labels = 0; // "Input" and "Output"
    float rest = 0;   // separators, "Mute" and "Apply (restart)"
    int pickers = 0;
};
DevicePanelWidths device_panel_widths(const EditorData& data);

// The status line's notice of live input the audio back end dropped, e.g. "input lost: 0.86 s of live
// input dropped; the measurement misses it" ("under 0.01 s" for less than would show as 0.01 s), for as
// long as a failure's: set on the frame that sees the loss, while the live input is measured (a playing
// file replaces it), and counting on while it shows.
std::string lost_input_text(std::uint64_t frames, float sample_rate);

// GUI thread, each frame before the status line is drawn and each hidden tick: shows lost_input_text when
// the back end's count of dropped input frames rose since the last call, and logs the same text once the
// count stops rising (or the notice is replaced before it did), so the log and the status line say the
// same total. Nothing when nothing was lost, and nothing without standalone services.
void note_lost_input(EditorData& data);

// GUI thread: the panel, continuing the current row; nothing without standalone services. Without
// `labels` the pickers are not labelled and say on hover which they are.
void device_panel(EditorData& data, bool labels = true, float width = picker_width);

} // namespace tonvik_editor
