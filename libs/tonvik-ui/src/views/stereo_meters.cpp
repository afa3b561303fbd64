/*
 * Draws the stereo and level panels: smoothed correlation, balance and width tracks, a
 * bit-activity monitor, a two-channel peak/RMS bar meter and a clock-face loudness overview. Pure
 * helpers turn snapshot levels into fractions, angles, radii, colours and label text. The draw
 * functions lay these out in ui::plot_area through a Painter. draw_correlation updates the
 * smoothed values in Modules on each call, so how fast they settle follows how often it is drawn.
 * The overview plots either the live loudness_clock slots or a file's precomputed points revealed
 * up to the transport position, around a gauge of integrated loudness and optional target rings.
 */
#include "tonvik_ui/views/stereo_meters.h"

#include "tonvik_ui/modules.h"
#include "tonvik_ui/views/meter_scale.h"

#include <tonvik_media/media.h>
#include <tonvik_targets/model.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

namespace tonvik_ui::views {

using theme::Color32;
using ui::Painter;

namespace {

constexpr float pi = std::numbers::pi_v<float>;

// The overview's gauge runs this far outside the clock's radius R; the target tick reaches this far to
// either side of it.
constexpr float gauge_offset = 7.0f;
constexpr float tick_half_length = 4.0f;

// Converts dB to linear amplitude; any non-finite level, -inf included, gives 0.
float linear_or_zero(float db) {
    return std::isfinite(db) ? std::pow(10.0f, db / 20.0f) : 0.0f;
}

// Angles are in radians; with screen y growing downward, growing angles turn clockwise and -π/2
// points straight up.
ImVec2 polar(ImVec2 centre, float radius, float angle) {
    return ImVec2(centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle));
}

} // namespace

// --- correlation ---

StereoReadings stereo_readings(const tonvik_dsp::engine::MeterSnapshot& snapshot) {
    const float l = linear_or_zero(snapshot.rms_l), r = linear_or_zero(snapshot.rms_r);
    // From -1 (right silent) to +1 (left silent): l = 0.5, r = 0.25 gives -0.25/0.75 = -0.33. The
    // threshold keeps two silent channels at 0 instead of dividing by zero.
    const float balance = l + r > 1e-9f ? (r - l) / (l + r) : 0.0f;
    // Silence floors mid and side at the same level, which would read as half the power in the side.
    if (!(snapshot.rms_mid > silence_db) && !(snapshot.rms_side > silence_db)) return {balance, 0.0f};
    const float m = linear_or_zero(snapshot.rms_mid), s = linear_or_zero(snapshot.rms_side);
    const float power = m * m + s * s;
    // Share of mid-plus-side power in the side: mono gives 0, equal mid and side 0.5, side alone
    // 1.
    const float width = power > 1e-12f ? s * s / power : 0.0f;
    return {balance, width};
}

void smooth_stereo(modules::Modules& m, const tonvik_dsp::engine::MeterSnapshot& snapshot) {
    const StereoReadings now = stereo_readings(snapshot);
    // One-pole smoothing that moves a fifth of the way per call: from 0 toward 1 it reads 0.2,
    // then 0.36, then 0.488.
    m.corr_smooth += (snapshot.correlation - m.corr_smooth) * 0.2f;
    m.balance_smooth += (now.balance - m.balance_smooth) * 0.2f;
    m.width_smooth += (now.width - m.width_smooth) * 0.2f;
}

std::string signed_hundredths(float value) {
    // Rounded before formatting, so -0.004 is formatted as zero rather than a negative hundredth.
    return decimals(shown_hundredths(value), 2, Plus::always);
}

std::string width_percent(float width) {
    return decimals(double(width) * 100.0, 0) + "%";
}

float shown_hundredths(float value) {
    const float shown = std::round(value * 100.0f) / 100.0f;
    // round(-0.4) is -0, so a tiny negative would otherwise keep its sign.
    return shown == 0.0f ? 0.0f : shown; // no negative zero
}

Color32 correlation_color(const theme::Theme& theme, float correlation) {
    // Thresholds act on the displayed value so colour and digits agree: -0.004 reads zero and gets
    // the warning colour, and 0.496 reads 0.50 and gets the ok colour.
    correlation = shown_hundredths(correlation);
    if (correlation < 0.0f) return theme.level_over;
    if (correlation < 0.5f) return theme.level_warn;
    return theme.level_ok;
}

void draw_correlation(modules::Modules& m, const DrawInputs& in) {
    const theme::Theme& t = in.theme;
    smooth_stereo(m, in.snapshot);

    const ImRect r = ui::plot_area();
    const Painter p(r);
    p.rect_filled(r, t.plot_bg, 3.0f);

    const float x0 = r.Min.x, y0 = r.Min.y, x1 = r.Max.x;
    // Section pitch is a third of the plot height, kept between 26 and 48 px.
    const float sh = std::clamp(r.GetHeight() / 3.0f, 26.0f, 48.0f);
    const float left = x0 + 8, right = x1 - 8;
    const float cx = (left + right) / 2.0f, half = (right - left) / 2.0f;

    // Label, value, track and centre tick of section k; returns the track's vertical middle.
    auto section = [&](int k, const char* label, const std::string& value) {
        // Label and value sit 8 px below the section's top; the track spans y + 6 to y + 16.
        const float y = y0 + 8 + float(k) * sh;
        p.text(ImVec2(left, y), ui::left_center, label, 9.5f, t.label_dim);
        p.text(ImVec2(right, y), ui::right_center, value, 10.0f, t.label, ui::Family::Monospace);
        p.rect_filled(ImRect(ImVec2(left, y + 6), ImVec2(right, y + 16)), t.plot_edge, 2.0f);
        p.line(ImVec2(cx, y + 6), ImVec2(cx, y + 16), t.grid_strong, 1.0f);
        return y + 11;
    };
    // A marker 4 wide centred at `v` (-1..1) along the track, its outer edge meeting the track's end at ±1.
    auto marker = [&](float middle, float v, float height, Color32 color) {
        // half - 2 keeps the 4-px marker inside the track: at v = 1 its right edge is cx + half,
        // which is right.
        const float x = cx + (half - 2) * v;
        p.rect_filled(ImRect(ImVec2(x - 2, middle - height / 2), ImVec2(x + 2, middle + height / 2)), color,
                      1.0f);
    };

    // Clamped so the marker stays on the track; the printed value is the clamped one too.
    const float c = std::clamp(m.corr_smooth, -1.0f, 1.0f);
    marker(section(0, "Correlation  (\u22121 \u2194 +1)", signed_hundredths(c)), c, 10.0f,
           correlation_color(t, c));

    const float b = std::clamp(m.balance_smooth, -1.0f, 1.0f);
    marker(section(1, "Balance  L \u2194 R", signed_hundredths(b)), b, 8.0f, t.highlight);

    const float w = std::clamp(m.width_smooth, 0.0f, 1.0f);
    const float middle = section(2, "Width", width_percent(w));
    // The width bar grows both ways from the centre (0.5 spans half the track) and is never
    // narrower than 2 px, so zero width still shows.
    const float hw = std::max(half * w, 1.0f);
    p.rect_filled(ImRect(ImVec2(cx - hw, middle - 5), ImVec2(cx + hw, middle + 5)), t.highlight, 2.0f);
}

// --- bit monitor ---

int bit_depth_estimate(std::span<const float, bit_lanes> lanes) {
    // Scans from the highest lane down; the first above 0.5 gives the depth as index + 1, so lane
    // 15 lit reads 16 whatever the lanes below show. None lit gives 0.
    for (std::size_t i = bit_lanes; i-- > 0;)
        if (lanes[i] > 0.5f) return int(i) + 1;
    return 0;
}

std::string bit_monitor_label(double sample_rate, unsigned channels, int bits) {
    char text[96];
    // 44100 Hz, 2 channels and 16 bits give "44.1 kHz · 2 ch · ≈16-bit".
    std::snprintf(text, sizeof text, "%.1f kHz \u00b7 %u ch \u00b7 \u2248%d-bit", sample_rate * 0.001,
                  channels, bits);
    return text;
}

std::optional<std::uint8_t> lane_alpha(float v, std::size_t lane) {
    // At or below 0.05, or NaN, the lane counts as off and draw_bit_monitor paints it in the
    // raised colour.
    if (!(v > 0.05f)) return std::nullopt;
    // Brightness runs from 35% to 100% with the value and is dimmed linearly to 55% by lane 23. v
    // = 1 gives 255 at lane 0 and 140 at lane 23; v = 0.1 at lane 0 gives 105.
    const float a = (0.35f + 0.65f * v) * 255.0f * (1.0f - 0.45f * float(lane) / 23.0f);
    return std::uint8_t(std::clamp(a, 0.0f, 255.0f)); // truncated
}

void draw_bit_monitor(modules::Modules& m, const DrawInputs& in) {
    const theme::Theme& t = in.theme;
    const int bits = bit_depth_estimate(m.bit_lanes);
    ImGui::PushFont(ui::font(ui::Family::Proportional, ui::body_text));
    ImGui::PushStyleColor(ImGuiCol_Text, ui::im(t.label));
    ImGui::TextUnformatted(bit_monitor_label(in.sample_rate, in.snapshot.channels, bits).c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();

    const ImRect r = ui::plot_area();
    const Painter p(r);
    p.rect_filled(r, t.plot_bg, 3.0f);
    const float x0 = r.Min.x, y0 = r.Min.y, y1 = r.Max.y;
    // Each lane takes a twenty-fourth of the width with a 1-px gutter on each side; the bottom 30
    // px hold the lane numbers and the footnote.
    const float lw = r.GetWidth() / 24.0f;
    const float bh = std::max(r.GetHeight() - 30.0f, 10.0f);
    for (std::size_t i = 0; i < bit_lanes; ++i) {
        const float x = x0 + lw * float(i);
        const std::optional<std::uint8_t> alpha = lane_alpha(m.bit_lanes[i], i);
        p.rect_filled(ImRect(ImVec2(x + 1, y0 + 4), ImVec2(x + 1 + std::max(lw - 2, 1.0f), y0 + 4 + bh)),
                      alpha ? theme::with_alpha(t.accent, *alpha) : t.raised, 3.0f);
        // Lanes are numbered from 1 on every fourth lane: 1, 5, 9 and so on.
        if (i % 4 == 0)
            p.text(ImVec2(x + lw / 2, y0 + bh + 14), ui::center_center, std::to_string(i + 1), 9.0f,
                   t.label_dim);
    }
    // The footnote is shortened with base::text::fit to the width inside 2-px margins.
    p.text(ImVec2(x0 + 2, y1 - 6), ui::left_center,
           base::text::fit("decoded signal \u2014 meaningful for lossless/PCM only", r.Max.x - 2 - (x0 + 2),
                           ui::text_width(ui::Family::Proportional, 9.0f)),
           9.0f, t.label_dim);
}

// --- meter ---

float meter_fraction(float db) {
    // NaN sits at the floor; -inf and anything under -60 clamp there too.
    if (std::isnan(db)) return 0.0f;
    // Linear in dB from -60 (0) to +6 (1): -27 dB is 0.5 and 0 dB about 0.91.
    return std::clamp((db + 60.0f) / 66.0f, 0.0f, 1.0f);
}

std::string meter_tick_label(int db) {
    // Only positive values get a plus; 0 stays "0" and negatives carry their own minus.
    return (db > 0 ? "+" : "") + std::to_string(db);
}

void draw_meter(const DrawInputs& in) {
    const theme::Theme& t = in.theme;
    const ImRect r = ui::plot_area();
    const Painter p(r);
    p.rect_filled(r, t.plot_bg, 6.0f);

    const float x0 = r.Min.x, y1 = r.Max.y;
    const float left = x0 + 26, right = r.Max.x - 4, top = r.Min.y + 4, bottom = y1 - 15;
    const float h = bottom - top;
    auto y = [&](float db) { return bottom - meter_fraction(db) * h; };

    static constexpr int ticks[] = {6, 0, -12, -24, -36, -48, -60};
    std::vector<float> ys;
    for (int db : ticks) {
        p.line(ImVec2(left, y(float(db))), ImVec2(right, y(float(db))), db == 0 ? t.line_soft : t.line_faint);
        ys.push_back(y(float(db)));
    }
    // All labels share one height, measured from a single character of the 8 px monospace font.
    const float label_height = window_host::text_size(ui::font(ui::Family::Monospace, 8.0f), 8.0f, "0").y;
    const std::vector<float> heights(ys.size(), label_height);
    for (std::size_t i : ui::spaced_labels(ys, heights, r.Min.y, r.Max.y, 1.0f))
        p.text(ImVec2(x0 + 2, ys[i]), ui::left_center, meter_tick_label(ticks[i]), 8.0f, t.text_faint,
               ui::Family::Monospace);

    // Two bars with a 6-px gap between them.
    const float bw = (right - left - 6) / 2.0f;
    const auto& s = in.snapshot;
    const struct {
        float peak, rms;
        const char* letter;
    } channels[] = {{s.peak_l, s.rms_l, "L"}, {s.peak_r, s.rms_r, "R"}};
    for (int k = 0; k < 2; ++k) {
        const auto& c = channels[k];
        const float x = left + float(k) * (bw + 6);
        p.rect_filled(ImRect(ImVec2(x, top), ImVec2(x + bw, bottom)), t.raised, 2.0f);
        // The faint peak bar goes first so the opaque RMS bar covers its lower part, leaving only
        // the span from RMS to peak faint.
        gradient_bar(p, ImRect(ImVec2(x, y(c.peak)), ImVec2(x + bw, bottom)), t, 80);
        gradient_bar(p, ImRect(ImVec2(x, y(c.rms)), ImVec2(x + bw, bottom)), t, 255);
        // A non-finite peak draws no line, though the readout below still shows one_decimal of it.
        if (std::isfinite(c.peak)) p.line(ImVec2(x, y(c.peak)), ImVec2(x + bw, y(c.peak)), t.text_mid, 1.5f);
        p.text(ImVec2(x + 2, y1 - 8), ui::left_center, c.letter, 8.5f, t.text_faint, ui::Family::Monospace);
        p.text(ImVec2(x + bw - 2, y1 - 8), ui::right_center, one_decimal(c.peak), 9.5f, t.text,
               ui::Family::Monospace);
    }
}

// --- overview ---

Clock clock_of(const ImRect& area) {
    // Radius is half the shorter side less 16 px, which leaves room outside R for the gauge at R +
    // 7 and its target tick reaching R + 11.
    return {area.GetCenter(), std::min(area.GetWidth(), area.GetHeight()) / 2.0f - 16.0f};
}

float level_radius(float level, float radius) {
    // The inner 22% of the radius stays empty: -60 dB and below sit at 0.22R, 0 dB and above at R,
    // and -30 dB at 0.61R.
    return 0.22f * radius + 0.78f * radius * std::clamp((level + 60.0f) / 60.0f, 0.0f, 1.0f);
}

float gauge_fraction(float lufs) {
    // -24 LUFS and below map to 0, 0 LUFS and above to 1; -12 LUFS is 0.5.
    return std::clamp((lufs + 24.0f) / 24.0f, 0.0f, 1.0f);
}

float gauge_angle(float fraction) {
    // The gauge spans 240°, from 150° to 390°. With y downward it starts lower left, points
    // straight up at fraction 0.5 (270°) and ends lower right.
    return (150.0f + 240.0f * fraction) * pi / 180.0f;
}

std::vector<ImVec2> gauge_arc_points(float a, float b, int segments, ImVec2 centre, float g) {
    std::vector<ImVec2> points;
    // segments + 1 points so both ends of the span a..b are included.
    points.reserve(std::size_t(std::max(segments, 0)) + 1);
    for (int i = 0; i <= segments; ++i)
        points.push_back(polar(centre, g, gauge_angle(a + (b - a) * float(i) / float(segments))));
    return points;
}

std::vector<ClockCurve> live_clock_curves(std::span<const modules::ClockSlot> slots, const Clock& clock) {
    std::vector<ClockCurve> curves;
    ClockCurve run;
    // A run of fewer than two points can't form a polyline and is dropped.
    auto close_run = [&] {
        if (run.loudness.size() > 1) curves.push_back(std::move(run));
        run = {};
    };
    const float n = float(slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const float s = slots[i].short_term;
        // Any non-finite short-term level splits the curve into separate runs.
        if (!std::isfinite(s)) {
            close_run();
            continue;
        }
        // Slot i sits in the middle of its slice, clockwise from 12 o'clock: with 60 slots, slot 0
        // is 3° past the top.
        const float theta = (float(i) + 0.5f) * 2.0f * pi / n - pi / 2.0f;
        run.loudness.push_back(polar(clock.centre, level_radius(s, clock.radius), theta));
        // Clamped to -60..0 dB so the true-peak trace stays between 0.22R and R.
        const float peak = std::clamp(slots[i].true_peak, -60.0f, 0.0f);
        run.true_peak.push_back(polar(clock.centre, level_radius(peak, clock.radius), theta));
    }
    close_run();
    return curves;
}

double file_fraction(std::optional<double> position, double duration_s) {
    // A zero, negative or NaN duration gives 0; a missing position counts as the start.
    if (!(duration_s > 0.0)) return 0.0;
    // Position clamped into the file: 30 s of 120 gives 0.25.
    return std::clamp(position.value_or(0.0), 0.0, duration_s) / duration_s;
}

std::size_t revealed_points(double fraction, std::size_t n) {
    const std::size_t count = std::max<std::size_t>(n, 1);
    // Rounds up so a started slot shows: 0.251 of 100 points reveals 26. An empty list counts as
    // one point, so the caller caps the result at the true size.
    const double k = std::ceil(fraction * double(count));
    // Zero, negative or NaN fractions reveal nothing.
    if (!(k > 0.0)) return 0;
    return k >= double(count) ? count : std::size_t(k);
}

float overview_name_room(const Clock& clock, float left, float right, float top, float bottom, float gap) {
    // Distance from the clock centre to the outer end of the target tick.
    const float reach = clock.radius + gauge_offset + tick_half_length;
    const float cy = clock.centre.y;
    // dy is 0 when the text band straddles the centre's height; otherwise it is the distance to
    // the band's nearer edge.
    const float dy = top <= cy && cy <= bottom ? 0.0f : std::min(std::abs(top - cy), std::abs(bottom - cy));
    // Where the band meets the circle of that reach, the text must end a gap before the circle's
    // left crossing. With reach 100 and dy 60 it ends 80 + gap left of the centre; a band clear of
    // the circle may run to right.
    const float end = dy < reach ? clock.centre.x - std::sqrt(reach * reach - dy * dy) - gap : right;
    return std::max(std::min(end, right) - left, 0.0f);
}

CentreText overview_centre_text(const Clock& clock, const ImRect& room, const TextSize& value,
                                const TextSize& label) {
    // Sizes are tried largest first.
    static constexpr float value_sizes[] = {22, 20, 18, 16, 15, 14, 13, 12, 11, 10};
    static constexpr float label_sizes[] = {8.5f, 8.0f};
    const ImVec2 c = clock.centre;
    // Inside the clock: every corner of both texts within its outer ring.
    auto inside = [&](ImVec2 centre, ImVec2 size) {
        for (float sx : {-0.5f, 0.5f})
            for (float sy : {-0.5f, 0.5f}) {
                const float dx = centre.x + sx * size.x - c.x, dy = centre.y + sy * size.y - c.y;
                if (dx * dx + dy * dy > clock.radius * clock.radius) return false;
            }
        return true;
    };
    // First choice: the largest value centred on the clock with the label 18 px below, both wholly
    // within R.
    const ImVec2 v = value(value_sizes[0]), l = label(label_sizes[0]);
    if (inside(c, v) && inside(ImVec2(c.x, c.y + 18), l))
        return {true, true, c, value_sizes[0], ImVec2(c.x, c.y + 18), label_sizes[0]};

    // Beside it: right-aligned a gap left of the gauge's outer reach, centred on the clock's height.
    const float right = c.x - (clock.radius + gauge_offset + tick_half_length + centre_text_gap);
    const float width = right - room.Min.x;
    for (float vs : value_sizes) {
        const ImVec2 vsize = value(vs);
        if (vsize.x > width) continue;
        for (float ls : label_sizes) {
            const ImVec2 lsize = label(ls);
            const float height = vsize.y + lsize.y;
            // The height test also keeps the clamp below valid, since room.Max.y - height then
            // never falls under room.Min.y.
            if (lsize.x > width || height > room.GetHeight()) continue;
            // Centred on the clock's height, then shifted to stay inside room.
            const float top = std::clamp(c.y - height / 2, room.Min.y, room.Max.y - height);
            return {
                true, false, ImVec2(right, top + vsize.y / 2), vs, ImVec2(right, top + vsize.y + lsize.y / 2),
                ls};
        }
    }
    // No size fits in either place, so a default CentreText is returned.
    return {};
}

void draw_overview(modules::Modules& m, const DrawInputs& in) {
    const theme::Theme& t = in.theme;
    const ImRect area = ui::plot_area();
    const Painter p(area);
    p.rect_filled(area, t.plot_bg, 3.0f);

    const Clock clock = clock_of(area);
    const ImVec2 c = clock.centre;
    const float R = clock.radius, G = R + gauge_offset;
    const tonvik_targets::model::ReferenceTarget* target = in.target;
    const tonvik_media::FileAnalysis* file = in.analysis;

    // Grid rings every 12 dB from -60 to 0.
    for (float v : {-60.0f, -48.0f, -36.0f, -24.0f, -12.0f, 0.0f})
        p.circle_stroke(c, level_radius(v, R), t.grid, 1.0f);
    // Optional target rings: loudness in the strong dim colour, maximum true peak in the danger
    // colour.
    if (target && target->lufs) p.circle_stroke(c, level_radius(*target->lufs, R), t.text_dim_strong, 1.2f);
    if (target && target->true_peak_max_dbtp)
        p.circle_stroke(c, level_radius(*target->true_peak_max_dbtp, R), t.danger, 1.0f);

    p.polyline(gauge_arc_points(0.0f, 1.0f, 48, c, G), t.raised, 3.5f);
    const float integrated = in.snapshot.integrated;
    // Below half a percent of the gauge the filled arc is left out, leaving only the track.
    if (std::isfinite(integrated) && gauge_fraction(integrated) > 0.005f) {
        const std::vector<ImVec2> arc = gauge_arc_points(0.0f, gauge_fraction(integrated), 48, c, G);
        p.polyline(arc, t.accent, 3.5f);
        p.circle_filled(arc.back(), 1.75f, t.accent);
    }
    if (target && target->lufs) {
        // The target tick crosses the gauge track, reaching tick_half_length to either side of it.
        const float angle = gauge_angle(gauge_fraction(*target->lufs));
        p.line(polar(c, G - tick_half_length, angle), polar(c, G + tick_half_length, angle), t.text_dim,
               1.5f);
    }

    auto paint = [&](const ClockCurve& curve) {
        p.polyline(curve.true_peak, t.series_b, 1.0f);
        p.polyline(curve.loudness, t.highlight, 1.4f);
    };
    double fraction = 0.0;
    if (!file) {
        for (const ClockCurve& curve : live_clock_curves(m.loudness_clock, clock))
            paint(curve);
        // The live hand turns once per 60 seconds of clock_seconds, starting at 12 o'clock.
        const float theta = m.clock_seconds * 2.0f * pi / 60.0f - pi / 2.0f;
        p.line(polar(c, 0.154f * R, theta), polar(c, R, theta), t.grid_strong, 1.2f);
    } else {
        fraction = file_fraction(m.transport_position, file->duration_s);
        // File points start at their slot's edge, not its middle as in the live clock; an empty
        // overview divides the circle by 1 instead of 0.
        const std::size_t n = file->overview.size(), slots = std::max<std::size_t>(n, 1);
        // revealed_points treats an empty list as one point, so its result is capped at n.
        const std::size_t k = std::min(revealed_points(fraction, n), n);
        ClockCurve curve;
        for (std::size_t i = 0; i < k; ++i) {
            const tonvik_media::OverviewPoint& point = file->overview[i];
            const float theta = float(i) * 2.0f * pi / float(slots) - pi / 2.0f;
            // Non-finite points are skipped without breaking the curve, unlike the live clock.
            if (std::isfinite(point.short_term))
                curve.loudness.push_back(polar(c, level_radius(point.short_term, R), theta));
            if (std::isfinite(point.peak))
                curve.true_peak.push_back(
                    polar(c, level_radius(std::clamp(point.peak, -60.0f, 0.0f), R), theta));
        }
        paint(curve);
        // The position hand shows only while the position is strictly inside the file.
        if (fraction > 0.0 && fraction < 1.0) {
            const float theta = float(fraction * 2.0 * std::numbers::pi) - pi / 2.0f;
            p.line(polar(c, 0.25f * R, theta), polar(c, R, theta), t.text_dim, 1.0f);
        }
    }

    const float value = file ? float(file->integrated) : integrated;
    Color32 color = file ? t.text_faint : t.label_dim;
    if (target && target->lufs && std::isfinite(value)) {
        // More than 0.1 LU above the target counts as over; file and live readings use different
        // colour pairs.
        const bool over = value - *target->lufs > 0.1f;
        color = file ? (over ? t.alert : t.accent) : (over ? t.level_over : t.level_ok);
    }
    constexpr float name_size = 8.5f;
    const float name_y = area.Min.y + 9;
    const float name_half =
        window_host::text_size(ui::font(ui::Family::Monospace, name_size), name_size, "0").y / 2;
    {
        // In the middle of the clock, or beside it where the clock is too small (and below the file's name).
        const std::string text = one_decimal(value);
        // size_of builds a function from font size to the text's measured size, so
        // overview_centre_text can try sizes.
        auto size_of = [](std::string_view s) {
            return [s](float size) {
                return window_host::text_size(ui::font(ui::Family::Monospace, size), size, s);
            };
        };
        // With a file, the room starts below its name row so the centre text can't cover the name.
        const ImRect room(area.Min.x + 4, file ? name_y + name_half + 2 : area.Min.y + 2, area.Max.x - 4,
                          area.Max.y - 2);
        const CentreText at = overview_centre_text(clock, room, size_of(text), size_of("LUFS INT"));
        if (at.shown) {
            const ui::Anchor anchor = at.centred ? ui::center_center : ui::right_center;
            p.text(at.value_at, anchor, text, at.value_size, color, ui::Family::Monospace);
            p.text(at.label_at, anchor, "LUFS INT", at.label_size, t.text_faint, ui::Family::Monospace);
        }
    }
    if (file) {
        // A long name is shortened where the gauge begins; the bottom bar's popup shows it whole.
        const float left = area.Min.x + 6, y = name_y;
        const float half = name_half;
        // The name's band is one font height tall around name_y; its width stops 6 px before the
        // gauge's reach.
        const float room = overview_name_room(clock, left, area.Max.x - 6, y - half, y + half, 6.0f);
        p.text(ImVec2(left, y), ui::left_center,
               base::text::fit(file->file_name, room, ui::text_width(ui::Family::Monospace, name_size)),
               name_size, t.text_faint, ui::Family::Monospace);
    }
}

} // namespace tonvik_ui::views
