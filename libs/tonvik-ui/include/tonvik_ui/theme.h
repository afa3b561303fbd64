#pragma once
// The colour set of every analyser view, the colour ramps, and the editor's fonts.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <window_host/toolkit.h>

namespace tonvik_ui::theme {

// 8-bit RGBA with the colour channels premultiplied by alpha.
struct Color32 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;

    static constexpr Color32 opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
    // The unmultiplied colour (r, g, b) at alpha a, premultiplied.
    static Color32 from_unmultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
    // Dear ImGui blends unmultiplied colours: converts back (IM_COL32 layout).
    std::uint32_t to_imgui() const;

    friend bool operator==(const Color32&, const Color32&) = default;
};

struct RampStop {
    float position; // 0..1, ascending within a ramp
    std::uint8_t r, g, b;
};

class Theme {
public:
    // The preset with exactly this name; any other name gives "aurora". Allocates nothing.  // any thread
    static Theme preset(std::string_view name);

    std::string_view name;
    std::span<const RampStop> bar_ramp;  // spectrum-bar gradient, 2 stops
    std::span<const RampStop> heat_ramp; // spectrogram colour map, 4 stops (3 for "mono")

    Color32 bg, panel, surface, raised, line_faint, line_soft, text, text_dim, text_faint, accent,
        accent_soft, accent_alt, warn, alert, plot_bg, plot_edge, grid, grid_strong, label, label_dim,
        highlight, series_a, series_b, level_ok, level_warn, level_over, series_b_soft, marker, text_soft,
        text_mid, text_dim_strong, danger;

private:
    struct Base;
    static Theme build(const Base& base);
};

// Gives the toolkit's stock widgets (buttons, switches, pickers, sliders, text fields, popups, windows) the
// theme's colours in place of Dear ImGui's default blue. The editor applies it every frame, before it draws
// anything, so that the bottom bar and the dashboard share one look.  // GUI thread
void apply_to_style(const Theme& theme, ImGuiStyle& style);

// The colour `c` (taken unmultiplied) at alpha `a`: what the views mean by "X at alpha A".  // any thread
Color32 with_alpha(Color32 c, std::uint8_t a);

// An OKLCH colour (hue in degrees) as an opaque sRGB colour, out-of-gamut channels clipped.  // any thread
Color32 oklch(float l, float c, float h);

// The ramp's colour at x (clamped to 0..1); alpha 0 gives transparent. `stops` must not be empty.  // any
// thread
Color32 ramp_color(std::span<const RampStop> stops, std::uint8_t alpha, float x);

// The program's fonts: five embedded files under their keys, and the families that name them.
struct FontDefinitions {
    struct Font {
        std::string key;                     // "sg-regular", ...
        std::span<const unsigned char> data; // TTF bytes, owned by the program image
    };
    std::vector<Font> fonts;
    // Family name -> font keys in fallback order: "proportional", "monospace", "sg-bold", "jbm-medium".
    std::vector<std::pair<std::string, std::vector<std::string>>> families;
    // Family name -> the fontconfig pattern ("sans-serif:weight=medium") that chooses installed fonts for
    // the characters a family's own fonts lack.
    std::vector<std::pair<std::string, std::string>> system_styles;
    std::string_view system_style(std::string_view family) const; // "sans-serif" for a family not listed
};

FontDefinitions font_definitions(); // any thread

// Every code point the fonts are loaded with (zero-terminated pairs, Dear ImGui's glyph-range form).
const std::uint16_t* glyph_ranges();

// One Dear ImGui font per family and size, sizes in the order given, families in the order of
// `FontDefinitions::families`.
struct InstalledFonts {
    struct Entry {
        std::string family;
        float size_px;
        ImFont* font;
    };
    std::vector<Entry> fonts;
    ImFont* find(std::string_view family) const; // at the first size
    ImFont* find(std::string_view family, float size_px) const;
    // The glyph ranges the atlas was built with (it keeps pointers to them).
    std::vector<std::vector<ImWchar>> glyph_ranges;
};

// Adds every family to the atlas at each of `sizes_px` pixels and builds it (FreeType rasteriser). Each
// font holds the base characters (glyph_ranges()) and the extra ones asked for it: those from the family's
// own fonts where one has them, else from the installed font the family's system style finds, else the
// replacement mark U+FFFD shows in their place (plan_fallback). Glyphs that no font of a family has but the
// views draw (the pencil and the check mark), and the mark where no font has it, are drawn into the atlas.
// The atlas must not be rebuilt afterwards without calling this again, and `glyph_ranges` of the result
// must outlive its build.  // GUI thread, outside a frame
InstalledFonts install_fonts(ImFontAtlas& atlas, const FontDefinitions& definitions,
                             std::span<const float> sizes_px, const window_host::ExtraCharacters& extra = {});
InstalledFonts install_fonts(ImFontAtlas& atlas, const FontDefinitions& definitions, float size_px);

// The base characters that every family draws (its own fonts have them, or they are drawn into the atlas):
// the window host asks for the others only when a text holds them.  // any thread
window_host::CharacterSet base_characters(const FontDefinitions& definitions);

// The editor's fonts for the window host (window_host::set_fonts): every family at every size asked for,
// each with the characters noted for it.
window_host::FontSetup font_setup();

// --- installed fonts, for the characters the embedded ones lack ---

// One face of an installed font file.
struct SystemFace {
    std::string file;
    int index = 0; // the face within a collection (.ttc)
    friend bool operator==(const SystemFace&, const SystemFace&) = default;
};

// The installed font that fontconfig ranks first for `style` (a fontconfig pattern such as "monospace")
// among those that have `c` and that the atlas can rasterise: scalable outlines (TrueType or CFF), no
// colour bitmaps (emoji fonts). None when no installed font has it. Kept for the process.  // any thread
std::optional<SystemFace> system_face(std::string_view style, ImWchar c);

// The bytes of an installed font file, mapped read-only for the rest of the process; empty when it cannot
// be read.  // any thread
std::span<const unsigned char> system_font_data(const std::string& file);

// Where a family's font takes the characters its own fonts lack from.
struct FallbackPlan {
    // Installed faces, in the order first needed, each with the characters it gives.
    std::vector<std::pair<SystemFace, std::vector<ImWchar>>> faces;
    std::vector<ImWchar> missing; // in no installed font: the replacement mark U+FFFD shows in their place
    bool draw_mark = false;       // the mark itself is in no font: it is drawn into the atlas
};
inline constexpr ImWchar replacement_mark = 0xFFFD;

// For each of `wanted` that the family's own fonts lack (`own_has` false): the face `system` offers for it,
// else it is missing. When any is missing, the mark comes from the family's own fonts, else from the face
// `system` offers for it, else it is drawn.  // any thread
FallbackPlan plan_fallback(std::span<const ImWchar> wanted, const std::function<bool(ImWchar)>& own_has,
                           const std::function<std::optional<SystemFace>(ImWchar)>& system);

} // namespace tonvik_ui::theme
