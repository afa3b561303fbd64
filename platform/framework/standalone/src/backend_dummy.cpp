// Dummy back end: silent input at the chosen rate and period size, paced in real time by a thread of
// its own; the output goes nowhere.

#include "framework/standalone/audio_backend.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace framework::standalone {
namespace {

class DummyBackend final : public AudioBackend {
public:
    explicit DummyBackend(const BackendConfig& config)
        : rate_(config.sample_rate)
        , period_(config.period_size)
        , inputs_(config.main_input_channels + config.aux_input_channels, std::vector<float>(period_, 0.0f))
        , outputs_(config.output_channels, std::vector<float>(period_, 0.0f)) {
        for (auto& ch : inputs_)
            in_ptrs_.push_back(ch.data());
        for (auto& ch : outputs_)
            out_ptrs_.push_back(ch.data());
    }
    ~DummyBackend() override { stop(); }

    BackendKind kind() const override { return BackendKind::dummy; }
    std::uint32_t sample_rate() const override { return rate_; }
    std::uint32_t max_period_size() const override { return period_; }
    bool has_aux_inputs() const override { return false; }
    bool failed() const noexcept override { return false; }

    void start(AudioCallback& callback) override {
        if (thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            running_ = true;
        }
        thread_ = std::thread([this, &callback] { run(callback); });
    }

    // Wakes the audio thread from its wait for the next period, so it ends at once however long a
    // period lasts (65,536 frames at 1 Hz are 18 hours).
    void stop() noexcept override {
        {
            std::lock_guard lock(mutex_);
            running_ = false;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    // audio thread: one period per period's worth of wall-clock time, on an absolute schedule so
    // that rounding does not drift; after a long stall (over a second) the schedule restarts. The
    // lock is held only between periods, never while the callback runs.
    void run(AudioCallback& callback) {
        using clock = std::chrono::steady_clock;
        std::uint64_t frames_done = 0;
        auto base = clock::now();
        std::unique_lock lock(mutex_);
        while (running_) {
            lock.unlock();
            callback.process(AudioPeriod{in_ptrs_, out_ptrs_, period_});
            frames_done += period_;
            const auto due = base + std::chrono::duration_cast<clock::duration>(
                                        std::chrono::duration<double>(double(frames_done) / rate_));
            const auto now = clock::now();
            lock.lock();
            if (now - due > std::chrono::seconds(1)) {
                base = now;
                frames_done = 0;
                continue;
            }
            wake_.wait_until(lock, due, [this] { return !running_; });
        }
    }

    std::uint32_t rate_;
    std::uint32_t period_;
    std::vector<std::vector<float>> inputs_; // always silent
    std::vector<std::vector<float>> outputs_;
    std::vector<const float*> in_ptrs_;
    std::vector<float*> out_ptrs_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool running_ = false; // guarded by mutex_
    std::thread thread_;
};

} // namespace

std::unique_ptr<AudioBackend> open_dummy_backend(const BackendConfig& config) {
    if (config.sample_rate == 0) throw BackendError("dummy audio: the sample rate must be above 0 Hz");
    if (config.period_size == 0) throw BackendError("dummy audio: the period size must be above 0 frames");
    return std::make_unique<DummyBackend>(config);
}

} // namespace framework::standalone
