#pragma once

// The one-page overview card of an analysed file, as SVG text and as PNG.

#include <tonvik_media/media.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tonvik_export {

// Colours (as "#rrggbb", inserted unchanged) and the reference target the card is drawn with.
struct ExportStyle {
    std::string bg;                   // card background
    std::string panel;                // carried, not drawn
    std::string grid;                 // grid circles of the plot
    std::string text;                 // title, measurement values
    std::string text_dim;             // secondary texts
    std::string accent;               // integrated value, short-term path, "GOOD TO GO"
    std::string accent_alt;           // peak path
    std::string target_ring;          // target-loudness circle
    std::string alert;                // ceiling circle, "OVER TARGET", true peak above the ceiling
    std::string target_name;          // may be empty
    std::optional<float> target_lufs; // target loudness, LUFS
    std::optional<float> tp_ceiling;  // true-peak ceiling, dBTP
};

// The card as a one-line SVG document, 860 x 600 user units. Any thread.
std::string overview_svg(const tonvik_media::FileAnalysis& analysis, const ExportStyle& style);

// `text` with "&", "<" and ">" replaced by their entities (quotes are kept). Any thread.
std::string xml_escape(std::string_view text);

// PNG bytes, or the text of what failed.
using PngResult = std::variant<std::vector<std::uint8_t>, std::string>;

// Renders `svg` at `scale` (2.0 turns the card into 1720 x 1200 pixels) and encodes it as PNG.
// any thread; synchronous.
PngResult overview_png(std::string_view svg, float scale);

} // namespace tonvik_export
