#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tonvik_dsp::loudness {

// Gated loudness after ITU-R BS.1770 / EBU R 128 from a K-weighted stereo signal, in 100 ms blocks:
// momentary (400 ms), short-term (3 s), gated integrated loudness and loudness range. The programme's
// gating data lives in fixed 0.01 LU histograms (-70 ... +5 LUFS), so memory and work per block stay
// constant however long the measurement runs. Owned by the engine; audio thread only after construction.
class LoudnessMeter {
public:
    explicit LoudnessMeter(double sample_rate); // allocates the histograms; any thread, before use
    ~LoudnessMeter();
    LoudnessMeter(LoudnessMeter&&) noexcept;
    LoudnessMeter& operator=(LoudnessMeter&&) noexcept;

    // audio thread: adds one K-weighted frame to the open block and closes the block when it is full.
    void add(double k_l, double k_r) noexcept {
        sum_l_ += k_l * k_l;
        sum_r_ += k_r * k_r;
        if (++block_samples_ >= block_len_) on_chunk();
    }

    void on_chunk() noexcept; // audio thread: closes the open block, updates all figures
    void clear() noexcept;    // audio thread: forgets everything measured
    void set_sample_rate(double sample_rate) noexcept; // clear() and a new block length

    double momentary() const noexcept { return momentary_; }   // LUFS, minus infinity until defined
    double short_term() const noexcept { return short_term_; } // LUFS, minus infinity until defined
    double integrated() const noexcept { return integrated_; } // LUFS, minus infinity until defined
    double lra() const noexcept { return lra_; }               // LU, 0 until defined
    std::size_t block_len() const noexcept { return block_len_; }

private:
    struct Histograms;
    struct Block {
        double l = 0.0; // mean square of the K-weighted left channel
        double r = 0.0;
    };
    static constexpr std::size_t kRing = 30;

    double window_power(std::size_t blocks) const noexcept;
    void update_gated_figures() noexcept;

    std::array<Block, kRing> blocks_{}; // the last 30 closed blocks, circular
    double sum_l_ = 0.0;                // sums of squared K-weighted samples of the open block
    double sum_r_ = 0.0;
    std::unique_ptr<Histograms> hist_; // gating blocks and short-term values by 0.01 LU bin
    std::size_t block_len_ = 1;        // samples per block = round(0.1 x rate), at least 1
    std::size_t block_samples_ = 0;    // samples in the open block
    std::size_t ring_index_ = 0;       // slot of blocks_ the next closed block goes to
    std::size_t blocks_held_ = 0;      // closed blocks in the ring, 0 ... 30
    double momentary_;
    double short_term_;
    double integrated_;
    double lra_ = 0.0;
};

// Exact gating over a whole programme's collected values, for the offline file analysis.
//
// Two gatings exist on purpose. The live meter above must run without limit in constant memory on the
// audio thread, so it keeps its gating data in 0.01 LU histograms and decides the relative gates by bin
// centre. A whole-file analysis has every 100 ms block at hand at the end of its pass (a few values per
// second of audio), so it gates and takes the percentiles over the exact values instead.

// One 400 ms window: its mean K-weighted power and that power as loudness (LUFS).
struct LoudnessWindow {
    double mean_power = 0.0;
    double loudness = 0.0;
};

// Two-stage gated integrated loudness (absolute -70 LUFS, relative -10 LU); -inf when nothing passes.
// any thread.
double gated_integrated(std::span<const LoudnessWindow> windows);

// Loudness range (LU) of short-term values: absolute and -20 LU relative gates, 10th to 95th percentile.
// any thread.
double loudness_range(std::span<const double> short_term);

} // namespace tonvik_dsp::loudness
