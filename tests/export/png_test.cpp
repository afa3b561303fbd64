// The PNG of the card: size, format, that the card is drawn, and the error texts.

#include "cards.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace export_test;
using tonvik_export::overview_png;

namespace {

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) |
           b[at + 3];
}

} // namespace

TEST(OverviewPng, SizeAndFormatFollowTheScale) {
    const Card c = cards()[0];
    const std::string card = tonvik_export::overview_svg(c.analysis, c.style);
    // A document without width and height is as large as its viewBox.
    const std::string viewbox_only = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 20\">"
                                     "<rect width=\"10\" height=\"20\" fill=\"#ff0000\"/></svg>";
    for (auto [svg, scale, width, height] :
         {std::tuple{card, 2.0f, 1720u, 1200u}, std::tuple{card, 1.0f, 860u, 600u},
          std::tuple{card, 0.5f, 430u, 300u}, std::tuple{viewbox_only, 2.0f, 20u, 40u}}) {
        SCOPED_TRACE(svg.substr(0, 80) + " at " + std::to_string(scale));
        auto result = overview_png(svg, scale);
        ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(result))
            << std::get<std::string>(result);
        const auto& png = std::get<std::vector<std::uint8_t>>(result);
        ASSERT_GT(png.size(), 33u);
        EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
        EXPECT_EQ(std::memcmp(png.data() + 12, "IHDR", 4), 0);
        EXPECT_EQ(be32(png, 16), width);
        EXPECT_EQ(be32(png, 20), height);
        EXPECT_EQ(png[24], 8); // bits per channel
        EXPECT_EQ(png[25], 6); // RGBA
    }
}

TEST(OverviewPng, DrawsTheCard) {
    const Card c = cards()[0];
    auto result = overview_png(tonvik_export::overview_svg(c.analysis, c.style), 2.0f);
    ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(result));
    const Image image = decode_png(std::get<std::vector<std::uint8_t>>(result));
    ASSERT_EQ(image.width, 1720);
    const int w = image.width, h = image.height;
    auto at = [&](int x, int y) { return image.at(x, y); };
    // The background fills the card, opaque.
    EXPECT_EQ(at(2, 2), 0xFF101214u);
    EXPECT_EQ(at(w - 3, h - 3), 0xFF101214u);
    // Text and the plot are drawn: pixels in the text colour, the accent (short-term path, integrated
    // value) and the alert colour (ceiling circle, "OVER TARGET").
    int text = 0, accent = 0, alert = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint32_t v = at(x, y);
            text += v == 0xFFE8EAEDu;
            accent += v == 0xFF60D8CDu;
            alert += v == 0xFFFF5A5Fu;
        }
    }
    EXPECT_GT(text, 500);
    EXPECT_GT(accent, 500);
    EXPECT_GT(alert, 200);
    // The plot's left half lies right of the measurement column: its area is not blank.
    int plot = 0;
    for (int y = 300; y < 900; ++y)
        for (int x = 800; x < 1100; ++x)
            plot += at(x, y) != 0xFF101214u;
    EXPECT_GT(plot, 1000);
}

TEST(OverviewPng, ErrorTexts) {
    const Card c = cards()[0];
    const std::string svg = tonvik_export::overview_svg(c.analysis, c.style);
    for (float scale : {0.0f, -1.0f, 1e7f}) {
        auto result = overview_png(svg, scale);
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << scale;
        EXPECT_EQ(std::get<std::string>(result), "pixmap alloc failed") << scale;
    }
    // Neither a size nor a viewBox: nothing to size the image by.
    auto unsized = overview_png("<svg xmlns=\"http://www.w3.org/2000/svg\"/>", 2.0f);
    ASSERT_TRUE(std::holds_alternative<std::string>(unsized));
    EXPECT_EQ(std::get<std::string>(unsized), "SVG has an invalid size");
    for (const char* not_svg : {"", "not an svg document", "<svg xmlns=\"http://www.w3.org/2000/svg\""}) {
        auto result = overview_png(not_svg, 2.0f);
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << not_svg;
        const auto& text = std::get<std::string>(result);
        EXPECT_FALSE(text.empty());
        EXPECT_NE(text, "pixmap alloc failed");
    }
}
