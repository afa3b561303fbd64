// The card's free texts stay in their places at any length: a 100-character target name, title, file name,
// artist or codec is cut with "…" and nothing of it is drawn outside its place. Checked on the pixels of
// the card as an SVG viewer draws the document (librsvg at its own size) and of the exported PNG
// (overview_png at twice the size): the long text changes the card only inside its place.
// TONVIK_VIEW_CAPTURE=<directory> keeps the exported PNGs.

#include "cards.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace export_test;
using testing::HasSubstr;
using tonvik_export::overview_png;
using tonvik_export::overview_svg;

namespace {

const std::string kEllipsis = "\u2026";

// A rectangle of the card, in user units.
struct Box {
    double x0, y0, x1, y1;
};

// Where the dial's outer ring (radius 245 around (585, 300), stroke 1) begins at height y, less a unit
// for its smoothing: a text left of the dial must end before it.
double dial_left_at(double y) {
    const double dy = std::abs(300.0 - y), r = 245.5 + 1.0;
    return dy >= r ? 860.0 : 585.0 - std::sqrt(r * r - dy * dy);
}

// The place of a line of text left of the dial, with its baseline at `y` and glyphs up to `size` above
// it and 0.3 of it below (a unit more each way for smoothing).
Box line_place(double y, double size) {
    const double top = y - size - 1, bottom = y + 0.3 * size + 1;
    return {39, top, dial_left_at(bottom), bottom};
}

// The card of the loud master (artist given: title at 64, artist at 90, info at 114, the verdict box from
// 324 to 378 with its stroke at x 40 and 290).
const Box kTitle = line_place(64, 22), kArtist = line_place(90, 14), kInfo = line_place(114, 12);
const Box kVerdictInside{41, 325, 289, 377};

// 100 characters of words, 100 of the widest letter and 160 of the narrowest.
const std::string kWords =
    std::string("A target name that somebody typed out in full, with every detail of the "
                "delivery it is meant for, and then some more")
        .substr(0, 100);

struct Case {
    const char* what;
    const char* tag; // in the captured files' names
    Box place;
    std::function<void(Card&, const std::string&)> set; // puts a text where the case looks
};

std::string repeated(char c, std::size_t n) {
    return std::string(n, c);
}

const Case kCases[] = {
    {"target name", "target", kVerdictInside, [](Card& c, const std::string& t) { c.style.target_name = t; }},
    {"title", "title", kTitle, [](Card& c, const std::string& t) { c.analysis.title = t; }},
    {"file name (no title)", "file_name", kTitle,
     [](Card& c, const std::string& t) {
         c.analysis.title.reset();
         c.analysis.file_name = t + ".flac";
     }},
    {"artist", "artist", kArtist, [](Card& c, const std::string& t) { c.analysis.artist = t; }},
    {"codec in the info line", "codec", kInfo, [](Card& c, const std::string& t) { c.analysis.codec = t; }},
};

// The card with `text` in the case's place.
Card card_with(const Case& c, const std::string& text) {
    Card card = cards()[0];
    c.set(card, text);
    return card;
}

struct Drawn {
    Image image;
    double scale;
    const char* how;
};

std::vector<Drawn> draw(const Card& card, const std::string& name) {
    const std::string svg = overview_svg(card.analysis, card.style);
    auto png = overview_png(svg, 2.0f);
    EXPECT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(png));
    if (const char* dir = std::getenv("TONVIK_VIEW_CAPTURE"); dir && png.index() == 0) {
        const auto& bytes = std::get<std::vector<std::uint8_t>>(png);
        std::ofstream(std::filesystem::path(dir) / ("card_" + name + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    return {{render_svg(svg, 1.0), 1.0, "the SVG drawn at its own size"},
            {png.index() == 0 ? decode_png(std::get<std::vector<std::uint8_t>>(png)) : Image{}, 2.0,
             "the exported PNG"}};
}

// Compares `long_card` with `short_card` pixel by pixel: they may differ only inside `place`. Returns the
// rightmost column (user units) where they differ, or -1.
double compare(const Image& long_card, const Image& short_card, double scale, const Box& place,
               const std::string& what) {
    EXPECT_EQ(long_card.width, short_card.width);
    EXPECT_EQ(long_card.height, short_card.height);
    if (long_card.width != short_card.width || long_card.height != short_card.height || long_card.width == 0)
        return -1;
    int outside = 0, first_x = -1, first_y = -1, right = -1;
    for (int y = 0; y < long_card.height; ++y)
        for (int x = 0; x < long_card.width; ++x) {
            if (long_card.at(x, y) == short_card.at(x, y)) continue;
            const double ux0 = x / scale, uy0 = y / scale, ux1 = (x + 1) / scale, uy1 = (y + 1) / scale;
            const bool inside = ux0 >= place.x0 && ux1 <= place.x1 && uy0 >= place.y0 && uy1 <= place.y1;
            if (!inside && outside++ == 0) first_x = x, first_y = y;
            if (inside) right = std::max(right, x);
        }
    EXPECT_EQ(outside, 0) << what << ": " << outside << " pixels outside the text's place, the first at ("
                          << first_x / scale << ", " << first_y / scale << ")";
    return right < 0 ? -1 : (right + 1) / scale;
}

TEST(CardFit, LongTextsStayInsideTheirPlaces) {
    for (const Case& c : kCases) {
        for (const std::string& text : {kWords, repeated('W', 100), repeated('i', 160)}) {
            SCOPED_TRACE(std::string(c.what) + ": " + text.substr(0, 12) + "…");
            const Card long_card = card_with(c, text), short_card = card_with(c, "A");
            const std::string svg = overview_svg(long_card.analysis, long_card.style);
            EXPECT_NE(svg.find(kEllipsis + "</text>"), std::string::npos)
                << "the text is cut with an ellipsis";
            const auto drawn_long = draw(long_card, std::string(c.tag) + "_" + text.substr(0, 1));
            const auto drawn_short = draw(short_card, std::string(c.tag) + "_short");
            for (std::size_t i = 0; i < drawn_long.size(); ++i) {
                const double right = compare(drawn_long[i].image, drawn_short[i].image, drawn_long[i].scale,
                                             c.place, std::string(c.what) + " in " + drawn_long[i].how);
                // Cut where its place ends, not long before: the text fills most of its place.
                EXPECT_GT(right, c.place.x1 - 60) << c.what << " in " << drawn_long[i].how;
            }
        }
    }
}

// The verdict's detail keeps what the verdict says: a long target name gives way, on a line of its own,
// and a name that fits beside the detail stays on one line with it.
TEST(CardFit, TheVerdictDetailStaysWholeBesideALongName) {
    Card card = cards()[0];
    card.style.target_name = kWords;
    std::string svg = overview_svg(card.analysis, card.style);
    EXPECT_THAT(svg, HasSubstr("<text x=\"56\" y=\"358\" fill=\"#8A9099\" font-size=\"11\">A target"));
    EXPECT_THAT(svg, HasSubstr(kEllipsis + "</text><text x=\"56\" y=\"372\" fill=\"#8A9099\" "
                                           "font-size=\"11\">+2.3 LU loud \u00b7 +0.8 dB peaks</text>"));

    card.style.target_name = "EBU";
    card.style.tp_ceiling.reset();
    svg = overview_svg(card.analysis, card.style);
    EXPECT_THAT(svg, HasSubstr("<text x=\"56\" y=\"360\" fill=\"#8A9099\" font-size=\"11\">EBU \u2014 +2.3 "
                               "LU loud</text>"));
}

// Free texts are drawn as SVG draws white space: line breaks and tabs are spaces, runs of spaces one.
TEST(CardFit, WhiteSpaceIsMeasuredAsItIsDrawn) {
    Card card = cards()[0];
    card.analysis.title = "  Line one\nLine\ttwo   three \r\n";
    card.analysis.artist = "\x01"
                           "Band\x7f";
    const std::string svg = overview_svg(card.analysis, card.style);
    EXPECT_THAT(svg, HasSubstr(">Line one Line two three</text>"));
    EXPECT_THAT(svg, HasSubstr(">Band</text>"));
}

} // namespace
