#pragma once

// Whole-file analysis and decoding for playback.

#include <tonvik_dsp/loudness.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tonvik_media {

// One point of the overview series: the loudest values among the 100 ms blocks of its span.
struct OverviewPoint {
    double time_s = 0.0;     // start of the span, seconds
    float short_term = 0.0f; // highest short-term (3 s) loudness, LUFS
    float peak = 0.0f;       // highest block true peak, dBTP
    float rms = 0.0f;        // highest block RMS, dBFS
};

// The result of measuring a whole file.
struct FileAnalysis {
    std::string file_name;                        // last path component, UTF-8 (invalid bytes replaced)
    std::string path;                             // whole path, UTF-8 (invalid bytes replaced)
    std::string codec;                            // short codec label: "FLAC", "PCM", "MP3", ...
    std::vector<OverviewPoint> overview;          // at most 1440 points over the whole file
    std::optional<std::string> title;             // first track-title tag
    std::optional<std::string> artist;            // first artist tag
    std::optional<std::uint32_t> bits_per_sample; // as the track declares it
    std::optional<std::uint32_t> kbps;            // average bitrate; absent for zero duration
    double duration_s = 0.0;                      // decoded frames / sample rate
    std::uint64_t size_bytes = 0;                 // file size; 0 when it cannot be queried
    double integrated = 0.0;                      // gated integrated loudness, LUFS (-inf: nothing passes)
    double lra = 0.0;                             // loudness range, LU (0 when undefined)
    float tp_l = 0.0f;                            // highest left true peak, dBTP
    float tp_r = 0.0f;                            // highest right true peak, dBTP
    float tp_max = 0.0f;                          // larger of tp_l and tp_r
    float sample_peak = 0.0f;                     // highest absolute sample of both channels, dBFS
    float rms = 0.0f;                             // RMS of both channels over the file, dBFS
    float crest = 0.0f;                           // sample_peak - rms, dB
    float plr = 0.0f;              // tp_max - integrated, dB; NaN when integrated is not finite
    std::uint32_t sample_rate = 0; // declared sample rate, Hz
    std::uint16_t channels = 1;    // channel count of the decoded audio
};

// Why an analysis or a playback decode failed. message() is the text the editor shows.
class MediaError {
public:
    enum class Kind { Open, Unsupported, NoAudioTrack, Cancelled, NoAudio };

    static MediaError open(std::string os_description) { return {Kind::Open, std::move(os_description)}; }
    static MediaError unsupported(std::string detail) { return {Kind::Unsupported, std::move(detail)}; }
    static MediaError no_audio_track() { return {Kind::NoAudioTrack, {}}; }
    static MediaError cancelled() { return {Kind::Cancelled, {}}; }
    static MediaError no_audio() { return {Kind::NoAudio, {}}; }

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; } // the payload of Open and Unsupported
    std::string message() const;                          // any thread

private:
    MediaError(Kind kind, std::string detail)
        : kind_(kind)
        , detail_(std::move(detail)) {}
    Kind kind_;
    std::string detail_;
};

// A value or the MediaError that prevented it.
template <class T> class Result {
public:
    Result(T value)
        : v_(std::move(value)) {}
    Result(MediaError error)
        : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const MediaError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, MediaError> v_;
};

// Measures the file at `path` from its first sample to its last at its own sample rate. Writes
// `progress` in thousandths while the track declares its length and 1000 on success; stops with
// MediaError::Kind::Cancelled at the next packet once `cancel` is set. Blocking.
// any thread (the editor runs it on its analysis worker).
Result<FileAnalysis> analyze_file(const std::filesystem::path& path, std::atomic<std::uint32_t>& progress,
                                  const std::atomic<bool>& cancel);

using StereoFrame = std::array<float, 2>; // left, right

// Decodes the file at `path` to stereo frames at `target_rate` (the first two channels; mono doubled).
// Progress runs to 800 while decoding and to 1000 while converting the rate. Blocking.
// any thread (the editor runs it on its playback-decode worker).
Result<std::vector<StereoFrame>> decode_file_stereo(const std::filesystem::path& path,
                                                    std::uint32_t target_rate,
                                                    std::atomic<std::uint32_t>& progress,
                                                    const std::atomic<bool>& cancel);

// --- building blocks of the analysis, public for their own sake and for tests ---

enum class StandardTag { TrackTitle, Artist };

struct Tag {
    std::optional<StandardTag> key; // absent for tags without a standard meaning
    std::string value;              // display text, UTF-8
};

// Fills `title` and `artist` from `tags` in order, keeping a value that is already present.
void read_tags(std::optional<std::string>& title, std::optional<std::string>& artist,
               std::span<const Tag> tags);

// The whole-file gating (exact, over the collected windows and short-term values) lives beside the live
// meter's in tonvik_dsp::loudness.
using tonvik_dsp::loudness::gated_integrated;
using tonvik_dsp::loudness::loudness_range;
using tonvik_dsp::loudness::LoudnessWindow;

} // namespace tonvik_media
