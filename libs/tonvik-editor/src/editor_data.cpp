/*
 * Builds `EditorData`: it loads the reference-target store from the config directory, takes
 * ownership of the channels shared with the audio side, and fills the combined target list. It
 * also places any startup notice from the standalone services on the status line.
 */
#include "tonvik_editor/editor_data.h"

namespace tonvik_editor {

std::filesystem::path targets_path() {
    // Without a config directory the store is read from and written to "targets.json" relative to
    // the working directory.
    if (auto dir = tonvik_core::config::config_dir()) return *dir / "targets.json";
    return "targets.json";
}

EditorData::EditorData(tonvik_plugin::SnapshotBuffer::Reader snapshot_reader,
                       tonvik_plugin::SampleRing::Consumer sample_consumer,
                       std::shared_ptr<std::atomic<bool>> reset_request,
                       std::shared_ptr<std::atomic<float>> sample_rate,
                       std::shared_ptr<std::atomic<double>> transport_position,
                       std::shared_ptr<tonvik_plugin::FilePlayer> file_player,
                       std::shared_ptr<std::atomic<bool>> monitor_mute)
    : target_store(
          tonvik_targets::store::TargetStore::load(targets_path()).first) // a load error is not shown
    , snapshot_reader(std::move(snapshot_reader))
    , sample_consumer(std::move(sample_consumer))
    , reset_request(std::move(reset_request))
    , sample_rate(std::move(sample_rate))
    , transport_position(std::move(transport_position))
    , file_player(std::move(file_player))
    , monitor_mute(std::move(monitor_mute)) {
    // Must run after `target_store` is loaded, which the member initializer above guarantees.
    rebuild_targets();
    scratch.reserve(scratch_reserve);
    // A start that fell back (a saved device gone) says so on the status line like a failure.
    if (const std::shared_ptr<StandaloneServices> services = standalone_services())
        if (std::optional<std::string> notice = services->start_notice())
            status = StatusMessage{std::move(*notice), message_seconds};
}

// Built-in targets come first and user targets follow, so an index into `targets` below the
// built-in count is always a built-in. Call this again after the store changes, or `targets` goes
// stale.
void EditorData::rebuild_targets() {
    std::vector<tonvik_targets::model::ReferenceTarget> list;
    list.reserve(target_store.builtin().size() + target_store.user().size());
    list.insert(list.end(), target_store.builtin().begin(), target_store.builtin().end());
    list.insert(list.end(), target_store.user().begin(), target_store.user().end());
    targets = std::move(list);
}

} // namespace tonvik_editor
