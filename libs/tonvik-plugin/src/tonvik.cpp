/*
 * Implements the plug-in object. Parts::build creates each hand-over object, keeps its audio-side
 * end and packs its GUI-side end into EditorData. The private constructor then moves all of it
 * into Tonvik. Each process call plays a loaded file in standalone mode, publishes the block's
 * position and applies any due reset. It then feeds the chosen source to the meter and the sample
 * ring, hands each due snapshot to the GUI and may silence the output. The editor data is given
 * out once, through editor() or take_editor_data().
 */
#include "tonvik_plugin/tonvik.h"

#include <tonvik_core/config.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tonvik_plugin {

// Everything Tonvik holds, built in the order construction requires.
struct Tonvik::Parts {
    std::optional<EditorData> editor_data;
    std::shared_ptr<TonvikParams> params;
    std::shared_ptr<std::atomic<bool>> monitor_mute;
    // These are optional so that Parts can start empty. The constructor dereferences them, so
    // build must fill each one.
    std::optional<SnapshotBuffer::Writer> snapshot_writer;
    std::optional<SampleRing::Producer> sample_producer;
    std::shared_ptr<std::atomic<bool>> reset_request;
    std::shared_ptr<std::atomic<float>> sample_rate;
    std::shared_ptr<std::atomic<double>> transport_position;
    std::shared_ptr<FilePlayer> file_player;
    std::optional<tonvik_dsp::engine::MeasurementEngine> engine;

    // The snapshot reader and sample consumer go only into EditorData, while the writer and
    // producer stay here. reset_request, sample_rate, transport_position, file_player and
    // monitor_mute are shared by both sides.
    static Parts build() {
        Parts p;
        auto [snapshot_writer, snapshot_reader] = SnapshotBuffer::make();
        auto [sample_producer, sample_consumer] = SampleRing::make();
        p.snapshot_writer.emplace(std::move(snapshot_writer));
        p.sample_producer.emplace(std::move(sample_producer));
        p.reset_request = std::make_shared<std::atomic<bool>>(false);
        // The rate starts at 48 kHz, like the engine, until initialize stores the configured rate.
        p.sample_rate = std::make_shared<std::atomic<float>>(48000.0f);
        p.transport_position =
            std::make_shared<std::atomic<double>>(std::numeric_limits<double>::quiet_NaN());
        p.file_player = std::make_shared<FilePlayer>();
        p.monitor_mute =
            std::make_shared<std::atomic<bool>>(tonvik_core::config::load_audio_prefs().monitor_mute);
        p.params = std::make_shared<TonvikParams>();
        p.engine.emplace(48000.0);
        p.editor_data.emplace(std::move(snapshot_reader), std::move(sample_consumer), p.reset_request,
                              p.sample_rate, p.transport_position, p.file_player, p.monitor_mute);
        return p;
    }
};

Tonvik::Tonvik()
    : Tonvik(Parts::build()) {}

// Each optional from Parts is dereferenced unchecked, so only a Parts from build may be passed in.
Tonvik::Tonvik(Parts parts)
    : editor_data_(std::move(parts.editor_data))
    , params_(std::move(parts.params))
    , monitor_mute_(std::move(parts.monitor_mute))
    , snapshot_writer_(std::move(*parts.snapshot_writer))
    , sample_producer_(std::move(*parts.sample_producer))
    , reset_request_(std::move(parts.reset_request))
    , sample_rate_(std::move(parts.sample_rate))
    , transport_position_(std::move(parts.transport_position))
    , file_player_(std::move(parts.file_player))
    , engine_(std::move(*parts.engine)) {}

Tonvik::~Tonvik() = default;

std::unique_ptr<framework::Editor> Tonvik::editor() {
    std::optional<EditorData> data = take_editor_data();
    if (!data) return nullptr;
    return build_editor(params_, std::move(*data));
}

std::optional<EditorData> Tonvik::take_editor_data() {
    // Moving from an optional leaves it engaged with a moved-from value. The reset makes every
    // later call return nullopt.
    std::optional<EditorData> data = std::move(editor_data_);
    editor_data_.reset();
    return data;
}

bool Tonvik::initialize(const framework::AudioIOLayout&, const framework::BufferConfig& config) {
    // The layout is ignored, and only the sample rate is used.
    engine_.set_sample_rate(static_cast<double>(config.sample_rate));
    sample_rate_->store(config.sample_rate, std::memory_order_relaxed);
    return true;
}

bool Tonvik::play_file(const FilePlayer::Frames& file, const framework::Buffer& main) noexcept {
    // A pending seek is taken before the playing check, so a seek made while paused still updates
    // `position`.
    std::uint64_t pos = file_player_->take_position();
    const bool playing = file_player_->playing.load(std::memory_order_relaxed);
    if (!playing) return false;
    const std::uint64_t len = file.size();
    const std::uint32_t n = main.frames;
    const std::size_t channels = main.channels.size();
    // Frames past the end of the file read as silence, so a block that crosses the end is
    // zero-padded.
    auto frame_at = [&](std::uint64_t i) { return pos + i < len ? file[pos + i] : StereoFrame{0.0f, 0.0f}; };
    if (n > 0) {
        if (channels == 1) {
            for (std::uint32_t i = 0; i < n; ++i) {
                StereoFrame f = frame_at(i);
                // A mono output gets the mean of left and right.
                main.channels[0][i] = (f[0] + f[1]) * 0.5f;
            }
        } else if (channels >= 2) {
            for (std::uint32_t i = 0; i < n; ++i) {
                StereoFrame f = frame_at(i);
                main.channels[0][i] = f[0];
                // Every channel after the first carries the right side.
                for (std::size_t c = 1; c < channels; ++c)
                    main.channels[c][i] = f[1];
            }
        }
        pos += n;
    }
    // Reaching the end stops playback and clamps the position to the file length. For example, len
    // 1000, pos 900 and n 512 give 1412, which becomes 1000.
    if (pos >= len) {
        file_player_->playing.store(false, std::memory_order_relaxed);
        pos = len;
    }
    // A seek the GUI made during this block overwrites nothing of its own: it is still pending and
    // counts as the position until the next block applies it.
    file_player_->position.store(pos, std::memory_order_relaxed);
    return true;
}

framework::ProcessStatus Tonvik::process(const framework::Buffer& main,
                                         std::span<const framework::AuxBuffer> aux_inputs,
                                         const framework::Transport& transport) noexcept {
    const float sr = sample_rate_->load(std::memory_order_relaxed);
    const bool standalone = IS_STANDALONE.load(std::memory_order_relaxed);

    // 1. Position of this block: the loaded file's (standalone), else the host's while it plays.
    bool playing_at_start = false;
    double position = std::numeric_limits<double>::quiet_NaN();
    // A file is only looked at in standalone mode. In the plug-in, position always comes from the
    // host.
    std::shared_ptr<const FilePlayer::Frames> file = standalone ? file_player_->file.load() : nullptr;
    if (file) {
        playing_at_start = play_file(*file, main);
        // This is the post-block file position in seconds. The rate is floored at 1 Hz so the
        // division never uses zero.
        position = static_cast<double>(file_player_->position.load(std::memory_order_relaxed)) /
                   std::max(static_cast<double>(sr), 1.0);
    } else if (transport.playing) {
        // The host's position is tried in order: seconds, then samples over the transport's rate,
        // then beats over tempo. For example, 8 beats at 120 bpm gives 4 s.
        if (transport.pos_seconds)
            position = *transport.pos_seconds;
        else if (transport.pos_samples)
            position = static_cast<double>(*transport.pos_samples) / transport.sample_rate;
        else if (transport.pos_beats && transport.tempo)
            position = *transport.pos_beats / *transport.tempo * 60.0;
    }
    // NaN is stored when the host is stopped or gives no usable position.
    transport_position_->store(position, std::memory_order_relaxed);

    // 2. Reset on a rising edge of the parameter, else on the editor's request (which a rising edge
    // leaves pending for the next block).
    const bool reset_param = params_->reset.value();
    // A parameter held true for many blocks resets the meter only once, on the block where it
    // turns on.
    bool reset_due = reset_param && !last_reset_param_;
    if (!reset_due) reset_due = reset_request_->exchange(false, std::memory_order_relaxed);
    if (reset_due) engine_.reset_loudness();
    last_reset_param_ = reset_param;

    // 3. Source: the sidechain when chosen and connected, else the main buffer.
    std::span<const float* const> analysed(main.channels.data(), main.channels.size());
    std::uint32_t frames = main.frames;
    // The sidechain is used only when it is selected and at least one aux bus is present. It then
    // supplies both the channels and the frame count.
    if (params_->absrc.index() == static_cast<std::int32_t>(AnalysisSource::pre_sidechain) &&
        !aux_inputs.empty()) {
        analysed = aux_inputs.front().channels;
        frames = aux_inputs.front().frames;
    }
    feed(engine_, sample_producer_, analysed, frames);

    // 4. Hand every snapshot that fell due in this block to the GUI, oldest first.
    while (std::optional<tonvik_dsp::engine::MeterSnapshot> s = engine_.pop_snapshot())
        snapshot_writer_.publish(*s);

    // 5. Standalone "analyze only": silence the output unless a file was playing.
    if (standalone && !playing_at_start && monitor_mute_->load(std::memory_order_relaxed))
        for (float* channel : main.channels)
            std::fill_n(channel, main.frames, 0.0f);

    // Every block reports normal, whatever was analysed or played.
    return framework::ProcessStatus::normal;
}

// The meter gets the whole block first, then the ring. engine.channels is set on every call, so a
// switch between mono and stereo sources takes effect from the next block.
void feed(tonvik_dsp::engine::MeasurementEngine& engine, SampleRing::Producer& ring,
          std::span<const float* const> channels, std::uint32_t frames) noexcept {
    if (channels.empty()) return;
    // A single channel is fed as identical left and right, both to the meter and to the ring.
    if (channels.size() == 1) {
        const float* x = channels[0];
        engine.channels = 1;
        for (std::uint32_t i = 0; i < frames; ++i)
            engine.process_frame(x[i], x[i]);
        for (std::uint32_t i = 0; i < frames; ++i)
            ring.push(StereoFrame{x[i], x[i]});
        return;
    }
    const float* l = channels[0];
    const float* r = channels[1];
    engine.channels = 2;
    for (std::uint32_t i = 0; i < frames; ++i)
        engine.process_frame(l[i], r[i]);
    for (std::uint32_t i = 0; i < frames; ++i)
        ring.push(StereoFrame{l[i], r[i]});
}

} // namespace tonvik_plugin
