#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

namespace tonvik_dsp::engine {

// The metering record every display reads, produced every 20 ms of audio. Levels are in dB; a level whose
// linear value is 0 reads -120, and there is no lower clamp (a decaying level falls below -120 first).
// The default value is the silent snapshot used wherever a slot must exist before the first measurement.
struct MeterSnapshot {
    std::uint64_t clips_l = 0; // left samples with |x| >= 1.0 since construction, set_sample_rate or reset
    std::uint64_t clips_r = 0; // the same for the right channel
    float tp_l = -120.0f;      // dBTP, left true-peak follower (instant attack, 0.4 s release)
    float tp_r = -120.0f;      // dBTP, right true-peak follower
    float rms_l = -120.0f;     // dBFS, left 300 ms exponential RMS
    float rms_r = -120.0f;     // dBFS, right 300 ms exponential RMS
    float peak_l = -120.0f;    // dBFS, left sample-peak follower (instant attack, 0.4 s release)
    float peak_r = -120.0f;    // dBFS, right sample-peak follower
    float momentary = -std::numeric_limits<float>::infinity();  // LUFS, 400 ms
    float short_term = -std::numeric_limits<float>::infinity(); // LUFS, 3 s
    float integrated = -std::numeric_limits<float>::infinity(); // LUFS, gated, since the last clearing
    float lra = 0.0f;                                           // LU, loudness range
    float tp_max_l = -120.0f;  // dBTP, highest left true peak since the last clearing
    float tp_max_r = -120.0f;  // dBTP, highest right true peak
    float tp_max = -120.0f;    // dBTP, the larger of tp_max_l and tp_max_r
    float rms_mid = -120.0f;   // dBFS, 300 ms RMS of (l + r) x 0.5
    float rms_side = -120.0f;  // dBFS, 300 ms RMS of (l - r) x 0.5
    float peak_mid = -120.0f;  // dBFS, peak follower of |mid|
    float peak_side = -120.0f; // dBFS, peak follower of |side|
    float crest = 0.0f;        // dB, max(peak_l, peak_r) - max(rms_l, rms_r)
    float plr = std::numeric_limits<float>::quiet_NaN(); // dB, tp_max - integrated; NaN while not finite
    float correlation = 0.0f;  // phase correlation of the last complete 50 ms window, -1 ... +1
    std::uint8_t channels = 2; // 1 mono, 2 stereo input
};
static_assert(sizeof(MeterSnapshot) == 104);

// The live meter. Fed one stereo frame at a time on the audio thread: clip counts, true peak (4x),
// sample-peak and true-peak followers and maxima, 300 ms RMS of left, right, mid and side, 50 ms correlation,
// and BS.1770 loudness. Every 20 ms of audio it queues a MeterSnapshot in a 16-slot queue (the oldest is
// dropped when full). Everything is allocated in the constructor; afterwards nothing allocates, locks,
// waits or does I/O.
class MeasurementEngine {
public:
    explicit MeasurementEngine(double sample_rate); // any thread, before use
    ~MeasurementEngine();
    MeasurementEngine(MeasurementEngine&&) noexcept;
    MeasurementEngine& operator=(MeasurementEngine&&) noexcept;

    // Initialisation (with the audio callback locked out): new rate, new coefficients, every measurement
    // and the queued snapshots discarded.
    void set_sample_rate(double sample_rate) noexcept;
    void process_frame(double l, double r) noexcept;      // audio thread; mono is fed as (x, x)
    MeterSnapshot snapshot() const noexcept;              // audio thread; the current state, no side effects
    std::optional<MeterSnapshot> pop_snapshot() noexcept; // audio thread; the oldest queued snapshot
    void reset_loudness() noexcept; // audio thread; clears loudness, true-peak maxima and clip counts

    std::uint8_t channels = 2; // 1 or 2; set by the feeder before each block, copied into every snapshot

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tonvik_dsp::engine
