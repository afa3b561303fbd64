#pragma once

// The analyses and styles the card tests draw.

#include <tonvik_export/overview.h>

#include <cstdint>
#include <string>
#include <vector>

namespace export_test {

struct Card {
    std::string name; // golden file: tests/export/golden/<name>.svg
    tonvik_media::FileAnalysis analysis;
    tonvik_export::ExportStyle style;
};

std::vector<Card> cards();

// A picture of the card: opaque 0xAARRGGBB pixels, row by row.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const {
        return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
};

// The PNG file `png` decoded (empty when it is not one).
Image decode_png(const std::vector<std::uint8_t>& png);
// The SVG document drawn by librsvg at `scale` on its own, as an SVG viewer draws it.
Image render_svg(const std::string& svg, double scale);

} // namespace export_test
