#pragma once

// The FFmpeg side of reading a file: opening, probing, choosing the track, the codec label, tags, and
// the packet loop that hands decoded audio over as interleaved 32-bit floats.

#include "tonvik_media/media.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tonvik_media::detail {

struct TrackInfo {
    std::string codec;                         // the codec label
    std::uint32_t sample_rate = 0;             // declared rate, Hz (never 0)
    std::optional<std::uint64_t> total_frames; // declared length in frames
    std::optional<std::uint32_t> bits_per_sample;
};

// Receives what the packet loop produces.
class PacketSink {
public:
    virtual ~PacketSink() = default;
    // Decoded audio of one packet: `frames` interleaved frames of `channels` samples each.
    virtual void audio(const float* samples, std::size_t frames, unsigned channels) = 0;
    // Runs after every packet of the file; `decoded` is false for packets of other tracks and bad
    // packets. Returning false cancels the loop.
    virtual bool after_packet(bool decoded) = 0;
};

class Decoder {
public:
    // Opens the file, probes it (with the extension hint), chooses the first audio track with a codec,
    // requires its sample rate and makes its decoder. With `with_tags` the title and artist are
    // collected: the ID3v2 block in front of the container first, then the container's own tags.
    static Result<std::unique_ptr<Decoder>> open(const std::filesystem::path& path, bool with_tags);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    const TrackInfo& track() const { return track_; }
    std::uint64_t size_bytes() const { return size_bytes_; }
    const std::optional<std::string>& title() const { return title_; }
    const std::optional<std::string>& artist() const { return artist_; }

    // Reads and decodes to the end of the stream. Returns an error (Unsupported, or Cancelled when the
    // sink says so) or nothing when the stream ended.
    std::optional<MediaError> run(PacketSink& sink);

private:
    struct Av;
    Decoder();
    std::optional<MediaError> emit_frame(PacketSink& sink);

    std::unique_ptr<Av> av_;
    TrackInfo track_;
    std::uint64_t size_bytes_ = 0;
    std::optional<std::string> title_;
    std::optional<std::string> artist_;
    std::vector<float> converted_; // conversion buffer, made at the first packet
};

} // namespace tonvik_media::detail
