/*
 * Draws the spectrum views: a log-frequency line plot of the spectra, a 31-band bar graph headed
 * by the loudest bin, and a scrolling spectrogram held in a texture. The two plots share
 * level_grid for their dB lines and ui::spaced_labels to drop labels that would overlap.
 * FrequencyScale maps screen fractions to frequencies and bins. The spectrogram keeps its state in
 * Modules: a texture tied to the GUI context, a dirty flag that clears it to black, and a write
 * column. Each pending spectrum advances that column like a ring buffer, and the queue is then
 * emptied.
 */
#include "tonvik_ui/views/spectrum.h"

#include "tonvik_ui/modules.h"
#include "tonvik_ui/ui.h"
#include "tonvik_ui/views/readout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tonvik_ui::views {

using theme::Color32;
using ui::Painter;

std::string note_name(float frequency) {
    static constexpr const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // The negated test also sends NaN to the dash; 16 Hz itself lands at C0.
    if (!(frequency >= 16.0f)) return "—";
    // MIDI numbering with A4 = 69: 440 Hz gives 69, "A" and octave 69/12 - 1 = 4; 1000 Hz gives
    // round(14.21) + 69 = 83, read as B5.
    const long m = std::lround(12.0f * std::log2(frequency / 440.0f)) + 69; // nearest semitone
    if (m < 0) return "—";
    return std::string(names[m % 12]) + std::to_string(m / 12 - 1);
}

std::string highest_text(std::span<const float> spectrum_db, float bin_width) {
    const std::size_t n = spectrum_db.size();
    if (n < 3) return "Highest: —";
    // The loudest bin; a NaN counts as louder than anything, and of equal bins the higher one wins.
    auto key = [](float v) { return std::isnan(v) ? std::numeric_limits<float>::infinity() : v; };
    // Bins 0 and 1 are never candidates, which is why fewer than three bins yields the dash.
    std::size_t best = 2;
    for (std::size_t i = 3; i < n; ++i) {
        const float a = spectrum_db[i], b = spectrum_db[best];
        const bool a_nan = std::isnan(a), b_nan = std::isnan(b);
        // A NaN replaces a number, a number never replaces a NaN, and between two numbers or two
        // NaNs the later index wins.
        if ((a_nan && !b_nan) || (a_nan == b_nan && key(a) >= key(b))) best = i;
    }
    const float level = spectrum_db[best];
    // Also catches a winning NaN, which fails the comparison, and anything at or below -80 dB.
    if (!(level > -80.0f)) return "Highest: —";
    // Bin index times bin width: bin 10 at 21.5 Hz per bin reads 215.0 Hz.
    const float frequency = float(best) * bin_width;
    return "Highest: " + decimals(level, 1) + " dB @ " + decimals(frequency, 1) + " Hz (" +
           note_name(frequency) + ")";
}

std::vector<std::size_t> band_labels_shown(float left, float pitch, std::span<const float> widths,
                                           const ImRect& area) {
    std::vector<float> centres;
    // Centre of band j, with bands starting at left and each pitch wide.
    for (std::size_t j = 0; j < widths.size(); ++j)
        centres.push_back(left + (float(j) + 0.5f) * pitch);
    return ui::spaced_labels(centres, widths, area.Min.x, area.Max.x, label_gap, 2);
}

std::string band_label(float frequency) {
    char text[32];
    // Kilohertz with one decimal from 1000 Hz up (2500 gives "2.5k"), whole hertz below (315.4
    // gives "315").
    if (frequency >= 1000.0f)
        std::snprintf(text, sizeof text, "%.1fk", double(frequency / 1000.0f));
    else
        std::snprintf(text, sizeof text, "%.0f", double(frequency));
    return text;
}

namespace {

// The level lines behind both spectrum plots, each labelled at the area's left edge where the labels keep
// apart.
void level_grid(const Painter& p, const theme::Theme& t, const ImRect& r, float left, float right,
                float bottom, float h, std::initializer_list<int> levels) {
    std::vector<float> ys, heights;
    std::vector<std::string> texts;
    ImFont* font = ui::font(ui::Family::Proportional, grid_label_size);
    for (int d : levels) {
        const float y = bottom - norm_db(float(d)) * h;
        // Every level gets its line; only the labels are thinned.
        p.line(ImVec2(left, y), ImVec2(right, y), t.grid);
        texts.push_back(std::to_string(d));
        ys.push_back(y);
        heights.push_back(window_host::text_size(font, grid_label_size, texts.back()).y);
    }
    // spaced_labels returns the indices of labels that fit without overlapping; each is drawn
    // vertically centred on its line.
    for (std::size_t i : ui::spaced_labels(ys, heights, r.Min.y, r.Max.y, label_gap))
        p.text(ImVec2(r.Min.x + 2, ys[i]), ui::left_center, texts[i], grid_label_size, t.label_dim);
}

} // namespace

void draw_spectrum(modules::Modules& m, const DrawInputs& in) {
    const theme::Theme& t = in.theme;
    const ImRect r = ui::plot_area();
    const Painter p(r);
    p.rect_filled(r, t.plot_bg, 3.0f);

    // Margins leave 26 px at the left for the dB labels and 14 px at the bottom for the frequency
    // marks.
    const float left = r.Min.x + 26, top = r.Min.y + 2, right = r.Max.x - 2, bottom = r.Max.y - 14;
    const float w = right - left, h = bottom - top;
    const FrequencyScale scale(m.sample_rate, m.spectrum_db.size());
    level_grid(p, t, r, left, right, bottom, h, {-12, -24, -36, -48, -60, -72, -84, -96});

    static constexpr std::pair<float, const char*> marks[] = {{50, "50"},   {100, "100"},  {200, "200"},
                                                              {500, "500"}, {1000, "1k"},  {2000, "2k"},
                                                              {5000, "5k"}, {10000, "10k"}};
    std::vector<float> xs, widths;
    std::vector<const char*> labels;
    const ui::TextWidth mark_width = ui::text_width(ui::Family::Proportional, grid_label_size);
    for (const auto& [f, label] : marks) {
        // Marks above the scale's top frequency would fall past the right edge.
        if (f > scale.top) continue;
        // Log axis from 20 Hz at the left to scale.top at the right: with a top of 20 kHz, 200 Hz
        // lands ln 10 / ln 1000, one third of the way across.
        const float x = left + std::log(f / 20.0f) / std::log(scale.top / 20.0f) * w;
        p.line(ImVec2(x, top), ImVec2(x, bottom), t.grid);
        xs.push_back(x);
        widths.push_back(mark_width(label));
        labels.push_back(label);
    }
    for (std::size_t i : ui::spaced_labels(xs, widths, r.Min.x, r.Max.x, label_gap))
        p.text(ImVec2(xs[i], r.Max.y - 2), ui::center_bottom, labels[i], grid_label_size, t.label_dim);

    // One sample per whole pixel column; a plot under a pixel wide draws only the grid.
    const std::size_t n = w > 0 ? std::size_t(w) : 0;
    if (n == 0) return;
    std::vector<std::size_t> bins(n);
    // Each column's bin is looked up once and reused by the fill and all three curves.
    for (std::size_t i = 0; i < n; ++i)
        bins[i] = scale.bin(scale.at(float(i) / float(n)));

    const Color32 fill = theme::with_alpha(t.accent, 55);
    // The fill is 2 px wide on every second column; columns within half a pixel of the floor are
    // skipped.
    for (std::size_t i = 0; i < n; i += 2) {
        const float y = bottom - norm_db(m.spectrum_db[bins[i]]) * h;
        if (y < bottom - 0.5f)
            p.rect_filled(ImRect(ImVec2(left + float(i), y), ImVec2(left + float(i) + 2, bottom)), fill);
    }

    std::vector<ImVec2> points(n);
    // points is shared between calls and fully overwritten before each polyline. db is indexed
    // with bins derived from spectrum_db's size, so each series needs at least that many entries.
    auto curve = [&](const std::vector<float>& db, Color32 color, float width) {
        for (std::size_t i = 0; i < n; ++i)
            points[i] = ImVec2(left + float(i), bottom - norm_db(db[bins[i]]) * h);
        p.polyline(points, color, width);
    };
    // Drawn in this order so the left channel ends on top and the peak-hold trace sits at the
    // back.
    curve(m.spectrum_peak_db, t.text_mid, 1.0f);
    curve(m.spectrum_right_db, t.series_b, 1.1f);
    curve(m.spectrum_left_db, t.series_a, 1.2f);
}

void draw_spectrum_bars(modules::Modules& m, const DrawInputs& in) {
    const theme::Theme& t = in.theme;
    const FrequencyScale scale(m.sample_rate, m.spectrum_db.size());
    // Matches highest_text, which needs a bin past the first two.
    if (m.spectrum_db.size() >= 3) {
        ImGui::PushFont(ui::font(ui::Family::Proportional, ui::small_text));
        ImGui::PushStyleColor(ImGuiCol_Text, ui::im(t.label));
        ImGui::TextUnformatted(highest_text(m.spectrum_db, scale.bin_width).c_str());
        ImGui::PopStyleColor();
        ImGui::PopFont();
    }

    const ImRect r = ui::plot_area();
    const Painter p(r);
    p.rect_filled(r, t.plot_bg, 3.0f);
    const float left = r.Min.x + 24, top = r.Min.y + 2, right = r.Max.x - 2, bottom = r.Max.y - 13;
    const float h = bottom - top;
    level_grid(p, t, r, left, right, bottom, h, {-12, -36, -60, -84});

    // 31 equal-width bands across the plot; band j is labelled with the frequency at the scale
    // fraction of its centre.
    const float b = (right - left) / 31.0f;
    std::array<std::string, 31> labels;
    std::array<float, 31> widths;
    const ui::TextWidth label_width = ui::text_width(ui::Family::Proportional, band_label_size);
    for (std::size_t j = 0; j < 31; ++j) {
        labels[j] = band_label(scale.at((float(j) + 0.5f) / 31.0f));
        widths[j] = label_width(labels[j]);
    }
    for (std::size_t j : band_labels_shown(left, b, widths, r))
        p.text(ImVec2(left + (float(j) + 0.5f) * b, r.Max.y - 1), ui::center_bottom, labels[j],
               band_label_size, t.label_dim);
    for (std::size_t j = 0; j < 31; ++j) {
        const float x = left + float(j) * b;
        const float v = norm_db(m.bands[j]);
        // Bands that normalise to zero or below draw no bar; colour runs along the ramp from 0 at
        // band 0 to 1 at band 30.
        if (v > 0)
            p.rect_filled(ImRect(ImVec2(x + 1, bottom - v * h), ImVec2(x + b - 1, bottom)),
                          theme::ramp_color(t.bar_ramp, 235, float(j) / 30.0f), 2.0f);
        const float peak = norm_db(m.band_peaks[j]);
        // The peak-hold mark is a bar-wide line at the band's held level.
        if (peak > 0)
            p.line(ImVec2(x + 1, bottom - peak * h), ImVec2(x + b - 1, bottom - peak * h), t.text_mid, 1.5f);
    }
}

namespace {

constexpr int spectro_width = int(modules::Modules::spectrogram_width), spectro_height = 256;

void upload_black(modules::Modules& m) {
    window_host::ImageDelta image;
    image.id = m.spectrogram_texture.id;
    image.width = spectro_width;
    image.height = spectro_height;
    // RGBA bytes, all zero, then every fourth byte (alpha) set to 255: an opaque black image the
    // size of the texture.
    image.pixels.resize(std::size_t(spectro_width) * spectro_height * 4, 0);
    for (std::size_t i = 3; i < image.pixels.size(); i += 4)
        image.pixels[i] = 255;
    window_host::set_texture(std::move(image));
}

} // namespace

void draw_spectrogram(modules::Modules& m, const DrawInputs& in, bool& fixed_colormap) {
    const theme::Theme& t = in.theme;

    // Colour-map row.
    ImGui::PushFont(ui::font(ui::Family::Proportional, ui::small_text));
    if (ImGui::Selectable("Theme", !fixed_colormap, 0, ImGui::CalcTextSize("Theme"))) fixed_colormap = false;
    ImGui::SameLine();
    if (ImGui::Selectable("Peak", fixed_colormap, 0, ImGui::CalcTextSize("Peak"))) fixed_colormap = true;
    ImGui::PopFont();

    // The texture belongs to one GUI context: a new context (the editor reopened) makes it anew.
    if (!m.spectrogram_texture.current()) {
        // The new texture is stored with the current context serial, and the dirty flag makes the
        // next step clear it to black before any column is written.
        m.spectrogram_texture = {window_host::allocate_texture(), window_host::context_serial()};
        m.spectro_dirty = true;
    }
    if (m.spectro_dirty) {
        upload_black(m);
        m.spectro_dirty = false;
    }

    for (std::size_t i = 0; i < m.recent_spectra.size(); ++i) {
        const modules::Modules::Column& column = m.recent_spectra[i];
        window_host::ImageDelta image;
        image.id = m.spectrogram_texture.id;
        image.width = 1;
        image.height = spectro_height;
        // Each pending spectrum becomes a 1-px-wide column written at the ring position, which
        // then advances and wraps to 0 at spectro_width.
        image.position = std::pair<int, int>(int(m.spectro_column), 0);
        image.pixels.resize(std::size_t(spectro_height) * 4);
        // Rows past the column's length keep their zeroed bytes; values past row 255 are dropped.
        for (int j = 0; j < spectro_height && std::size_t(j) < column.size(); ++j) {
            const float v = column[std::size_t(j)];
            Color32 c;
            if (fixed_colormap) {
                // std::clamp leaves NaN as NaN, so NaN is routed to entry 0 before the cast; other
                // values index 0..255, e.g. 0.5 gives entry 127.
                const float x = std::clamp(v, 0.0f, 1.0f);
                c = m.spectro_lut[std::isnan(v) ? 0 : std::size_t(x * 255.0f)];
            } else {
                c = theme::ramp_color(t.heat_ramp, 255, v);
            }
            image.pixels[std::size_t(j) * 4 + 0] = c.r;
            image.pixels[std::size_t(j) * 4 + 1] = c.g;
            image.pixels[std::size_t(j) * 4 + 2] = c.b;
            image.pixels[std::size_t(j) * 4 + 3] = 255;
        }
        window_host::set_texture(std::move(image));
        m.spectro_column = (m.spectro_column + 1) % spectro_width;
    }
    m.recent_spectra.clear();

    const ImRect r = ui::plot_area();
    const Painter p(r);
    p.rect_filled(r, Color32::opaque(0, 0, 0), 3.0f);
    // c is the write position as a texture fraction. The oldest data, u from c to 1, fills the
    // left (1 - c) of the plot, and the newest, u from 0 to c, follows it, so time runs left to
    // right. For example, c = 0.25 puts u 0.25..1 in the left three quarters.
    const float c = float(m.spectro_column) / float(spectro_width);
    const float wl = (1.0f - c) * r.GetWidth();
    const Color32 white = Color32::opaque(255, 255, 255);
    if (wl > 0.5f)
        p.image(m.spectrogram_texture.id, ImRect(r.Min, ImVec2(r.Min.x + wl, r.Max.y)), ImVec2(c, 0),
                ImVec2(1, 1), white);
    // At c = 0 this second draw is skipped and the first shows the whole texture.
    if (c > 0)
        p.image(m.spectrogram_texture.id, ImRect(ImVec2(r.Min.x + wl, r.Min.y), r.Max), ImVec2(0, 0),
                ImVec2(c, 1), white);
}

} // namespace tonvik_ui::views
