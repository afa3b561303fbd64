/*
 * Formats a number with a fixed count of decimal places, with a dash for NaN and infinities, an
 * unsigned zero for anything that rounds to zero, and a leading plus sign as `plus` asks.
 */
#include "base/decimals.h"

#include <cmath>
#include <cstdio>

namespace base {
namespace {

std::string printed(int places, double value) {
    // The first call only measures; the second writes into a buffer one byte longer than the text,
    // so the terminating NUL lands in the string's own terminator slot.
    const int n = std::snprintf(nullptr, 0, "%.*f", places, value);
    std::string text(std::size_t(n), '\0');
    std::snprintf(text.data(), text.size() + 1, "%.*f", places, value);
    return text;
}

} // namespace

std::string decimals(double value, int places, Plus plus) {
    if (!std::isfinite(value)) return "\u2014";
    std::string text = printed(places, value);
    const bool zero = text.find_first_of("123456789") == std::string::npos;
    if (zero) text = printed(places, 0.0); // "-0.0" is a rounded small negative value: zero all the same
    // Example: -0.04 with one place prints "-0.0", becomes "0.0", and gets "+" only with
    // Plus::always.
    if (text[0] != '-' && (plus == Plus::always || (plus == Plus::if_positive && !zero))) text = "+" + text;
    return text;
}

} // namespace base
