#include "tonvik_ui/assets.h"
#include "tonvik_ui/theme.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

namespace {

using tonvik_ui::theme::Color32;
using tonvik_ui::theme::Theme;
namespace theme = tonvik_ui::theme;

constexpr const char* preset_names[] = {"aurora", "graphite", "midnight", "solar", "slate", "ember", "mono"};

TEST(Theme, UnknownNamesFallBackToAurora) {
    for (const char* name : {"aurora", "", "Graphite", "MONO", "sunset"}) {
        const Theme t = Theme::preset(name);
        EXPECT_EQ(t.name, "aurora") << name;
        EXPECT_EQ(t.bg, Color32::opaque(0x0a, 0x0d, 0x14)) << name;
        EXPECT_EQ(t.alert, Color32::opaque(0xf5, 0x6b, 0x7c)) << name;
    }
    for (const char* name : preset_names)
        EXPECT_EQ(Theme::preset(name).name, name);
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
        EXPECT_EQ(Color32::opaque(h0.r, h0.g, h0.b), t.bg);
        const auto& hn = t.heat_ramp[t.heat_ramp.size() - 2];
        EXPECT_EQ(hn.r, t.bar_ramp.front().r);
        EXPECT_EQ(hn.b, t.bar_ramp.front().b);
    }
    // Premultiplied variants: aurora's line #97a0b5 at alpha 51, accent #69dfcd at alpha 33.
    const Theme a = Theme::preset("aurora");
    EXPECT_EQ(a.line_soft, (Color32{30, 32, 36, 51}));
    EXPECT_EQ(a.accent_soft, (Color32{14, 29, 27, 33}));
    EXPECT_EQ(a.text_mid, (Color32{103, 105, 109, 114}));
}

TEST(Theme, ColoursConvertBackToUnmultipliedForDrawing) {
    EXPECT_EQ(Color32::opaque(1, 2, 3).to_imgui(), IM_COL32(1, 2, 3, 255));
    EXPECT_EQ(Color32{}.to_imgui(), 0u);
    // 200 at alpha 51 premultiplies to 40 and comes back as 200.
    EXPECT_EQ(Color32::from_unmultiplied(200, 100, 0, 51).to_imgui(), IM_COL32(200, 100, 0, 51));
}

TEST(RampColor, PicksTheFirstMatchingSegmentAndClamps) {
    const Theme a = Theme::preset("aurora");
    EXPECT_EQ(theme::ramp_color(a.heat_ramp, 255, 0.35f), Color32::opaque(0x18, 0x5a, 0x64));
    EXPECT_EQ(theme::ramp_color(a.heat_ramp, 255, -3.0f), Color32::opaque(0x0a, 0x0d, 0x14));
    EXPECT_EQ(theme::ramp_color(a.heat_ramp, 255, 7.0f), Color32::opaque(0xeb, 0xfa, 0xc8));
    EXPECT_EQ(theme::ramp_color(a.bar_ramp, 235, 0.5f), Color32::from_unmultiplied(133, 183, 220, 235));
    EXPECT_EQ(theme::ramp_color(a.bar_ramp, 235, 0.5f), (Color32{123, 169, 203, 235}));
    for (float x : {-1.0f, 0.0f, 0.3f, 1.0f, 2.0f})
        EXPECT_EQ(theme::ramp_color(a.heat_ramp, 0, x), Color32{});
    // A single stop (no segment) gives that stop.
    const theme::RampStop one[] = {{0.5f, 9, 8, 7}};
    EXPECT_EQ(theme::ramp_color(one, 255, 0.9f), Color32::opaque(9, 8, 7));
}

TEST(Oklch, BlackWhiteKnownColourAndClipping) {
    EXPECT_EQ(theme::oklch(0, 0, 123), Color32::opaque(0, 0, 0));
    for (float h : {0.0f, 90.0f, 270.0f})
        EXPECT_EQ(theme::oklch(1, 0, h), Color32::opaque(255, 255, 255));
    // sRGB red is oklch(0.62796, 0.25768, 29.23).
    const Color32 red = theme::oklch(0.62796f, 0.25768f, 29.2339f);
    EXPECT_EQ(red.r, 255);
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
        ASSERT_GT(f.data.size(), 10000u) << f.key;
        EXPECT_EQ(f.data[0], 0x00) << f.key; // TrueType magic 00 01 00 00
        EXPECT_EQ(f.data[1], 0x01) << f.key;
    }
    ASSERT_EQ(d.families.size(), 4u);
    EXPECT_EQ(d.families[0], (std::pair<std::string, std::vector<std::string>>{"proportional",
                                                                               {"sg-medium", "sg-regular"}}));
    EXPECT_EQ(d.families[1].second, std::vector<std::string>{"jbm-regular"});
}

// Every character the views and the editor shell put in their texts, in every family.
TEST(Fonts, EveryFamilyHasEveryGlyphTheViewsDraw) {
    std::u32string text = U"✎ ↔ ✓ − … × · ≥ ≤ — – ± ≈ → ← ↑ ↓ ° µ • é ü ß ç Å";
    for (char32_t c = 0x20; c < 0x7f; ++c)
        text.push_back(c);
    ImFontAtlas atlas;
    const auto installed = theme::install_fonts(atlas, theme::font_definitions(), 16.0f);
    ASSERT_EQ(installed.families.size(), 4u);
    for (const auto& [family, font] : installed.families) {
        ASSERT_NE(font, nullptr) << family;
        for (char32_t c : text)
            EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                << family << " lacks U+" << std::hex << unsigned(c);
    }
    EXPECT_EQ(installed.find("sg-bold"), installed.families[2].second);
    EXPECT_EQ(installed.find("nope"), nullptr);

    // The drawn check mark has ink in its cell.
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
    const ImFontGlyph* check = installed.find("proportional")->FindGlyphNoFallback(0x2713);
    int ink = 0;
    for (int y = int(check->V0 * h); y < int(check->V1 * h); ++y)
        for (int x = int(check->U0 * w); x < int(check->U1 * w); ++x)
            ink += pixels[y * w + x] > 128;
    EXPECT_GT(ink, 10);
}

TEST(Assets, LogoDecodesAtItsSize) {
    const auto rgba = tonvik_ui::assets::logo_rgba();
    ASSERT_EQ(rgba.size(), std::size_t(318 * 66 * 4));
    int opaque = 0;
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        opaque += rgba[i] == 255;
    EXPECT_GT(opaque, 1000);
}

} // namespace
