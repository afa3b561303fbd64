/*
 * The colour model and palettes. Color32 holds premultiplied RGBA bytes and converts from and to
 * the toolkit's straight-alpha packed form. Theme::preset picks a base palette by name, falling
 * back to aurora, and build derives every role colour from it, with the translucent roles made by
 * with_alpha. apply_to_style copies the roles into the toolkit's style. oklch and ramp_color
 * produce colours from a perceptual space and from gradient stops.
 */
#include "tonvik_ui/theme.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace tonvik_ui::theme {

namespace {

// c × a / 255 rounded, for every (c, a): colours at an alpha are looked up, not computed, every frame.
constexpr std::array<std::array<std::uint8_t, 256>, 256> make_premultiply_table() {
    std::array<std::array<std::uint8_t, 256>, 256> t{};
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c)
            t[a][c] = static_cast<std::uint8_t>((c * a * 2 + 255) / 510);
    return t;
}
// The table is built at compile time: 256 rows, one per alpha, of 256 bytes.
constexpr auto premultiply = make_premultiply_table();

// Splits a 0xRRGGBB value into the bytes of an opaque colour.
constexpr Color32 hex(std::uint32_t rgb) {
    return Color32::opaque(rgb >> 16 & 0xff, rgb >> 8 & 0xff, rgb & 0xff);
}
constexpr RampStop stop(float position, std::uint32_t rgb) {
    return {position, static_cast<std::uint8_t>(rgb >> 16 & 0xff), static_cast<std::uint8_t>(rgb >> 8 & 0xff),
            static_cast<std::uint8_t>(rgb & 0xff)};
}

} // namespace

Color32 with_alpha(Color32 c, std::uint8_t a) {
    // with_alpha removes the old premultiplication through to_imgui, takes its red, green and blue
    // bytes (red is the low byte), and premultiplies them again at the new alpha.
    const std::uint32_t un = c.to_imgui();
    return Color32::from_unmultiplied(un & 0xff, un >> 8 & 0xff, un >> 16 & 0xff, a);
}

Color32 Color32::from_unmultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    // At alpha 0 every premultiplied channel is 0, so the result is all zero.
    if (a == 0) return {};
    if (a == 255) return {r, g, b, 255};
    const auto& row = premultiply[a];
    return {row[r], row[g], row[b], a};
}

std::uint32_t Color32::to_imgui() const {
    auto un = [this](std::uint8_t c) -> std::uint32_t {
        if (a == 0 || a == 255) return c;
        // The division is rounded and capped at 255; for example, r = 64 and a = 128 gives (16320
        // + 64) / 128 = 128.
        return std::min<std::uint32_t>(255, (c * 255u + a / 2u) / a);
    };
    // Packs red into the low byte and alpha into the high byte, the order the toolkit's packed
    // colours use.
    return un(r) | un(g) << 8 | un(b) << 16 | std::uint32_t{a} << 24;
}

// The palette entries a preset supplies; build derives the full Theme from them.
struct Theme::Base {
    std::string_view name;
    Color32 bg, panel, surface, raised, line, text, text_dim, text_faint, accent, accent_alt, warn, alert;
    std::span<const RampStop> bar_ramp, heat_ramp;
};

namespace {

constexpr RampStop aurora_bar[] = {stop(0, 0x60d8cd), stop(1, 0xaa96eb)};
constexpr RampStop aurora_heat[] = {stop(0, 0x0a0d14), stop(0.35f, 0x185a64), stop(0.7f, 0x60d8cd),
                                    stop(1, 0xebfac8)};
constexpr RampStop graphite_bar[] = {stop(0, 0x6ee18c), stop(1, 0xa0afc3)};
constexpr RampStop graphite_heat[] = {stop(0, 0x0c0d0f), stop(0.35f, 0x285a37), stop(0.7f, 0x6ee18c),
                                      stop(1, 0xebfae1)};
constexpr RampStop midnight_bar[] = {stop(0, 0x5fafff), stop(1, 0xffb96e)};
constexpr RampStop midnight_heat[] = {stop(0, 0x0a0d15), stop(0.35f, 0x1e4682), stop(0.7f, 0x5fafff),
                                      stop(1, 0xe6f0ff)};
constexpr RampStop solar_bar[] = {stop(0, 0xe6b45a), stop(1, 0xdc7864)};
constexpr RampStop solar_heat[] = {stop(0, 0x100d0a), stop(0.35f, 0x6e3c19), stop(0.7f, 0xe6b45a),
                                   stop(1, 0xfff0d2)};
constexpr RampStop slate_bar[] = {stop(0, 0x96b9e1), stop(1, 0xd7b991)};
constexpr RampStop slate_heat[] = {stop(0, 0x121419), stop(0.4f, 0x465f82), stop(0.75f, 0x96b9e1),
                                   stop(1, 0xf0f4fa)};
constexpr RampStop ember_bar[] = {stop(0, 0xffa550), stop(1, 0xeb694b)};
constexpr RampStop ember_heat[] = {stop(0, 0x120e09), stop(0.4f, 0x82461e), stop(0.75f, 0xffa550),
                                   stop(1, 0xfff0d7)};
constexpr RampStop mono_bar[] = {stop(0, 0x78787c), stop(1, 0xebebee)};
constexpr RampStop mono_heat[] = {stop(0, 0x0d0d0f), stop(0.5f, 0x78787c), stop(1, 0xf8f8fa)};

} // namespace

// Any name not matched below gets the aurora palette.
Theme Theme::preset(std::string_view name) {
    // Base colours in the order bg, panel, surface, raised, line, text, text_dim, text_faint, accent,
    // accent_alt, warn, alert.
    if (name == "graphite")
        return build({"graphite", hex(0x0c0d0f), hex(0x121316), hex(0x0e0f12), hex(0x1e2126), hex(0xaaafb9),
                      hex(0xe9ebee), hex(0x9aa0ab), hex(0x5e6470), hex(0x94e997), hex(0xa9b9ca),
                      hex(0xd8c972), hex(0xea696e), graphite_bar, graphite_heat});
    if (name == "midnight")
        return build({"midnight", hex(0x0a0d15), hex(0x101623), hex(0x0c111b), hex(0x1b2334), hex(0x8ca0be),
                      hex(0xcfe8ff), hex(0x93a7c4), hex(0x5a6a85), hex(0x63b9fe), hex(0xebb25f),
                      hex(0xe8be62), hex(0xf66d67), midnight_bar, midnight_heat});
    if (name == "solar")
        return build({"solar", hex(0x100d0a), hex(0x16120d), hex(0x120f0b), hex(0x241e16), hex(0xc7b294),
                      hex(0xf2ece4), hex(0xb0a491), hex(0x776853), hex(0xf6b669), hex(0xed8c84),
                      hex(0xe3ca69), hex(0xf36069), solar_bar, solar_heat});
    if (name == "slate")
        return build({"slate", hex(0x121419), hex(0x171a20), hex(0x14161c), hex(0x232833), hex(0xaab4c3),
                      hex(0xdfe6ee), hex(0x9aa5b5), hex(0x626c7c), hex(0x96bbe3), hex(0xdeac83),
                      hex(0xdbc77a), hex(0xe66e68), slate_bar, slate_heat});
    if (name == "ember")
        return build({"ember", hex(0x120e09), hex(0x181209), hex(0x140f0a), hex(0x271d12), hex(0xdcbe96),
                      hex(0xffe8cf), hex(0xbfa98c), hex(0x7d6a4f), hex(0xfb9d59), hex(0xed7665),
                      hex(0xe9c769), hex(0xec5b57), ember_bar, ember_heat});
    if (name == "mono")
        return build({"mono", hex(0x0d0d0f), hex(0x131316), hex(0x0f0f12), hex(0x202024), hex(0xb4b4b9),
                      hex(0xeaeaea), hex(0xa6a6ac), hex(0x67676e), hex(0xd7d7d7), hex(0x989898),
                      hex(0xdbc77a), hex(0xea696e), mono_bar, mono_heat});
    return build({"aurora", hex(0x0a0d14), hex(0x10141d), hex(0x0d111a), hex(0x1b2130), hex(0x97a0b5),
                  hex(0xe7ebf3), hex(0x98a1b6), hex(0x5c6478), hex(0x69dfcd), hex(0xb6a3f0), hex(0xedbb64),
                  hex(0xf56b7c), aurora_bar, aurora_heat});
}

Theme Theme::build(const Base& b) {
    Theme t;
    t.name = b.name;
    t.bar_ramp = b.bar_ramp;
    t.heat_ramp = b.heat_ramp;
    t.bg = b.bg;
    t.panel = b.panel;
    t.surface = b.surface;
    t.raised = b.raised;
    // line_faint and grid share one alpha of the line colour, and line_soft and grid_strong share
    // another, so the frames and plot grids match.
    t.line_faint = with_alpha(b.line, 26);
    t.line_soft = with_alpha(b.line, 51);
    t.text = b.text;
    t.text_dim = b.text_dim;
    t.text_faint = b.text_faint;
    t.accent = b.accent;
    t.accent_soft = with_alpha(b.accent, 33);
    t.accent_alt = b.accent_alt;
    t.warn = b.warn;
    t.alert = b.alert;
    // Plot and label roles reuse base colours unchanged, so editing a base entry moves every role
    // that aliases it.
    t.plot_bg = b.surface;
    t.plot_edge = b.raised;
    t.grid = with_alpha(b.line, 26);
    t.grid_strong = with_alpha(b.line, 51);
    t.label = b.text;
    t.label_dim = b.text_faint;
    t.highlight = b.accent;
    t.series_a = b.accent;
    t.series_b = b.accent_alt;
    t.level_ok = b.accent;
    t.level_warn = b.warn;
    t.level_over = b.alert;
    t.series_b_soft = with_alpha(b.accent_alt, 89);
    t.marker = b.accent;
    t.text_soft = with_alpha(b.text, 71);
    t.text_mid = with_alpha(b.text, 114);
    t.text_dim_strong = with_alpha(b.text_dim, 140);
    t.danger = b.alert;
    return t;
}

void apply_to_style(const Theme& t, ImGuiStyle& style) {
    // Fills step up from the background: raised at rest, the line colour's tint under the pointer, the
    // accent's tint while pressed or selected. Small marks (check, grab, focus) carry the accent itself.
    const std::pair<ImGuiCol, Color32> colours[] = {
        {ImGuiCol_Text, t.text},
        {ImGuiCol_TextDisabled, t.text_faint},
        {ImGuiCol_WindowBg, t.panel},
        {ImGuiCol_PopupBg, t.surface},
        {ImGuiCol_Border, t.line_soft},
        {ImGuiCol_FrameBg, t.line_faint},
        {ImGuiCol_FrameBgHovered, t.line_soft},
        {ImGuiCol_FrameBgActive, t.accent_soft},
        {ImGuiCol_TitleBg, t.surface},
        {ImGuiCol_TitleBgActive, t.raised},
        {ImGuiCol_TitleBgCollapsed, t.surface},
        {ImGuiCol_ScrollbarBg, t.bg},
        {ImGuiCol_ScrollbarGrab, t.raised},
        {ImGuiCol_ScrollbarGrabHovered, t.line_soft},
        {ImGuiCol_ScrollbarGrabActive, t.line_soft},
        {ImGuiCol_CheckMark, t.accent},
        {ImGuiCol_SliderGrab, t.accent},
        {ImGuiCol_SliderGrabActive, t.text},
        {ImGuiCol_Button, t.raised},
        {ImGuiCol_ButtonHovered, t.line_soft},
        {ImGuiCol_ButtonActive, t.accent_soft},
        {ImGuiCol_Header, t.accent_soft},
        {ImGuiCol_HeaderHovered, t.line_soft},
        {ImGuiCol_HeaderActive, t.accent_soft},
        {ImGuiCol_Separator, t.line_soft},
        {ImGuiCol_SeparatorHovered, t.text_faint},
        {ImGuiCol_SeparatorActive, t.accent},
        {ImGuiCol_ResizeGrip, t.line_soft},
        {ImGuiCol_ResizeGripHovered, t.text_faint},
        {ImGuiCol_ResizeGripActive, t.accent},
        {ImGuiCol_Tab, t.surface},
        {ImGuiCol_TabHovered, t.line_soft},
        {ImGuiCol_TabActive, t.raised},
        {ImGuiCol_TabUnfocused, t.surface},
        {ImGuiCol_TabUnfocusedActive, t.raised},
        {ImGuiCol_TextSelectedBg, t.accent_soft},
        {ImGuiCol_NavHighlight, t.accent},
    };
    // style.Colors holds straight-alpha floats, so each premultiplied colour is converted through
    // to_imgui first. Slots that are not listed keep their previous values.
    for (const auto& [slot, colour] : colours)
        style.Colors[slot] = ImGui::ColorConvertU32ToFloat4(colour.to_imgui());
}

// Hue in degrees becomes the a and b axes, which pass through cubed LMS values to linear sRGB.
Color32 oklch(float l, float c, float h) {
    const float h_rad = h * 3.14159265358979f / 180.0f;
    const float a = c * std::cos(h_rad);
    const float b = c * std::sin(h_rad);
    const float l_ = l + 0.3963377774f * a + 0.2158037573f * b;
    const float m_ = l - 0.1055613458f * a - 0.0638541728f * b;
    const float s_ = l - 0.0894841775f * a - 1.2914855480f * b;
    const float lc = l_ * l_ * l_, mc = m_ * m_ * m_, sc = s_ * s_ * s_;
    const float rgb[3] = {
        4.0767416621f * lc - 3.3077115913f * mc + 0.2309699292f * sc,
        -1.2684380046f * lc + 2.6097574011f * mc - 0.3413193965f * sc,
        -0.0041960863f * lc - 0.7034186147f * mc + 1.7076147010f * sc,
    };
    std::uint8_t out[3];
    for (int i = 0; i < 3; ++i) {
        // Out-of-gamut channels are clamped one by one, which can shift the hue; the sRGB transfer
        // curve is then applied before rounding to bytes.
        const float v = std::clamp(rgb[i], 0.0f, 1.0f);
        const float e = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
        out[i] = static_cast<std::uint8_t>(std::clamp(std::round(e * 255.0f), 0.0f, 255.0f));
    }
    return Color32::opaque(out[0], out[1], out[2]);
}

Color32 ramp_color(std::span<const RampStop> stops, std::uint8_t alpha, float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    // If no segment contains x, for example when the first stop is above 0, the whole
    // first-to-last range is used.
    const RampStop* lo = &stops.front();
    const RampStop* hi = &stops.back();
    for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
        // The first segment that matches wins; an x lying exactly on a shared stop gives the same
        // colour from either segment.
        if (stops[i].position <= x && x <= stops[i + 1].position) {
            lo = &stops[i];
            hi = &stops[i + 1];
            break;
        }
    }
    if (alpha == 0) return {};
    // The floor on the denominator avoids dividing by zero when two stops share a position.
    const float t = (x - lo->position) / std::max(hi->position - lo->position, 0.000001f);
    auto mix = [t](std::uint8_t a, std::uint8_t b) {
        // Channels are mixed linearly and truncated; for example, 100 and 200 at t = 0.25 give
        // 125.
        return static_cast<std::uint8_t>(std::clamp(a + (float(b) - float(a)) * t, 0.0f, 255.0f));
    };
    // The mixed straight colour is premultiplied at the requested alpha.
    return Color32::from_unmultiplied(mix(lo->r, hi->r), mix(lo->g, hi->g), mix(lo->b, hi->b), alpha);
}

} // namespace tonvik_ui::theme
