// The SVG card: whole documents against reviewed golden files, and the layout rules that make them.

#include "cards.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace export_test;
using testing::HasSubstr;
using testing::Not;
using tonvik_export::overview_svg;
using tonvik_export::xml_escape;

namespace {

const std::filesystem::path kGolden = std::filesystem::path(TONVIK_SOURCE_DIR) / "tests/export/golden";

Card card(const std::string& name) {
    for (auto& c : cards())
        if (c.name == name) return c;
    throw std::runtime_error("no card " + name);
}

} // namespace

// Set TONVIK_UPDATE_GOLDEN=1 to rewrite the files after a deliberate change, then review the diff.
TEST(OverviewSvg, MatchesGoldenFiles) {
    const bool update = std::getenv("TONVIK_UPDATE_GOLDEN") != nullptr;
    for (const Card& c : cards()) {
        SCOPED_TRACE(c.name);
        const std::string svg = overview_svg(c.analysis, c.style);
        const auto path = kGolden / (c.name + ".svg");
        if (update) std::ofstream(path, std::ios::binary) << svg;
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << "missing golden file " << path;
        std::stringstream golden;
        golden << in.rdbuf();
        EXPECT_EQ(svg, golden.str());
    }
}

TEST(OverviewSvg, OneLineDocument) {
    for (const Card& c : cards()) {
        const std::string svg = overview_svg(c.analysis, c.style);
        EXPECT_EQ(svg.find('\n'), std::string::npos);
        EXPECT_TRUE(svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"860\" height=\"600\" "
                                    "viewBox=\"0 0 860 600\" font-family=\"Space Grotesk, Helvetica, Arial, "
                                    "sans-serif\"><rect width=\"860\" height=\"600\" fill=\"#101214\"/>"));
        EXPECT_TRUE(svg.ends_with("text-anchor=\"end\">TONVIK \u00b7 Quorbell</text></svg>"));
    }
}

TEST(OverviewSvg, TitleArtistAndInfoLine) {
    Card c = card("loud-over-target");
    std::string svg = overview_svg(c.analysis, c.style);
    EXPECT_THAT(svg, HasSubstr(">Rock &amp; Roll &lt;Live&gt;</text>"));
    EXPECT_THAT(svg,
                HasSubstr("<text x=\"40\" y=\"90\" fill=\"#8A9099\" font-size=\"14\">The \"Band\"</text>"));
    EXPECT_THAT(svg, HasSubstr(">FLAC \u00b7 44.1 kHz \u00b7 2 ch \u00b7 3:07 \u00b7 1011 kbps</text>"));
    // With an artist the rows start at 148 and the verdict headline sits at 340.
    EXPECT_THAT(
        svg, HasSubstr("<text x=\"40\" y=\"148\" fill=\"#8A9099\" font-size=\"10\" font-family=\"JetBrains "
                       "Mono, Menlo, monospace\" letter-spacing=\"1.5\">INTEGRATED</text>"));
    EXPECT_THAT(svg,
                HasSubstr("<rect x=\"40\" y=\"324\" width=\"250\" height=\"54\" rx=\"8\" fill=\"none\""));
    EXPECT_THAT(svg,
                HasSubstr("<text x=\"56\" y=\"340\" fill=\"#FF5A5F\" font-size=\"15\" font-weight=\"700\" "
                          "letter-spacing=\"2\">OVER TARGET</text>"));

    // Without title and artist: the file name, and everything 24 higher.
    c.analysis.title.reset();
    c.analysis.artist.reset();
    c.analysis.duration_s = 59.6;
    c.analysis.kbps.reset();
    svg = overview_svg(c.analysis, c.style);
    EXPECT_THAT(svg, HasSubstr("font-weight=\"700\">master.flac</text>"));
    EXPECT_THAT(svg,
                HasSubstr("y=\"90\" fill=\"#8A9099\" font-size=\"12\" font-family=\"JetBrains Mono, Menlo, "
                          "monospace\">FLAC \u00b7 44.1 kHz \u00b7 2 ch \u00b7 1:00</text>"));
    EXPECT_THAT(svg, HasSubstr("y=\"124\" fill=\"#8A9099\" font-size=\"10\""));
    EXPECT_THAT(svg, HasSubstr("y=\"280\" fill=\"#8A9099\" font-size=\"10\""));
    EXPECT_THAT(svg, HasSubstr("<text x=\"56\" y=\"316\""));
}

TEST(OverviewSvg, Verdicts) {
    const Card loud = card("loud-over-target");
    std::string svg = overview_svg(loud.analysis, loud.style);
    // Name and both issues do not fit the box's line: the name takes a line of its own above them.
    EXPECT_THAT(svg, HasSubstr(">Streaming &amp; Web</text><text x=\"56\" y=\"372\" fill=\"#8A9099\" "
                               "font-size=\"11\">+2.3 LU loud \u00b7 +0.8 dB peaks</text>"));
    // True peak above the ceiling (plus 0.1) is drawn in the alert colour.
    EXPECT_THAT(svg, HasSubstr("fill=\"#FF5A5F\" font-size=\"14\" font-family=\"JetBrains Mono, Menlo, "
                               "monospace\">0.8 dBTP</text>"));

    auto style = loud.style;
    style.tp_ceiling = 0.75f; // 0.8 is not more than 0.1 above
    style.target_lufs = -14.0f;
    svg = overview_svg(loud.analysis, style);
    EXPECT_THAT(svg, HasSubstr("\u2014 +4.3 LU loud</text>"));
    EXPECT_THAT(svg, HasSubstr("fill=\"#E8EAED\" font-size=\"14\" font-family=\"JetBrains Mono, Menlo, "
                               "monospace\">0.8 dBTP</text>"));

    const Card quiet = card("silence-good-to-go");
    svg = overview_svg(quiet.analysis, quiet.style);
    EXPECT_THAT(svg, HasSubstr(">GOOD TO GO</text>"));
    EXPECT_THAT(svg, HasSubstr(">EBU R 128 \u2014 within the target limits</text>"));
    EXPECT_THAT(svg, HasSubstr(">\u2014 LUFS</text>"));
    EXPECT_THAT(svg, HasSubstr("text-anchor=\"middle\">\u2014</text>"));
    EXPECT_THAT(svg, HasSubstr("<path d=\"\" fill=\"none\" stroke=\"#60D8CD\""));

    const Card plain = card("no-target");
    svg = overview_svg(plain.analysis, plain.style);
    EXPECT_THAT(svg, Not(HasSubstr("GOOD TO GO")));
    EXPECT_THAT(svg, Not(HasSubstr("OVER TARGET")));
    EXPECT_THAT(svg, Not(HasSubstr("stroke-dasharray")));
}

TEST(OverviewSvg, RadialPlot) {
    const Card loud = card("loud-over-target");
    const std::string svg = overview_svg(loud.analysis, loud.style);
    for (const char* r : {"52.0", "90.6", "129.2", "167.8", "206.4", "245.0"})
        EXPECT_THAT(svg, HasSubstr("<circle cx=\"585\" cy=\"300\" r=\"" + std::string(r) +
                                   "\" fill=\"none\" stroke=\"#2A2F35\" stroke-width=\"1\"/>"));
    // Target -12 LUFS and ceiling 0 dBTP.
    EXPECT_THAT(svg, HasSubstr("r=\"206.4\" fill=\"none\" stroke=\"#7FA7FF\" stroke-width=\"1.4\" "
                               "stroke-dasharray=\"4 3\"/>"));
    EXPECT_THAT(svg, HasSubstr("r=\"245.0\" fill=\"none\" stroke=\"#FF5A5F\" stroke-width=\"1\" "
                               "stroke-dasharray=\"2 3\"/>"));
    // 100 points, the first two at 0 dB: the first at the top, the rest clockwise.
    EXPECT_THAT(svg, HasSubstr("<path d=\"M585.0 55.0 L600.4 55.5 L"));
    // Points 40 and 41 are not finite: the line breaks and starts again at point 42.
    const auto start = svg.find("<path d=\"") + 9;
    const auto peaks = svg.substr(start, svg.find('"', start) - start);
    EXPECT_EQ(std::count(peaks.begin(), peaks.end(), 'M'), 2);
}

// A value that rounds to zero reads "0.0", never "-0.0": in the rows and in the dial's centre.
TEST(OverviewSvg, NumbersThatRoundToZeroReadZero) {
    // The content of the first text element after `marker`.
    const auto next_text = [](const std::string& svg, const std::string& marker) {
        const std::size_t open = svg.find('>', svg.find("<text", svg.find(marker) + marker.size())) + 1;
        return svg.substr(open, svg.find("</text>", open) - open);
    };
    const struct {
        float value;
        const char* text;
    } cases[] = {{-0.04f, "0.0"}, {-0.05f, "-0.1"}, {0.0f, "0.0"}, {-0.0f, "0.0"}, {0.04f, "0.0"}};
    for (const auto& c : cases) {
        Card zero = card("no-target");
        zero.analysis.plr = c.value;
        zero.analysis.crest = c.value;
        zero.analysis.integrated = c.value;
        const std::string svg = overview_svg(zero.analysis, zero.style);
        EXPECT_EQ(next_text(svg, ">PLR</text>"), std::string(c.text) + " dB") << c.value;
        EXPECT_EQ(next_text(svg, ">CREST</text>"), std::string(c.text) + " dB") << c.value;
        EXPECT_EQ(next_text(svg, ">INTEGRATED</text>"), std::string(c.text) + " LUFS") << c.value;
        EXPECT_EQ(next_text(svg, "stroke-opacity=\"1\""), c.text) << c.value; // the dial's centre
    }
}

TEST(XmlEscape, ReplacesMarkupCharacters) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"a & b", "a &amp; b"},
        {"<tag>", "&lt;tag&gt;"},
        {"&amp;", "&amp;amp;"},
        {"\"quoted\" 'text'", "\"quoted\" 'text'"},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(xml_escape(in), out) << in;
}
