// Decoding a file to stereo frames at the output rate, for playback through the analyser.

#include "decoder.h"
#include "tonvik_media/media.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tonvik_media {
namespace {

// The resampler gets this many frames per call. Conversion progress and the cancel flag are
// checked once per chunk.
constexpr std::size_t kChunkFrames = 4096;
// Upper bound of the up-front reservation: a damaged header may declare any length.
constexpr std::uint64_t kMaxReservedFrames = std::uint64_t(1) << 25;

// Collects the first two channels (a mono file on both sides) at the file's own rate.
class StereoCollector final : public detail::PacketSink {
public:
    StereoCollector(std::optional<std::uint64_t> total_frames, std::atomic<std::uint32_t>& progress,
                    const std::atomic<bool>& cancel)
        : total_frames_(total_frames)
        , progress_(progress)
        , cancel_(cancel) {
        // The reservation is capped at 2^25 frames. A longer file still fits, because push_back
        // grows the vector past it.
        if (total_frames) frames.reserve(std::size_t(std::min(*total_frames, kMaxReservedFrames)));
    }

    // `s` is interleaved with nch samples per frame. Left is channel 0 and right is channel 1, or
    // channel 0 again for mono. Stepping by nch skips every channel past the second.
    void audio(const float* s, std::size_t n, unsigned nch) override {
        const std::size_t right = nch > 1 ? 1 : 0;
        for (std::size_t i = 0; i < n; ++i, s += nch)
            frames.push_back({s[0], s[right]});
    }

    // Decoding fills 0 to 800 of the progress permille, and conversion takes the last 200. For
    // example, 1,000,000 of 2,000,000 frames gives 400. The clamp holds the value at 800 when a
    // header declares fewer frames than are decoded. The return is false once cancel is set.
    bool after_packet(bool decoded) override {
        if (decoded && total_frames_ && *total_frames_ > 0) { // 0 of 0 frames would be NaN
            const double permille = double(frames.size()) / double(*total_frames_) * 800.0;
            progress_.store(std::uint32_t(std::clamp(permille, 0.0, 800.0)), std::memory_order_relaxed);
        }
        return !cancel_.load(std::memory_order_relaxed);
    }

    std::vector<StereoFrame> frames;

private:
    std::optional<std::uint64_t> total_frames_;
    std::atomic<std::uint32_t>& progress_;
    const std::atomic<bool>& cancel_;
};

struct SoxrDeleter {
    void operator()(soxr* s) const { soxr_delete(s); }
};
using Resampler = std::unique_ptr<soxr, SoxrDeleter>;

Result<std::vector<StereoFrame>> convert_rate(const std::vector<StereoFrame>& in, double file_rate,
                                              double target_rate, std::atomic<std::uint32_t>& progress,
                                              const std::atomic<bool>& cancel) {
    // For example, 44,100 Hz to 48,000 Hz gives a ratio of about 1.088.
    const double ratio = target_rate / file_rate;
    // Band-limited sinc at 20-bit quality with the passband up to 0.95 of Nyquist. The converter
    // compensates its own delay, so its output is already aligned with the input.
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    quality.passband_end = 0.95;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    // The converter handles two interleaved float32 channels in and out, and runs on one thread.
    Resampler resampler(soxr_create(file_rate, target_rate, 2, &error, &io, &quality, &runtime));
    if (error || !resampler)
        return MediaError::unsupported(std::string("resampler init: ") + (error ? error : "failed"));

    const std::size_t n = in.size();
    // This is the exact output length the input implies: 44,100 frames at 48000/44100 gives
    // 48,000. Anything the flush produces beyond it is cut at the end.
    const std::size_t wanted = std::size_t(std::round(double(n) * ratio));
    std::vector<StereoFrame> out;
    out.reserve(std::size_t(double(n) * ratio) + 16);
    // This holds one chunk's output plus slack. At ratio 1.088, ceil(4096 × 1.088) = 4,457 frames,
    // plus 64.
    std::vector<StereoFrame> chunk_out(std::size_t(std::ceil(double(kChunkFrames) * ratio)) + 64);

    // With input, it keeps calling soxr_process until the whole chunk is consumed and appends
    // every output. With a null source it flushes, calling until a call produces nothing.
    auto process = [&](const StereoFrame* src, std::size_t frames) -> std::optional<MediaError> {
        std::size_t used = 0;
        do {
            std::size_t consumed = 0, produced = 0;
            error = soxr_process(resampler.get(), src ? src + used : nullptr, frames - used, &consumed,
                                 chunk_out.data(), chunk_out.size(), &produced);
            if (error) return MediaError::unsupported(std::string("resample: ") + error);
            out.insert(out.end(), chunk_out.begin(), chunk_out.begin() + std::ptrdiff_t(produced));
            used += consumed;
            if (!src && produced == 0) break; // flushed
        } while (src ? used < frames : true);
        return std::nullopt;
    };

    // Progress runs from 800 to 1000 in proportion to the input consumed. Half the input gives
    // 900.
    for (std::size_t at = 0; at < n; at += kChunkFrames) {
        if (cancel.load(std::memory_order_relaxed)) return MediaError::cancelled();
        if (auto failed = process(in.data() + at, std::min(kChunkFrames, n - at))) return *failed;
        const std::size_t consumed = std::min(at + kChunkFrames, n);
        progress.store(800 + std::uint32_t(double(consumed) / double(n) * 200.0), std::memory_order_relaxed);
    }
    // The flush takes out the converter's remaining output once all input has been fed.
    if (auto failed = process(nullptr, 0)) return *failed;
    // Output beyond `wanted` is dropped. Shorter output is returned as it is.
    if (out.size() > wanted) out.resize(wanted);
    return out;
}

} // namespace

Result<std::vector<StereoFrame>> decode_file_stereo(const std::filesystem::path& path,
                                                    std::uint32_t target_rate,
                                                    std::atomic<std::uint32_t>& progress,
                                                    const std::atomic<bool>& cancel) {
    auto opened = detail::Decoder::open(path, false);
    if (!opened.ok()) return opened.error();
    detail::Decoder& decoder = *opened.value();
    const std::uint32_t file_rate = decoder.track().sample_rate;

    StereoCollector collector(decoder.track().total_frames, progress, cancel);
    // Cancelling before decoding returns at once, without reading the file.
    if (cancel.load(std::memory_order_relaxed)) return MediaError::cancelled();
    if (auto failed = decoder.run(collector)) return *failed;
    // Zero decoded frames is an error. This also keeps convert_rate from running with n = 0.
    if (collector.frames.empty()) return MediaError::no_audio();

    // Equal rates skip conversion, and progress jumps from its decoding value straight to 1000.
    if (target_rate == file_rate) {
        progress.store(1000, std::memory_order_relaxed);
        return std::move(collector.frames);
    }
    auto converted = convert_rate(collector.frames, file_rate, target_rate, progress, cancel);
    // On a conversion error or cancel, progress is left where conversion stopped.
    if (converted.ok()) progress.store(1000, std::memory_order_relaxed);
    return converted;
}

} // namespace tonvik_media
