/*
 * Turns file, target and meter values into label/value rows and draws them as the track info and
 * processing advisor panels. The formatting helpers only build strings and row lists; `info_rows`
 * and the draw functions reserve a hover-only block in the layout, clip a Painter to it and place
 * labels at the block's left with values at a fixed column, shortened to the width left. Rows that
 * the window cuts off below are dropped whole. Any value the file or target lacks shows as a dash.
 * The draw functions read the current ImGui window's clip rectangle, so they must run inside a
 * window.
 */
#include "tonvik_ui/views/file_views.h"

#include "tonvik_ui/ui.h"

#include <tonvik_dsp/engine.h>
#include <tonvik_media/media.h>
#include <tonvik_targets/model.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tonvik_ui::views {

using theme::Color32;
using ui::Painter;

namespace {

// Shown in place of any value that the file or target lacks.
constexpr const char* dash = "\u2014";
// Vertical pitch of one row; text is centred 8.5 points into it.
constexpr float row_height = 17.0f;
// Offset from a row's left edge to its value; the label sits before it.
constexpr float value_column = 108.0f;

} // namespace

// Minutes are not folded into hours. For example, 125.4 s rounds to 125 and reads 2:05; 59.5 s
// rounds to 60 and reads 1:00; 3725 s reads 62:05.
std::string file_length(double seconds) {
    // Rounded half away from zero; a length that is not a finite positive number reads 0:00.
    const auto whole =
        std::isfinite(seconds) && seconds > 0.0 ? static_cast<unsigned long long>(std::round(seconds)) : 0ull;
    char text[48];
    std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
    return text;
}

// Divides by 2^20, so 3145728 bytes gives 3 before it is passed to `decimals` with 1.
std::string megabytes(std::uint64_t bytes) {
    return decimals(double(bytes) / 1048576.0, 1);
}

// Codec, length and size are always joined by middle dots; the bitrate part is added only when the
// file reports one.
std::string file_line(const tonvik_media::FileAnalysis& file) {
    std::string line = file.codec + " \u00b7 " + file_length(file.duration_s) + " \u00b7 " +
                       megabytes(file.size_bytes) + " MB";
    if (file.kbps) line += " \u00b7 " + std::to_string(*file.kbps) + " kbps";
    return line;
}

// A null target reads as a dash.
std::string target_name(const tonvik_targets::model::ReferenceTarget* target) {
    return target ? target->name : dash;
}

// Loudness and ceiling fall back to a dash independently. A target with a loudness but no ceiling
// still shows its LUFS value, then the separator and a dash.
std::string target_limits(const tonvik_targets::model::ReferenceTarget* target) {
    if (!target) return dash;
    const std::string loudness = target->lufs ? one_decimal(*target->lufs) + " LUFS" : dash;
    const std::string ceiling =
        target->true_peak_max_dbtp ? one_decimal(*target->true_peak_max_dbtp) + " dBTP" : dash;
    return loudness + " \u00b7 \u2264 " + ceiling;
}

// The file rows appear only for a non-null file. The title falls back to the file name, and the
// artist row is added only when one is present. The two target rows always appear, so the list
// holds 2 to 5 rows.
std::vector<InfoRow> file_and_target_rows(const tonvik_media::FileAnalysis* file,
                                          const tonvik_targets::model::ReferenceTarget* target,
                                          const theme::Theme& theme) {
    std::vector<InfoRow> rows;
    if (file) {
        rows.push_back({file->title.value_or(file->file_name), "Title", theme.label});
        if (file->artist) rows.push_back({*file->artist, "Artist", theme.label});
        rows.push_back({file_line(*file), "File", theme.label});
    }
    rows.push_back({target_name(target), "Target", theme.label});
    rows.push_back({target_limits(target), "Limits", theme.label});
    return rows;
}

// Always returns three rows. PLR is replaced by a dash when it is not finite, but crest is printed
// as it is. The sample rate goes from Hz to kHz, e.g. 48000 becomes 48.0.
std::vector<InfoRow> signal_rows(const tonvik_dsp::engine::MeterSnapshot& snapshot, double sample_rate,
                                 const theme::Theme& theme) {
    const std::string plr = std::isfinite(snapshot.plr) ? one_decimal(snapshot.plr) + " dB" : dash;
    return {
        {one_decimal(snapshot.crest) + " dB / " + plr, "Crest / PLR", theme.label},
        {std::to_string(snapshot.channels) + " ch \u00b7 " + decimals(sample_rate * 0.001, 1) + " kHz",
         "Channels", theme.label},
        {std::to_string(snapshot.clips_l) + " / " + std::to_string(snapshot.clips_r), "Overs", theme.label},
    };
}

// Alerts only above the target's ceiling plus 0.1 dB, or above -0.9 when there is no ceiling (a -1
// ceiling plus the same margin). With a -1.0 ceiling, -0.95 gives no alert and -0.8 does. A NaN
// peak compares false and never alerts.
bool true_peak_alert(float true_peak, const tonvik_targets::model::ReferenceTarget* target) {
    const float threshold = target && target->true_peak_max_dbtp ? *target->true_peak_max_dbtp + 0.1f : -0.9f;
    return true_peak > threshold;
}

// Each field falls back on its own: -12 LUFS for loudness and -1 dBTP for the ceiling.
AdvisorTargets advisor_targets(const tonvik_targets::model::ReferenceTarget* target) {
    if (!target) return {-12.0f, -1.0f};
    return {target->lufs.value_or(-12.0f), target->true_peak_max_dbtp.value_or(-1.0f)};
}

// Integrated loudness wins over short-term when finite. With neither finite the advisor shows its
// waiting text.
std::optional<float> advisor_loudness(const tonvik_dsp::engine::MeterSnapshot& snapshot) {
    if (std::isfinite(snapshot.integrated)) return snapshot.integrated;
    if (std::isfinite(snapshot.short_term)) return snapshot.short_term;
    return std::nullopt;
}

// GoodToGo breaks out to the shared return, as does any code outside the listed cases.
std::string_view advice_title(tonvik_targets::advisor::AdviceCode code) {
    using C = tonvik_targets::advisor::AdviceCode;
    switch (code) {
    case C::TooHot:
        return "Too hot";
    case C::ABitHot:
        return "A bit hot";
    case C::SourceClipping:
        return "Source clipping";
    case C::QuietSource:
        return "Quiet source";
    case C::LouderThanTarget:
        return "Louder than target";
    case C::GoodToGo:
        break;
    }
    return "Good to go";
}

// 0 is ok, 1 is a warning, and any value of 2 or more reads as over.
Color32 severity_color(const theme::Theme& theme, std::uint8_t severity) {
    return severity == 0 ? theme.level_ok : severity == 1 ? theme.level_warn : theme.level_over;
}

// Dynamics has no target, so its target cell is empty and draws nothing.
std::array<AdvisorRow, 3> advisor_rows(float loudness, float true_peak, float crest, AdvisorTargets targets) {
    return {{
        {"Loudness", one_decimal(loudness) + " LUFS", one_decimal(targets.loudness) + " LUFS"},
        {"True peak", one_decimal(true_peak) + " dBTP", "\u2264 " + one_decimal(targets.true_peak) + " dBTP"},
        {"Dynamics", one_decimal(crest) + " dB crest", ""},
    }};
}

// Reserves one block for all rows, e.g. 3 rows take 51 points. Only the value column is shortened,
// to the block width minus 108, measured with 11-point monospace widths; labels are drawn at full
// length.
void info_rows(const theme::Theme& theme, std::span<const InfoRow> rows) {
    const ImRect block =
        ui::allocate(ImVec2(ui::available().x, row_height * float(rows.size())), ui::Sense::Hover).rect;
    const Painter p(block);
    const ui::TextWidth value_width = ui::text_width(ui::Family::Monospace, 11.0f);
    const float room = block.Max.x - (block.Min.x + value_column);
    // A row the region cuts off below is left out rather than shown in part.
    const float visible_bottom = std::min(block.Max.y, ImGui::GetCurrentWindow()->ClipRect.Max.y);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Centre of row i: for i = 2 that is 42.5 points below the block top.
        const float y = block.Min.y + row_height * float(i) + 8.5f;
        // Rows only get lower, so the first one whose lower part passes the visible bottom ends
        // the loop.
        if (y + 6.0f > visible_bottom) break;
        p.text(ImVec2(block.Min.x, y), ui::left_center, rows[i].label, 11.0f, theme.label_dim);
        p.text(ImVec2(block.Min.x + value_column, y), ui::left_center,
               base::text::fit(rows[i].value, room, value_width), 11.0f, rows[i].color,
               ui::Family::Monospace);
    }
}

// Stacks three parts: file and target rows, the integrated/true-peak line, then the signal rows.
// An early return from the middle line also skips the signal rows.
void draw_track_info(const DrawInputs& in) {
    const theme::Theme& t = in.theme;
    const auto& s = in.snapshot;
    info_rows(t, file_and_target_rows(in.analysis, in.target, t));

    // Integrated loudness and true peak share a line, each in its own colour.
    const ImRect line = ui::allocate(ImVec2(ui::available().x, row_height), ui::Sense::Hover).rect;
    {
        const Painter p(line);
        const float y = line.GetCenter().y;
        // Left out, with what follows, where the region cuts it off below.
        if (y + 6.0f > std::min(line.Max.y, ImGui::GetCurrentWindow()->ClipRect.Max.y)) return;
        p.text(ImVec2(line.Min.x, y), ui::left_center, "Integrated / TP", 11.0f, t.label_dim);
        // Each part takes what the ones before it left of the line.
        const ui::TextWidth width = ui::text_width(ui::Family::Monospace, 11.0f);
        // Moves right past each drawn part.
        float x = line.Min.x + value_column;
        // Returns true only when the text was shown in full. The && chain below then stops after
        // the first shortened part: if the LUFS text is cut, the slash and the true peak are not
        // drawn.
        auto part = [&](const std::string& text, Color32 colour) {
            const std::string shown = base::text::fit(text, line.Max.x - x, width);
            if (!shown.empty())
                x = p.text(ImVec2(x, y), ui::left_center, shown, 11.0f, colour, ui::Family::Monospace).Max.x;
            return shown == text;
        };
        // The true-peak part turns to the alert colour under the same rule as `true_peak_alert`.
        if (part(one_decimal(s.integrated) + " LUFS", t.highlight) && part(" / ", t.label_dim))
            part(decimals(s.tp_max, 1, Plus::if_positive) + " dBTP",
                 true_peak_alert(s.tp_max, in.target) ? t.alert : t.label);
    }

    info_rows(t, signal_rows(s, in.sample_rate, t));
}

namespace {

// The dot in the severity colour and the advice's title, side by side.
void advice_headline(Color32 color, std::string_view title) {
    // A 12-point square; a radius of 6 fills it.
    const ImRect dot = ui::allocate(ImVec2(12, 12), ui::Sense::Hover).rect;
    {
        const Painter p(dot);
        p.circle_filled(dot.GetCenter(), 6.0f, color);
    }
    // Puts the title on the same line, right of the dot.
    ImGui::SameLine();
    ImGui::PushFont(ui::font(ui::Family::Proportional, 16.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ui::im(color));
    ImGui::TextUnformatted(title.data(), title.data() + title.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

} // namespace

// Without a loudness reading only a waiting message is drawn. Otherwise it draws a headline, then
// a table with a header row and three value rows, with columns 92 and 210 points from the left.
void draw_processing_advisor(const DrawInputs& in) {
    const theme::Theme& t = in.theme;
    const auto& s = in.snapshot;
    const AdvisorTargets targets = advisor_targets(in.target);
    const std::optional<float> loudness = advisor_loudness(s);
    if (!loudness) {
        ImGui::PushFont(ui::font(ui::Family::Proportional, ui::body_text));
        ImGui::PushStyleColor(ImGuiCol_Text, ui::im(t.label_dim));
        ImGui::TextUnformatted("Waiting for audio\u2026");
        ImGui::PopStyleColor();
        ImGui::PopFont();
        return;
    }

    // Severity and code from the advice choose the headline's colour and title.
    const auto advice =
        tonvik_targets::advisor::advise(*loudness, s.tp_max, s.crest, targets.loudness, targets.true_peak);
    advice_headline(severity_color(t, advice.severity), advice_title(advice.code));

    // The header centre is 8.5 points down and the three rows follow at 17-point steps (25.5,
    // 42.5, 59.5), all inside 68 points.
    const ImRect table = ui::allocate(ImVec2(ui::available().x, 68.0f), ui::Sense::Hover).rect;
    const Painter p(table);
    const float left = table.Min.x, now_x = left + 92, target_x = left + 210;
    const float top = table.Min.y + 8.5f;
    // A cell ends a gap before the next column, or at the table's edge; what does not fit is shortened.
    auto cell = [&](float x, float end, float y, std::string_view text, float size, Color32 colour,
                    ui::Family family) {
        // The end is also capped at the table's right edge, so in a narrow table a column can get
        // little or no room. When fitting leaves nothing, the cell is skipped.
        const std::string shown =
            base::text::fit(text, std::min(end, table.Max.x) - x, ui::text_width(family, size));
        if (!shown.empty()) p.text(ImVec2(x, y), ui::left_center, shown, size, colour, family);
    };
    constexpr float gap = 6.0f;
    const auto proportional = ui::Family::Proportional, mono = ui::Family::Monospace;
    cell(now_x, target_x - gap, top, "Now", 10.0f, t.label_dim, proportional);
    cell(target_x, table.Max.x, top, "Target", 10.0f, t.label_dim, proportional);
    const auto rows = advisor_rows(*loudness, s.tp_max, s.crest, targets);
    // k starts at 1 so that row k sits k rows below the header.
    for (std::size_t k = 1; k <= rows.size(); ++k) {
        const AdvisorRow& row = rows[k - 1];
        const float y = top + row_height * float(k);
        cell(left, now_x - gap, y, row.label, 11.0f, t.label_dim, proportional);
        cell(now_x, target_x - gap, y, row.now, 11.0f, t.label, mono);
        cell(target_x, table.Max.x, y, row.target, 11.0f, t.label, mono);
    }
}

} // namespace tonvik_ui::views
