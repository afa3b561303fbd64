#pragma once

#include "tonvik_media/media.h"

#include <vector>

namespace tonvik_media::detail {

// Title and artist of an ID3v2 block at the very start of the open file `fd` (read with pread, so the
// file offset is untouched). Containers that carry their own tags make the demuxer drop such a block,
// so it is read here to let the tags in front of the container win. Empty when there is none.
std::vector<Tag> read_front_id3v2(int fd);

} // namespace tonvik_media::detail
