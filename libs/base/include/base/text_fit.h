#pragma once
// Cutting a text to a width with "…": the one rule for every place that shortens a text to its room (the
// GUI's labels, pickers and titles, the bottom bar's file name, the overview card). The caller measures;
// this finds the most characters that fit. Any thread.

#include <functional>
#include <string>
#include <string_view>

namespace base::text {

// A text's width in the caller's unit (points, user units). A longer text must never be narrower than a
// shorter one that starts or ends it.
using Width = std::function<double(std::string_view)>;

// What stands for the characters left out.
inline constexpr std::string_view ellipsis = "\u2026";

// Where a text too long for its room loses characters: its end ("A long na…") or its middle, keeping its
// start and its end ("A lo…name", the start one character longer when the two cannot be even).
enum class Cut { end, middle };

// `text` followed by `after` when that fits in `room`; else `text` cut at `where`, "…" in place of the
// characters left out, followed by `after` (kept whole), with as many characters as fit. Characters are
// whole UTF-8 sequences (a byte that begins none counts as one) and are never split; white space beside
// "…" is dropped ("take …" becomes "take…"). Empty when not even "…" and `after` fit.
std::string fit(std::string_view text, double room, const Width& width, Cut where = Cut::end,
                std::string_view after = {});

} // namespace base::text
