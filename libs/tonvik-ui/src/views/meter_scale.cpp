/*
 * Maps decibel levels to fractions down a meter and eases meter values from frame to frame.
 * `scale_position` is piecewise linear over fixed stops. `smooth_towards` and `update_hold` are
 * per-frame steps that take elapsed milliseconds. `gradient_bar` fills a bar with a two-colour
 * mesh.
 */
#include "tonvik_ui/views/meter_scale.h"

#include <algorithm>
#include <cmath>

namespace tonvik_ui::views {

// Linear between stops. For example, -18 dB lies halfway from -12 (0.25) to -24 (0.5), giving
// 0.375. NaN maps to the bottom.
float scale_position(float db) {
    struct Stop {
        float level, fraction;
    };
    static constexpr Stop stops[] = {{6, 0},      {0, 1.0f / 12}, {-6, 1.0f / 6}, {-12, 0.25f},
                                     {-24, 0.5f}, {-48, 0.75f},   {-96, 1}};
    if (std::isnan(db)) return 1.0f;
    db = std::clamp(db, -96.0f, 6.0f);
    if (db == 6.0f) return 0.0f;
    for (std::size_t i = 0; i + 1 < std::size(stops); ++i) {
        const Stop a = stops[i], b = stops[i + 1];
        if (a.level >= db && db >= b.level)
            return a.fraction + (a.level - db) / (a.level - b.level) * (b.fraction - a.fraction);
    }
    return 1.0f;
}

// Moves a fraction 1 - exp(-k·dt) of the way. With k = 0.01 and 16 ms that is about 0.148. A
// non-finite target keeps the old value; a non-finite state jumps straight to the target.
float smooth_towards(float s, float x, float k, float dt_ms) {
    if (!std::isfinite(x)) return s;
    if (!std::isfinite(s)) return x;
    return s + (x - s) * (1.0f - std::exp(-k * dt_ms));
}

// A finite value at or above the hold resets it. Otherwise, after 2 s the hold falls at the given
// rate, e.g. 10 dB/s over 16 ms drops 0.16 dB.
void update_hold(float x, float& held, float& age_ms, float fall_db_per_s, float dt_ms) {
    if (std::isfinite(x) && (!std::isfinite(held) || x >= held)) {
        held = x;
        age_ms = 0.0f;
    } else if (std::isfinite(held)) {
        age_ms += dt_ms;
        if (age_ms >= 2000.0f) held -= fall_db_per_s * dt_ms / 1000.0f;
    }
}

void gradient_bar(const ui::Painter& painter, const ImRect& r, const theme::Theme& theme,
                  std::uint8_t alpha) {
    const float x0 = r.Min.x, y0 = r.Min.y, x1 = r.Max.x, y1 = r.Max.y;
    if (y1 - y0 <= 0.5f) return;
    const theme::Color32 top = theme::with_alpha(theme.accent_alt, alpha);
    const theme::Color32 bottom = theme::with_alpha(theme.accent, alpha);
    // The top quarter blends from accent_alt to accent; the rest is plain accent.
    const float q = y0 + (y1 - y0) / 4.0f;
    using V = ui::Painter::Vertex;
    const V mesh[] = {
        {{x0, y0}, top},    {{x1, y0}, top},   {{x1, q}, bottom},  {{x0, y0}, top},
        {{x1, q}, bottom},  {{x0, q}, bottom}, {{x0, q}, bottom},  {{x1, q}, bottom},
        {{x1, y1}, bottom}, {{x0, q}, bottom}, {{x1, y1}, bottom}, {{x0, y1}, bottom},
    };
    painter.triangles(mesh);
}

} // namespace tonvik_ui::views
