/*
 * Chooses which axis labels to draw. Only labels wholly inside [lo, hi] are considered. The
 * smallest step, at least min_step and at least 1, at which every pair of shown neighbours keeps
 * `gap` apart wins, and every step-th label is returned.
 */
#include "tonvik_ui/text_fit.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tonvik_ui::ui {

std::vector<std::size_t> spaced_labels(std::span<const float> centres, std::span<const float> sizes, float lo,
                                       float hi, float gap, std::size_t min_step) {
    // The labels that lie wholly inside [lo, hi].
    std::vector<std::size_t> inside;
    for (std::size_t i = 0; i < std::min(centres.size(), sizes.size()); ++i)
        if (centres[i] - sizes[i] / 2.0f >= lo && centres[i] + sizes[i] / 2.0f <= hi) inside.push_back(i);
    // Whether two of them keep the gap.
    auto apart = [&](std::size_t a, std::size_t b) {
        // Two labels are apart when their centres are farther apart than their half-widths added
        // together plus the gap.
        return std::abs(centres[b] - centres[a]) >= (sizes[a] + sizes[b]) / 2.0f + gap;
    };
    const std::size_t n = inside.size();
    std::size_t step = std::max<std::size_t>(min_step, 1);
    // If no step below n fits, step ends at n and only the first label inside is shown.
    for (; step < n; ++step) {
        bool fits = true;
        for (std::size_t k = 0; k + step < n && fits; k += step)
            fits = apart(inside[k], inside[k + step]);
        if (fits) break;
    }
    std::vector<std::size_t> shown;
    for (std::size_t k = 0; k < n; k += step)
        shown.push_back(inside[k]);
    return shown;
}

} // namespace tonvik_ui::ui
