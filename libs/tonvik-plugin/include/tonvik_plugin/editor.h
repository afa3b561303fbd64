#pragma once
// The editor's side of a plug-in instance. EditorData is built with the plug-in object and handed,
// once, to the editor when the host first asks for one; so far it holds the GUI ends of the
// hand-overs (the views and the rest of the editor's state join it with the editor shell).

#include "tonvik_plugin/handover.h"

#include <framework/editor.h>

#include <atomic>
#include <memory>

namespace tonvik_plugin {

class TonvikParams;

struct EditorData {
    EditorData(SnapshotBuffer::Reader snapshot_reader, SampleRing::Consumer sample_consumer,
               std::shared_ptr<std::atomic<bool>> reset_request,
               std::shared_ptr<std::atomic<float>> sample_rate,
               std::shared_ptr<std::atomic<double>> transport_position,
               std::shared_ptr<FilePlayer> file_player, std::shared_ptr<std::atomic<bool>> monitor_mute);

    SnapshotBuffer::Reader snapshot_reader;                  // newest MeterSnapshot
    SampleRing::Consumer sample_consumer;                    // stereo frames from the audio thread
    std::shared_ptr<std::atomic<bool>> reset_request;        // set here, taken by the audio callback
    std::shared_ptr<std::atomic<float>> sample_rate;         // Hz
    std::shared_ptr<std::atomic<double>> transport_position; // seconds; NaN when there is none
    std::shared_ptr<FilePlayer> file_player;                 // standalone file playback
    std::shared_ptr<std::atomic<bool>> monitor_mute;         // standalone "analyze only"
};

// The editor for these parameters and this data, or null when none can be made (the plug-in then
// has no GUI). Until the editor shell exists this is always null. main thread
std::unique_ptr<framework::Editor> build_editor(std::shared_ptr<TonvikParams> params, EditorData data);

} // namespace tonvik_plugin
