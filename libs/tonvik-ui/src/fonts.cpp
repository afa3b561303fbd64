// The editor's font set: five embedded TrueType files, grouped into families and loaded into Dear ImGui.
#include "tonvik_ui/theme.h"

#include <imgui.h>
#include <imgui_freetype.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

extern const unsigned char tonvik_asset_sg_regular[];
extern const std::size_t tonvik_asset_sg_regular_size;
extern const unsigned char tonvik_asset_sg_medium[];
extern const std::size_t tonvik_asset_sg_medium_size;
extern const unsigned char tonvik_asset_sg_bold[];
extern const std::size_t tonvik_asset_sg_bold_size;
extern const unsigned char tonvik_asset_jbm_regular[];
extern const std::size_t tonvik_asset_jbm_regular_size;
extern const unsigned char tonvik_asset_jbm_medium[];
extern const std::size_t tonvik_asset_jbm_medium_size;

namespace tonvik_ui::theme {

namespace {

// Latin text, punctuation and the symbols the views draw (− … × · ≥ ≤ ≈ ± ↔ → ✓ ✎ and friends).
constexpr ImWchar ranges[] = {
    0x0020, 0x017F, // Basic Latin, Latin-1, Latin Extended-A (file names, track tags)
    0x2010, 0x2027, // dashes, quotes, bullet, ellipsis
    0x2030, 0x203A, // per mille, primes, angle quotes
    0x20AC, 0x20AC, // euro
    0x2190, 0x2195, // arrows
    0x2212, 0x2212, // minus
    0x221E, 0x221E, // infinity
    0x2248, 0x2248, // almost equal
    0x2260, 0x2265, // not equal, less or equal, greater or equal
    0x270E, 0x270E, // pencil
    0x2713, 0x2713, // check mark
    0,
};

// Glyphs some families lack; drawn into the atlas as strokes in a unit box (y down).
struct Stroke {
    float x0, y0, x1, y1, width;
};
struct DrawnGlyph {
    ImWchar code_point;
    std::vector<Stroke> strokes;
};
const DrawnGlyph drawn_glyphs[] = {
    {0x2713, {{0.10f, 0.55f, 0.38f, 0.85f, 0.13f}, {0.38f, 0.85f, 0.92f, 0.12f, 0.13f}}},
    {0x270E,
     {{0.32f, 0.68f, 0.86f, 0.14f, 0.22f},
      {0.12f, 0.88f, 0.30f, 0.70f, 0.10f},
      {0.12f, 0.88f, 0.22f, 0.64f, 0.08f},
      {0.12f, 0.88f, 0.36f, 0.78f, 0.08f}}},
    // The replacement mark where no installed font has one: an empty box.
    {replacement_mark,
     {{0.15f, 0.02f, 0.85f, 0.02f, 0.08f},
      {0.85f, 0.02f, 0.85f, 0.98f, 0.08f},
      {0.85f, 0.98f, 0.15f, 0.98f, 0.08f},
      {0.15f, 0.98f, 0.15f, 0.02f, 0.08f}}},
};

float segment_distance(float px, float py, const Stroke& s) {
    const float dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    const float len2 = dx * dx + dy * dy;
    float t = len2 > 0 ? ((px - s.x0) * dx + (py - s.y0) * dy) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float ex = px - (s.x0 + t * dx), ey = py - (s.y0 + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

struct FreeType {
    FT_Library lib = nullptr;
    FreeType() {
        if (FT_Init_FreeType(&lib)) throw std::runtime_error("FreeType could not start");
    }
    ~FreeType() { FT_Done_FreeType(lib); }
};

// A font opened to ask what it holds.
struct Face {
    FT_Face face = nullptr;
    Face(FT_Library lib, std::span<const unsigned char> data, int index = 0) {
        if (FT_New_Memory_Face(lib, data.data(), static_cast<FT_Long>(data.size()), index, &face))
            face = nullptr;
    }
    ~Face() {
        if (face) FT_Done_Face(face);
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    bool has(ImWchar c) const { return face && FT_Get_Char_Index(face, c) != 0; }
    float ascent_ratio() const { // ascender / (ascender − descender)
        if (!face || face->ascender - face->descender <= 0) return 0.8f;
        return float(face->ascender) / float(face->ascender - face->descender);
    }
};

// The embedded fonts of a family, opened, in fallback order.
struct Family {
    std::string name;
    std::vector<const FontDefinitions::Font*> fonts;
    std::vector<std::unique_ptr<Face>> faces;
    bool has(ImWchar c) const {
        return std::any_of(faces.begin(), faces.end(), [c](const auto& f) { return f->has(c); });
    }
};

std::vector<Family> open_families(FT_Library lib, const FontDefinitions& definitions) {
    std::vector<Family> families;
    for (const auto& [name, keys] : definitions.families) {
        Family family{name, {}, {}};
        for (const auto& key : keys) {
            auto it = std::find_if(definitions.fonts.begin(), definitions.fonts.end(),
                                   [&key](const auto& f) { return f.key == key; });
            if (it == definitions.fonts.end()) throw std::invalid_argument("unknown font key " + key);
            family.fonts.push_back(&*it);
            family.faces.push_back(std::make_unique<Face>(lib, it->data));
        }
        families.push_back(std::move(family));
    }
    return families;
}

// Zero-terminated glyph ranges of the base ranges and `extra`.
std::vector<ImWchar> ranges_with(std::span<const ImWchar> extra) {
    std::vector<ImWchar> r(std::begin(ranges), std::end(ranges) - 1);
    for (const ImWchar c : extra) {
        r.push_back(c);
        r.push_back(c);
    }
    r.push_back(0);
    return r;
}

std::vector<ImWchar> ranges_of(std::span<const ImWchar> chars) {
    std::vector<ImWchar> r;
    for (const ImWchar c : chars) {
        r.push_back(c);
        r.push_back(c);
    }
    r.push_back(0);
    return r;
}

} // namespace

std::string_view FontDefinitions::system_style(std::string_view family) const {
    for (const auto& [name, style] : system_styles)
        if (name == family) return style;
    return "sans-serif";
}

FontDefinitions font_definitions() {
    FontDefinitions d;
    d.fonts = {
        {"sg-regular", {tonvik_asset_sg_regular, tonvik_asset_sg_regular_size}},
        {"sg-medium", {tonvik_asset_sg_medium, tonvik_asset_sg_medium_size}},
        {"sg-bold", {tonvik_asset_sg_bold, tonvik_asset_sg_bold_size}},
        {"jbm-regular", {tonvik_asset_jbm_regular, tonvik_asset_jbm_regular_size}},
        {"jbm-medium", {tonvik_asset_jbm_medium, tonvik_asset_jbm_medium_size}},
    };
    d.families = {
        {"proportional", {"sg-medium", "sg-regular"}},
        {"monospace", {"jbm-regular"}},
        {"sg-bold", {"sg-bold"}},
        {"jbm-medium", {"jbm-medium"}},
    };
    d.system_styles = {
        {"proportional", "sans-serif:weight=medium"},
        {"monospace", "monospace"},
        {"sg-bold", "sans-serif:weight=bold"},
        {"jbm-medium", "monospace:weight=medium"},
    };
    return d;
}

const std::uint16_t* glyph_ranges() {
    return ranges;
}

ImFont* InstalledFonts::find(std::string_view family) const {
    for (const auto& f : fonts)
        if (f.family == family) return f.font;
    return nullptr;
}

ImFont* InstalledFonts::find(std::string_view family, float size_px) const {
    for (const auto& f : fonts)
        if (f.family == family && f.size_px == size_px) return f.font;
    return nullptr;
}

window_host::CharacterSet base_characters(const FontDefinitions& definitions) {
    FreeType ft;
    const std::vector<Family> families = open_families(ft.lib, definitions);
    window_host::CharacterSet base;
    for (const ImWchar* r = ranges; r[0]; r += 2)
        for (unsigned c = r[0]; c <= r[1]; ++c) {
            const bool drawn = std::any_of(std::begin(drawn_glyphs), std::end(drawn_glyphs),
                                           [c](const auto& g) { return g.code_point == c; });
            if (drawn || std::all_of(families.begin(), families.end(),
                                     [c](const Family& f) { return f.has(ImWchar(c)); }))
                base.insert(ImWchar(c));
        }
    return base;
}

InstalledFonts install_fonts(ImFontAtlas& atlas, const FontDefinitions& definitions, float size_px) {
    return install_fonts(atlas, definitions, std::span<const float>(&size_px, 1));
}

InstalledFonts install_fonts(ImFontAtlas& atlas, const FontDefinitions& definitions,
                             std::span<const float> sizes_px, const window_host::ExtraCharacters& extra) {
    FreeType ft;
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    InstalledFonts installed;
    struct Pending {
        ImFont* font;
        int rect;
        const DrawnGlyph* glyph;
        float height;
    };
    std::vector<Pending> pending;
    const std::vector<Family> families = open_families(ft.lib, definitions);

    auto add = [&atlas](std::span<const unsigned char> data, int index, float size_px, bool merge,
                        const char* name, const ImWchar* glyphs) {
        ImFontConfig cfg;
        cfg.FontNo = index;
        cfg.MergeMode = merge;
        cfg.OversampleH = 1; // FreeType hints; no need for horizontal oversampling
        std::snprintf(cfg.Name, sizeof cfg.Name, "%s", name);
        // The bytes outlive the atlas (the program image, a mapped file). Dear ImGui copies bytes it is not
        // given to own, once per font (a CJK file is megabytes): they are handed over as its own, so none
        // is copied, and taken back at once, so that it never frees them.
        cfg.FontDataOwnedByAtlas = true;
        ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(data.data()),
                                                  static_cast<int>(data.size()), size_px, &cfg, glyphs);
        atlas.ConfigData.back().FontDataOwnedByAtlas = false;
        return font;
    };

    for (const float size_px : sizes_px)
        for (const Family& family : families) {
            const std::span<const ImWchar> wanted =
                extra ? extra(family.name, size_px) : std::span<const ImWchar>();
            const FallbackPlan plan = plan_fallback(
                wanted, [&family](ImWchar c) { return family.has(c); },
                [style = definitions.system_style(family.name)](ImWchar c) { return system_face(style, c); });

            // The family's own fonts first (the first that has a character gives it), then installed faces.
            const ImWchar* own_ranges = ranges;
            if (!wanted.empty()) {
                std::vector<ImWchar> with = ranges_with(wanted);
                // The mark stands in for missing characters; a font of the family that has it gives it.
                if (!plan.missing.empty()) with.insert(with.end() - 1, {replacement_mark, replacement_mark});
                installed.glyph_ranges.push_back(std::move(with));
                own_ranges = installed.glyph_ranges.back().data();
            }
            ImFont* font = nullptr;
            for (std::size_t i = 0; i < family.fonts.size(); ++i) {
                ImFont* f =
                    add(family.fonts[i]->data, 0, size_px, i > 0, family.fonts[i]->key.c_str(), own_ranges);
                if (i == 0) font = f;
            }
            for (const auto& [face, chars] : plan.faces) {
                // A file that cannot be read or is no scalable font would fail the whole atlas: left out.
                const std::span<const unsigned char> data = system_font_data(face.file);
                if (const Face probe(ft.lib, data, face.index); !probe.face || !FT_IS_SCALABLE(probe.face))
                    continue;
                installed.glyph_ranges.push_back(ranges_of(chars));
                add(data, face.index, size_px, true, face.file.c_str(), installed.glyph_ranges.back().data());
            }

            const float ascent_ratio = family.faces.front()->ascent_ratio();
            for (const DrawnGlyph& g : drawn_glyphs) {
                const bool wanted_drawn =
                    g.code_point == replacement_mark ? plan.draw_mark : !family.has(g.code_point);
                if (!wanted_drawn) continue;
                const int side = std::max(4, static_cast<int>(std::lround(size_px * 0.72f)));
                const float ascent = size_px * ascent_ratio;
                const int rect = atlas.AddCustomRectFontGlyph(
                    font, g.code_point, side, side, float(side) + size_px * 0.12f,
                    ImVec2(size_px * 0.06f, std::round(ascent - side)));
                pending.push_back({font, rect, &g, float(side)});
            }
            installed.fonts.push_back({family.name, size_px, font});
        }

    if (!atlas.Build()) throw std::runtime_error("font atlas could not be built");
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
    for (const auto& p : pending) {
        const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(p.rect);
        for (int y = 0; y < r->Height; ++y) {
            for (int x = 0; x < r->Width; ++x) {
                const float px = (x + 0.5f) / p.height, py = (y + 0.5f) / p.height;
                float coverage = 0.0f;
                for (const auto& s : p.glyph->strokes) {
                    const float d = (segment_distance(px, py, s) - s.width * 0.5f) * p.height;
                    coverage = std::max(coverage, std::clamp(0.5f - d, 0.0f, 1.0f));
                }
                pixels[(r->Y + y) * width + r->X + x] = static_cast<unsigned char>(coverage * 255.0f + 0.5f);
            }
        }
    }
    return installed;
}

window_host::FontSetup font_setup() {
    auto definitions = std::make_shared<const FontDefinitions>(font_definitions());
    // What the atlas refers to until its next build: the glyph ranges.
    auto built = std::make_shared<InstalledFonts>();
    window_host::FontSetup setup;
    setup.base = base_characters(*definitions);
    setup.build = [definitions, built](ImFontAtlas& atlas, std::span<const float> sizes_px,
                                       const window_host::ExtraCharacters& extra) {
        try {
            *built = install_fonts(atlas, *definitions, sizes_px, extra);
        } catch (const std::exception&) {
            // An installed font FreeType cannot read failed the build: the fonts without extra characters.
            atlas.Clear();
            *built = install_fonts(atlas, *definitions, sizes_px);
        }
        std::vector<window_host::LoadedFont> loaded;
        for (const auto& f : built->fonts)
            loaded.push_back({f.family, f.size_px, f.font});
        return loaded;
    };
    return setup;
}

} // namespace tonvik_ui::theme
