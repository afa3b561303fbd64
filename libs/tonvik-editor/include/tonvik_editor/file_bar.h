#pragma once
// The standalone application's file bar, in the bottom bar: choose a file in the open dialog, analyse
// it whole on a worker (progress bar, cancel), show its name and length, play, pause and stop it
// through the audio callback (decoded on another worker), export its overview card beside it, and
// close it to go back to the live input. In the plug-in it draws nothing.
//
// The states, all held in EditorData: idle ("Load file…") → dialog open ("choosing file…") →
// analysing (progress, "×") → loaded (file label, "Play", "SVG", "PNG", "×") → preparing (decode
// progress) → playing / paused ("Pause"/"Play", "Stop", position).

#include "tonvik_editor/editor_data.h"

#include <tonvik_ui/text_fit.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tonvik_plugin {
class TonvikParams;
}

namespace tonvik_editor {

inline constexpr float progress_bar_width = 170.0f, progress_bar_height = 4.0f; // points

// The filled width of the analysis progress bar: progress ÷ 1000 limited to 2 %…100 % of 170 points.
float progress_fill_width(std::uint32_t progress);
// "song.wav · 3:00": the name, then the length in whole seconds (half away from zero) as m:ss.
std::string file_label(const std::string& file_name, double duration_s);
// The extension a shortened file label keeps: from the last "." that is not the name's first character,
// when one to ten characters follow it and none is white space; empty otherwise.
std::string_view file_extension(std::string_view file_name);
// The file label fitted into `max_width` points as `width` measures it: whole when it fits; else the name
// shortened in the middle, its start and its end around "…" (the start one character longer when they
// cannot be even), with the extension and " · m:ss" kept whole ("a very lo…name.wav · 3:00"); empty when not
// even "…", the extension and the length fit. any thread
std::string fit_file_label(std::string_view file_name, double duration_s, float max_width,
                           const tonvik_ui::ui::TextWidth& width);
// The shortest label fit_file_label gives: "…", the extension and " · m:ss" (the name whole when it is
// shorter).
std::string shortest_file_label(std::string_view file_name, double duration_s);
// The file bar's controls, and what the player is doing when they are drawn.
enum class FileControl { load, cancel_analysis, play, stop, svg, png, close };
struct PlayerState {
    bool playing = false;    // the player's playing flag
    bool holds_file = false; // the file's audio is decoded and in the player
    bool preparing = false;  // a decode for playback is running
};
// A control's label (with its id after "##" where the text is not unique) and its hover text, which says
// what a click does in `state`. any thread
struct ControlText {
    const char* label;
    const char* hover;
};
ControlText file_control(FileControl control, PlayerState state = {});
// "preparing… 33%".
std::string preparing_label(std::uint32_t progress);
// "1:00.0": `frames` at `rate` (at least 1 Hz) in tenths of a second, half away from zero.
std::string position_label(std::uint64_t frames, float rate);

// The playback position the views get this frame, in seconds; none when there is none. While the
// application has a file loaded, the position is the file's: the player's position at the shared rate (at
// least 1 Hz) while the player holds the file's audio, else 0, since a file not yet decoded (or whose decode
// failed) has not played, whatever clock the audio back end runs. Otherwise it is the transport position
// when that is finite. `held_frames` is the player's position when it holds a file. any thread
std::optional<double> playback_position(double transport_position, bool file_loaded,
                                        std::optional<std::uint64_t> held_frames, float rate);
// The same from the editor data and the shared player. GUI thread
std::optional<double> playback_position(const EditorData& data);

// Draws the card of the loaded file in the instance state's theme with its selected target and
// writes it beside the file; the outcome goes to the status line. GUI thread; blocks for the write.
void export_overview(tonvik_plugin::TonvikParams& params, ExportKind kind, EditorData& data);

// Takes the outcome of a finished file dialog, analysis or playback decode into the editor data; a
// failure becomes the status message. GUI thread, once per frame before the bar is measured and drawn
void poll_file_jobs(EditorData& data);
// The width the file bar takes this frame without its file label (the spacing before each item counted);
// 0 without standalone services. GUI thread, after poll_file_jobs
float file_bar_width(const EditorData& data);
// The loaded file's label whole; empty when no file is shown.
std::string file_bar_label(const EditorData& data);

// GUI thread: the file bar, continuing the current row, its file label fitted into `label_width` points
// (left out when 0); nothing without standalone services. A `beside` text (the status line's, when it takes
// the label's room) is drawn after the label in that same room, the label shortened for it, so the buttons
// after it stand where they stand without it.
void file_bar(tonvik_plugin::TonvikParams& params, EditorData& data, float label_width,
              const std::string& beside = {});

} // namespace tonvik_editor
