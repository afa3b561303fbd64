#include "tonvik_ui/views/readout.h"

#include <cmath>
#include <cstdio>

namespace tonvik_ui::views {

float displayed_level(float db) {
    return std::isfinite(db) && db < silence_db ? silence_db : db;
}

float shown_crest(const tonvik_dsp::engine::MeterSnapshot& s) {
    const float peak = std::fmax(s.peak_l, s.peak_r), rms = std::fmax(s.rms_l, s.rms_r);
    const float crest =
        peak >= silence_db && rms >= silence_db ? s.crest : displayed_level(peak) - displayed_level(rms);
    return crest < 0.0f ? 0.0f : crest;
}

tonvik_dsp::engine::MeterSnapshot shown_snapshot(const tonvik_dsp::engine::MeterSnapshot& s) {
    tonvik_dsp::engine::MeterSnapshot shown = s;
    for (float* level :
         {&shown.tp_l, &shown.tp_r, &shown.rms_l, &shown.rms_r, &shown.peak_l, &shown.peak_r,
          &shown.momentary, &shown.short_term, &shown.integrated, &shown.tp_max_l, &shown.tp_max_r,
          &shown.tp_max, &shown.rms_mid, &shown.rms_side, &shown.peak_mid, &shown.peak_side})
        *level = displayed_level(*level);
    shown.crest = shown_crest(s);
    // PLR over the floored maximum true peak where the floor raised it (the integrated loudness, gated far
    // above silence, never is).
    if (shown.tp_max > s.tp_max && std::isfinite(s.integrated)) shown.plr = shown.tp_max - shown.integrated;
    return shown;
}

namespace {

std::string printed(int places, double value) {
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
    if (text[0] != '-' && (plus == Plus::always || (plus == Plus::if_positive && !zero))) text = "+" + text;
    return text;
}

std::string one_decimal(float value) {
    return decimals(value, 1);
}

} // namespace tonvik_ui::views
