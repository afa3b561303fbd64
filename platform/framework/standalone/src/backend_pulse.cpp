// PulseAudio back end: a record stream from the chosen source (a sink's monitor captures system audio)
// and a playback stream to the chosen sink, both float32 at the chosen rate (the server resamples).
// The playback stream's requests drive processing on the main-loop thread: each period takes captured
// frames from the input buffer, so the output and the meters run even when capture stalls.
//
// Input buffer: holds at most --input-capacity seconds (newer frames that find it full are dropped);
// processing starts taking from it once --input-latency seconds are queued, drops the oldest frames
// beyond that amount, and waits for it to refill after running dry.

#include "pulse_connection.h"

#include "framework/standalone/audio_backend.h"

#include "log.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace framework::standalone {
namespace {

using namespace std::chrono_literals;

class PulseBackend final : public AudioBackend {
public:
    explicit PulseBackend(const BackendConfig& config)
        : connection_(config.client_name)
        , rate_(config.sample_rate)
        , period_(config.period_size)
        , in_channels_(config.main_input_channels)
        , aux_channels_(config.aux_input_channels)
        , out_channels_(config.output_channels) {
        static_assert(pulseaudio_max_rate <= PA_RATE_MAX);
        // Refused before any stream is opened: the server would have to convert from this rate.
        if (rate_ < pulseaudio_min_rate || rate_ > pulseaudio_max_rate)
            throw BackendError("PulseAudio: cannot run at " + std::to_string(rate_) +
                               " Hz; the sample rate must be " + std::to_string(pulseaudio_min_rate) +
                               " to " + std::to_string(pulseaudio_max_rate) + " Hz");
        if (period_ == 0) throw BackendError("PulseAudio: the period size must be above 0 frames");
        if (out_channels_ == 0) throw BackendError("PulseAudio: the audio layout has no output");
        if (!(config.input_latency >= 0.0 && config.input_latency <= 3600.0) ||
            !(config.input_capacity >= 0.0 && config.input_capacity <= 3600.0))
            throw BackendError("PulseAudio: the input latency and capacity must be between 0 and 3600 s");
        latency_frames_ = std::max<std::size_t>(1, std::lround(config.input_latency * rate_));
        capacity_frames_ = std::max<std::size_t>(
            {latency_frames_ + period_, std::size_t(std::lround(config.input_capacity * rate_))});
        if (config.input_capacity * rate_ < double(latency_frames_ + period_))
            log().info("PulseAudio: input capacity raised to {} frames to hold the input latency",
                       capacity_frames_);

        ring_.assign(capacity_frames_ * std::max<std::uint32_t>(in_channels_, 1), 0.0f);
        in_store_.assign(std::size_t(in_channels_ + aux_channels_) * period_, 0.0f);
        out_store_.assign(std::size_t(out_channels_) * period_, 0.0f);
        interleaved_.assign(std::size_t(out_channels_) * period_, 0.0f);
        for (std::uint32_t c = 0; c < in_channels_ + aux_channels_; ++c)
            in_ptrs_.push_back(&in_store_[c * period_]);
        for (std::uint32_t c = 0; c < out_channels_; ++c)
            out_ptrs_.push_back(&out_store_[c * period_]);

        connection_.lock();
        try {
            if (in_channels_ > 0) record_ = open_stream(true, config.input_device);
            playback_ = open_stream(false, config.output_device);
            warn_if_loopback();
        } catch (...) {
            close_streams();
            connection_.unlock();
            throw;
        }
        connection_.unlock();
    }

    ~PulseBackend() override {
        stop();
        connection_.lock();
        close_streams();
        connection_.unlock();
    }

    BackendKind kind() const override { return BackendKind::pulseaudio; }
    std::uint32_t sample_rate() const override { return rate_; }
    std::uint32_t max_period_size() const override { return period_; }
    bool has_aux_inputs() const override { return false; }
    bool failed() const noexcept override { return failed_.load(std::memory_order_acquire); }

    void start(AudioCallback& callback) override {
        connection_.lock();
        callback_ = &callback;
        if (record_) connection_.run(pa_stream_cork(record_, 0, nullptr, nullptr), 2000ms);
        connection_.run(pa_stream_cork(playback_, 0, nullptr, nullptr), 2000ms);
        connection_.unlock();
    }

    void stop() noexcept override {
        // Callbacks run with the main-loop lock held, so none is running once we hold it. Capture stops
        // before the output that empties its buffer, so stopping itself drops nothing.
        connection_.lock();
        callback_ = nullptr;
        if (record_) connection_.run(pa_stream_cork(record_, 1, nullptr, nullptr), 2000ms);
        if (playback_) connection_.run(pa_stream_cork(playback_, 1, nullptr, nullptr), 2000ms);
        const std::uint64_t lost = lost_.load(std::memory_order_relaxed);
        if (lost > logged_lost_)
            log().warn("PulseAudio: {} captured frames were dropped on a full input buffer",
                       lost - logged_lost_);
        logged_lost_ = lost;
        connection_.unlock();
    }

    std::uint64_t lost_input_frames() const noexcept override {
        return lost_.load(std::memory_order_relaxed);
    }

private:
    // main thread, lock held
    pa_stream* open_stream(bool record, const std::optional<std::string>& device) {
        const std::uint32_t channels = record ? in_channels_ : out_channels_;
        pa_sample_spec format{PA_SAMPLE_FLOAT32NE, rate_,
                              std::uint8_t(std::min<std::uint32_t>(channels, 255))};
        if (!pa_sample_spec_valid(&format) || channels > PA_CHANNELS_MAX) {
            throw BackendError("PulseAudio: " + std::to_string(rate_) + " Hz with " +
                               std::to_string(channels) + " channels is not a supported format");
        }
        pa_channel_map map;
        pa_channel_map_init_auto(&map, format.channels, PA_CHANNEL_MAP_DEFAULT);
        pa_stream* s =
            pa_stream_new(connection_.context(), record ? "Tonvik input" : "Tonvik output", &format, &map);
        if (!s) throw BackendError("PulseAudio: cannot create a stream: " + connection_.last_error());
        pa_stream_set_state_callback(s, &PulseBackend::on_state, this);

        const std::uint32_t period_bytes = period_ * std::uint32_t(pa_frame_size(&format));
        pa_buffer_attr attr;
        attr.maxlength = std::uint32_t(-1);
        attr.prebuf = std::uint32_t(-1);
        attr.fragsize = period_bytes;
        attr.minreq = period_bytes;
        attr.tlength = period_bytes * 2;
        const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                             (device ? PA_STREAM_DONT_MOVE : 0));
        const char* dev = device ? device->c_str() : nullptr;
        int rc;
        if (record) {
            pa_stream_set_read_callback(s, &PulseBackend::on_read, this);
            rc = pa_stream_connect_record(s, dev, &attr, flags);
        } else {
            pa_stream_set_write_callback(s, &PulseBackend::on_write, this);
            rc = pa_stream_connect_playback(s, dev, &attr, flags, nullptr, nullptr);
        }
        bool ready = rc >= 0 && connection_.wait_for(
                                    [s] {
                                        pa_stream_state_t st = pa_stream_get_state(s);
                                        return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
                                    },
                                    5000ms);
        if (!ready || pa_stream_get_state(s) != PA_STREAM_READY) {
            const bool no_such_device = pa_context_errno(connection_.context()) == PA_ERR_NOENTITY;
            const std::string reason = connection_.last_error();
            pa_stream_set_state_callback(s, nullptr, nullptr);
            pa_stream_disconnect(s);
            pa_stream_unref(s);
            if (no_such_device && device) {
                throw DeviceNotFound(std::string("PulseAudio: there is no ") + (record ? "input" : "output") +
                                         " device named \"" + *device + "\"",
                                     record, *device);
            }
            throw BackendError(std::string("PulseAudio: cannot open the ") + (record ? "input" : "output") +
                               " stream: " + reason);
        }
        const char* actual = pa_stream_get_device_name(s);
        log().info("PulseAudio: {} {} at {} Hz", record ? "recording from" : "playing to",
                   actual ? actual : "?", rate_);
        return s;
    }

    // lock held. Recording the monitor of the sink we play to feeds the pass-through back into the
    // input, so the user is told (analyze only, or another output, avoids it).
    void warn_if_loopback() {
        const char* in = record_ ? pa_stream_get_device_name(record_) : nullptr;
        const char* out = pa_stream_get_device_name(playback_);
        if (in && out && std::string(in) == std::string(out) + ".monitor")
            log().warn(
                "PulseAudio: the input {} is the monitor of the output {}: the pass-through is fed back "
                "unless the output is silenced (analyze only) or another output is chosen",
                in, out);
    }

    // lock held
    void close_streams() {
        for (pa_stream** s : {&record_, &playback_}) {
            if (!*s) continue;
            pa_stream_set_state_callback(*s, nullptr, nullptr);
            pa_stream_set_read_callback(*s, nullptr, nullptr);
            pa_stream_set_write_callback(*s, nullptr, nullptr);
            pa_stream_disconnect(*s);
            pa_stream_unref(*s);
            *s = nullptr;
        }
    }

    // audio thread (PulseAudio's main loop)
    static void on_state(pa_stream* s, void* self) {
        auto* b = static_cast<PulseBackend*>(self);
        const pa_stream_state_t st = pa_stream_get_state(s);
        if (st == PA_STREAM_FAILED || (st == PA_STREAM_TERMINATED && b->callback_))
            b->failed_.store(true, std::memory_order_release);
        pa_threaded_mainloop_signal(b->connection_.mainloop(), 0);
    }

    // audio thread (PulseAudio's main loop): captured audio goes into the input buffer.
    static void on_read(pa_stream* s, std::size_t, void* self) {
        auto* b = static_cast<PulseBackend*>(self);
        const void* data = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
            const std::size_t frames = bytes / (sizeof(float) * b->in_channels_);
            b->push_input(static_cast<const float*>(data), frames); // null data: a hole, pushed as silence
            pa_stream_drop(s);
        }
    }

    // audio thread (PulseAudio's main loop): whole periods are processed until the request is met.
    static void on_write(pa_stream* s, std::size_t bytes, void* self) {
        auto* b = static_cast<PulseBackend*>(self);
        const std::size_t frame_bytes = sizeof(float) * b->out_channels_;
        std::size_t frames = bytes / frame_bytes;
        do {
            b->process_period();
            pa_stream_write(s, b->interleaved_.data(), b->period_ * frame_bytes, nullptr, 0,
                            PA_SEEK_RELATIVE);
            frames -= std::min<std::size_t>(frames, b->period_);
        } while (frames > 0);
    }

    void push_input(const float* data, std::size_t frames) {
        const std::size_t ch = in_channels_;
        const std::size_t taken = std::min(frames, capacity_frames_ - ring_fill_);
        for (std::size_t i = 0; i < taken; ++i) {
            float* dst = &ring_[((ring_read_ + ring_fill_) % capacity_frames_) * ch];
            for (std::size_t c = 0; c < ch; ++c)
                dst[c] = data ? data[i * ch + c] : 0.0f;
            ++ring_fill_;
        }
        // Counted as it happens, so the window can say so while the measurement misses them.
        if (taken < frames) lost_.fetch_add(frames - taken, std::memory_order_relaxed);
    }

    void process_period() {
        const std::size_t ch = in_channels_;
        std::fill(in_store_.begin(), in_store_.end(), 0.0f);
        if (!primed_ && ring_fill_ >= latency_frames_) primed_ = true;
        if (primed_) {
            if (ring_fill_ > latency_frames_ + period_) { // keep the delay at the chosen latency
                const std::size_t excess = ring_fill_ - latency_frames_;
                ring_read_ = (ring_read_ + excess) % capacity_frames_;
                ring_fill_ -= excess;
            }
            const std::size_t n = std::min<std::size_t>(ring_fill_, period_);
            for (std::size_t i = 0; i < n; ++i) {
                const float* src = &ring_[((ring_read_ + i) % capacity_frames_) * ch];
                for (std::size_t c = 0; c < ch; ++c)
                    in_store_[c * period_ + i] = src[c];
            }
            ring_read_ = (ring_read_ + n) % capacity_frames_;
            ring_fill_ -= n;
            if (n < period_) primed_ = false; // ran dry: refill to the latency before taking again
        }
        if (callback_) {
            callback_->process(AudioPeriod{in_ptrs_, out_ptrs_, period_});
        } else {
            std::fill(out_store_.begin(), out_store_.end(), 0.0f);
        }
        for (std::size_t i = 0; i < period_; ++i)
            for (std::size_t c = 0; c < out_channels_; ++c)
                interleaved_[i * out_channels_ + c] = out_store_[c * period_ + i];
    }

    pulse::Connection connection_;
    std::uint32_t rate_;
    std::uint32_t period_;
    std::uint32_t in_channels_;  // recorded (main input) channels
    std::uint32_t aux_channels_; // sidechain channels: silent, there is no device for them
    std::uint32_t out_channels_;
    pa_stream* record_ = nullptr;
    pa_stream* playback_ = nullptr;
    AudioCallback* callback_ = nullptr; // written with the main-loop lock held

    // audio thread (PulseAudio's main loop) only:
    std::vector<float> ring_; // captured frames, interleaved, capacity_frames_ long
    std::size_t capacity_frames_ = 0;
    std::size_t latency_frames_ = 0;
    std::size_t ring_read_ = 0; // index of the oldest frame
    std::size_t ring_fill_ = 0; // frames held
    bool primed_ = false;       // taking from the buffer (else waiting for the latency to fill)
    std::vector<float> in_store_, out_store_, interleaved_;
    std::vector<const float*> in_ptrs_;
    std::vector<float*> out_ptrs_;

    std::atomic<bool> failed_{false};
    // Captured frames dropped on a full input buffer: written on the audio thread, read on any. A plain
    // counter, so relaxed order serves.
    std::atomic<std::uint64_t> lost_{0};
    std::uint64_t logged_lost_ = 0; // main thread: the part of lost_ stop() has logged
};

} // namespace

std::unique_ptr<AudioBackend> open_pulseaudio_backend(const BackendConfig& config) {
    return std::make_unique<PulseBackend>(config);
}

} // namespace framework::standalone
