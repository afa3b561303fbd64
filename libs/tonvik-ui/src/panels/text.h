#pragma once
// Unicode text helpers of the panels (ICU). Any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace tonvik_ui::panels::text {

// `s` without leading and trailing characters of the Unicode White_Space property.
std::string trim(std::string_view s);

// Full Unicode lower-case mapping (root locale, so "İ" becomes "i̇" and "Σ" at a word's end "ς").
std::string to_lower(std::string_view s);

// Number of code points.
std::size_t length(std::string_view s);

} // namespace tonvik_ui::panels::text
