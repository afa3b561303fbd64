#pragma once
// A JACK client for the application tests: plays a sine of a chosen
// amplitude (or silence) from its outputs and measures what comes back into its inputs, a quarter of a
// second at a time.

#include "stereo_jack_client.h"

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

    explicit RecorderClient(const std::string& name)
        : client_(name, [this](jack_nframes_t n, float* const out[2], const float* const in[2]) {
            run(n, out, in);
        }) {}
    bool ok() const { return client_.ok(); }
    jack_client_t* client() const { return client_.client(); }

    // Any thread: the outputs play amplitude · sin(2π · hz · t) on both channels from now on.
    void play(float amplitude, float hz) {
        hz_.store(hz);
        amplitude_.store(amplitude);
    }
    // Any thread: the last complete quarter second, and how many have been measured so far.
    Window last() const { return {rms_.load(), peak_.load(), crossings_.load()}; }
    int windows() const { return windows_.load(); }

private:
    // audio thread
    void run(jack_nframes_t n, float* const out[2], const float* const inputs[2]) {
        const float amplitude = amplitude_.load(std::memory_order_relaxed);
        const double rate = client_.sample_rate();
        const double step = 2.0 * std::numbers::pi * hz_.load(std::memory_order_relaxed) / rate;
        const float* in = inputs[0];
        for (jack_nframes_t i = 0; i < n; ++i) {
            out[0][i] = out[1][i] = amplitude * float(std::sin(phase_));
            phase_ = std::fmod(phase_ + step, 2.0 * std::numbers::pi);

            sum_ += double(in[i]) * in[i];
            peak_in_ = std::max(peak_in_, std::abs(in[i]));
            if (previous_ < 0.0f && in[i] >= 0.0f) ++crossings_in_;
            previous_ = in[i];
            if (++count_ == std::size_t(rate / 4)) {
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

    std::atomic<float> amplitude_{0.0f}, hz_{0.0f};
    std::atomic<float> rms_{0.0f}, peak_{0.0f};
    std::atomic<int> crossings_{0}, windows_{0};
    // The audio thread's own.
    double phase_ = 0.0, sum_ = 0.0;
    float peak_in_ = 0.0f, previous_ = 0.0f;
    int crossings_in_ = 0;
    std::size_t count_ = 0;

    StereoJackClient client_; // last: closed before anything its process uses goes away
};

} // namespace tonvik_test
