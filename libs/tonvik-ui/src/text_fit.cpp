#include "tonvik_ui/text_fit.h"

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

} // namespace tonvik_ui::ui
