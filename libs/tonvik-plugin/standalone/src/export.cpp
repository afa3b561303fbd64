/*
 * Turns theme colours and an optional target into the export card's style, names the output file
 * beside the audio file, and writes the card there. export_style flattens the two translucent
 * slots with composite_over and turns every colour into text with hex_colour. export_overview
 * draws the SVG from that style, renders it to PNG when asked, and writes the chosen bytes under
 * export_path's name.
 */
#include "tonvik_plugin/standalone/export.h"

#include <base/utf8.h>
#include <tonvik_core/file.h>
#include <tonvik_editor/status.h>

#include <algorithm>
#include <cstdio>
#include <variant>

namespace tonvik_plugin::standalone {

using tonvik_ui::theme::Color32;

std::string hex_colour(Color32 colour) {
    // Eight bytes hold "#", six hex digits and the terminating null, and each 8-bit channel prints
    // as exactly two digits.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", colour.r, colour.g, colour.b);
    return text;
}

Color32 composite_over(Color32 slot, Color32 bg) {
    // The slot's channels already carry its alpha: they are added as they are, not weighted again.
    const double a = slot.a / 255.0;
    auto channel = [a](std::uint8_t under, std::uint8_t over) {
        // Example: slot 40 with alpha 64 over bg 200 gives 40 + 200 × 191/255 ≈ 189.8, stored as
        // 189; the result's alpha is always 255.
        const double v = over + under * (1.0 - a);
        return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    };
    return {channel(bg.r, slot.r), channel(bg.g, slot.g), channel(bg.b, slot.b), 255};
}

tonvik_export::ExportStyle export_style(const tonvik_ui::theme::Theme& theme,
                                        const tonvik_targets::model::ReferenceTarget* target) {
    // Grid and target ring come from translucent slots, so they are flattened onto bg first,
    // because hex_colour writes no alpha.
    tonvik_export::ExportStyle style{
        .bg = hex_colour(theme.bg),
        .panel = hex_colour(theme.panel),
        .grid = hex_colour(composite_over(theme.line_faint, theme.bg)),
        .text = hex_colour(theme.text),
        .text_dim = hex_colour(theme.text_dim),
        .accent = hex_colour(theme.accent),
        .accent_alt = hex_colour(theme.accent_alt),
        .target_ring = hex_colour(composite_over(theme.text_dim_strong, theme.bg)),
        .alert = hex_colour(theme.alert),
        .target_name = {},
        .target_lufs = std::nullopt,
        .tp_ceiling = std::nullopt,
    };
    if (target) {
        style.target_name = target->name;
        style.target_lufs = target->lufs;
        style.tp_ceiling = target->true_peak_max_dbtp;
    }
    return style;
}

std::filesystem::path export_path(const std::filesystem::path& audio_file, ExportKind kind) {
    std::filesystem::path out = audio_file;
    // Example: "take.wav" becomes "take.tonvik.svg", and "notes" becomes "notes.tonvik.svg".
    out.replace_extension(kind == ExportKind::svg ? "tonvik.svg" : "tonvik.png");
    return out;
}

ExportStatus export_overview(const tonvik_media::FileAnalysis& analysis,
                             const std::filesystem::path& audio_file, ExportKind kind,
                             const tonvik_export::ExportStyle& style) {
    auto failed = [](const std::string& reason) {
        return ExportStatus{"export failed: " + reason, tonvik_editor::message_seconds, false};
    };

    const std::string svg = tonvik_export::overview_svg(analysis, style);
    // png is declared outside the branch so that `bytes` still views live data when the write
    // below runs.
    std::string png;
    std::string_view bytes = svg;
    if (kind == ExportKind::png) {
        tonvik_export::PngResult rendered = tonvik_export::overview_png(svg, 2.0f);
        // A rendering error ends the export before any file is touched.
        if (const auto* error = std::get_if<std::string>(&rendered)) return failed(*error);
        const auto& data = std::get<std::vector<std::uint8_t>>(rendered);
        png.assign(data.begin(), data.end());
        bytes = png;
    }

    const std::filesystem::path out = export_path(audio_file, kind);
    if (std::error_code error = tonvik_core::file::write_replacing(out, bytes))
        return failed(error.message());
    // The status shows only the file name, converted lossily to UTF-8 so that a name in any
    // encoding can be displayed.
    return {"saved " + base::utf8::lossy(out.filename().native()), tonvik_editor::saved_seconds, true};
}

} // namespace tonvik_plugin::standalone
