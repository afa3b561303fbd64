#pragma once
// A JACK client for the application tests (linked to libjack directly): plays a sine of a chosen
// amplitude (or silence) from its outputs and measures what comes back into its inputs, a quarter of a
// second at a time.

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <string>

namespace tonvik_test {

class RecorderClient {
public:
    // What one quarter second of the left input held.
    struct Window {
        float rms = 0.0f;
        float peak = 0.0f;
        int crossings = 0; // upward zero crossings: the frequency in Hz over four
    };

    explicit RecorderClient(const std::string& name) {
        jack_status_t status;
        client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
        if (!client_) return;
        for (int c = 0; c < 2; ++c) {
            out_[c] = jack_port_register(client_, ("out_" + std::to_string(c + 1)).c_str(),
                                         JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            in_[c] = jack_port_register(client_, ("in_" + std::to_string(c + 1)).c_str(),
                                        JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        }
        rate_ = double(jack_get_sample_rate(client_));
        jack_set_process_callback(client_, &RecorderClient::process, this);
        jack_activate(client_);
    }
    ~RecorderClient() {
        if (client_) jack_client_close(client_);
    }
    bool ok() const { return client_ != nullptr; }
    jack_client_t* client() const { return client_; }

    // Any thread: the outputs play amplitude · sin(2π · hz · t) on both channels from now on.
    void play(float amplitude, float hz) {
        hz_.store(hz);
        amplitude_.store(amplitude);
    }
    // Any thread: the last complete quarter second, and how many have been measured so far.
    Window last() const { return {rms_.load(), peak_.load(), crossings_.load()}; }
    int windows() const { return windows_.load(); }

private:
    static int process(jack_nframes_t n, void* arg) {
        static_cast<RecorderClient*>(arg)->run(n);
        return 0;
    }
    // audio thread
    void run(jack_nframes_t n) {
        const float amplitude = amplitude_.load(std::memory_order_relaxed);
        const double step = 2.0 * std::numbers::pi * hz_.load(std::memory_order_relaxed) / rate_;
        auto* left_out = static_cast<float*>(jack_port_get_buffer(out_[0], n));
        auto* right_out = static_cast<float*>(jack_port_get_buffer(out_[1], n));
        const auto* in = static_cast<const float*>(jack_port_get_buffer(in_[0], n));
        for (jack_nframes_t i = 0; i < n; ++i) {
            left_out[i] = right_out[i] = amplitude * float(std::sin(phase_));
            phase_ = std::fmod(phase_ + step, 2.0 * std::numbers::pi);

            sum_ += double(in[i]) * in[i];
            peak_in_ = std::max(peak_in_, std::abs(in[i]));
            if (previous_ < 0.0f && in[i] >= 0.0f) ++crossings_in_;
            previous_ = in[i];
            if (++count_ == std::size_t(rate_ / 4)) {
                rms_.store(float(std::sqrt(sum_ / double(count_))));
                peak_.store(peak_in_);
                crossings_.store(crossings_in_);
                windows_.fetch_add(1);
                sum_ = 0.0;
                peak_in_ = 0.0f;
                crossings_in_ = 0;
                count_ = 0;
            }
        }
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* out_[2] = {};
    jack_port_t* in_[2] = {};
    double rate_ = 48000.0;
    std::atomic<float> amplitude_{0.0f}, hz_{0.0f};
    std::atomic<float> rms_{0.0f}, peak_{0.0f};
    std::atomic<int> crossings_{0}, windows_{0};
    // The audio thread's own.
    double phase_ = 0.0, sum_ = 0.0;
    float peak_in_ = 0.0f, previous_ = 0.0f;
    int crossings_in_ = 0;
    std::size_t count_ = 0;
};

} // namespace tonvik_test
