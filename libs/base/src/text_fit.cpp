#include "base/text_fit.h"

#include "base/utf8.h"

#include <algorithm>
#include <vector>

namespace base::text {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim_end(std::string_view s) {
    while (!s.empty() && is_space(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string_view trim_start(std::string_view s) {
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
    return s;
}

} // namespace

std::string fit(std::string_view text, double room, const Width& width, Cut where, std::string_view after) {
    std::string whole(text);
    whole += after;
    if (width(whole) <= room) return whole;

    // Where each character starts, and the text's end.
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < text.size(); i += std::max<std::size_t>(utf8::sequence_length(text, i), 1))
        at.push_back(i);
    const std::size_t n = at.size();
    at.push_back(text.size());

    // The text keeping `kept` of its n characters around "…".
    auto keeping = [&](std::size_t kept) {
        const std::size_t head = where == Cut::end ? kept : (kept + 1) / 2;
        const std::size_t tail = kept - head;
        std::string out(trim_end(text.substr(0, at[head])));
        out += ellipsis;
        out += trim_start(text.substr(at[n - tail]));
        out += after;
        return out;
    };
    if (width(keeping(0)) > room) return {};
    // Keeping lo characters fits; keeping all n, the text with "…" added, would not (it is wider than the
    // whole text, which does not fit). A cut keeping more characters is never narrower.
    std::size_t lo = 0, hi = n;
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        (width(keeping(mid)) <= room ? lo : hi) = mid;
    }
    return keeping(lo);
}

} // namespace base::text
