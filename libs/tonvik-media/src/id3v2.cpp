/*
 * Pulls the title and artist from an ID3v2 tag at the very start of an open file, reading with
 * pread so the file offset is left where it was. The 10-byte header is checked and sized, and the
 * block is read whole, up to kMaxTagBytes. Unsynchronisation is undone where the tag applies it to
 * the whole block, and any extended header is skipped. Frames are then walked in order; only title
 * and artist frames are kept, cut down by their frame flags and decoded from their encoding byte
 * into UTF-8. A header that does not check out yields no tags, not an error.
 */
#include "id3v2.h"

#include "base/utf8.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include <cerrno>
#include <unistd.h>

namespace tonvik_media::detail {
namespace {

constexpr std::size_t kMaxTagBytes = 16u << 20; // larger blocks (huge cover art) are not worth reading

using Bytes = std::vector<std::uint8_t>;

// Seven bits per byte, 28 bits in all: bytes 00 00 02 01 give (2 << 7) | 1 = 257.
std::uint32_t syncsafe(const std::uint8_t* p) {
    return (std::uint32_t(p[0] & 0x7F) << 21) | (std::uint32_t(p[1] & 0x7F) << 14) |
           (std::uint32_t(p[2] & 0x7F) << 7) | std::uint32_t(p[3] & 0x7F);
}
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint32_t be24(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
}

// Undoes unsynchronisation: every 0xFF 0x00 pair loses its 0x00.
Bytes resync(std::span<const std::uint8_t> in) {
    Bytes out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        out.push_back(in[i]);
        // For FF 00 00, the first 00 is skipped and the second kept, giving FF 00.
        if (in[i] == 0xFF && i + 1 < in.size() && in[i + 1] == 0x00) ++i;
    }
    return out;
}

// Returns how many bytes arrived, which is fewer than len at end of file or on an error other than
// EINTR; callers compare it to what they asked for.
std::size_t pread_full(int fd, std::uint8_t* buf, std::size_t len, off_t offset) {
    std::size_t got = 0;
    while (got < len) {
        const ssize_t n = ::pread(fd, buf + got, len - got, offset + off_t(got));
        if (n > 0) {
            got += std::size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return got;
}

std::string utf16_text(std::span<const std::uint8_t> d, bool big_endian) {
    std::string out;
    std::size_t i = 0;
    auto unit = [&](std::size_t at) -> char16_t {
        return big_endian ? char16_t((d[at] << 8) | d[at + 1]) : char16_t((d[at + 1] << 8) | d[at]);
    };
    // Two bytes per unit; an odd trailing byte is dropped.
    while (i + 1 < d.size()) {
        const char16_t u = unit(i);
        i += 2;
        if (u == 0) break;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < d.size()) {
            const char16_t v = unit(i);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                i += 2;
                // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                base::utf8::append(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(v) - 0xDC00));
                continue;
            }
        }
        base::utf8::append(out, u); // a lone surrogate becomes U+FFFD
    }
    return out;
}

// The first string of a text frame's payload (encoding byte, then text).
std::string frame_text(std::span<const std::uint8_t> d) {
    if (d.empty()) return {};
    const std::uint8_t encoding = d[0];
    d = d.subspan(1);
    switch (encoding) {
    case 0: { // ISO-8859-1
        std::string out;
        // ISO-8859-1 bytes are the code points U+0000 to U+00FF, so each byte is appended as a
        // code point.
        for (std::uint8_t c : d) {
            if (c == 0) break;
            base::utf8::append(out, c);
        }
        return out;
    }
    case 1: // UTF-16 with byte-order mark
        if (d.size() >= 2 && d[0] == 0xFE && d[1] == 0xFF) return utf16_text(d.subspan(2), true);
        if (d.size() >= 2 && d[0] == 0xFF && d[1] == 0xFE) return utf16_text(d.subspan(2), false);
        // Without a byte-order mark, little-endian is assumed.
        return utf16_text(d, false);
    case 2: // UTF-16BE
        return utf16_text(d, true);
    // Encoding 3 and any unknown value are read as UTF-8, with bad sequences replaced.
    default: { // UTF-8
        const auto* p = reinterpret_cast<const char*>(d.data());
        const std::string_view s(p, d.size());
        return base::utf8::lossy(s.substr(0, s.find('\0')));
    }
    }
}

std::optional<StandardTag> standard_key(std::string_view id) {
    if (id == "TIT2" || id == "TT2") return StandardTag::TrackTitle;
    if (id == "TPE1" || id == "TP1") return StandardTag::Artist;
    return std::nullopt;
}

} // namespace

std::vector<Tag> read_front_id3v2(int fd) {
    std::uint8_t h[10];
    // A file shorter than the header has no tag.
    if (pread_full(fd, h, sizeof h, 0) != sizeof h) return {};
    if (std::memcmp(h, "ID3", 3) != 0 || h[3] < 2 || h[3] > 4 || h[4] == 0xFF) return {};
    // Each size byte must keep its top bit clear, as a syncsafe value requires.
    if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return {};
    const int version = h[3];
    const std::uint8_t flags = h[5];
    // The size counts the bytes after the 10-byte header, which is why the block is read from
    // offset 10.
    const std::size_t size = syncsafe(h + 6);
    if (size > kMaxTagBytes) return {};
    if (version == 2 && (flags & 0x40)) return {}; // compressed 2.2 tag

    Bytes tag(size);
    tag.resize(pread_full(fd, tag.data(), size, 10)); // a truncated block yields what is there
    // Versions 2 and 3 unsynchronise the whole block; version 4 does it per frame, handled at
    // frame flag 0x02 below.
    if ((flags & 0x80) && version < 4) tag = resync(tag);

    std::size_t pos = 0;
    if (version >= 3 && (flags & 0x40) && tag.size() >= 4) { // extended header
        // The version 3 size is taken as leaving out its own four bytes, and the version 4 size as
        // including them. An offset past the block simply ends the frame loop.
        pos = version == 3 ? 4 + std::size_t(be32(tag.data())) : std::size_t(syncsafe(tag.data()));
    }
    const std::size_t id_len = version == 2 ? 3 : 4;
    const std::size_t header_len = version == 2 ? 6 : 10;

    std::vector<Tag> tags;
    // The second test stops pos + header_len from wrapping around.
    while (pos + header_len <= tag.size() && pos + header_len > pos) {
        const std::uint8_t* f = tag.data() + pos;
        if (f[0] == 0) break; // padding
        const std::string_view id(reinterpret_cast<const char*>(f), id_len);
        const std::size_t frame_len = version == 2   ? be24(f + 3)
                                      : version == 3 ? be32(f + 4)
                                                     : syncsafe(f + 4);
        const unsigned frame_flags = version == 2 ? 0u : unsigned(f[9]);
        pos += header_len;
        // Cannot underflow: the loop test keeps pos within the block.
        if (frame_len > tag.size() - pos) break;
        std::span<const std::uint8_t> data(tag.data() + pos, frame_len);
        // pos moves past the frame before any filtering, so a skipped frame still advances the
        // walk.
        pos += frame_len;

        const auto key = standard_key(id);
        if (!key) continue;
        Bytes local;
        if (version == 3) {
            if (frame_flags & 0xC0) continue;                                  // compressed or encrypted
            if ((frame_flags & 0x20) && !data.empty()) data = data.subspan(1); // group id
        } else if (version == 4) {
            if (frame_flags & 0x0C) continue;                                     // compressed or encrypted
            if ((frame_flags & 0x40) && !data.empty()) data = data.subspan(1);    // group id
            if ((frame_flags & 0x01) && data.size() >= 4) data = data.subspan(4); // data length indicator
            if (frame_flags & 0x02) {
                // local owns the restored bytes, so data stays valid through frame_text.
                local = resync(data);
                data = local;
            }
        }
        // Frames are kept in file order, duplicates included; read_tags decides among them.
        tags.push_back({key, frame_text(data)});
    }
    return tags;
}

} // namespace tonvik_media::detail
