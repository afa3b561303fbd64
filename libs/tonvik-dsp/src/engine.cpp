#include "tonvik_dsp/engine.h"

#include "lengths.h"
#include "tonvik_dsp/k_weighting.h"
#include "tonvik_dsp/levels.h"
#include "tonvik_dsp/loudness.h"
#include "tonvik_dsp/truepeak.h"

#include <array>
#include <cfloat>
#include <cmath>

namespace tonvik_dsp::engine {

namespace {

constexpr std::size_t kQueueSlots = 16;

using levels::db;

// Decaying state (followers, mean squares) must reach zero after the signal stops. Without this,
// exponential decay sticks at the smallest subnormal number (a multiplier above 0.5 rounds it back to
// itself), so levels would never read as silent and every frame would pay for subnormal arithmetic.
// NaN passes through unchanged. The K-weighting flushes its own state.
double flush_subnormal(double v) noexcept {
    return std::fabs(v) < DBL_MIN ? 0.0 : v;
}

// Instant attack, exponential release; the value is linear. A NaN input keeps the value decaying.
struct Follower {
    double value = 0.0;
    double release = 0.0; // per-sample multiplier

    void feed(double x) noexcept { value = flush_subnormal(value < x ? x : value * release); }
};

// Exponential mean square.
struct Rms {
    double ms = 0.0;
    double coefficient = 0.0;

    void feed(double x) noexcept { ms = flush_subnormal(ms + (x * x - ms) * coefficient); }
};

} // namespace

struct MeasurementEngine::State {
    explicit State(double sample_rate)
        : loudness(sample_rate) {}

    loudness::LoudnessMeter loudness;
    std::array<MeterSnapshot, kQueueSlots> queue{}; // ring; slots start as the silent snapshot
    k_weighting::Filter kfilter_l, kfilter_r;
    Follower peak_l, peak_r; // sample peak
    Follower tp_l, tp_r;     // true peak
    truepeak::TruePeak truepeak_l, truepeak_r;
    Rms rms_l, rms_r, rms_mid, rms_side; // 300 ms
    Follower peak_mid, peak_side;
    std::size_t corr_window = 1; // correlation window, samples
    std::size_t corr_count = 0;  // samples in the current window
    double sum_lr = 0.0, sum_ll = 0.0, sum_rr = 0.0;
    double correlation = 0.0;              // result of the last complete window
    double tp_max_l = 0.0, tp_max_r = 0.0; // true-peak maxima, linear
    std::uint64_t clips_l = 0, clips_r = 0;
    double sample_rate = 0.0;          // Hz
    std::size_t snapshot_interval = 1; // samples between snapshots
    std::size_t snapshot_counter = 0;  // samples since the last snapshot
    std::size_t queue_head = 0;        // slot of the oldest queued snapshot
    std::size_t queue_len = 0;         // queued snapshots, 0 ... 16
};

MeasurementEngine::MeasurementEngine(double sample_rate)
    : state_(std::make_unique<State>(sample_rate)) {
    set_sample_rate(sample_rate);
}

MeasurementEngine::~MeasurementEngine() = default;
MeasurementEngine::MeasurementEngine(MeasurementEngine&&) noexcept = default;
MeasurementEngine& MeasurementEngine::operator=(MeasurementEngine&&) noexcept = default;

void MeasurementEngine::set_sample_rate(double fs) noexcept {
    State& s = *state_;
    s.sample_rate = fs;
    s.kfilter_l = s.kfilter_r = k_weighting::Filter::at(fs);
    const double rms_coefficient = 1.0 - std::exp(-1.0 / (0.3 * fs));
    for (Rms* r : {&s.rms_l, &s.rms_r, &s.rms_mid, &s.rms_side})
        *r = Rms{0.0, rms_coefficient};
    const double release = std::exp(-1.0 / (0.4 * fs));
    for (Follower* f : {&s.peak_l, &s.peak_r, &s.tp_l, &s.tp_r, &s.peak_mid, &s.peak_side}) {
        *f = Follower{0.0, release};
    }
    s.corr_window = tonvik_dsp::detail::samples_for(0.05 * fs);
    s.snapshot_interval = tonvik_dsp::detail::samples_for(0.02 * fs);
    s.loudness.set_sample_rate(fs); // block length round(0.1 fs); clears the loudness history

    s.corr_count = 0;
    s.sum_lr = s.sum_ll = s.sum_rr = 0.0;
    s.correlation = 0.0;
    s.truepeak_l.clear();
    s.truepeak_r.clear();
    s.tp_max_l = s.tp_max_r = 0.0;
    s.clips_l = s.clips_r = 0;
    s.snapshot_counter = 0;
    s.queue_len = 0; // queued snapshots are discarded; queue_head and channels keep their values
}

void MeasurementEngine::process_frame(double l, double r) noexcept {
    State& s = *state_;
    if (std::fabs(l) >= 1.0) ++s.clips_l; // a NaN sample is not a clip
    if (std::fabs(r) >= 1.0) ++s.clips_r;

    const double tl = s.truepeak_l.process(l);
    const double tr = s.truepeak_r.process(r);
    if (tl > s.tp_max_l) s.tp_max_l = tl;
    if (tr > s.tp_max_r) s.tp_max_r = tr;
    s.tp_l.feed(tl);
    s.tp_r.feed(tr);

    s.loudness.add(s.kfilter_l.process(l), s.kfilter_r.process(r));

    const double mid = (l + r) * 0.5;
    const double side = (l - r) * 0.5;
    s.rms_l.feed(l);
    s.rms_r.feed(r);
    s.rms_mid.feed(mid);
    s.rms_side.feed(side);
    s.peak_l.feed(std::fabs(l));
    s.peak_r.feed(std::fabs(r));
    s.peak_mid.feed(std::fabs(mid));
    s.peak_side.feed(std::fabs(side));

    s.sum_lr += l * r;
    s.sum_ll += l * l;
    s.sum_rr += r * r;
    if (++s.corr_count >= s.corr_window) {
        const double p = s.sum_ll * s.sum_rr;
        if (p > 0.0) {
            s.correlation = s.sum_lr / std::sqrt(p);
        } else if (s.sum_ll == 0.0 && s.sum_rr == 0.0) {
            s.correlation = 0.0; // both silent
        } else {
            s.correlation = 1.0; // one channel silent (or a NaN in the window)
        }
        s.corr_count = 0;
        s.sum_lr = s.sum_ll = s.sum_rr = 0.0;
    }

    if (++s.snapshot_counter >= s.snapshot_interval) {
        s.snapshot_counter = 0;
        const MeterSnapshot snap = snapshot();
        if (s.queue_len == kQueueSlots) { // full: drop the oldest
            s.queue_head = (s.queue_head + 1) & (kQueueSlots - 1);
            s.queue_len = kQueueSlots - 1;
        }
        s.queue[(s.queue_head + s.queue_len) & (kQueueSlots - 1)] = snap;
        ++s.queue_len;
    }
}

MeterSnapshot MeasurementEngine::snapshot() const noexcept {
    const State& s = *state_;
    const double peak_l = db(s.peak_l.value);
    const double peak_r = db(s.peak_r.value);
    const double rms_l = db(std::sqrt(s.rms_l.ms));
    const double rms_r = db(std::sqrt(s.rms_r.ms));
    const double tp_max_l = db(s.tp_max_l);
    const double tp_max_r = db(s.tp_max_r);
    const double tp_max = std::fmax(tp_max_l, tp_max_r); // fmax ignores a NaN operand
    const double integrated = s.loudness.integrated();

    MeterSnapshot m;
    m.clips_l = s.clips_l;
    m.clips_r = s.clips_r;
    m.tp_l = static_cast<float>(db(s.tp_l.value));
    m.tp_r = static_cast<float>(db(s.tp_r.value));
    m.rms_l = static_cast<float>(rms_l);
    m.rms_r = static_cast<float>(rms_r);
    m.peak_l = static_cast<float>(peak_l);
    m.peak_r = static_cast<float>(peak_r);
    m.momentary = static_cast<float>(s.loudness.momentary());
    m.short_term = static_cast<float>(s.loudness.short_term());
    m.integrated = static_cast<float>(integrated);
    m.lra = static_cast<float>(s.loudness.lra());
    m.tp_max_l = static_cast<float>(tp_max_l);
    m.tp_max_r = static_cast<float>(tp_max_r);
    m.tp_max = static_cast<float>(tp_max);
    m.rms_mid = static_cast<float>(db(std::sqrt(s.rms_mid.ms)));
    m.rms_side = static_cast<float>(db(std::sqrt(s.rms_side.ms)));
    m.peak_mid = static_cast<float>(db(s.peak_mid.value));
    m.peak_side = static_cast<float>(db(s.peak_side.value));
    m.crest = static_cast<float>(std::fmax(peak_l, peak_r) - std::fmax(rms_l, rms_r));
    m.plr = std::isfinite(integrated) ? static_cast<float>(tp_max - integrated)
                                      : std::numeric_limits<float>::quiet_NaN();
    m.correlation = static_cast<float>(s.correlation);
    m.channels = channels;
    return m;
}

std::optional<MeterSnapshot> MeasurementEngine::pop_snapshot() noexcept {
    State& s = *state_;
    if (s.queue_len == 0) return std::nullopt;
    const MeterSnapshot snap = s.queue[s.queue_head];
    s.queue_head = (s.queue_head + 1) & (kQueueSlots - 1);
    --s.queue_len;
    return snap;
}

void MeasurementEngine::reset_loudness() noexcept {
    // Filters, followers, RMS, correlation, true-peak delay lines, the snapshot counter and the queue stay.
    State& s = *state_;
    s.loudness.clear();
    s.tp_max_l = s.tp_max_r = 0.0;
    s.clips_l = s.clips_r = 0;
}

} // namespace tonvik_dsp::engine
