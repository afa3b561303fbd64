// Whole-file analysis: BS.1770 K-weighted 100 ms blocks, true and sample peaks and RMS in one pass over
// the decoded file, finished over the collected blocks.

#include "base/utf8.h"
#include "decoder.h"
#include "tonvik_media/media.h"

#include <tonvik_dsp/k_weighting.h>
#include <tonvik_dsp/levels.h>
#include <tonvik_dsp/truepeak.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tonvik_media {
namespace {

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();
constexpr std::size_t kMaxOverviewPoints = 1440;

using tonvik_dsp::levels::db;
using tonvik_dsp::levels::loudness_of;

// The measurement state of one analysis, fed packet by packet.
class Measurement final : public detail::PacketSink {
public:
    Measurement(double fs, std::optional<std::uint64_t> total_frames, std::atomic<std::uint32_t>& progress,
                const std::atomic<bool>& cancel)
        : weight_l_(tonvik_dsp::k_weighting::Filter::at(fs))
        , weight_r_(weight_l_)
        , block_len_(std::max<std::size_t>(1, std::size_t(std::round(0.1 * fs))))
        , total_frames_(total_frames)
        , progress_(progress)
        , cancel_(cancel) {}

    void audio(const float* s, std::size_t frames, unsigned nch) override {
        channels_ = nch;
        const bool stereo = nch > 1;
        for (std::size_t i = 0; i < frames; ++i, s += nch) {
            const double l = s[0];
            const double r = stereo ? double(s[1]) : l;
            const double tl = tp_l_.process(l);
            const double tr = tp_r_.process(r);
            const double yl = weight_l_.process(l);
            const double yr = weight_r_.process(r);
            block_power_ += yl * yl + yr * yr;
            block_sq_l_ += l * l;
            block_sq_r_ += r * r;
            file_sq_ += l * l + r * r;
            sample_peak_ = std::max({sample_peak_, std::abs(l), std::abs(r)});
            tp_max_l_ = std::max(tp_max_l_, tl);
            tp_max_r_ = std::max(tp_max_r_, tr);
            block_peak_ = std::max(block_peak_, std::max(tl, tr));
            if (++block_frames_ == block_len_) close_block();
        }
        frames_ += frames;
    }

    bool after_packet(bool decoded) override {
        if (decoded && total_frames_ && *total_frames_ > 0) { // 0 of 0 frames would be NaN
            const double permille = double(frames_) / double(*total_frames_) * 1000.0;
            progress_.store(std::uint32_t(std::clamp(permille, 0.0, 1000.0)), std::memory_order_relaxed);
        }
        return !cancel_.load(std::memory_order_relaxed);
    }

    // Closes a trailing part block; false when there is nothing to measure.
    bool finish() {
        if (block_frames_ > 0) close_block();
        return frames_ > 0 && !powers_.empty();
    }

    void fill(FileAnalysis& a, double fs) const;

private:
    void close_block() {
        const double k = double(block_frames_);
        powers_.push_back(block_power_ / k);
        peaks_db_.push_back(db(block_peak_));
        rms_db_.push_back(db(std::sqrt((block_sq_l_ + block_sq_r_) / (2.0 * k))));
        block_frames_ = 0;
        block_power_ = block_peak_ = block_sq_l_ = block_sq_r_ = 0.0;
    }

    tonvik_dsp::truepeak::TruePeak tp_l_, tp_r_;
    tonvik_dsp::k_weighting::Filter weight_l_, weight_r_;
    std::size_t block_len_; // N: frames per 100 ms block

    std::size_t block_frames_ = 0; // frames in the current block
    double block_power_ = 0.0;     // sum of K-weighted power of both channels
    double block_peak_ = 0.0;      // block true peak, linear
    double block_sq_l_ = 0.0;      // sum of squares, left
    double block_sq_r_ = 0.0;      // sum of squares, right

    std::vector<double> powers_;   // per closed block: mean K-weighted power
    std::vector<double> peaks_db_; // per closed block: true peak, dBTP
    std::vector<double> rms_db_;   // per closed block: RMS, dBFS

    double tp_max_l_ = 0.0, tp_max_r_ = 0.0; // true-peak maxima, linear
    double sample_peak_ = 0.0;               // highest absolute sample, linear
    double file_sq_ = 0.0;                   // sum of squares of both channels
    std::uint64_t frames_ = 0;
    unsigned channels_ = 1; // of the last decoded packet

    std::optional<std::uint64_t> total_frames_;
    std::atomic<std::uint32_t>& progress_;
    const std::atomic<bool>& cancel_;
};

void Measurement::fill(FileAnalysis& a, double fs) const {
    const std::size_t blocks = powers_.size();

    // Short-term (30 blocks) and 400 ms (4 blocks) windows as running sums.
    std::vector<double> short_term(blocks);
    std::vector<LoudnessWindow> windows;
    windows.reserve(blocks);
    double sum30 = 0.0, sum4 = 0.0;
    for (std::size_t i = 0; i < blocks; ++i) {
        sum30 += powers_[i];
        if (i >= 30) sum30 -= powers_[i - 30];
        short_term[i] = loudness_of(sum30 / double(std::min<std::size_t>(i + 1, 30)));
        sum4 += powers_[i];
        if (i >= 4) sum4 -= powers_[i - 4];
        if (i >= 3) {
            const double m = sum4 * 0.25;
            windows.push_back({m, loudness_of(m)});
        }
    }

    a.integrated = gated_integrated(windows);
    a.lra = loudness_range(short_term);
    const double tp_l = db(tp_max_l_), tp_r = db(tp_max_r_);
    a.tp_l = float(tp_l);
    a.tp_r = float(tp_r);
    a.tp_max = float(std::fmax(tp_l, tp_r));
    const double sample_peak = db(sample_peak_);
    const double rms = db(std::sqrt(file_sq_ / (2.0 * double(frames_))));
    a.sample_peak = float(sample_peak);
    a.rms = float(rms);
    a.crest = float(sample_peak - rms);
    a.plr = std::isfinite(a.integrated) ? float(double(a.tp_max) - a.integrated)
                                        : std::numeric_limits<float>::quiet_NaN();

    a.duration_s = double(frames_) / fs;
    a.sample_rate = std::uint32_t(fs);
    a.channels = std::uint16_t(std::max(1u, channels_));
    if (a.duration_s > 0.0) {
        const double kbps = std::round(double(a.size_bytes) * 8.0 / a.duration_s / 1000.0);
        a.kbps = std::uint32_t(std::clamp(kbps, 0.0, double(std::numeric_limits<std::uint32_t>::max())));
    }

    // Overview: at most 1440 points, each the maxima over its span of blocks.
    const std::size_t n = std::min(blocks, kMaxOverviewPoints);
    const double step = double(blocks) / double(n);
    a.overview.resize(n);
    auto max_of = [](const std::vector<double>& v, std::size_t from, std::size_t to) {
        double m = kMinusInf;
        for (std::size_t i = from; i < to; ++i)
            if (v[i] > m) m = v[i]; // NaN is passed over
        return float(m);
    };
    for (std::size_t i = 0; i < n; ++i) {
        const auto start = std::size_t(std::floor(double(i) * step));
        const auto end = std::min(std::max(std::size_t(std::floor(double(i + 1) * step)), start + 1), blocks);
        a.overview[i] = {double(i) / double(n) * a.duration_s, max_of(short_term, start, end),
                         max_of(peaks_db_, start, end), max_of(rms_db_, start, end)};
    }
}

} // namespace

Result<FileAnalysis> analyze_file(const std::filesystem::path& path, std::atomic<std::uint32_t>& progress,
                                  const std::atomic<bool>& cancel) {
    auto opened = detail::Decoder::open(path, true);
    if (!opened.ok()) return opened.error();
    detail::Decoder& decoder = *opened.value();
    const double fs = decoder.track().sample_rate;

    if (cancel.load(std::memory_order_relaxed)) return MediaError::cancelled();
    Measurement m(fs, decoder.track().total_frames, progress, cancel);
    if (auto failed = decoder.run(m)) return *failed;
    if (!m.finish()) return MediaError::no_audio();
    progress.store(1000, std::memory_order_relaxed);

    FileAnalysis a;
    const std::string name = path.filename().native();
    if (name != "." && name != "..") a.file_name = base::utf8::lossy(name);
    a.path = base::utf8::lossy(path.native());
    a.codec = decoder.track().codec;
    a.title = decoder.title();
    a.artist = decoder.artist();
    a.bits_per_sample = decoder.track().bits_per_sample;
    a.size_bytes = decoder.size_bytes();
    m.fill(a, fs);
    return a;
}

} // namespace tonvik_media
