/*
 * Turns a meter snapshot into the values the readouts show. Finite levels below silence_db are
 * raised to it. Crest and PLR are recomputed where that floor changed their inputs. one_decimal
 * formats a number to one decimal place.
 */
#include "tonvik_ui/views/readout.h"

#include <cmath>

namespace tonvik_ui::views {

float displayed_level(float db) {
    // Only finite values are raised, so NaN and ±infinity pass through unchanged.
    return std::isfinite(db) && db < silence_db ? silence_db : db;
}

float shown_crest(const tonvik_dsp::engine::MeterSnapshot& s) {
    const float peak = std::fmax(s.peak_l, s.peak_r), rms = std::fmax(s.rms_l, s.rms_r);
    // The snapshot's crest stands only when both louder channels reach the floor; otherwise the
    // difference of the floored levels is used, clamped at zero.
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

std::string one_decimal(float value) {
    return decimals(value, 1);
}

} // namespace tonvik_ui::views
