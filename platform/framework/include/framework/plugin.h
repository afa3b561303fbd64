#pragma once
// The plug-in object model shared by every host of a plug-in: the CLAP wrapper and the standalone
// host are thin adapters over this one interface.
//
// How a host drives a plug-in, in this order:
//   1. construct the plug-in object (main thread);
//   2. params() once, to build the host's parameter table;
//   3. editor() once; the plug-in has a GUI only if this returns one;
//   4. initialize(layout, buffer config) with the chosen port layout and the sample rate, then reset();
//   5. process(main, aux_inputs, transport) for every block, on the audio thread, never concurrently
//      with itself or with initialize/reset;
//   6. the state document (framework/state.h) for saving and restoring; a restore while the plug-in
//      is initialised is followed by initialize and reset again, run between two blocks.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace framework {

class Editor;
class Params;

// One audio port layout: the channel count of the main input and output (0 = no such port) and
// of each auxiliary port. The main buffer is processed in place, so a layout's main input and main
// output have the same channel count or one of them is absent.
struct AudioIOLayout {
    std::uint32_t main_input_channels = 0;
    std::uint32_t main_output_channels = 0;
    std::span<const std::uint32_t> aux_input_ports;  // channels per auxiliary input port
    std::span<const std::uint32_t> aux_output_ports; // channels per auxiliary output port
};

enum class ProcessMode { realtime, buffered, offline };

struct BufferConfig {
    float sample_rate = 48000.0f;      // Hz
    std::uint32_t min_buffer_size = 1; // frames
    std::uint32_t max_buffer_size = 0; // frames, the longest block process will get
    ProcessMode process_mode = ProcessMode::realtime;
};

// The host's transport at the start of a block; every position is optional because hosts
// differ in what they know.
struct Transport {
    bool playing = false;
    bool recording = false;
    float sample_rate = 48000.0f; // Hz
    std::optional<double> tempo;  // beats per minute
    std::optional<std::uint16_t> time_sig_numerator;
    std::optional<std::uint16_t> time_sig_denominator;
    std::optional<double> pos_seconds;       // song position in seconds
    std::optional<std::int64_t> pos_samples; // song position in samples
    std::optional<double> pos_beats;         // song position in quarter-note beats
};

// The main buffer: the main input, overwritten in place with the main output. `channels` holds one
// pointer per channel, each to `frames` samples.
struct Buffer {
    std::span<float* const> channels;
    std::uint32_t frames = 0;
};

// An auxiliary input (a sidechain): read-only.
struct AuxBuffer {
    std::span<const float* const> channels;
    std::uint32_t frames = 0;
};

enum class ProcessStatus { error, normal, tail, keep_alive };

// The constants a host reads from a plug-in.
struct PluginInfo {
    std::string_view name;
    std::string_view vendor;
    std::string_view url;
    std::string_view version;
    std::string_view clap_id;
    std::string_view clap_description;
    std::string_view clap_manual_url;
    std::optional<std::string_view> clap_support_url;
    std::span<const std::string_view> clap_features;
    std::span<const AudioIOLayout> audio_io_layouts; // the first is the default
};

class Plugin {
public:
    virtual ~Plugin() = default;

    // Another handle to the parameter set. main thread
    virtual std::shared_ptr<Params> params() const = 0;

    // The editor, or null when the plug-in has none (or has handed it out already). main thread
    virtual std::unique_ptr<Editor> editor() = 0;

    // Prepares for processing with this layout and buffer configuration; false refuses them.
    // main thread (or the audio thread between two blocks), never concurrently with process
    virtual bool initialize(const AudioIOLayout& layout, const BufferConfig& config) = 0;

    // Clears processing state before processing (re)starts. Same thread rules as initialize.
    virtual void reset() noexcept = 0;

    // One block. `aux_inputs` holds one buffer per auxiliary input port the host connected, in the
    // layout's order; each has `main.frames` frames. audio thread: no allocation, no locks, no waiting.
    virtual ProcessStatus process(const Buffer& main, std::span<const AuxBuffer> aux_inputs,
                                  const Transport& transport) noexcept = 0;
};

} // namespace framework
