#pragma once
// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF), shared by everything that
// checks or repairs text from outside: files, tags, paths, device names. Any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace base::utf8 {

// Length of the valid sequence that starts at s[i], or 0 when the bytes there are not one.
std::size_t sequence_length(std::string_view s, std::size_t i);

bool is_valid(std::string_view s);

// `bytes` as UTF-8, each maximal invalid subpart replaced by one U+FFFD.
std::string lossy(std::string_view bytes);

// Appends code point `cp` as UTF-8 (U+FFFD for surrogates and values past U+10FFFF).
void append(std::string& out, char32_t cp);

} // namespace base::utf8
