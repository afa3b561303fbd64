#pragma once
// A second JACK client for the tests: plays a known stereo signal and records what comes back into its
// inputs.

#include "stereo_jack_client.h"

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

namespace tonvik_test {

// Plays left[n] = sin(n·0.05), right[n] = 0.5·cos(n·0.011) and records what comes back.
class PlayerClient {
public:
    explicit PlayerClient(const std::string& name)
        : client_(name, [this](jack_nframes_t n, float* const out[2], const float* const in[2]) {
            process(n, out, in);
        }) {}
    bool ok() const { return client_.ok(); }
    jack_client_t* client() const { return client_.client(); }

    static float signal(int channel, std::size_t n) {
        return channel == 0 ? float(std::sin(double(n) * 0.05)) : float(0.5 * std::cos(double(n) * 0.011));
    }

    static constexpr std::size_t capacity = 48000;
    std::vector<float> recorded_[2] = {std::vector<float>(capacity), std::vector<float>(capacity)};
    std::atomic<std::size_t> frames_{0};

private:
    // audio thread
    void process(jack_nframes_t n, float* const out[2], const float* const in[2]) {
        const std::size_t base = frames_.load(std::memory_order_relaxed);
        for (int c = 0; c < 2; ++c)
            for (jack_nframes_t i = 0; i < n; ++i) {
                out[c][i] = signal(c, base + i);
                if (base + i < capacity) recorded_[c][base + i] = in[c][i];
            }
        frames_.store(base + n, std::memory_order_release);
    }

    StereoJackClient client_; // last: closed before the recording goes away
};

} // namespace tonvik_test
