// Shared by the two document fuzzers: whatever a reader accepts must write out and read back the same, except
// that non-finite numbers are written null (optional ones come back absent; in a tolerance or a range they
// make the document unreadable, which is checked too).
#pragma once

#include "tonvik_targets/model.h"

#include <cmath>
#include <cstdlib>

namespace fuzz {

inline void check_round_trip(std::vector<tonvik_targets::model::ReferenceTarget> presets) {
    using namespace tonvik_targets::model;
    bool readable = true;
    for (auto& t : presets) {
        for (auto* v : {&t.lufs, &t.true_peak_max_dbtp, &t.short_term_max_lufs})
            if (*v && !std::isfinite(**v)) v->reset();
        if (t.lra_range_lu &&
            !(std::isfinite(t.lra_range_lu->first) && std::isfinite(t.lra_range_lu->second)))
            readable = false;
        if (const auto* center = std::get_if<Center>(&t.mode); center && !std::isfinite(center->tolerance_lu))
            readable = false;
    }
    const std::string text = write_target_file({1, presets});
    const auto back = read_target_file(text);
    if (back.ok() != readable) std::abort();
    if (readable && back.value().presets != presets) std::abort();
}

} // namespace fuzz
