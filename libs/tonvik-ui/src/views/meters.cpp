/*
 * Draws the loudness and levels meter panels and keeps their per-module smoothed, held and history
 * values in Modules. Each draw first advances that state by the frame time, then fills a plot
 * area, puts readouts across the top above a separator, and draws dB-scaled bars, ticks and target
 * lines below. The advance functions also run on their own for panels that are not drawn. The
 * remaining helpers are small layout and threshold rules shared by both panels.
 */
#include "tonvik_ui/views/meters.h"

#include "tonvik_ui/modules.h"
#include "tonvik_ui/views/meter_scale.h"

#include <tonvik_targets/model.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tonvik_ui::views {

using theme::Color32;
using ui::Painter;

// -14 LUFS when there is no target or the target has no loudness.
float loudness_target(const tonvik_targets::model::ReferenceTarget* target) {
    return target && target->lufs ? *target->lufs : -14.0f;
}

// -1 dBTP when there is no target or the target has no ceiling.
float true_peak_ceiling(const tonvik_targets::model::ReferenceTarget* target) {
    return target && target->true_peak_max_dbtp ? *target->true_peak_max_dbtp : -1.0f;
}

// Positive levels get a plus sign: 6 reads "+6", 0 reads "0", -12 reads "-12".
std::string scale_label(int level) {
    return level > 0 ? "+" + std::to_string(level) : std::to_string(level);
}

// Every label gets the same height; the result is the indices that ui::spaced_labels keeps.
std::vector<std::size_t> scale_labels_shown(std::span<const float> ys, float label_height,
                                            const ImRect& area) {
    const std::vector<float> heights(ys.size(), label_height);
    return ui::spaced_labels(ys, heights, area.Min.y, area.Max.y, scale_label_gap);
}

// For example, with top 40 and height 240, -12 dB sits at 40 + 0.25·240 = 100.
float MeterScale::y(float db) const {
    return top + scale_position(db) * height;
}

// 40 points above hold the readouts and separator; 18 below hold the bar labels. The height never
// goes below 0.
MeterScale loudness_scale(const ImRect& area) {
    const float top = area.Min.y + 40.0f;
    return {top, std::max(area.Max.y - 18.0f - top, 0.0f)};
}

// As for loudness, with 42 points above and 16 below.
MeterScale levels_scale(const ImRect& area) {
    const float top = area.Min.y + 42.0f;
    return {top, std::max(area.Max.y - 16.0f - top, 0.0f)};
}

// Column i of n, inset 6 points: width 200, n = 4, i = 2 gives Min.x + 106.
float readout_x(const ImRect& area, int i, int n) {
    return area.Min.x + float(i) * area.GetWidth() / float(n) + 6.0f;
}

// Column width minus the 6-point inset and the gap before the next column.
float readout_room(const ImRect& area, int n) {
    return area.GetWidth() / float(n) - 6.0f - readout_gap;
}

// Keeps the largest listed size at or below `nominal` that fits. If none fits, the smallest size
// (8) is used even though it overflows.
float fitting_size(float nominal, float room, const std::function<float(float)>& width) {
    const std::vector<float> sizes = ui::font_sizes();
    float best = sizes.front();
    for (float size : sizes)
        if (size <= nominal && width(size) <= room) best = size;
    return best;
}

// More than 1 dB over: with a -14 target, -12.9 is over and -13 is not.
bool loudness_over_target(float loudness, float target) {
    return loudness > target + 1.0f;
}

std::uint8_t loudness_bar_alpha(float loudness, float target) {
    return loudness_over_target(loudness, target) ? 255 : 220;
}

void push_short_term(std::deque<float>& history, float short_term) {
    // Keeps at most the history size by dropping the oldest entry first.
    if (history.size() >= modules::Modules::short_term_history_size) history.pop_front();
    history.push_back(short_term);
}

// Index 0 sits at the left and the last possible index at the right edge, so a history that is not
// yet full covers only part of the width. Non-finite values are drawn at -96, the bottom.
ImVec2 history_point(std::size_t i, float value, float x0, float width, const MeterScale& scale) {
    const float last = float(modules::Modules::short_term_history_size - 1);
    return ImVec2(x0 + float(i) / last * width, scale.y(std::isfinite(value) ? value : -96.0f));
}

float louder_rms(float rms_l, float rms_r) {
    // fmax ignores a NaN side and returns the other.
    return std::fmax(rms_l, rms_r);
}

// A fixed -1 dBTP limit, used apart from any target's ceiling.
bool over_true_peak_limit(float dbtp) {
    return dbtp > -1.0f;
}

// Four lanes share the width minus 20, at most 40 apart; bars are 14 narrower, at least 2. Width
// 120 gives pitch 25 and bar 11.
LevelsLanes levels_lanes(float width) {
    const float pitch = std::min(40.0f, (width - 20.0f) / 4.0f);
    return {pitch, std::max(pitch - 14.0f, 2.0f)};
}

float hold_bracket_x(int lane, float x0, float bar) {
    // Even lanes put the bracket right of the bar, odd lanes left.
    return lane % 2 == 0 ? x0 + bar + 3.0f : x0 - 5.0f;
}

// Index 0 is momentary and 1 is short-term. The history grows by one entry per call, so its length
// counts calls, not time.
void advance_loudness(modules::Modules& m, const tonvik_dsp::engine::MeterSnapshot& s, float dt_ms) {
    m.loudness_smooth[0] = smooth_towards(m.loudness_smooth[0], s.momentary, momentary_rate, dt_ms);
    m.loudness_smooth[1] = smooth_towards(m.loudness_smooth[1], s.short_term, short_term_rate, dt_ms);
    update_hold(s.momentary, m.loudness_hold[0], m.loudness_hold_ms[0], loudness_fall_db_per_s, dt_ms);
    update_hold(s.short_term, m.loudness_hold[1], m.loudness_hold_ms[1], loudness_fall_db_per_s, dt_ms);
    push_short_term(m.short_term_history, s.short_term);
}

void advance_levels(modules::Modules& m, const tonvik_dsp::engine::MeterSnapshot& s, float dt_ms) {
    // L and R use true peaks; mid and side use their peak values.
    const float peaks[4] = {s.tp_l, s.tp_r, s.peak_mid, s.peak_side};
    const float rms[4] = {s.rms_l, s.rms_r, s.rms_mid, s.rms_side};
    for (std::size_t i = 0; i < 4; ++i) {
        m.level_peak[i] = smooth_towards(m.level_peak[i], peaks[i], level_rate, dt_ms);
        m.level_rms[i] = smooth_towards(m.level_rms[i], rms[i], level_rate, dt_ms);
        update_hold(peaks[i], m.level_hold[i], m.level_hold_ms[i], level_fall_db_per_s, dt_ms);
    }
}

namespace {

float frame_ms() {
    // Scaled by 1000 into the milliseconds the advance functions take.
    return window_host::stable_dt() * 1000.0f;
}

// A label over its value at the top of the area, each shrunk where it would reach into the next column.
void readout(const Painter& p, const theme::Theme& t, const ImRect& r, int i, int n, const char* label,
             const std::string& value, float value_size, Color32 value_colour) {
    const float x = readout_x(r, i, n);
    const float room = readout_room(r, n);
    auto size_of = [](ui::Family family, std::string_view text) {
        return [family, text](float size) { return ui::text_width(family, size)(text); };
    };
    p.text(ImVec2(x, r.Min.y + 8), ui::left_center, label,
           fitting_size(10.0f, room, size_of(ui::Family::Proportional, label)), t.label_dim);
    p.text(ImVec2(x, r.Min.y + 23), ui::left_center, value,
           fitting_size(value_size, room, size_of(ui::Family::Monospace, value)), value_colour,
           ui::Family::Monospace);
}

void separator(const Painter& p, const theme::Theme& t, const ImRect& r) {
    // Drawn between the readouts and the scale top at 40 or 42.
    p.line(ImVec2(r.Min.x, r.Min.y + 32.5f), ImVec2(r.Max.x, r.Min.y + 32.5f), t.grid);
}

// The seven stops as ticks from the labels to `x_end`, labelled where the labels keep apart.
void scale_ticks(const Painter& p, const theme::Theme& t, const ImRect& r, const MeterScale& s, float x_end) {
    std::vector<float> ys;
    for (int d : scale_stops) {
        const float y = s.y(float(d));
        p.line(ImVec2(r.Min.x + 26, y), ImVec2(x_end, y), t.grid);
        ys.push_back(y);
    }
    // Label height is measured from a "0" at 9 points.
    const float height = window_host::text_size(ui::font(ui::Family::Proportional, 9.0f), 9.0f, "0").y;
    for (std::size_t i : scale_labels_shown(ys, height, r))
        p.text(ImVec2(r.Min.x + 2, ys[i]), ui::left_center, scale_label(scale_stops[i]), 9.0f, t.label_dim);
}

void dashed(const Painter& p, ImVec2 a, ImVec2 b, Color32 colour) {
    p.dashed_line(a, b, colour, 1.0f, 4.0f, 3.0f, 0.0f);
}

// A marker 2·half points tall across [x0, x1] at y.
ImRect marker(float x0, float x1, float y, float half) {
    return ImRect(ImVec2(x0, y - half), ImVec2(x1, y + half));
}

} // namespace

void draw_loudness(modules::Modules& m, const DrawInputs& in) {
    const theme::Theme& t = in.theme;
    const tonvik_dsp::engine::MeterSnapshot& s = in.snapshot;
    const float target = loudness_target(in.target);
    // Advanced before drawing, so the bars show this frame's values.
    advance_loudness(m, s, frame_ms());

    const ImRect r = ui::plot_area();
    const Painter p(r);
    p.rect_filled(r, t.plot_bg, 3.0f);

    readout(p, t, r, 0, 4, "M", one_decimal(s.momentary), 15.0f, t.label);
    readout(p, t, r, 1, 4, "S", one_decimal(s.short_term), 15.0f, t.label);
    readout(p, t, r, 2, 4, "I", one_decimal(s.integrated), 15.0f, t.label);
    readout(p, t, r, 3, 4, "LRA", one_decimal(s.lra), 15.0f, t.label);
    separator(p, t, r);

    const MeterScale scale = loudness_scale(r);
    const float s0 = scale.top, s1 = scale.bottom();
    scale_ticks(p, t, r, scale, r.Min.x + 116);
    const float yt = scale.y(target);
    dashed(p, ImVec2(r.Min.x + 26, yt), ImVec2(r.Min.x + 116, yt), t.text_dim_strong);

    static constexpr const char* labels[] = {"M", "S"};
    for (int k = 0; k < 2; ++k) {
        // Two bars, 22 wide, at 30 and 64 points from the left.
        const float x0 = r.Min.x + 30 + 34 * float(k), x1 = x0 + 22;
        p.rect_filled(ImRect(x0, s0, x1, s1), t.plot_edge);
        const float v = m.loudness_smooth[std::size_t(k)];
        if (std::isfinite(v)) {
            const float yv = scale.y(v);
            gradient_bar(p, ImRect(x0, yv, x1, s1), t, loudness_bar_alpha(v, target));
            // Above target+1 the bar top is above the target line, so the overlay covers exactly
            // the part over the target.
            if (loudness_over_target(v, target))
                p.rect_filled(ImRect(x0, yv, x1, yt), theme::with_alpha(t.alert, 140));
        }
        if (std::isfinite(s.integrated)) {
            const float yi = scale.y(s.integrated);
            // A dark 4-point band under a 2-point highlight keeps the integrated mark visible over
            // the bar.
            p.rect_filled(marker(x0 - 5, x1 + 5, yi, 2), theme::with_alpha(Color32::opaque(0, 0, 0), 102));
            p.rect_filled(marker(x0 - 5, x1 + 5, yi, 1), t.highlight);
        }
        const float hold = m.loudness_hold[std::size_t(k)];
        if (std::isfinite(hold)) p.rect_filled(marker(x0, x1, scale.y(hold), 1), t.text_mid);
        p.text(ImVec2(x0 + 11, s1 + 9), ui::center_center, labels[k], 10.0f, t.label_dim);
    }

    // History panel from 126 points in to 4 short of the edge. The negated test also skips a NaN
    // width.
    const float hx0 = r.Min.x + 126, hw = (r.Max.x - 4) - hx0;
    if (!(hw > 20)) return;
    p.rect_stroke(ImRect(hx0, s0, hx0 + hw, s1), t.grid, 1.0f);
    dashed(p, ImVec2(hx0, yt), ImVec2(hx0 + hw, yt), t.text_dim_strong);
    // A line needs at least two points.
    if (m.short_term_history.size() >= 2) {
        std::vector<ImVec2> points;
        points.reserve(m.short_term_history.size());
        std::size_t i = 0;
        for (float value : m.short_term_history)
            points.push_back(history_point(i++, value, hx0, hw, scale));
        p.polyline(points, t.highlight, 1.25f);
    }
    p.text(ImVec2(hx0 + 4, s0 + 8), ui::left_center,
           base::text::fit("short-term history", hw - 8, ui::text_width(ui::Family::Proportional, 9.0f)),
           9.0f, t.label_dim);
}

void draw_levels(modules::Modules& m, const DrawInputs& in) {
    const theme::Theme& t = in.theme;
    const tonvik_dsp::engine::MeterSnapshot& s = in.snapshot;
    const float ceiling = true_peak_ceiling(in.target);
    advance_levels(m, s, frame_ms());

    const ImRect r = ui::plot_area();
    const Painter p(r);
    p.rect_filled(r, t.plot_bg, 3.0f);

    const std::uint64_t overs = s.clips_l + s.clips_r;
    readout(p, t, r, 0, 5, "TP", one_decimal(s.tp_max), 14.0f,
            over_true_peak_limit(s.tp_max) ? t.level_over : t.label);
    readout(p, t, r, 1, 5, "RMS", one_decimal(louder_rms(s.rms_l, s.rms_r)), 14.0f, t.label);
    readout(p, t, r, 2, 5, "CREST", one_decimal(s.crest), 14.0f, t.label);
    readout(p, t, r, 3, 5, "PLR", one_decimal(s.plr), 14.0f, t.label);
    readout(p, t, r, 4, 5, "OVERS", std::to_string(overs), 14.0f, overs != 0 ? t.level_over : t.label);
    separator(p, t, r);

    const MeterScale scale = levels_scale(r);
    const float s0 = scale.top, s1 = scale.bottom();
    const float x_end = r.Min.x + 190;
    scale_ticks(p, t, r, scale, x_end);
    // 0 dB sits at 1/12 of the height, the same place `scale.y(0)` gives.
    const float y0db = s0 + scale.height / 12.0f;
    p.line(ImVec2(r.Min.x + 26, y0db), ImVec2(x_end, y0db), t.grid_strong);
    // The dashed line follows the target's ceiling, while readout and hold colours use the fixed
    // -1 limit.
    const float yc = scale.y(ceiling);
    dashed(p, ImVec2(r.Min.x + 26, yc), ImVec2(x_end, yc), t.text_dim_strong);

    static constexpr const char* labels[] = {"L", "R", "M", "S"};
    const LevelsLanes lanes = levels_lanes(r.GetWidth());
    // For a 26-point bar the RMS bar is inset 7 on each side, leaving 12.
    const float bar = lanes.bar, rms_inset = bar * 7.0f / 26.0f; // the RMS bar: 7 to 19 of 26
    for (int i = 0; i < 4; ++i) {
        const std::size_t lane = std::size_t(i);
        const float x0 = r.Min.x + 30 + lanes.pitch * float(i), x1 = x0 + bar;
        p.rect_filled(ImRect(x0, s0, x1, s1), t.plot_edge);
        const float peak = m.level_peak[lane], rms = m.level_rms[lane], hold = m.level_hold[lane];
        // The smoothed peak is a faint bar behind the solid RMS bar.
        if (std::isfinite(peak)) gradient_bar(p, ImRect(x0, scale.y(peak), x1, s1), t, 80);
        if (std::isfinite(rms)) {
            const float yr = scale.y(rms);
            gradient_bar(p, ImRect(x0 + rms_inset, yr, x1 - rms_inset, s1), t, 255);
            // The bracket joins the RMS top to the hold only when the hold is more than half a
            // point higher.
            if (std::isfinite(hold) && yr - scale.y(hold) > 0.5f) {
                const float xb = hold_bracket_x(i, x0, bar);
                p.rect_filled(ImRect(xb, scale.y(hold), xb + 2, yr), t.text_soft);
            }
        }
        if (std::isfinite(hold))
            p.rect_filled(marker(x0, x1, scale.y(hold), 1),
                          over_true_peak_limit(hold) ? t.danger : t.text_mid);
        p.text(ImVec2(x0 + bar / 2, s1 + 8), ui::center_center, labels[i], 10.0f, t.label_dim);
    }
}

} // namespace tonvik_ui::views
