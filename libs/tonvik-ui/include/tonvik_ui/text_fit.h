#pragma once
// Cutting a text to a width with an ellipsis: the bottom bar's labels, the update link and the overview's
// file name. Any thread.

#include <functional>
#include <string>
#include <string_view>

namespace tonvik_ui::ui {

// Measures a text's width in points (ui::text_width gives a font's).
using TextWidth = std::function<float(std::string_view)>;

// The longest start of `text` (whole UTF-8 sequences, possibly none) followed by `cut` that fits in
// `max_width`; empty when not even `cut` fits.
std::string cut_to_fit(std::string_view text, std::string_view cut, float max_width, const TextWidth& width);

// `text` whole when it fits in `max_width`, else cut_to_fit with "…".
std::string fit_text(std::string_view text, float max_width, const TextWidth& width);

} // namespace tonvik_ui::ui
