#pragma once
// What the editor does when a window is built and on every frame: the scripted resize mode, the bottom
// bar and the central panel, whose body is the per-frame analyser update (drain the sample ring, take
// the newest snapshot, feed the views, apply the zoom, draw the dashboard, autosave defaults.json, pass
// on resets, target edits and size requests, draw the resize corner). The steps that need no window are
// functions of their own, for tests and benchmarks.

#include "tonvik_editor/editor.h"

#include <framework/params.h>
#include <tonvik_ui/panels/dashboard.h>
#include <window_host/window.h>

#include <chrono>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

namespace tonvik_editor {

// The framework editor's shared state: the editor data behind the window host's lock.
struct EditorShared final : window_host::UserState {
    explicit EditorShared(EditorData d)
        : data(std::move(d)) {}
    EditorData data;
};

// GUI thread, each time a window is built: fonts, a stored size below 600 × 480 repaired to 1100 × 740, and
// the layout presets to be read again by the first frame.
void on_editor_build(EditorData& data, const Captures& captures);

// GUI thread, once per frame inside the root region: scripted resizes, bottom bar, central panel. When the
// user changed a persisted field in the frame, the host is told through `setter` (mark_dirty).
void on_editor_frame(const framework::ParamSetter& setter, EditorData& data, const Captures& captures,
                     window_host::WindowQueue& queue);

// GUI thread, whenever the window stops being seen (hidden by the host, minimised, closed): no frame runs
// until it is shown again, so the autosave's countdown cannot be waited for. Writes defaults.json once
// more when the instance state differs from the copy written last; the file is written with the instance
// state unlocked (a copy is taken under the lock). Layout preset and target changes not saved yet are tried
// once (save_presets, save_targets, never waiting for another process); what is still unsaved is logged and
// kept for the next try (later frames or hidden ticks, the next window, or save_before_end).
void on_editor_hidden(EditorData& data, const Captures& captures);

// Once no window of the editor will open again (the plug-in instance is destroyed, the application ends),
// with no window open: the last try for layout preset and target changes not written yet. Tried at once;
// when another process holds a file's change lock, waited for until `bound` has passed since the call (all
// files together), since its save takes milliseconds. What still cannot be written is lost: the log says so,
// naming the file. main thread (the editor's owner), or any thread that holds the editor data alone
void save_before_end(EditorData& data, std::chrono::milliseconds bound);
// The bound the editor's end gives it: far longer than another process holds a lock to save, and short
// enough for a host or a user waiting for the end.
inline constexpr std::chrono::milliseconds end_wait{2000};

// GUI thread, in place of the frames while the window cannot be seen (about ten times a second), and once
// just before the first frame that is seen again: a frame's work without its drawing, `dt` seconds after
// the last frame or tick. Takes what the file jobs finished (a decode that ends while hidden starts playing
// then), counts down a status message already seen (one raised while hidden waits to be seen), runs the
// autosave, tries again to write presets and targets that found their file locked, feeds the views the
// audio as the frames would have (ingest_unseen), so that a view seen again is the one it would be had it
// been seen all along, and notes lost live input (note_lost_input).
void on_editor_hidden_tick(EditorData& data, const Captures& captures, float dt);

// GUI thread: the central panel's body, drawn into the current region. True when the user changed what
// the host saves in this frame: the instance state while the dashboard drew it, or the window size from
// the size buttons or the resize corner. Changes the editor makes itself (size repair on open, the
// scripted resize mode, clamping while drawing) and state loaded by the host are not the user's.
bool update_analyser(EditorData& data, const Captures& captures);

// --- steps ---

// The zoom the GUI uses for a stored ui_zoom: clamped to 0.7..2.0 when positive, else 1.0.
float effective_zoom(float ui_zoom);
// Whether the context's zoom must be set to `effective` (they differ by more than 0.001).
bool zoom_needs_update(float current, float effective);

// Drains the sample ring into `scratch` (cleared first) and appends the frames to the history.
void drain_samples(EditorData& data);
// The views' frames while no window shows them, `dt` seconds after the last frame or call: for each frame
// the frame timer would have run in that time (the fraction carried to the next call), `Modules::ingest`
// with that frame's share of the drained audio and the newest snapshot, then `Modules::advance_undrawn`
// with `drawn_kinds` (the panels a frame would draw). Frames beyond the 1500 a view remembers
// are left out. Less than a frame's time drains nothing.
void ingest_unseen(EditorData& data, std::span<const tonvik_core::state::ModuleKind> drawn_kinds, float dt);

// Writing defaults.json in two halves, so that no file is written under the instance state's lock: under
// the lock the frame takes a copy of what is to be written, and writes it after releasing the lock.
//
// take_unsaved: a copy of `state` when it differs from the copy written last (none written yet counts as
// different), which becomes the copy written last at once (a write that fails is not retried for the same
// state); none when they are equal. Compares and copies only. GUI thread, under the instance state's lock
std::optional<tonvik_core::state::InstanceState> take_unsaved(EditorData& data,
                                                              const tonvik_core::state::InstanceState& state);
// write_defaults: writes `state` to defaults.json. A failed write sets the status line for 6 s and is
// logged, once per run of failures (again only after a write has succeeded). GUI thread, with the instance
// state's lock released
void write_defaults(EditorData& data, const tonvik_core::state::InstanceState& state);

// The autosave's half under the lock: counts `dt` seconds off the countdown and, once it has run out,
// take_unsaved; a state taken restarts the 2 s countdown, else the countdown keeps falling so that a later
// change is written on the first frame that sees it. GUI thread, under the instance state's lock
std::optional<tonvik_core::state::InstanceState>
autosave_due(EditorData& data, const tonvik_core::state::InstanceState& state, float dt);
// Both halves at once (autosave_due, then write_defaults): for a caller that holds no lock. Returns whether
// it wrote (or tried to).
bool autosave(EditorData& data, const tonvik_core::state::InstanceState& state, float dt);

// Layout presets and target edits are saved alike. Nothing here waits for another process: the file's
// change lock is tried once, and changes that do not get it are kept, shown at once, tried again on every
// later frame (retry_presets, retry_targets) and by the hidden closure, while the status line says so
// (`presets_waiting_text`, `targets_waiting_text`, until they are written). Any other failure shows "… save
// failed: …" for 6 s and is logged; those changes are written with the next change or by the hidden
// closure. GUI thread, with the instance state unlocked (these read and write the files).

// Target edits. The store keeps the changes that did not reach targets.json (TargetStore::unsaved_changes).
//
// apply_target_edits: each edit through the store in order, trying the lock once; a refused edit (a
// built-in id, an unknown one) shows "target save failed: …" for 6 s, and the rest are still applied; the
// target list is rebuilt afterwards.
void apply_target_edits(EditorData& data, std::span<const tonvik_ui::panels::TargetEdit> edits);
// save_targets: tries once to write the store's unsaved changes, with the status line as above, and rebuilds
// the target list. Returns the error.
std::error_code save_targets(EditorData& data);
// retry_targets: save_targets while `targets_locked`; once per frame.
void retry_targets(EditorData& data);
inline constexpr std::string_view targets_waiting_text =
    "targets.json is locked by another process; the target will be saved when it is free";

// Layout presets. The list the layout bar shows and the changes not in layouts.json yet live in EditorData.
//
// load_presets: reads layouts.json into `presets`, the changes not saved yet applied on top.
void load_presets(EditorData& data);
// commit_preset_change: a change the dashboard handed out, applied to `presets` (shown from the next frame
// on, whatever the outcome) and saved with the changes before it (save_presets).
std::error_code commit_preset_change(EditorData& data, const tonvik_core::config::PresetChange& change);
// save_presets: tries once to write `unsaved_presets` (tonvik_core::config::save_preset_changes), with the
// status line as above. Returns the error.
std::error_code save_presets(EditorData& data);
// retry_presets: save_presets while `presets_locked`; once per frame.
void retry_presets(EditorData& data);
inline constexpr std::string_view presets_waiting_text =
    "layouts.json is locked by another process; the preset will be saved when it is free";

// What the dashboard asked for in a frame, after the instance state is released: a measurement reset,
// target edits, a layout preset change (commit_preset_change), a window size.
// True when it asked for a window size other than the current one.
bool carry_out(EditorData& data, const Captures& captures, const tonvik_ui::panels::RenderOutput& output);

// Asks for a window size: the pending size for the host, the requested size for the window host.
void request_size(const Captures& captures, framework::LogicalSize size);
// The user asks for a window size (size buttons, resize corner): requested as above; true when it differs
// from the window's current size, so the saved editor size changes.
bool user_requests_size(const Captures& captures, framework::LogicalSize size);

// The scripted resize mode's step for one frame (only when TONVIK_AUTO_RESIZE is set): counts the frame,
// requests 760 × 560 at frame 120 and 1500 × 950 at 240, writes a diagnostic line every 60 frames.
void scripted_resize(EditorData& data, const Captures& captures);

} // namespace tonvik_editor
