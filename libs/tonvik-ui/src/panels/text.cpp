/*
 * UTF-8 string helpers built on ICU. All three walk the input with one shared decoder that turns
 * each ill-formed sequence into U+FFFD and still advances, so every loop ends. trim keeps the span
 * from the first to the last non-White_Space code point. to_lower goes through UTF-16 for ICU's
 * root-locale lower-casing and then back to UTF-8. length counts code points.
 */
#include "text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <vector>

namespace tonvik_ui::panels::text {
namespace {

// The code point at s[i] (U+FFFD for bytes that are not UTF-8), advancing i.
UChar32 next(std::string_view s, std::int32_t& i) {
    UChar32 c = 0;
    U8_NEXT(s.data(), i, static_cast<std::int32_t>(s.size()), c);
    // U8_NEXT gives a negative value for bytes that are not UTF-8.
    return c < 0 ? 0xFFFD : c;
}

} // namespace

std::string trim(std::string_view s) {
    std::int32_t begin = 0;
    std::int32_t end = 0;
    bool seen = false;
    // begin is the start of the first non-space code point and end the byte after the last one;
    // for "  ab " this gives begin 2 and end 4, so the result is "ab".
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(s.size());) {
        const std::int32_t start = i;
        if (!u_isUWhiteSpace(next(s, i))) {
            if (!seen) begin = start;
            seen = true;
            end = i;
        }
    }
    // Empty or all-whitespace input gives an empty string.
    return seen ? std::string(s.substr(begin, end - begin)) : std::string();
}

std::string to_lower(std::string_view s) {
    std::u16string wide;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(s.size());) {
        const UChar32 c = next(s, i);
        // Code points above the BMP are written as a surrogate pair, since ICU's lower-casing
        // takes UTF-16.
        if (U_IS_BMP(c)) {
            wide.push_back(static_cast<char16_t>(c));
        } else {
            wide.push_back(static_cast<char16_t>(U16_LEAD(c)));
            wide.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    }
    // Full mappings can grow the text (at most three UTF-16 units per unit).
    std::u16string lower(wide.size() * 3 + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale name selects root-locale rules; the destination holds three units per input
    // unit plus one.
    const std::int32_t n = u_strToLower(lower.data(), static_cast<std::int32_t>(lower.size()), wide.data(),
                                        static_cast<std::int32_t>(wide.size()), "", &status);
    // If ICU fails, the input is returned unchanged rather than a partial result.
    if (U_FAILURE(status)) return std::string(s);
    std::string out;
    for (std::int32_t i = 0; i < n;) {
        UChar32 c = 0;
        U16_NEXT(lower.data(), i, n, c);
        char buf[4];
        std::int32_t len = 0;
        UBool error = false;
        U8_APPEND(buf, len, 4, c, error);
        // A code point that U8_APPEND cannot encode is left out of the output.
        if (!error) out.append(buf, static_cast<std::size_t>(len));
    }
    return out;
}

std::size_t length(std::string_view s) {
    std::size_t n = 0;
    // Each pass counts one code point, and a malformed sequence counts as one.
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(s.size()); ++n)
        next(s, i);
    return n;
}

} // namespace tonvik_ui::panels::text
