#pragma once
// A JACK client of the tests (linked to libjack directly) with two outputs "out_1", "out_2" and two
// inputs "in_1", "in_2". What it plays and does with what comes back is the owner's `process`; keep the
// client the owner's last member, so it is closed before anything `process` uses goes away.

#include <jack/jack.h>

#include <functional>
#include <string>

namespace tonvik_test {

class StereoJackClient {
public:
    // audio thread: fill `out`, read `in`, `n` frames each.
    using Process = std::function<void(jack_nframes_t n, float* const out[2], const float* const in[2])>;

    // Opens the client on the running server (none is started) and activates it.
    StereoJackClient(const std::string& name, Process process)
        : process_(std::move(process)) {
        jack_status_t status;
        client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
        if (!client_) return;
        for (int c = 0; c < 2; ++c) {
            out_[c] = jack_port_register(client_, ("out_" + std::to_string(c + 1)).c_str(),
                                         JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            in_[c] = jack_port_register(client_, ("in_" + std::to_string(c + 1)).c_str(),
                                        JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        }
        jack_set_process_callback(client_, &StereoJackClient::run, this);
        jack_activate(client_);
    }
    ~StereoJackClient() {
        if (client_) jack_client_close(client_);
    }
    StereoJackClient(const StereoJackClient&) = delete;
    StereoJackClient& operator=(const StereoJackClient&) = delete;

    bool ok() const { return client_ != nullptr; }
    jack_client_t* client() const { return client_; }
    double sample_rate() const { return client_ ? double(jack_get_sample_rate(client_)) : 48000.0; }

private:
    static int run(jack_nframes_t n, void* arg) {
        auto* self = static_cast<StereoJackClient*>(arg);
        float* const out[2] = {static_cast<float*>(jack_port_get_buffer(self->out_[0], n)),
                               static_cast<float*>(jack_port_get_buffer(self->out_[1], n))};
        const float* const in[2] = {static_cast<const float*>(jack_port_get_buffer(self->in_[0], n)),
                                    static_cast<const float*>(jack_port_get_buffer(self->in_[1], n))};
        self->process_(n, out, in);
        return 0;
    }

    Process process_;
    jack_client_t* client_ = nullptr;
    jack_port_t* out_[2] = {};
    jack_port_t* in_[2] = {};
};

} // namespace tonvik_test
