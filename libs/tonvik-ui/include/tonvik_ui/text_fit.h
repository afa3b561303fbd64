#pragma once
// Keeping text inside its place: cutting a text to a width with an ellipsis (the bottom bar's labels, the
// update link, panel titles, names in lists and views), and choosing which of a row of labels to show so
// that none runs into its neighbour or out of its area. Any thread.

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tonvik_ui::ui {

// Measures a text's width in points (ui::text_width gives a font's).
using TextWidth = std::function<float(std::string_view)>;

// The longest start of `text` (whole UTF-8 sequences, possibly none) followed by `cut` that fits in
// `max_width`; empty when not even `cut` fits.
std::string cut_to_fit(std::string_view text, std::string_view cut, float max_width, const TextWidth& width);

// `text` whole when it fits in `max_width`, else cut_to_fit with "…".
std::string fit_text(std::string_view text, float max_width, const TextWidth& width);

// Labels along one axis, label i centred at `centres[i]` and `sizes[i]` long: which to show, in order. Of
// the labels lying wholly inside [lo, hi], the first and every step-th after it are kept, with the smallest
// step from `min_step` on at which each two kept neighbours leave at least `gap` between them (a step as
// long as the row keeps the first alone).
std::vector<std::size_t> spaced_labels(std::span<const float> centres, std::span<const float> sizes, float lo,
                                       float hi, float gap, std::size_t min_step = 1);

} // namespace tonvik_ui::ui
