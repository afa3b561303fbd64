// Characters beyond the embedded fonts: which font of a family gives which, where the installed fonts come
// in, and the replacement mark for a character that no installed font has.
#include "tonvik_ui/theme.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tonvik_ui::theme {
void PrintTo(const SystemFace& f, std::ostream* o) {
    *o << f.file << "#" << f.index;
}
} // namespace tonvik_ui::theme

namespace {

namespace theme = tonvik_ui::theme;
using theme::SystemFace;

// A family whose own fonts hold Latin and Cyrillic, and installed fonts: CJK in one, the mark in another.
bool own_latin_cyrillic(ImWchar c) {
    return c < 0x0180 || (c >= 0x0400 && c < 0x0500);
}
const SystemFace cjk{"/fonts/cjk.ttc", 1};
const SystemFace symbols{"/fonts/symbols.ttf", 0};

struct PlanCase {
    const char* name;
    std::vector<ImWchar> wanted;
    bool installed_mark; // an installed font has U+FFFD
    std::vector<std::pair<SystemFace, std::vector<ImWchar>>> faces;
    std::vector<ImWchar> missing;
    bool draw_mark;
};

TEST(ScriptFonts, EachCharacterComesFromTheFamilyFirstThenAnInstalledFontElseTheMark) {
    const std::vector<PlanCase> cases = {
        {"the family's own", {0x0416, 0x00E9}, true, {}, {}, false},
        {"installed, grouped by face",
         {0x6771, 0x0416, 0x4EAC, 0x2603},
         true,
         {{cjk, {0x6771, 0x4EAC}}, {symbols, {0x2603}}},
         {},
         false},
        {"no font: the installed mark",
         {0x0378, 0x6771},
         true,
         {{cjk, {0x6771}}, {symbols, {0xFFFD}}},
         {0x0378},
         false},
        {"no font and no installed mark: drawn", {0x0378}, false, {}, {0x0378}, true},
        {"the mark itself asked for", {0xFFFD}, true, {{symbols, {0xFFFD}}}, {}, false},
        {"the mark itself, in no font", {0xFFFD, 0x0378}, false, {}, {0xFFFD, 0x0378}, true},
        {"nothing", {}, true, {}, {}, false},
    };
    for (const auto& c : cases) {
        auto system = [&c](ImWchar ch) -> std::optional<SystemFace> {
            if (ch >= 0x3000 && ch < 0xA000) return cjk;
            if (ch == 0x2603 || (ch == 0xFFFD && c.installed_mark)) return symbols;
            return std::nullopt;
        };
        const theme::FallbackPlan plan = theme::plan_fallback(c.wanted, own_latin_cyrillic, system);
        EXPECT_EQ(plan.faces, c.faces) << c.name;
        EXPECT_EQ(plan.missing, c.missing) << c.name;
        EXPECT_EQ(plan.draw_mark, c.draw_mark) << c.name;
    }
    // A family that has the mark itself takes none from elsewhere.
    const auto with_mark = theme::plan_fallback(
        std::vector<ImWchar>{0x0378}, [](ImWchar c) { return c == 0xFFFD; },
        [](ImWchar) -> std::optional<SystemFace> { return symbols; });
    EXPECT_EQ(with_mark.faces.size(), 1u); // U+0378 itself from `symbols` (it has everything here)
    EXPECT_TRUE(with_mark.missing.empty());
}

// The fonts the packages install (DejaVu, WenQuanYi Micro Hei), as fontconfig offers them.
struct InstalledCase {
    const char* style;
    ImWchar c;
    std::optional<std::string> file; // a part of the chosen file's name; none: no installed font has it
};

TEST(ScriptFonts, InstalledFontsAreChosenByFontconfigAmongThoseTheAtlasCanRasterise) {
    const std::vector<InstalledCase> cases = {
        {"sans-serif:weight=medium", 0x0416, "DejaVuSans"},    // Ж
        {"sans-serif:weight=bold", 0x03A9, "DejaVuSans-Bold"}, // Ω
        {"monospace", 0x0416, "DejaVuSansMono"},
        {"sans-serif:weight=medium", 0x6771, "wqy-microhei"}, // 東
        {"sans-serif:weight=medium", 0x306E, "wqy-microhei"}, // の
        {"sans-serif:weight=medium", 0xFFFD, "DejaVuSans"},
        {"sans-serif:weight=medium", 0x0378, std::nullopt}, // unassigned
        {"monospace", 0xE0FF, std::nullopt},                // private use, in no font here
    };
    for (const auto& c : cases) {
        const auto face = theme::system_face(c.style, c.c);
        ASSERT_EQ(face.has_value(), c.file.has_value()) << c.style << " U+" << std::hex << unsigned(c.c);
        if (!face) continue;
        EXPECT_NE(face->file.find(*c.file), std::string::npos) << face->file;
        EXPECT_FALSE(theme::system_font_data(face->file).empty()) << face->file;
    }
    // The monospaced face of the CJK collection for the monospace family, the proportional one otherwise.
    const auto mono = theme::system_face("monospace", 0x6771);
    const auto sans = theme::system_face("sans-serif", 0x6771);
    ASSERT_TRUE(mono && sans);
    EXPECT_EQ(mono->file, sans->file);
    EXPECT_NE(mono->index, sans->index);
    EXPECT_TRUE(theme::system_font_data("/nonexistent/font.ttf").empty());
}

TEST(ScriptFonts, TheBaseIsWhatEveryFamilyDrawsWithoutAsking) {
    const window_host::CharacterSet base = theme::base_characters(theme::font_definitions());
    for (ImWchar c : {ImWchar('A'), ImWchar(0x00E9), ImWchar(0x2026), ImWchar(0x2212), ImWchar(0x2713)})
        EXPECT_TRUE(base.contains(c)) << std::hex << unsigned(c);
    // Cyrillic is in the monospaced fonts only; U+2011 is in the base ranges but in no embedded font.
    for (ImWchar c : {ImWchar(0x0416), ImWchar(0x6771), ImWchar(0x2011), ImWchar(0xFFFD)})
        EXPECT_FALSE(base.contains(c)) << std::hex << unsigned(c);
}

TEST(ScriptFonts, AnAtlasHoldsTheExtraCharactersOfEachFontOnly) {
    // Cyrillic, CJK, an unassigned code point, for the proportional and monospaced fonts at 13 px only.
    const std::vector<ImWchar> extra = {0x0416, 0x6771, 0x0378};
    const window_host::ExtraCharacters asked = [&](std::string_view family, float size_px) {
        const bool wanted = size_px == 13.0f && (family == "proportional" || family == "monospace");
        return wanted ? std::span<const ImWchar>(extra) : std::span<const ImWchar>();
    };
    ImFontAtlas atlas;
    const float sizes[] = {13.0f, 20.0f};
    const auto installed = theme::install_fonts(atlas, theme::font_definitions(), sizes, asked);
    for (const char* family : {"proportional", "monospace"}) {
        const ImFont* f = installed.find(family, 13.0f);
        EXPECT_NE(f->FindGlyphNoFallback(0x0416), nullptr) << family;
        EXPECT_NE(f->FindGlyphNoFallback(0x6771), nullptr) << family;
        // In no font: the replacement mark stands in its place, not "?".
        EXPECT_EQ(f->FindGlyphNoFallback(0x0378), nullptr) << family;
        EXPECT_EQ(f->FallbackChar, 0xFFFD) << family;
        EXPECT_EQ(f->FindGlyph(0x0378), f->FindGlyphNoFallback(0xFFFD)) << family;
    }
    // The others hold none of them, and keep "?" as their fallback.
    for (const auto& [family, size, font] : installed.fonts) {
        if (size == 13.0f && (family == "proportional" || family == "monospace")) continue;
        EXPECT_EQ(font->FindGlyphNoFallback(0x6771), nullptr) << family << " " << size;
        EXPECT_EQ(font->FallbackChar, '?') << family << " " << size;
    }
    // The monospaced family has Cyrillic of its own: its Ж is as wide as its other characters.
    const ImFont* mono = installed.find("monospace", 13.0f);
    EXPECT_EQ(mono->FindGlyphNoFallback(0x0416)->AdvanceX, mono->FindGlyphNoFallback('A')->AdvanceX);
}

} // namespace
