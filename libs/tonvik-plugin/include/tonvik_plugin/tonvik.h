#pragma once
// The plug-in object: one per plug-in instance, in a CLAP host as in the standalone application.
// It owns the live meter, the parameters, the audio-side ends of every hand-over to the GUI and,
// until the editor is first asked for, the editor's data.
//
//     auto tonvik = std::make_unique<tonvik_plugin::Tonvik>();   // main thread
//     tonvik->initialize(tonvik_plugin::PORT_LAYOUTS[0], {48000.0f, 1, 512});
//     tonvik->reset();
//     tonvik->process(main, aux_inputs, transport);             // audio thread, every block

#include "tonvik_plugin/editor.h"
#include <tonvik_plugin_params/handover.h>
#include <tonvik_plugin_params/params.h>

#include <framework/plugin.h>
#include <tonvik_dsp/engine.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace tonvik_plugin {

// False in the plug-in; the standalone main sets it first thing and never clears it. It enables
// file playback and the monitor mute in the audio callback. any thread
inline std::atomic<bool> IS_STANDALONE{false};

inline constexpr std::array<std::uint32_t, 1> stereo_sidechain{2};

// 1: stereo in and out with a stereo sidechain input; 2: stereo in and out; 3: mono in and out.
inline constexpr std::array<framework::AudioIOLayout, 3> PORT_LAYOUTS{{
    {2, 2, stereo_sidechain, {}},
    {2, 2, {}, {}},
    {1, 1, {}, {}},
}};

inline constexpr std::array<std::string_view, 4> CLAP_FEATURES{"audio-effect", "analyzer", "stereo",
                                                               "utility"};

// Name, vendor, version, CLAP id, description, features and port layouts.
inline constexpr framework::PluginInfo PLUGIN_INFO{
    .name = "Tonvik",
    .vendor = "Quorbell",
    .url = "https://quorbell.com/tonvik",
    .version = "0.6.2",
    .clap_id = "com.quorbell.tonvik",
    .clap_description = "Realtime audio analyzer: EBU R128 loudness, true peak, spectrum and stereo metering",
    .clap_manual_url = "https://quorbell.com/tonvik",
    .clap_support_url = std::nullopt,
    .clap_features = CLAP_FEATURES,
    .audio_io_layouts = PORT_LAYOUTS,
};

class Tonvik final : public framework::Plugin {
public:
    Tonvik(); // main thread; reads audio.json and defaults.json
    ~Tonvik() override;

    std::shared_ptr<framework::Params> params() const override { return params_; }
    const std::shared_ptr<TonvikParams>& tonvik_params() const { return params_; }

    // The first call hands the editor data to the editor; later calls give null. main thread
    std::unique_ptr<framework::Editor> editor() override;

    // Takes the editor data without building an editor (for a host that shows the measurement its
    // own way, and for tests); editor() then has nothing to build from. main thread
    std::optional<EditorData> take_editor_data();

    // Re-tunes the meter to the configuration's sample rate (measurements start over). Always true.
    // main thread, or the audio thread between two blocks; never concurrently with process
    bool initialize(const framework::AudioIOLayout& layout, const framework::BufferConfig& config) override;
    void reset() noexcept override {} // nothing to clear beyond what initialize does

    // The audio callback. audio thread
    framework::ProcessStatus process(const framework::Buffer& main,
                                     std::span<const framework::AuxBuffer> aux_inputs,
                                     const framework::Transport& transport) noexcept override;

private:
    struct Parts;
    explicit Tonvik(Parts parts);

    // Writes the playing file into the main buffer; returns whether it was playing at the start.
    bool play_file(const FilePlayer::Frames& file, const framework::Buffer& main) noexcept;

    std::optional<EditorData> editor_data_;
    std::shared_ptr<TonvikParams> params_;
    std::shared_ptr<std::atomic<bool>> monitor_mute_;
    SnapshotBuffer::Writer snapshot_writer_;
    SampleRing::Producer sample_producer_;
    std::shared_ptr<std::atomic<bool>> reset_request_;
    std::shared_ptr<std::atomic<float>> sample_rate_;         // Hz
    std::shared_ptr<std::atomic<double>> transport_position_; // seconds, NaN when none
    std::shared_ptr<FilePlayer> file_player_;
    tonvik_dsp::engine::MeasurementEngine engine_;
    bool last_reset_param_ = false; // the `reset` parameter as the previous block saw it
};

// Feeds one block of the analysed channels to the meter and to the sample ring: mono as (x, x),
// two or more channels as (ch0, ch1), further channels ignored, no channels: nothing. A frame that
// finds the ring full is dropped. audio thread
void feed(tonvik_dsp::engine::MeasurementEngine& engine, SampleRing::Producer& ring,
          std::span<const float* const> channels, std::uint32_t frames) noexcept;

} // namespace tonvik_plugin
