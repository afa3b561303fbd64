// The error texts, tag reading and the gated measures finished over a whole file's blocks.

#include "tonvik_media/media.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tonvik_media {
namespace {

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

double loudness_of(double mean_power) {
    return mean_power > 0.0 ? 10.0 * std::log10(mean_power) - 0.691 : kMinusInf;
}

} // namespace

std::string MediaError::message() const {
    switch (kind_) {
    case Kind::Open:
        return "could not open file: " + detail_;
    case Kind::Unsupported:
        return "unsupported or corrupt file: " + detail_;
    case Kind::NoAudioTrack:
        return "no decodable audio track in file";
    case Kind::Cancelled:
        return "analysis cancelled";
    case Kind::NoAudio:
        return "file contains no audio";
    }
    return {};
}

void read_tags(std::optional<std::string>& title, std::optional<std::string>& artist,
               std::span<const Tag> tags) {
    for (const Tag& tag : tags) {
        if (tag.key == StandardTag::Artist && !artist) artist = tag.value;
        if (tag.key == StandardTag::TrackTitle && !title) title = tag.value;
    }
}

double gated_integrated(std::span<const LoudnessWindow> windows) {
    double sum = 0.0;
    std::size_t count = 0;
    for (const auto& w : windows) {
        if (w.loudness > -70.0) {
            sum += w.mean_power;
            ++count;
        }
    }
    if (count == 0) return kMinusInf;
    const double relative_gate = loudness_of(sum / double(count)) - 10.0;

    sum = 0.0;
    count = 0;
    for (const auto& w : windows) {
        if (w.loudness > -70.0 && w.loudness > relative_gate) {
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
        if (v > -70.0) kept.push_back(v);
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

} // namespace tonvik_media
