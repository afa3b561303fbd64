#pragma once
// The editor's state: built with the plug-in object, handed to the editor once, and kept by it for the
// rest of the instance's life (closing and reopening the window keeps histories, the loaded file and the
// target list).

#include "tonvik_editor/file_jobs.h"
#include "tonvik_editor/standalone.h"
#include "tonvik_editor/status.h"

#include <tonvik_core/config.h>
#include <tonvik_core/state.h>
#include <tonvik_plugin_params/handover.h>
#include <tonvik_targets/model.h>
#include <tonvik_targets/store.h>
#include <tonvik_ui/modules.h>
#include <tonvik_ui/panels/dashboard.h>
#include <tonvik_ui/samples.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tonvik_editor {

using tonvik_ui::samples::StereoFrame;

// The resize grip's drag.
struct CornerDrag {
    std::uint32_t active = 0;    // 1 while the grip is pressed
    std::uint32_t moved = 0;     // 1 once the pointer has moved since the press: only then is there a size
    float width = 0, height = 0; // points, the window size being dragged to (once moved)
    float start_width = 0, start_height = 0; // points, the window's size at the press
    float press_x = 0, press_y = 0;          // points, where the grip was pressed
};

struct EditorData {
    // Loads the target store; cannot fail. main thread (with the plug-in object)
    EditorData(tonvik_plugin::SnapshotBuffer::Reader snapshot_reader,
               tonvik_plugin::SampleRing::Consumer sample_consumer,
               std::shared_ptr<std::atomic<bool>> reset_request,
               std::shared_ptr<std::atomic<float>> sample_rate,
               std::shared_ptr<std::atomic<double>> transport_position,
               std::shared_ptr<tonvik_plugin::FilePlayer> file_player,
               std::shared_ptr<std::atomic<bool>> monitor_mute);
    EditorData(EditorData&&) = default;

    static constexpr std::size_t scratch_reserve = 4096; // frames

    tonvik_ui::modules::Modules modules;
    std::optional<tonvik_core::state::InstanceState> last_saved; // as last written to defaults.json
    std::optional<FileDialogJob> file_dialog;
    std::optional<DecodeJob> decode_job;
    std::vector<tonvik_targets::model::ReferenceTarget> targets; // built-ins, then the user's
    // The user's targets with their file; its changes that have not reached targets.json are kept in it.
    tonvik_targets::store::TargetStore target_store;
    bool targets_locked = false; // the last try to write them found targets.json locked by another process
    tonvik_ui::samples::SampleHistory history;
    std::vector<StereoFrame> scratch; // this frame's drained frames
    std::optional<StatusMessage> status;
    std::optional<DeviceNames> device_names;
    // Asks the audio system for `device_names` on a worker: a server slow to answer (or one that never
    // does, up to its 5 s timeout) must not hold up the window's frames. Dropped once the lists arrived.
    std::shared_ptr<JobState<DeviceNames>> device_query;
    std::optional<tonvik_core::config::AudioPrefs> audio_prefs;
    tonvik_plugin::SnapshotBuffer::Reader snapshot_reader;
    tonvik_plugin::SampleRing::Consumer sample_consumer;
    std::shared_ptr<std::atomic<bool>> reset_request;        // set here, taken by the audio callback
    std::shared_ptr<std::atomic<float>> sample_rate;         // Hz
    std::shared_ptr<std::atomic<double>> transport_position; // seconds; NaN when there is none
    std::shared_ptr<tonvik_plugin::FilePlayer> file_player;
    std::shared_ptr<std::atomic<bool>> monitor_mute;
    std::uint64_t frame_counter = 0; // frames counted by the scripted resize mode
    std::optional<AnalysisJob> analysis_job;
    std::shared_ptr<const tonvik_media::FileAnalysis> analysis; // the loaded file's analysis
    std::filesystem::path analysis_file; // the loaded file as the dialog named it (see AnalysisJob::path)
    CornerDrag corner_drag;
    float save_countdown = 0;  // seconds before the autosave may write again
    double unseen_seconds = 0; // time the window was not seen that is not yet a frame of the views'
    // The last autosave of defaults.json failed; its failure was shown and is not shown again before a save
    // has succeeded.
    bool autosave_failing = false;
    // The instance state as it was before this frame's dashboard drew it: what the user changed in the
    // frame is the difference. Assigned every frame, so its storage is reused.
    tonvik_core::state::InstanceState before_draw;
    bool devices_changed = false;
    // The layout bar's presets: layouts.json as read for the current window, with the changes made since;
    // none until a frame needs them (each new window reads the file again).
    std::optional<std::vector<tonvik_core::config::LayoutPreset>> presets;
    // Preset changes not in layouts.json yet, in order. Written with the next change, by the hidden closure,
    // on every frame while `presets_locked`, and at last as the editor ends (save_before_end).
    std::vector<tonvik_core::config::PresetChange> unsaved_presets;
    bool presets_locked = false; // the last try to write them found layouts.json locked by another process
    // Live input the audio back end dropped (StandaloneServices::lost_input_frames): the count already
    // looked at, the frames the status line's notice names while it shows (`text`), and whether the log has
    // yet to get that text.
    struct LostInput {
        std::uint64_t seen = 0;
        std::uint64_t shown = 0;
        std::string text;
        bool unlogged = false;
    } lost_input;

    // Rebuilds `targets` from the store: built-ins, then user targets, in the store's order. GUI thread
    void rebuild_targets();
};

// Where the target store lives: targets.json in the configuration directory, else in the working
// directory. any thread
std::filesystem::path targets_path();

} // namespace tonvik_editor
