// Whole-file analysis: BS.1770 K-weighted 100 ms blocks, true and sample peaks and RMS in one pass over
// the decoded file, finished over the collected blocks. The calling thread decodes; the measurement runs
// beside it on three threads fed through a BlockFanout.

#include "analysis.h"
#include "base/utf8.h"
#include "block_fanout.h"
#include "decoder.h"
#include "tonvik_media/media.h"

#include <tonvik_dsp/k_weighting.h>
#include <tonvik_dsp/levels.h>
#include <tonvik_dsp/truepeak.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

namespace tonvik_media {
namespace {

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();
constexpr std::size_t kMaxOverviewPoints = 1440;

using tonvik_dsp::levels::db;
using tonvik_dsp::levels::loudness_of;

// The measurement runs in three lanes that each read every decoded frame: the true peak of the left
// channel, the true peak of the right channel, and the levels (K-weighting, sample peak, RMS). They
// share nothing while they run, so they can run on threads of their own; each lane's arithmetic is the
// same, in the same order, wherever it runs, so the result does not depend on it.

// The true peak of one channel: the file's maximum and the maximum of each 100 ms block.
class PeakLane {
public:
    PeakLane(std::size_t channel, std::size_t block_len)
        : avx_(has_avx())
        , channel_(channel)
        , block_len_(block_len) {}

    void feed(const detail::StereoBlock& b) {
        if (avx_) {
            feed_avx(b);
        } else {
            feed_baseline(b);
        }
    }
    // Closes a trailing part block.
    void finish() {
        if (block_frames_ > 0) close_block();
    }

    double max() const { return max_; }                                     // linear
    const std::vector<double>& block_peaks() const { return block_peaks_; } // linear, per closed block

private:
    // The estimator's four phases are one vector of four doubles: with AVX one instruction per step,
    // else two. AVX without FMA rounds every multiply and add as the baseline build does, so both give
    // the same bits.
    static bool has_avx() {
        static const bool avx = [] {
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx") != 0;
        }();
        return avx;
    }

    void feed_baseline(const detail::StereoBlock& b) { feed_samples(b); }
    __attribute__((target("avx"))) void feed_avx(const detail::StereoBlock& b) { feed_samples(b); }

    __attribute__((always_inline)) void feed_samples(const detail::StereoBlock& b) {
        const float* s = b.samples.data() + channel_;
        for (std::size_t i = 0; i < b.frames; ++i, s += 2) {
            const double t = tp_.process(double(*s));
            max_ = std::max(max_, t);
            block_max_ = std::max(block_max_, t);
            if (++block_frames_ == block_len_) close_block();
        }
    }

    void close_block() {
        block_peaks_.push_back(block_max_);
        block_max_ = 0.0;
        block_frames_ = 0;
    }

    tonvik_dsp::truepeak::TruePeak tp_;
    bool avx_;                     // the processor has AVX
    std::size_t channel_;          // 0 left, 1 right
    std::size_t block_len_;        // N: frames per 100 ms block
    std::size_t block_frames_ = 0; // frames in the current block
    double block_max_ = 0.0;       // true peak of the current block, linear
    double max_ = 0.0;             // true peak of the file so far, linear
    std::vector<double> block_peaks_;
};

// K-weighted block powers, block RMS, the sample peak and the file's sum of squares.
class LevelLane {
public:
    LevelLane(double fs, std::size_t block_len)
        : weight_l_(tonvik_dsp::k_weighting::Filter::at(fs))
        , weight_r_(weight_l_)
        , block_len_(block_len) {}

    void feed(const detail::StereoBlock& b) {
        const float* s = b.samples.data();
        for (std::size_t i = 0; i < b.frames; ++i, s += 2) {
            const double l = s[0];
            const double r = s[1];
            const double yl = weight_l_.process(l);
            const double yr = weight_r_.process(r);
            block_power_ += yl * yl + yr * yr;
            block_sq_l_ += l * l;
            block_sq_r_ += r * r;
            file_sq_ += l * l + r * r;
            sample_peak_ = std::max({sample_peak_, std::abs(l), std::abs(r)});
            if (++block_frames_ == block_len_) close_block();
        }
    }
    // Closes a trailing part block.
    void finish() {
        if (block_frames_ > 0) close_block();
    }

    const std::vector<double>& powers() const { return powers_; }
    const std::vector<double>& rms_db() const { return rms_db_; }
    double sample_peak() const { return sample_peak_; }
    double file_sq() const { return file_sq_; }

private:
    void close_block() {
        const double k = double(block_frames_);
        powers_.push_back(block_power_ / k);
        rms_db_.push_back(db(std::sqrt((block_sq_l_ + block_sq_r_) / (2.0 * k))));
        block_frames_ = 0;
        block_power_ = block_sq_l_ = block_sq_r_ = 0.0;
    }

    tonvik_dsp::k_weighting::Filter weight_l_, weight_r_;
    std::size_t block_len_; // N: frames per 100 ms block

    std::size_t block_frames_ = 0; // frames in the current block
    double block_power_ = 0.0;     // sum of K-weighted power of both channels
    double block_sq_l_ = 0.0;      // sum of squares, left
    double block_sq_r_ = 0.0;      // sum of squares, right

    std::vector<double> powers_; // per closed block: mean K-weighted power
    std::vector<double> rms_db_; // per closed block: RMS, dBFS

    double sample_peak_ = 0.0; // highest absolute sample, linear
    double file_sq_ = 0.0;     // sum of squares of both channels
};

// The three lanes of one analysis.
struct Lanes {
    Lanes(double fs, std::size_t block_len)
        : left(0, block_len)
        , right(1, block_len)
        , levels(fs, block_len) {}

    void feed(const detail::StereoBlock& b) {
        left.feed(b);
        right.feed(b);
        levels.feed(b);
    }
    void finish() {
        left.finish();
        right.finish();
        levels.finish();
    }

    PeakLane left, right;
    LevelLane levels;
};

// Where filled blocks go.
class BlockOut {
public:
    virtual ~BlockOut() = default;
    virtual detail::StereoBlock* claim() = 0; // an empty block to fill; null when the lanes stopped
    virtual void publish() = 0;               // the claimed block is filled
};

// Measures each block on the calling thread as soon as it is full.
class InlineOut final : public BlockOut {
public:
    explicit InlineOut(Lanes& lanes)
        : lanes_(lanes)
        , block_(std::make_unique<detail::StereoBlock>()) {}
    detail::StereoBlock* claim() override { return block_.get(); }
    void publish() override { lanes_.feed(*block_); }

private:
    Lanes& lanes_;
    std::unique_ptr<detail::StereoBlock> block_;
};

// Measures on three threads, one per lane, fed through a BlockFanout. The threads are joined on every
// way out: by finish() after the last block, else by the destructor, which first makes them leave
// (a cancel, a decoding error, an exception).
class ThreadedOut final : public BlockOut {
public:
    // Starts the threads; throws std::system_error (with none left running) when one cannot be made.
    explicit ThreadedOut(Lanes& lanes)
        : fanout_(3) {
        try {
            threads_[0] = std::thread([this, &lanes] { run(0, [&](const auto& b) { lanes.left.feed(b); }); });
            threads_[1] =
                std::thread([this, &lanes] { run(1, [&](const auto& b) { lanes.right.feed(b); }); });
            threads_[2] =
                std::thread([this, &lanes] { run(2, [&](const auto& b) { lanes.levels.feed(b); }); });
        } catch (...) {
            stop_and_join();
            throw;
        }
    }
    ~ThreadedOut() override { stop_and_join(); }
    ThreadedOut(const ThreadedOut&) = delete;
    ThreadedOut& operator=(const ThreadedOut&) = delete;

    detail::StereoBlock* claim() override { return fanout_.claim(); }
    void publish() override { fanout_.publish(); }

    // After the last block: waits until every lane has measured every block.
    void finish() {
        fanout_.close();
        join();
    }

private:
    // One measuring thread: reads every block until the end or a stop.
    template <class Measure> void run(std::size_t reader, Measure measure) {
        while (const detail::StereoBlock* b = fanout_.next(reader)) {
            measure(*b);
            fanout_.release(reader);
        }
    }
    void join() {
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
    }
    void stop_and_join() {
        fanout_.stop();
        join();
    }

    detail::BlockFanout fanout_;
    std::array<std::thread, 3> threads_;
};

// Takes the decoder's packets: copies the first two channels (or the one channel twice) into blocks,
// writes the progress and answers the cancel flag after every packet.
class Feed final : public detail::PacketSink {
public:
    Feed(BlockOut& out, std::optional<std::uint64_t> total_frames, std::atomic<std::uint32_t>& progress,
         const std::atomic<bool>& cancel)
        : out_(out)
        , total_frames_(total_frames)
        , progress_(progress)
        , cancel_(cancel) {}

    void audio(const float* s, std::size_t frames, unsigned nch) override {
        channels_ = nch;
        const bool stereo = nch > 1;
        for (std::size_t i = 0; i < frames;) {
            if (!block_) {
                block_ = out_.claim();
                if (!block_) { // the lanes stopped: nothing more can be measured
                    stopped_ = true;
                    return;
                }
                block_->frames = 0;
            }
            const std::size_t n = std::min(frames - i, detail::StereoBlock::kCapacity - block_->frames);
            float* d = block_->samples.data() + 2 * block_->frames;
            for (std::size_t k = 0; k < n; ++k, s += nch, d += 2) {
                d[0] = s[0];
                d[1] = stereo ? s[1] : s[0];
            }
            block_->frames += n;
            i += n;
            frames_ += n;
            if (block_->frames == detail::StereoBlock::kCapacity) flush();
        }
    }

    bool after_packet(bool decoded) override {
        if (decoded && total_frames_ && *total_frames_ > 0) { // 0 of 0 frames would be NaN
            const double permille = double(frames_) / double(*total_frames_) * 1000.0;
            progress_.store(std::uint32_t(std::clamp(permille, 0.0, 1000.0)), std::memory_order_relaxed);
        }
        return !stopped_ && !cancel_.load(std::memory_order_relaxed);
    }

    // Hands over a part-filled block.
    void flush() {
        if (!block_) return;
        out_.publish();
        block_ = nullptr;
    }

    std::uint64_t frames() const { return frames_; }
    unsigned channels() const { return channels_; }

private:
    BlockOut& out_;
    detail::StereoBlock* block_ = nullptr; // the block being filled
    std::uint64_t frames_ = 0;             // frames decoded so far
    unsigned channels_ = 1;                // of the last decoded packet
    bool stopped_ = false;

    std::optional<std::uint64_t> total_frames_;
    std::atomic<std::uint32_t>& progress_;
    const std::atomic<bool>& cancel_;
};

// Fills the figures of `a` from the finished lanes.
void fill(FileAnalysis& a, const Lanes& lanes, std::uint64_t frames, unsigned channels, double fs) {
    const std::vector<double>& powers = lanes.levels.powers();
    const std::size_t blocks = powers.size();

    // Short-term (30 blocks) and 400 ms (4 blocks) windows as running sums.
    std::vector<double> short_term(blocks);
    std::vector<LoudnessWindow> windows;
    windows.reserve(blocks);
    double sum30 = 0.0, sum4 = 0.0;
    for (std::size_t i = 0; i < blocks; ++i) {
        sum30 += powers[i];
        if (i >= 30) sum30 -= powers[i - 30];
        short_term[i] = loudness_of(sum30 / double(std::min<std::size_t>(i + 1, 30)));
        sum4 += powers[i];
        if (i >= 4) sum4 -= powers[i - 4];
        if (i >= 3) {
            const double m = sum4 * 0.25;
            windows.push_back({m, loudness_of(m)});
        }
    }
    // A block's true peak is the larger of its channels' (both lanes close the same blocks).
    const std::vector<double>& left = lanes.left.block_peaks();
    const std::vector<double>& right = lanes.right.block_peaks();
    std::vector<double> peaks_db(blocks);
    for (std::size_t i = 0; i < blocks; ++i)
        peaks_db[i] = db(std::max(left[i], right[i]));

    a.integrated = gated_integrated(windows);
    a.lra = loudness_range(short_term);
    const double tp_l = db(lanes.left.max()), tp_r = db(lanes.right.max());
    a.tp_l = float(tp_l);
    a.tp_r = float(tp_r);
    a.tp_max = float(std::fmax(tp_l, tp_r));
    const double sample_peak = db(lanes.levels.sample_peak());
    const double rms = db(std::sqrt(lanes.levels.file_sq() / (2.0 * double(frames))));
    a.sample_peak = float(sample_peak);
    a.rms = float(rms);
    a.crest = float(sample_peak - rms);
    a.plr = std::isfinite(a.integrated) ? float(double(a.tp_max) - a.integrated)
                                        : std::numeric_limits<float>::quiet_NaN();

    a.duration_s = double(frames) / fs;
    a.sample_rate = std::uint32_t(fs);
    a.channels = std::uint16_t(std::max(1u, channels));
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
                         max_of(peaks_db, start, end), max_of(lanes.levels.rms_db(), start, end)};
    }
}

} // namespace

namespace detail {

Result<FileAnalysis> analyze_file(const std::filesystem::path& path, std::atomic<std::uint32_t>& progress,
                                  const std::atomic<bool>& cancel, Measuring measuring) {
    auto opened = Decoder::open(path, true);
    if (!opened.ok()) return opened.error();
    Decoder& decoder = *opened.value();
    const double fs = decoder.track().sample_rate;

    if (cancel.load(std::memory_order_relaxed)) return MediaError::cancelled();
    const std::size_t block_len = std::max<std::size_t>(1, std::size_t(std::round(0.1 * fs)));
    Lanes lanes(fs, block_len);

    // The threads are joined before the lanes go (they are declared after them), on every way out.
    std::optional<ThreadedOut> threaded;
    std::optional<InlineOut> inline_out;
    if (measuring == Measuring::OnOwnThreads) {
        try {
            threaded.emplace(lanes);
        } catch (const std::system_error&) {
            // No threads to be had: the same measurement on this thread.
        }
    }
    BlockOut& out = threaded ? static_cast<BlockOut&>(*threaded) : inline_out.emplace(lanes);
    Feed feed(out, decoder.track().total_frames, progress, cancel);
    if (auto failed = decoder.run(feed)) return *failed;
    feed.flush();
    if (threaded) threaded->finish();
    const std::uint64_t frames = feed.frames();
    lanes.finish();
    if (frames == 0 || lanes.levels.powers().empty()) return MediaError::no_audio();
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
    fill(a, lanes, frames, feed.channels(), fs);
    return a;
}

} // namespace detail

Result<FileAnalysis> analyze_file(const std::filesystem::path& path, std::atomic<std::uint32_t>& progress,
                                  const std::atomic<bool>& cancel) {
    return detail::analyze_file(path, progress, cancel, detail::Measuring::OnOwnThreads);
}

} // namespace tonvik_media
