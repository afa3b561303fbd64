#include "tonvik_plugin/editor.h"

namespace tonvik_plugin {

EditorData::EditorData(SnapshotBuffer::Reader snapshot_reader, SampleRing::Consumer sample_consumer,
                       std::shared_ptr<std::atomic<bool>> reset_request,
                       std::shared_ptr<std::atomic<float>> sample_rate,
                       std::shared_ptr<std::atomic<double>> transport_position,
                       std::shared_ptr<FilePlayer> file_player,
                       std::shared_ptr<std::atomic<bool>> monitor_mute)
    : snapshot_reader(std::move(snapshot_reader))
    , sample_consumer(std::move(sample_consumer))
    , reset_request(std::move(reset_request))
    , sample_rate(std::move(sample_rate))
    , transport_position(std::move(transport_position))
    , file_player(std::move(file_player))
    , monitor_mute(std::move(monitor_mute)) {}

std::unique_ptr<framework::Editor> build_editor(std::shared_ptr<TonvikParams>, EditorData) {
    return nullptr; // no editor shell yet: the plug-in shows no GUI
}

} // namespace tonvik_plugin
