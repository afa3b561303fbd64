#include "tonvik_dsp/spectrum.h"

#include "decibels.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <numbers>
#include <vector>

namespace tonvik_dsp::spectrum {

namespace {

constexpr std::size_t kViews = 5;

// FFTW's planner and plan destruction are not thread-safe; execution of distinct plans is.
std::mutex& fftw_planner_mutex() {
    static std::mutex m;
    return m;
}

[[noreturn]] void stop(const char* message) noexcept {
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
    std::abort();
}

template <typename T> struct FftwFree {
    void operator()(T* p) const noexcept { fftwf_free(p); }
};
template <typename T> using FftwBuffer = std::unique_ptr<T[], FftwFree<T>>;

template <typename T> FftwBuffer<T> fftw_buffer(std::size_t n) {
    T* p = static_cast<T*>(fftwf_malloc(sizeof(T) * n));
    if (p == nullptr) throw std::bad_alloc();
    std::fill_n(reinterpret_cast<float*>(p), n * sizeof(T) / sizeof(float), 0.0f);
    return FftwBuffer<T>(p);
}

constexpr float kMinNormal = std::numeric_limits<float>::min();
constexpr float kMaxFloat = std::numeric_limits<float>::max();

// Per bin b: m = |spectrum[b]|, v = m x scale x (1 - t) + smoothed[b] x t, smoothed[b] = v (0 unless normal),
// out[b] = v in dB. Returns true when every v was a normal number; otherwise out holds the plain values v for
// the caller to convert. The loops are shaped to vectorise.
bool smooth_bins(const float* __restrict complex_bins, float* __restrict smoothed, float* __restrict out,
                 std::size_t bins, float scale, float t) noexcept {
    const float keep = 1.0f - t;
    for (std::size_t b = 0; b < bins; ++b) {
        // hypot in f32: squares and sum in double are exact enough that one final rounding gives the
        // correctly rounded magnitude.
        const double re = complex_bins[2 * b], im = complex_bins[2 * b + 1];
        out[b] = static_cast<float>(std::sqrt(re * re + im * im));
    }
    int not_normal = 0;
    for (std::size_t b = 0; b < bins; ++b) {
        const float v = out[b] * scale * keep + smoothed[b] * t;
        // Only normal values are carried into the next read: a NaN or infinite sample would otherwise stay
        // in the smoothing forever, and a decay to silence would stick at the smallest subnormal instead of
        // reaching zero.
        const bool normal = v >= kMinNormal && v <= kMaxFloat;
        smoothed[b] = normal ? v : 0.0f;
        out[b] = v;
        not_normal += normal ? 0 : 1;
    }
    if (not_normal != 0) return false;
    for (std::size_t b = 0; b < bins; ++b)
        out[b] = static_cast<float>(detail::db_of_normal(out[b]));
    return true;
}

} // namespace

struct AnalyserBank::State {
    AnalyserConfig config;
    std::vector<float> ring_l, ring_r;  // last N samples of each channel, circular
    std::vector<float> window;          // window coefficients
    FftwBuffer<float> frame;            // windowed transform input (scratch)
    FftwBuffer<fftwf_complex> spectrum; // N/2 + 1 bins of transform output (scratch)
    std::vector<float> smoothed;        // kViews x N/2 smoothed magnitudes
    fftwf_plan fft = nullptr;           // real-input forward transform of size N, frame -> spectrum
    std::size_t write_index = 0;        // ring slot of the next sample

    ~State() {
        if (fft != nullptr) {
            std::lock_guard lock(fftw_planner_mutex());
            fftwf_destroy_plan(fft);
        }
    }
};

AnalyserBank::AnalyserBank(const AnalyserConfig& cfg) {
    const std::size_t n = cfg.fft_size;
    if (!(std::has_single_bit(n) && n >= 32 && n <= 32768)) {
        stop("assertion failed: cfg.fft_size.is_power_of_two() && (32..=32_768).contains(&cfg.fft_size)");
    }
    auto s = std::make_unique<State>();
    s->config = cfg;
    s->ring_l.assign(n, 0.0f);
    s->ring_r.assign(n, 0.0f);
    s->window.resize(n);
    const double nd = static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i);
        const double w = cfg.window == 1
                             ? 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * x / (nd - 1.0)) // Hann: N - 1
                             : 0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * x / nd) +      // Blackman: N
                                   0.08 * std::cos(4.0 * std::numbers::pi * x / nd);
        s->window[i] = static_cast<float>(w);
    }
    s->frame = fftw_buffer<float>(n);
    s->spectrum = fftw_buffer<fftwf_complex>(n / 2 + 1);
    s->smoothed.assign(kViews * (n / 2), 0.0f);
    {
        std::lock_guard lock(fftw_planner_mutex());
        s->fft = fftwf_plan_dft_r2c_1d(static_cast<int>(n), s->frame.get(), s->spectrum.get(), FFTW_ESTIMATE);
    }
    if (s->fft == nullptr) throw std::bad_alloc(); // FFTW fails to plan only when memory runs out
    state_ = std::move(s);
}

AnalyserBank::~AnalyserBank() = default;
AnalyserBank::AnalyserBank(AnalyserBank&&) noexcept = default;
AnalyserBank& AnalyserBank::operator=(AnalyserBank&&) noexcept = default;

const AnalyserConfig& AnalyserBank::config() const noexcept {
    return state_->config;
}

void AnalyserBank::push_frames(std::span<const float> left, std::span<const float> right) noexcept {
    State& s = *state_;
    const std::size_t n = std::min(left.size(), right.size());
    const std::size_t size = s.ring_l.size();
    for (std::size_t j = 0; j < n; ++j) {
        s.ring_l[s.write_index] = left[j];
        s.ring_r[s.write_index] = right[j];
        s.write_index = (s.write_index + 1) & (size - 1);
    }
}

void AnalyserBank::frequency_data_db(std::uint8_t view, std::span<float> out) noexcept {
    State& s = *state_;
    const std::size_t n = s.ring_l.size();
    const std::size_t bins = n / 2;
    if (out.size() != bins) stop("assertion failed: the output must hold fft_size / 2 values");
    if (view >= kViews) stop("assertion failed: the spectrum view must be 0 ... 4");

    float* frame = s.frame.get();
    const float* l = s.ring_l.data();
    const float* r = s.ring_r.data();
    const float* w = s.window.data();
    // Oldest sample first: ring slot write_index + i. Two runs avoid a modulo per sample.
    const std::size_t first_run = n - s.write_index;
    auto fill = [&](auto signal) {
        for (std::size_t i = 0; i < first_run; ++i) {
            const std::size_t k = s.write_index + i;
            frame[i] = signal(l[k], r[k]) * w[i];
        }
        for (std::size_t i = first_run; i < n; ++i) {
            const std::size_t k = i - first_run;
            frame[i] = signal(l[k], r[k]) * w[i];
        }
    };
    switch (view) {
    case 1:
        fill([](float a, float) { return a; });
        break;
    case 2:
        fill([](float, float b) { return b; });
        break;
    case 4:
        fill([](float a, float b) { return (a - b) * 0.5f; });
        break;
    default:
        fill([](float a, float b) { return (a + b) * 0.5f; });
        break; // views 0 and 3: mid
    }

    fftwf_execute(s.fft);

    float* smoothed = s.smoothed.data() + view * bins;
    const float* complex_bins = reinterpret_cast<const float*>(s.spectrum.get()); // (re, im) pairs
    if (smooth_bins(complex_bins, smoothed, out.data(), bins, 1.0f / static_cast<float>(n),
                    s.config.smoothing))
        return;

    for (std::size_t b = 0; b < bins; ++b) { // rare: silence, or a non-finite sample in the window
        const float v = out[b];
        if (v >= kMinNormal && v <= kMaxFloat) {
            out[b] = static_cast<float>(detail::db_of_normal(v));
        } else if (v > 0.0f) { // subnormal or +inf
            out[b] = static_cast<float>(detail::kDbPerNeper * std::log(static_cast<double>(v)));
        } else { // zero or NaN
            out[b] = -std::numeric_limits<float>::infinity();
        }
    }
}

} // namespace tonvik_dsp::spectrum
