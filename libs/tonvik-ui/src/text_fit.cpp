#include "tonvik_ui/text_fit.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tonvik_ui::ui {

namespace {

// Where each UTF-8 sequence of `text` starts, and its end.
std::vector<std::size_t> boundaries(std::string_view text) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) at.push_back(i);
    at.push_back(text.size());
    return at;
}

} // namespace

std::string cut_to_fit(std::string_view text, std::string_view cut, float max_width, const TextWidth& width) {
    if (width(cut) > max_width) return {};
    // Binary search over the sequence boundaries: a longer start is never narrower.
    const std::vector<std::size_t> at = boundaries(text);
    std::size_t lo = 0, hi = at.size() - 1; // the empty start fits
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (width(std::string(text.substr(0, at[mid])) + std::string(cut)) <= max_width)
            lo = mid;
        else
            hi = mid - 1;
    }
    return std::string(text.substr(0, at[lo])) + std::string(cut);
}

std::string fit_text(std::string_view text, float max_width, const TextWidth& width) {
    if (width(text) <= max_width) return std::string(text);
    return cut_to_fit(text, "\u2026", max_width, width);
}

std::vector<std::size_t> spaced_labels(std::span<const float> centres, std::span<const float> sizes, float lo,
                                       float hi, float gap, std::size_t min_step) {
    // The labels that lie wholly inside [lo, hi].
    std::vector<std::size_t> inside;
    for (std::size_t i = 0; i < std::min(centres.size(), sizes.size()); ++i)
        if (centres[i] - sizes[i] / 2.0f >= lo && centres[i] + sizes[i] / 2.0f <= hi) inside.push_back(i);
    // Whether two of them keep the gap.
    auto apart = [&](std::size_t a, std::size_t b) {
        return std::abs(centres[b] - centres[a]) >= (sizes[a] + sizes[b]) / 2.0f + gap;
    };
    const std::size_t n = inside.size();
    std::size_t step = std::max<std::size_t>(min_step, 1);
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
