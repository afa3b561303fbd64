#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tonvik_dsp::spectrum {

struct AnalyserConfig {
    std::size_t fft_size = 0; // N, a power of two from 32 to 32768
    float smoothing = 0.0f;   // weight of the previous value in the exponential smoothing, 0 ... 1
    float min_db = 0.0f;      // kept with the configuration; the bank does not use it
    float max_db = 0.0f;      // kept with the configuration; the bank does not use it
    std::uint8_t window = 0;  // 0 Blackman, 1 Hann (any other value: Blackman)
};

// FFT spectrum analyser over the last N frames of a stereo stream. Views: 0 mid, 1 left, 2 right,
// 3 mid (smoothed separately from view 0), 4 side. Each view's smoothing advances only when it is read.
// Everything is allocated in the constructor. One bank belongs to one thread (the GUI thread); banks may be
// built and destroyed on different threads at once.
class AnalyserBank {
public:
    // Stops the process with an assertion message when fft_size is not a power of two in 32 ... 32768.
    explicit AnalyserBank(const AnalyserConfig& config);
    ~AnalyserBank();
    AnalyserBank(AnalyserBank&&) noexcept;
    AnalyserBank& operator=(AnalyserBank&&) noexcept;

    // GUI thread: appends frames (the shorter list's length); older samples are overwritten.
    void push_frames(std::span<const float> left, std::span<const float> right) noexcept;

    // GUI thread: writes N/2 smoothed magnitudes in dB (bins 0 ... N/2 - 1) of the view's signal, oldest
    // sample first through the window, and advances the view's smoothing by one step. `out` must hold
    // exactly N/2 values and `view` must be 0 ... 4; anything else stops the process (a caller error).
    void frequency_data_db(std::uint8_t view, std::span<float> out) noexcept;

    const AnalyserConfig& config() const noexcept;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tonvik_dsp::spectrum
