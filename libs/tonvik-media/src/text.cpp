/*
 * Converts between code points and UTF-8. append_utf8 encodes one code point. utf8_lossy copies
 * each valid sequence of a byte string and puts U+FFFD in place of each invalid one.
 */
#include "text.h"

#include <cstdint>

namespace tonvik_media::detail {

void append_utf8(std::string& out, char32_t cp) {
    // Surrogates and values past U+10FFFF are swapped for U+FFFD before encoding, so the output is
    // always well-formed. For example, U+00E9 encodes as C3 A9.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = s[i];
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        // Length of the sequence and the allowed range of its second byte (rules out overlong forms,
        // surrogates and code points past U+10FFFF).
        std::size_t len = 0;
        std::uint8_t lo = 0x80, hi = 0xBF;
        // C0 and C1, F5 to FF, and stray continuation bytes leave len at 0. Each such byte becomes
        // one U+FFFD.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        }
        // The longest valid prefix is replaced by one U+FFFD, as a whole.
        std::size_t good = 1;
        // `good` is the number of bytes consumed. A bad second byte consumes only the lead, and
        // that byte is then read again as a new start. For example, E2 82 41 gives one U+FFFD for
        // E2 82, then 'A'.
        if (len != 0 && i + 1 < n && s[i + 1] >= lo && s[i + 1] <= hi) {
            good = 2;
            while (good < len && i + good < n && (s[i + good] & 0xC0) == 0x80)
                ++good;
        }
        if (len != 0 && good == len) {
            out.append(bytes.substr(i, len));
        } else {
            out += "\xEF\xBF\xBD";
        }
        i += good;
    }
    return out;
}

} // namespace tonvik_media::detail
