#include "base/utf8.h"

#include <cstdint>

namespace base::utf8 {

namespace {

struct Lead {
    std::size_t length;      // 0: the byte cannot start a sequence
    unsigned char low, high; // allowed range of the second byte
};

// The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
Lead lead(unsigned char b) {
    if (b < 0x80) return {1, 0, 0};
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    return {0, 0, 0};
}

// How many bytes from s[i] belong to the sequence so far: the whole sequence when it is valid, else the
// longest prefix that could still have started one (at least 1).
std::size_t valid_prefix(std::string_view s, std::size_t i, const Lead& l) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    if (l.length <= 1) return 1;
    if (i + 1 >= s.size() || byte(i + 1) < l.low || byte(i + 1) > l.high) return 1;
    std::size_t good = 2;
    while (good < l.length && i + good < s.size() && (byte(i + good) & 0xC0) == 0x80)
        ++good;
    return good;
}

} // namespace

std::size_t sequence_length(std::string_view s, std::size_t i) {
    const Lead l = lead(static_cast<unsigned char>(s[i]));
    if (l.length == 0) return 0;
    return valid_prefix(s, i, l) == l.length ? l.length : 0;
}

bool is_valid(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = sequence_length(s, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Lead l = lead(static_cast<unsigned char>(bytes[i]));
        const std::size_t good = valid_prefix(bytes, i, l);
        if (l.length != 0 && good == l.length)
            out.append(bytes.substr(i, good));
        else
            out += "\xEF\xBF\xBD";
        i += good;
    }
    return out;
}

void append(std::string& out, char32_t cp) {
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

} // namespace base::utf8
