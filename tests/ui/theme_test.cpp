/*
 * Checks the colour themes, the colour helpers, the embedded fonts, the widget style and the logo
 * through their public functions only. Each `Theme` preset is compared with a table of base
 * colours and ramps; derived slots must equal their base colour, either exactly or premultiplied
 * at a fixed alpha. `ramp_color` and `oklch` are probed at stops, midpoints, out-of-range
 * positions and gamut edges. Fonts are matched byte for byte against the files in the source tree,
 * then installed into a real `ImFontAtlas` to check glyph coverage and lookup order.
 * `apply_to_style` is checked against a slot table and against every blue colour of Dear ImGui's
 * default dark style.
 */
#include "tonvik_ui/assets.h"
#include "tonvik_ui/theme.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace {

using tonvik_ui::theme::Color32;
using tonvik_ui::theme::Theme;
namespace theme = tonvik_ui::theme;

// The seven preset names, all lower case. Later tests loop over this list so that every preset is
// checked.
constexpr const char* preset_names[] = {"aurora", "graphite", "midnight", "solar", "slate", "ember", "mono"};

TEST(Theme, UnknownNamesFallBackToAurora) {
    // "aurora" is tested next to the empty, wrong-case and unknown names. Each must give aurora's
    // colours, so the lookup is exact and case-sensitive, and an unknown name never fails.
    for (const char* name : {"aurora", "", "Graphite", "MONO", "sunset"}) {
        const Theme t = Theme::preset(name);
        EXPECT_EQ(t.name, "aurora") << name;
        EXPECT_EQ(t.bg, Color32::opaque(0x0a, 0x0d, 0x14)) << name;
        EXPECT_EQ(t.alert, Color32::opaque(0xf5, 0x6b, 0x7c)) << name;
    }
    for (const char* name : preset_names)
        EXPECT_EQ(Theme::preset(name).name, name);
    // Ramp lengths differ per preset: mono's heat ramp has three stops and ember's has four.
    EXPECT_EQ(Theme::preset("mono").heat_ramp.size(), 3u);
    EXPECT_EQ(Theme::preset("ember").heat_ramp.size(), 4u);
}

TEST(Theme, DerivedSlotsFollowTheirBaseColours) {
    for (const char* name : preset_names) {
        const Theme t = Theme::preset(name);
        SCOPED_TRACE(name);
        EXPECT_EQ(t.line_faint, t.grid);
        EXPECT_EQ(t.line_soft, t.grid_strong);
        EXPECT_EQ(t.plot_bg, t.surface);
        for (Color32 c : {t.highlight, t.series_a, t.level_ok, t.marker})
            EXPECT_EQ(c, t.accent);
        EXPECT_EQ(t.line_faint.a, 26);
        EXPECT_EQ(t.text_dim_strong.a, 140);
        // Each heat ramp starts at the background; its second-to-last stop is the bar ramp's start.
        const auto& h0 = t.heat_ramp.front();
        // A `RampStop` holds a position and r, g, b only, so the stop is rebuilt as an opaque
        // colour before it is compared with `bg`.
        EXPECT_EQ(Color32::opaque(h0.r, h0.g, h0.b), t.bg);
        const auto& hn = t.heat_ramp[t.heat_ramp.size() - 2];
        // Only the red and blue channels of the two stops are compared.
        EXPECT_EQ(hn.r, t.bar_ramp.front().r);
        EXPECT_EQ(hn.b, t.bar_ramp.front().b);
    }
    // Premultiplied variants: aurora's line #97a0b5 at alpha 51, accent #69dfcd at alpha 33.
    const Theme a = Theme::preset("aurora");
    // 0x97 = 151, and 151 × 51 / 255 = 30.2 → 30. Likewise 160 → 32 and 181 → 36.2 → 36, with the
    // alpha kept at 51.
    EXPECT_EQ(a.line_soft, (Color32{30, 32, 36, 51}));
    // 105 × 33 / 255 = 13.6 → 14, 223 → 28.9 → 29 and 205 → 26.5 → 27. Premultiplication rounds to
    // nearest rather than truncating.
    EXPECT_EQ(a.accent_soft, (Color32{14, 29, 27, 33}));
    // `text_mid` is text 0xe7e**b**f3 at alpha 114: 231 × 114 / 255 = 103.3 → 103.
    EXPECT_EQ(a.text_mid, (Color32{103, 105, 109, 114}));
}

// Every preset's twelve base colours and both ramps, as published. Each slot is checked against the base
// colour it is made from (variants at their alphas).
TEST(Theme, EveryPresetHasItsBaseColoursAndRamps) {
    // A position on the ramp with its colour packed as 0xRRGGBB.
    struct Stop {
        float position;
        std::uint32_t rgb;
    };
    struct Preset {
        const char* name;
        // bg, panel, surface, raised, line, text, text_dim, text_faint, accent, accent_alt, warn, alert
        std::uint32_t base[12];
        std::vector<Stop> bar, heat;
    };
    const Preset presets[] = {
        {"aurora",
         {0x0a0d14, 0x10141d, 0x0d111a, 0x1b2130, 0x97a0b5, 0xe7ebf3, 0x98a1b6, 0x5c6478, 0x69dfcd, 0xb6a3f0,
          0xedbb64, 0xf56b7c},
         {{0.0f, 0x60d8cd}, {1.0f, 0xaa96eb}},
         {{0.0f, 0x0a0d14}, {0.35f, 0x185a64}, {0.7f, 0x60d8cd}, {1.0f, 0xebfac8}}},
        {"graphite",
         {0x0c0d0f, 0x121316, 0x0e0f12, 0x1e2126, 0xaaafb9, 0xe9ebee, 0x9aa0ab, 0x5e6470, 0x94e997, 0xa9b9ca,
          0xd8c972, 0xea696e},
         {{0.0f, 0x6ee18c}, {1.0f, 0xa0afc3}},
         {{0.0f, 0x0c0d0f}, {0.35f, 0x285a37}, {0.7f, 0x6ee18c}, {1.0f, 0xebfae1}}},
        {"midnight",
         {0x0a0d15, 0x101623, 0x0c111b, 0x1b2334, 0x8ca0be, 0xcfe8ff, 0x93a7c4, 0x5a6a85, 0x63b9fe, 0xebb25f,
          0xe8be62, 0xf66d67},
         {{0.0f, 0x5fafff}, {1.0f, 0xffb96e}},
         {{0.0f, 0x0a0d15}, {0.35f, 0x1e4682}, {0.7f, 0x5fafff}, {1.0f, 0xe6f0ff}}},
        {"solar",
         {0x100d0a, 0x16120d, 0x120f0b, 0x241e16, 0xc7b294, 0xf2ece4, 0xb0a491, 0x776853, 0xf6b669, 0xed8c84,
          0xe3ca69, 0xf36069},
         {{0.0f, 0xe6b45a}, {1.0f, 0xdc7864}},
         {{0.0f, 0x100d0a}, {0.35f, 0x6e3c19}, {0.7f, 0xe6b45a}, {1.0f, 0xfff0d2}}},
        {"slate",
         {0x121419, 0x171a20, 0x14161c, 0x232833, 0xaab4c3, 0xdfe6ee, 0x9aa5b5, 0x626c7c, 0x96bbe3, 0xdeac83,
          0xdbc77a, 0xe66e68},
         {{0.0f, 0x96b9e1}, {1.0f, 0xd7b991}},
         {{0.0f, 0x121419}, {0.4f, 0x465f82}, {0.75f, 0x96b9e1}, {1.0f, 0xf0f4fa}}},
        {"ember",
         {0x120e09, 0x181209, 0x140f0a, 0x271d12, 0xdcbe96, 0xffe8cf, 0xbfa98c, 0x7d6a4f, 0xfb9d59, 0xed7665,
          0xe9c769, 0xec5b57},
         {{0.0f, 0xffa550}, {1.0f, 0xeb694b}},
         {{0.0f, 0x120e09}, {0.4f, 0x82461e}, {0.75f, 0xffa550}, {1.0f, 0xfff0d7}}},
        {"mono",
         {0x0d0d0f, 0x131316, 0x0f0f12, 0x202024, 0xb4b4b9, 0xeaeaea, 0xa6a6ac, 0x67676e, 0xd7d7d7, 0x989898,
          0xdbc77a, 0xea696e},
         {{0.0f, 0x78787c}, {1.0f, 0xebebee}},
         {{0.0f, 0x0d0d0f}, {0.5f, 0x78787c}, {1.0f, 0xf8f8fa}}},
    };
    // Unpacks 0xRRGGBB: red from bits 16–23, green from 8–15, blue from 0–7.
    auto hex = [](std::uint32_t rgb) {
        return Color32::opaque(rgb >> 16 & 0xff, rgb >> 8 & 0xff, rgb & 0xff);
    };
    // Uses the same unpacking but goes through `from_unmultiplied`, so the expected value is
    // premultiplied in the same way as the theme's translucent variants.
    auto at = [](std::uint32_t rgb, std::uint8_t a) {
        return Color32::from_unmultiplied(rgb >> 16 & 0xff, rgb >> 8 & 0xff, rgb & 0xff, a);
    };
    // An `ASSERT` inside a lambda returns only from the lambda. A size mismatch in the bar ramp
    // therefore still lets the heat ramp be checked. Positions are compared exactly.
    auto same_ramp = [](std::span<const theme::RampStop> got, const std::vector<Stop>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].position, want[i].position);
            EXPECT_EQ(
                (std::array{got[i].r, got[i].g, got[i].b}),
                (std::array<std::uint8_t, 3>{std::uint8_t(want[i].rgb >> 16), std::uint8_t(want[i].rgb >> 8),
                                             std::uint8_t(want[i].rgb)}));
        }
    };
    for (const Preset& p : presets) {
        SCOPED_TRACE(p.name);
        const Theme t = Theme::preset(p.name);
        const auto [bg, panel, surface, raised, line, text, text_dim, text_faint, accent, accent_alt, warn,
                    alert] = p.base;
        EXPECT_EQ(t.name, p.name);
        // Pairs of (theme slot, expected colour). A failure reports "slot n", where n is 1-based,
        // so n names the n-th row here.
        const std::pair<Color32, Color32> slots[] = {
            {t.bg, hex(bg)},
            {t.panel, hex(panel)},
            {t.surface, hex(surface)},
            {t.raised, hex(raised)},
            {t.line_faint, at(line, 26)},
            {t.line_soft, at(line, 51)},
            {t.text, hex(text)},
            {t.text_dim, hex(text_dim)},
            {t.text_faint, hex(text_faint)},
            {t.accent, hex(accent)},
            {t.accent_soft, at(accent, 33)},
            {t.accent_alt, hex(accent_alt)},
            {t.warn, hex(warn)},
            {t.alert, hex(alert)},
            {t.plot_bg, hex(surface)},
            {t.plot_edge, hex(raised)},
            {t.grid, at(line, 26)},
            {t.grid_strong, at(line, 51)},
            {t.label, hex(text)},
            {t.label_dim, hex(text_faint)},
            {t.highlight, hex(accent)},
            {t.series_a, hex(accent)},
            {t.series_b, hex(accent_alt)},
            {t.level_ok, hex(accent)},
            {t.level_warn, hex(warn)},
            {t.level_over, hex(alert)},
            {t.series_b_soft, at(accent_alt, 89)},
            {t.marker, hex(accent)},
            {t.text_soft, at(text, 71)},
            {t.text_mid, at(text, 114)},
            {t.text_dim_strong, at(text_dim, 140)},
            {t.danger, hex(alert)},
        };
        for (std::size_t i = 0; i < std::size(slots); ++i)
            EXPECT_EQ(slots[i].first, slots[i].second) << "slot " << i + 1;
        same_ramp(t.bar_ramp, p.bar);
        same_ramp(t.heat_ramp, p.heat);
    }
}

TEST(Theme, ColoursConvertBackToUnmultipliedForDrawing) {
    // An opaque colour converts with alpha 255.
    EXPECT_EQ(Color32::opaque(1, 2, 3).to_imgui(), IM_COL32(1, 2, 3, 255));
    // A default-constructed `Color32` is all zero and converts to 0.
    EXPECT_EQ(Color32{}.to_imgui(), 0u);
    // 200 at alpha 51 premultiplies to 40 and comes back as 200.
    EXPECT_EQ(Color32::from_unmultiplied(200, 100, 0, 51).to_imgui(), IM_COL32(200, 100, 0, 51));
}

TEST(RampColor, PicksTheFirstMatchingSegmentAndClamps) {
    const Theme a = Theme::preset("aurora");
    // 0.35 lies on a stop that ends one segment and begins the next. The result is exactly that
    // stop's colour.
    EXPECT_EQ(theme::ramp_color(a.heat_ramp, 255, 0.35f), Color32::opaque(0x18, 0x5a, 0x64));
    // Positions below the first stop clamp to the first stop, and positions above the last clamp
    // to the last.
    EXPECT_EQ(theme::ramp_color(a.heat_ramp, 255, -3.0f), Color32::opaque(0x0a, 0x0d, 0x14));
    EXPECT_EQ(theme::ramp_color(a.heat_ramp, 255, 7.0f), Color32::opaque(0xeb, 0xfa, 0xc8));
    // Halfway from 0x60d8cd to 0xaa96eb gives r (96 + 170) / 2 = 133, g (216 + 150) / 2 = 183 and
    // b (205 + 235) / 2 = 220. The second argument is applied as alpha.
    EXPECT_EQ(theme::ramp_color(a.bar_ramp, 235, 0.5f), Color32::from_unmultiplied(133, 183, 220, 235));
    // The same colour in its stored premultiplied form: 133 × 235 / 255 = 122.6 → 123, 183 → 169
    // and 220 → 203.
    EXPECT_EQ(theme::ramp_color(a.bar_ramp, 235, 0.5f), (Color32{123, 169, 203, 235}));
    // At alpha 0 every channel premultiplies to 0, whatever the position, including positions out
    // of range.
    for (float x : {-1.0f, 0.0f, 0.3f, 1.0f, 2.0f})
        EXPECT_EQ(theme::ramp_color(a.heat_ramp, 0, x), Color32{});
    // A single stop (no segment) gives that stop.
    const theme::RampStop one[] = {{0.5f, 9, 8, 7}};
    // With one stop there is no segment to interpolate, so any position yields the stop.
    EXPECT_EQ(theme::ramp_color(one, 255, 0.9f), Color32::opaque(9, 8, 7));
}

TEST(Oklch, BlackWhiteKnownColourAndClipping) {
    // Lightness 0 gives black for any hue.
    EXPECT_EQ(theme::oklch(0, 0, 123), Color32::opaque(0, 0, 0));
    // Lightness 1 with chroma 0 gives white for every hue tried.
    for (float h : {0.0f, 90.0f, 270.0f})
        EXPECT_EQ(theme::oklch(1, 0, h), Color32::opaque(255, 255, 255));
    // sRGB red is oklch(0.62796, 0.25768, 29.23).
    const Color32 red = theme::oklch(0.62796f, 0.25768f, 29.2339f);
    EXPECT_EQ(red.r, 255);
    // A tolerance of 1 allows for rounding in the conversion.
    EXPECT_LE(red.g, 1);
    EXPECT_LE(red.b, 1);
    // Far outside the gamut: channels clip independently (green and blue go to 0, not a greyer red).
    const Color32 vivid = theme::oklch(0.6f, 0.6f, 29.0f);
    EXPECT_EQ(vivid.r, 255);
    EXPECT_EQ(vivid.g, 0);
    EXPECT_EQ(vivid.a, 255);
}

TEST(Fonts, DefinitionsNameTheFiveFontsAndTheFamilies) {
    const auto d = theme::font_definitions();
    ASSERT_EQ(d.fonts.size(), 5u);
    for (const auto& f : d.fonts) {
        // Each entry must hold a real font file, so at least its first bytes are checked.
        ASSERT_GT(f.data.size(), 10000u) << f.key;
        EXPECT_EQ(f.data[0], 0x00) << f.key; // TrueType magic 00 01 00 00
        EXPECT_EQ(f.data[1], 0x01) << f.key;
    }
    // Each key holds its own file, in this order.
    const std::pair<const char*, const char*> files[] = {
        {"sg-regular", "SpaceGrotesk-Regular.ttf"}, {"sg-medium", "SpaceGrotesk-Medium.ttf"},
        {"sg-bold", "SpaceGrotesk-Bold.ttf"},       {"jbm-regular", "JetBrainsMono-Regular.ttf"},
        {"jbm-medium", "JetBrainsMono-Medium.ttf"},
    };
    for (std::size_t i = 0; i < std::size(files); ++i) {
        EXPECT_EQ(d.fonts[i].key, files[i].first);
        // `TONVIK_SOURCE_DIR` points the test at the source tree. The embedded bytes must equal
        // the file on disk.
        std::ifstream in(std::string(TONVIK_SOURCE_DIR) + "/assets/fonts/" + files[i].second,
                         std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        // The four-iterator `std::equal` also requires equal lengths. A missing file reads as an
        // empty string and so fails here.
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), d.fonts[i].data.begin(), d.fonts[i].data.end(),
                               [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; }))
            << files[i].first;
    }
    using Families = std::vector<std::pair<std::string, std::vector<std::string>>>;
    // Families map names to ordered lists of keys. "proportional" lists sg-medium before
    // sg-regular.
    EXPECT_EQ(d.families, (Families{{"proportional", {"sg-medium", "sg-regular"}},
                                    {"monospace", {"jbm-regular"}},
                                    {"sg-bold", {"sg-bold"}},
                                    {"jbm-medium", {"jbm-medium"}}}));
}

// Every character the views and the editor shell put in their texts, in every family.
TEST(Fonts, EveryFamilyHasEveryGlyphTheViewsDraw) {
    // Symbols and accented Latin letters first, then the loop below appends printable ASCII,
    // U+0020 to U+007E.
    std::u32string text = U"✎ ↔ ✓ − … × · ≥ ≤ — – ± ≈ → ← ↑ ↓ ° µ • é ü ß ç Å";
    for (char32_t c = 0x20; c < 0x7f; ++c)
        text.push_back(c);
    ImFontAtlas atlas;
    const float sizes[] = {16.0f, 9.5f};
    const auto installed = theme::install_fonts(atlas, theme::font_definitions(), sizes);
    // Four families at two sizes make eight fonts.
    ASSERT_EQ(installed.fonts.size(), 8u);
    for (const auto& [family, size, font] : installed.fonts) {
        ASSERT_NE(font, nullptr) << family;
        EXPECT_EQ(font->FontSize, size) << family;
        for (char32_t c : text)
            EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                << family << " " << size << " lacks U+" << std::hex << unsigned(c);
    }
    // The indices show the layout: fonts are grouped by size in the order of `sizes`, with
    // families in definition order within each group. `find` without a size returns the first
    // size, and at 9.5 sg-bold is 4 + 2 = 6.
    EXPECT_EQ(installed.find("sg-bold"), installed.fonts[2].font);
    EXPECT_EQ(installed.find("sg-bold", 9.5f), installed.fonts[6].font);
    EXPECT_EQ(installed.find("nope"), nullptr);

    // The drawn check mark has ink in its cell.
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Fetching the alpha texture builds the atlas, so glyph UVs become valid only after this call.
    atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
    const ImFontGlyph* check = installed.find("proportional")->FindGlyphNoFallback(0x2713);
    int ink = 0;
    // Multiplying the UVs by the texture size gives the glyph's pixel rectangle. Pixels above 128
    // count as ink.
    for (int y = int(check->V0 * h); y < int(check->V1 * h); ++y)
        for (int x = int(check->U0 * w); x < int(check->U1 * w); ++x)
            ink += pixels[y * w + x] > 128;
    EXPECT_GT(ink, 10);
}

// The stock widgets' colours as Dear ImGui's dark style (its default) gives them, those that are blue.
std::vector<std::pair<ImGuiCol, ImVec4>> default_blues() {
    // A default-constructed `ImGuiStyle` carries Dear ImGui's dark colours.
    const ImGuiStyle dark; // constructed with the dark colours
    std::vector<std::pair<ImGuiCol, ImVec4>> blues;
    for (ImGuiCol c = 0; c < ImGuiCol_COUNT; ++c) {
        const ImVec4 v = dark.Colors[c];
        // A colour counts as blue when it is visible and its blue channel exceeds red by more than
        // 0.2.
        if (v.w > 0.0f && v.z > v.x + 0.2f) blues.emplace_back(c, v);
    }
    return blues;
}

TEST(ThemeStyle, StockWidgetsTakeTheThemesSlotsAndNoDefaultBlue) {
    const auto blues = default_blues();
    // Without any blues found, the "no default blue" check below would pass vacuously.
    ASSERT_GE(blues.size(), 10u) << "the dark style's blue colours were not found";
    // The colours the bottom bar's buttons, switches and pickers and the waterfall's sliders and toggles are
    // drawn with, and the slot each takes.
    struct Case {
        ImGuiCol col;
        // A pointer to member lets one table pair each ImGui colour index with a theme slot.
        Color32 Theme::*slot;
    };
    const Case cases[] = {
        {ImGuiCol_Text, &Theme::text},
        {ImGuiCol_Button, &Theme::raised},
        {ImGuiCol_ButtonHovered, &Theme::line_soft},
        {ImGuiCol_ButtonActive, &Theme::accent_soft},
        {ImGuiCol_FrameBg, &Theme::line_faint},
        {ImGuiCol_FrameBgHovered, &Theme::line_soft},
        {ImGuiCol_FrameBgActive, &Theme::accent_soft},
        {ImGuiCol_Header, &Theme::accent_soft},
        {ImGuiCol_HeaderHovered, &Theme::line_soft},
        {ImGuiCol_HeaderActive, &Theme::accent_soft},
        {ImGuiCol_CheckMark, &Theme::accent},
        {ImGuiCol_SliderGrab, &Theme::accent},
        {ImGuiCol_SliderGrabActive, &Theme::text},
        {ImGuiCol_PopupBg, &Theme::surface},
        {ImGuiCol_Border, &Theme::line_soft},
        {ImGuiCol_Separator, &Theme::line_soft},
        {ImGuiCol_TextSelectedBg, &Theme::accent_soft},
    };
    for (const char* name : preset_names) {
        SCOPED_TRACE(name);
        const Theme t = Theme::preset(name);
        ImGuiStyle style;
        theme::apply_to_style(t, style);
        for (const auto& [col, slot] : cases) {
            // The expected colour takes the same path as drawing, `to_imgui` and then U32 to
            // float. Exact float equality follows from that shared path.
            const ImVec4 want = ImGui::ColorConvertU32ToFloat4((t.*slot).to_imgui());
            const ImVec4 got = style.Colors[col];
            EXPECT_TRUE(got.x == want.x && got.y == want.y && got.z == want.z && got.w == want.w)
                << ImGui::GetStyleColorName(col);
        }
        // No colour of any widget is, or comes near, one of the default blues (each channel within 16/255).
        for (ImGuiCol col = 0; col < ImGuiCol_COUNT; ++col) {
            const ImVec4 got = style.Colors[col];
            for (const auto& [blue_col, blue] : blues) {
                // The largest per-channel difference, alpha included, measures how close two
                // colours are.
                const float d = std::max({std::abs(got.x - blue.x), std::abs(got.y - blue.y),
                                          std::abs(got.z - blue.z), std::abs(got.w - blue.w)});
                EXPECT_GT(d, 16.0f / 255.0f) << ImGui::GetStyleColorName(col) << " is near the default "
                                             << ImGui::GetStyleColorName(blue_col);
            }
        }
    }
}

TEST(Assets, LogoDecodesAtItsSize) {
    const auto rgba = tonvik_ui::assets::logo_rgba();
    // 318 × 66 pixels at four bytes (RGBA) each.
    ASSERT_EQ(rgba.size(), std::size_t(318 * 66 * 4));
    int opaque = 0;
    // Starting at index 3 and stepping by 4 visits only the alpha bytes.
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        opaque += rgba[i] == 255;
    EXPECT_GT(opaque, 1000);
}

} // namespace
