// The error texts and tag reading.

#include "tonvik_media/media.h"

namespace tonvik_media {

// Only Open and Unsupported append detail_ to their text. A kind outside the switch gives an empty
// string.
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

// Takes the first Artist and the first TrackTitle in `tags`. A field that is already set, by an
// earlier call or an earlier tag, is never overwritten.
void read_tags(std::optional<std::string>& title, std::optional<std::string>& artist,
               std::span<const Tag> tags) {
    for (const Tag& tag : tags) {
        if (tag.key == StandardTag::Artist && !artist) artist = tag.value;
        if (tag.key == StandardTag::TrackTitle && !title) title = tag.value;
    }
}

} // namespace tonvik_media
