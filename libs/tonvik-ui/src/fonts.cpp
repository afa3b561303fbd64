// The editor's font set: five embedded TrueType files, grouped into families and loaded into Dear ImGui.
#include "tonvik_ui/theme.h"

#include <imgui.h>
#include <imgui_freetype.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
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

struct FaceInfo {
    float ascent_ratio = 0.8f; // ascender / (ascender − descender)
    std::vector<bool> has;     // per drawn glyph
};

FaceInfo inspect(FT_Library lib, std::span<const unsigned char> data) {
    FaceInfo info;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(lib, data.data(), static_cast<FT_Long>(data.size()), 0, &face)) return info;
    if (face->ascender - face->descender > 0)
        info.ascent_ratio = float(face->ascender) / float(face->ascender - face->descender);
    for (const auto& g : drawn_glyphs)
        info.has.push_back(FT_Get_Char_Index(face, g.code_point) != 0);
    FT_Done_Face(face);
    return info;
}

} // namespace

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

InstalledFonts install_fonts(ImFontAtlas& atlas, const FontDefinitions& definitions, float size_px) {
    return install_fonts(atlas, definitions, std::span<const float>(&size_px, 1));
}

InstalledFonts install_fonts(ImFontAtlas& atlas, const FontDefinitions& definitions,
                             std::span<const float> sizes_px) {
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

    for (const float size_px : sizes_px)
        for (const auto& [family, keys] : definitions.families) {
            ImFont* font = nullptr;
            std::vector<bool> covered(std::size(drawn_glyphs), false);
            float ascent_ratio = 0.8f;
            for (std::size_t i = 0; i < keys.size(); ++i) {
                auto it = std::find_if(definitions.fonts.begin(), definitions.fonts.end(),
                                       [&wanted = keys[i]](const auto& f) { return f.key == wanted; });
                if (it == definitions.fonts.end()) throw std::invalid_argument("unknown font key " + keys[i]);
                const FaceInfo info = inspect(ft.lib, it->data);
                if (i == 0) ascent_ratio = info.ascent_ratio;
                for (std::size_t g = 0; g < covered.size(); ++g)
                    covered[g] = covered[g] || info.has[g];

                ImFontConfig cfg;
                cfg.FontDataOwnedByAtlas = false; // the bytes live in the program image
                cfg.MergeMode = i > 0;
                cfg.OversampleH = 1; // FreeType hints; no need for horizontal oversampling
                std::snprintf(cfg.Name, sizeof cfg.Name, "%s", keys[i].c_str());
                ImFont* f =
                    atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(it->data.data()),
                                               static_cast<int>(it->data.size()), size_px, &cfg, ranges);
                if (i == 0) font = f;
            }
            for (std::size_t g = 0; g < covered.size(); ++g) {
                if (covered[g]) continue;
                const int side = std::max(4, static_cast<int>(std::lround(size_px * 0.72f)));
                const float ascent = size_px * ascent_ratio;
                const int rect = atlas.AddCustomRectFontGlyph(
                    font, drawn_glyphs[g].code_point, side, side, float(side) + size_px * 0.12f,
                    ImVec2(size_px * 0.06f, std::round(ascent - side)));
                pending.push_back({font, rect, &drawn_glyphs[g], float(side)});
            }
            installed.fonts.push_back({family, size_px, font});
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
    return [](ImFontAtlas& atlas, std::span<const float> sizes_px) {
        const InstalledFonts installed = install_fonts(atlas, font_definitions(), sizes_px);
        std::vector<window_host::LoadedFont> loaded;
        for (const auto& f : installed.fonts)
            loaded.push_back({f.family, f.size_px, f.font});
        return loaded;
    };
}

} // namespace tonvik_ui::theme
