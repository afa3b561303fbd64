#pragma once

#include <string>
#include <string_view>

namespace tonvik_media::detail {

// `bytes` as UTF-8, every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Appends code point `cp` to `out` as UTF-8 (U+FFFD for surrogates and values past U+10FFFF).
void append_utf8(std::string& out, char32_t cp);

} // namespace tonvik_media::detail
