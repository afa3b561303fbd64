#pragma once
// Keeping text inside its place: texts are cut to a width with "…" by base::text::fit (the bottom bar's
// labels, the update link, panel titles, names in lists and views); this chooses which of a row of labels
// to show so that none runs into its neighbour or out of its area. Any thread.

#include <base/text_fit.h>

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tonvik_ui::ui {

// Measures a text's width in points (ui::text_width gives a font's).
using TextWidth = base::text::Width;

// Labels along one axis, label i centred at `centres[i]` and `sizes[i]` long: which to show, in order. Of
// the labels lying wholly inside [lo, hi], the first and every step-th after it are kept, with the smallest
// step from `min_step` on at which each two kept neighbours leave at least `gap` between them (a step as
// long as the row keeps the first alone).
std::vector<std::size_t> spaced_labels(std::span<const float> centres, std::span<const float> sizes, float lo,
                                       float hi, float gap, std::size_t min_step = 1);

} // namespace tonvik_ui::ui
