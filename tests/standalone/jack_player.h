#pragma once
// A second JACK client for the tests (linked to libjack directly): plays a known stereo signal and
// records what comes back into its inputs.

#include <jack/jack.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

namespace tonvik_test {

// Plays left[n] = sin(n·0.05), right[n] = 0.5·cos(n·0.011) and records what comes back.
class PlayerClient {
public:
    explicit PlayerClient(const std::string& name) {
        jack_status_t status;
        client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
        if (!client_) return;
        for (int c = 0; c < 2; ++c) {
            out_[c] = jack_port_register(client_, ("out_" + std::to_string(c + 1)).c_str(),
                                         JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            in_[c] = jack_port_register(client_, ("in_" + std::to_string(c + 1)).c_str(),
                                        JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            recorded_[c].assign(capacity, 0.0f);
        }
        jack_set_process_callback(client_, &PlayerClient::process, this);
        jack_activate(client_);
    }
    ~PlayerClient() {
        if (client_) jack_client_close(client_);
    }
    bool ok() const { return client_ != nullptr; }
    jack_client_t* client() const { return client_; }

    static float signal(int channel, std::size_t n) {
        return channel == 0 ? float(std::sin(double(n) * 0.05)) : float(0.5 * std::cos(double(n) * 0.011));
    }

    static constexpr std::size_t capacity = 48000;
    std::vector<float> recorded_[2];
    std::atomic<std::size_t> frames_{0};

private:
    static int process(jack_nframes_t n, void* arg) {
        auto* self = static_cast<PlayerClient*>(arg);
        const std::size_t base = self->frames_.load(std::memory_order_relaxed);
        for (int c = 0; c < 2; ++c) {
            auto* out = static_cast<float*>(jack_port_get_buffer(self->out_[c], n));
            auto* in = static_cast<const float*>(jack_port_get_buffer(self->in_[c], n));
            for (jack_nframes_t i = 0; i < n; ++i) {
                out[i] = signal(c, base + i);
                if (base + i < capacity) self->recorded_[c][base + i] = in[i];
            }
        }
        self->frames_.store(base + n, std::memory_order_release);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* out_[2] = {};
    jack_port_t* in_[2] = {};
};

} // namespace tonvik_test
