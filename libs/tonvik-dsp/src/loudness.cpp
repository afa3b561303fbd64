#include "tonvik_dsp/loudness.h"

#include "lengths.h"
#include "tonvik_dsp/levels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tonvik_dsp::loudness {

namespace {

constexpr std::size_t kBins = 7500;     // 0.01 LU each, from -70 to +5 LUFS
constexpr double kAbsoluteGate = -70.0; // values at or below are never stored
constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

using levels::loudness_of;

double bin_centre(std::size_t j) noexcept {
    return (static_cast<double>(j) + 0.5) * 0.01 - 70.0;
}

// Bin of a loudness above the absolute gate; +5 LUFS and above (even +inf) land in the last bin.
std::size_t bin_of(double lufs) noexcept {
    const double j = std::min(std::floor((lufs + 70.0) / 0.01), static_cast<double>(kBins - 1));
    return static_cast<std::size_t>(j);
}

// Lowest bin whose centre is strictly above g; kBins when there is none (also for NaN).
std::size_t first_bin_above(double g) noexcept {
    if (!(g < bin_centre(kBins - 1))) return kBins;
    if (g < bin_centre(0)) return 0;
    std::size_t j =
        std::min(static_cast<std::size_t>(std::max(0.0, std::floor((g + 70.0) / 0.01 - 0.5))), kBins - 1);
    while (j > 0 && bin_centre(j - 1) > g)
        --j;
    while (!(bin_centre(j) > g))
        ++j;
    return j;
}

} // namespace

struct LoudnessMeter::Histograms {
    std::array<std::uint64_t, kBins> gate_counts; // gating blocks (400 ms) by momentary loudness
    std::array<double, kBins> gate_energy;        // per bin, the sum of those blocks' mean-square powers
    std::array<std::uint64_t, kBins> st_counts;   // short-term values
    std::array<double, kBins> st_energy;          // per bin, the sum of 10^(short-term / 10)
};

LoudnessMeter::LoudnessMeter(double sample_rate)
    : hist_(std::make_unique<Histograms>()) {
    set_sample_rate(sample_rate);
}

LoudnessMeter::~LoudnessMeter() = default;
LoudnessMeter::LoudnessMeter(LoudnessMeter&&) noexcept = default;
LoudnessMeter& LoudnessMeter::operator=(LoudnessMeter&&) noexcept = default;

void LoudnessMeter::set_sample_rate(double sample_rate) noexcept {
    block_len_ = detail::samples_for(0.1 * sample_rate);
    clear();
}

void LoudnessMeter::clear() noexcept {
    // The ring contents stay: with blocks_held_ = 0 they are never read.
    sum_l_ = sum_r_ = 0.0;
    block_samples_ = ring_index_ = blocks_held_ = 0;
    hist_->gate_counts.fill(0);
    hist_->gate_energy.fill(0.0);
    hist_->st_counts.fill(0);
    hist_->st_energy.fill(0.0);
    momentary_ = short_term_ = integrated_ = kMinusInf;
    lra_ = 0.0;
}

// Mean over the given number of most recent blocks of (left + right) mean square.
double LoudnessMeter::window_power(std::size_t blocks) const noexcept {
    double sum = 0.0;
    for (std::size_t i = 0; i < blocks; ++i) {
        const Block& b = blocks_[(ring_index_ + kRing - 1 - i) % kRing];
        sum += b.l + b.r;
    }
    return sum / static_cast<double>(blocks);
}

void LoudnessMeter::on_chunk() noexcept {
    const double len = static_cast<double>(block_len_);
    blocks_[ring_index_] = {sum_l_ / len, sum_r_ / len};
    sum_l_ = sum_r_ = 0.0;
    block_samples_ = 0;
    ring_index_ = (ring_index_ + 1) % kRing;
    blocks_held_ = std::min(blocks_held_ + 1, kRing);

    // Windows are shorter right after a clearing: the first values exist after 100 ms.
    const double p_m = window_power(std::min<std::size_t>(blocks_held_, 4));
    momentary_ = loudness_of(p_m);
    short_term_ = loudness_of(window_power(blocks_held_));

    Histograms& h = *hist_;
    if (short_term_ > kAbsoluteGate) {
        const std::size_t j = bin_of(short_term_);
        h.st_counts[j] += 1;
        h.st_energy[j] += std::pow(10.0, short_term_ / 10.0);
    }
    if (blocks_held_ >= 4 && momentary_ > kAbsoluteGate) {
        const std::size_t j = bin_of(momentary_);
        h.gate_counts[j] += 1;
        h.gate_energy[j] += p_m; // the power itself, so the gated mean stays exact
    }
    update_gated_figures();
}

// Integrated loudness and loudness range, recomputed from the histograms on every block in three passes.
void LoudnessMeter::update_gated_figures() noexcept {
    const Histograms& h = *hist_;

    // Pass 1: totals of both histograms (bins with a count of 0 hold no energy).
    std::uint64_t gate_n = 0, st_n = 0;
    double gate_e = 0.0, st_e = 0.0;
    for (std::size_t j = 0; j < kBins; ++j) {
        if (h.gate_counts[j] != 0) {
            gate_n += h.gate_counts[j];
            gate_e += h.gate_energy[j];
        }
        st_n += h.st_counts[j];
        st_e += h.st_energy[j];
    }

    // Relative gates. Only the gate decisions use bin centres; the summed powers are exact. The LRA gate
    // has no -0.691: the stored short-term energies already derive from LUFS values.
    const double gate_rel = gate_n > 0 ? loudness_of(gate_e / static_cast<double>(gate_n)) - 10.0 : kMinusInf;
    const double st_rel = st_n >= 2 ? 10.0 * std::log10(st_e / static_cast<double>(st_n)) - 20.0 : kMinusInf;
    const std::size_t gate_from = gate_n > 0 ? first_bin_above(gate_rel) : kBins;
    const std::size_t st_from = st_n >= 2 ? first_bin_above(st_rel) : kBins;

    // Pass 2: sums above the gates; the lowest occupied short-term bin above its gate.
    std::uint64_t ng = 0, n = 0;
    double eg = 0.0;
    std::size_t first = kBins;
    for (std::size_t j = std::min(gate_from, st_from); j < kBins; ++j) {
        if (j >= gate_from && h.gate_counts[j] != 0) {
            ng += h.gate_counts[j];
            eg += h.gate_energy[j];
        }
        if (j >= st_from && h.st_counts[j] != 0) {
            if (first == kBins) first = j;
            n += h.st_counts[j];
        }
    }
    integrated_ = ng > 0 ? loudness_of(eg / static_cast<double>(ng)) : kMinusInf;

    lra_ = 0.0;
    if (n < 2) return;
    // Pass 3: one walk upwards from `first` finds the bin centres of the four ranks that the 10th and
    // 95th percentiles interpolate between.
    const double x10 = 0.10 * static_cast<double>(n - 1);
    const double x95 = 0.95 * static_cast<double>(n - 1);
    const std::array<std::uint64_t, 4> ranks = {
        static_cast<std::uint64_t>(std::floor(x10)), static_cast<std::uint64_t>(std::ceil(x10)),
        static_cast<std::uint64_t>(std::floor(x95)), static_cast<std::uint64_t>(std::ceil(x95))};
    // The walk visits the ranks in ascending order. With n = 2 both percentiles lie between ranks 0 and 1,
    // so the 10th percentile's upper rank exceeds the 95th's lower one and the two are visited swapped.
    const std::array<std::size_t, 4> order = ranks[1] <= ranks[2] ? std::array<std::size_t, 4>{0, 1, 2, 3}
                                                                  : std::array<std::size_t, 4>{0, 2, 1, 3};
    std::array<double, 4> v;
    v.fill(bin_centre(kBins - 1));
    std::size_t r = 0;
    std::uint64_t seen = 0;
    for (std::size_t j = first; j < kBins && r < order.size(); ++j) {
        seen += h.st_counts[j];
        while (r < order.size() && seen > ranks[order[r]])
            v[order[r++]] = bin_centre(j);
    }
    auto quantile = [](double x, double v_lo, double v_hi) {
        const double lo = std::floor(x);
        return lo == std::ceil(x) ? v_lo : v_lo + (x - lo) * (v_hi - v_lo);
    };
    lra_ = quantile(x95, v[2], v[3]) - quantile(x10, v[0], v[1]);
}

double gated_integrated(std::span<const LoudnessWindow> windows) {
    double sum = 0.0;
    std::size_t count = 0;
    for (const auto& w : windows) {
        if (w.loudness > kAbsoluteGate) {
            sum += w.mean_power;
            ++count;
        }
    }
    if (count == 0) return kMinusInf;
    const double relative_gate = loudness_of(sum / double(count)) - 10.0;

    sum = 0.0;
    count = 0;
    for (const auto& w : windows) {
        if (w.loudness > kAbsoluteGate && w.loudness > relative_gate) {
            sum += w.mean_power;
            ++count;
        }
    }
    if (count == 0) return kMinusInf;
    return loudness_of(sum / double(count));
}

double loudness_range(std::span<const double> short_term) {
    std::vector<double> kept;
    kept.reserve(short_term.size());
    for (double v : short_term)
        if (v > kAbsoluteGate) kept.push_back(v);
    if (kept.size() < 2) return 0.0;

    double energy = 0.0;
    for (double v : kept)
        energy += std::pow(10.0, v / 10.0);
    const double relative_gate = 10.0 * std::log10(energy / double(kept.size())) - 20.0;
    std::erase_if(kept, [&](double v) { return !(v > relative_gate); });
    if (kept.size() < 2) return 0.0;

    std::sort(kept.begin(), kept.end()); // no NaN is left, so this is the total order
    auto percentile = [&](double q) {
        const double position = q * double(kept.size() - 1);
        const auto lo = std::size_t(std::floor(position));
        const auto hi = std::size_t(std::ceil(position));
        if (lo == hi) return kept[lo];
        return kept[lo] + (position - double(lo)) * (kept[hi] - kept[lo]);
    };
    return percentile(0.95) - percentile(0.10);
}

} // namespace tonvik_dsp::loudness
