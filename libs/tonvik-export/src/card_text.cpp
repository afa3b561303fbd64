#include "card_text.h"

#include <base/utf8.h>

#include <pango/pangocairo.h>

#include <memory>

namespace tonvik_export::detail {
namespace {

struct Unref {
    void operator()(void* object) const { g_object_unref(object); }
};
template <class T> using Owned = std::unique_ptr<T, Unref>;

} // namespace

double text_width(std::string_view text, const CardFont& font) {
    // librsvg's own set-up: the default cairo font map, 72 units per inch (sizes are user units), glyph
    // positions not rounded.
    Owned<PangoContext> context(pango_font_map_create_context(pango_cairo_font_map_get_default()));
    pango_context_set_round_glyph_positions(context.get(), FALSE);
    pango_cairo_context_set_resolution(context.get(), 72.0);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context.get(), options);
    cairo_font_options_destroy(options);

    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, font.family);
    pango_font_description_set_weight(description, PangoWeight(font.weight));
    pango_font_description_set_absolute_size(description, font.size * PANGO_SCALE);
    Owned<PangoLayout> layout(pango_layout_new(context.get()));
    pango_layout_set_auto_dir(layout.get(), FALSE);
    pango_layout_set_font_description(layout.get(), description);
    pango_font_description_free(description);
    if (font.letter_spacing != 0) {
        PangoAttrList* attributes = pango_attr_list_new();
        pango_attr_list_insert(attributes,
                               pango_attr_letter_spacing_new(int(font.letter_spacing * PANGO_SCALE)));
        pango_layout_set_attributes(layout.get(), attributes);
        pango_attr_list_unref(attributes);
    }
    pango_layout_set_text(layout.get(), text.data(), int(text.size()));
    PangoRectangle logical;
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    return double(logical.width) / PANGO_SCALE;
}

namespace {

// The code point of the valid sequence of `length` bytes at the start of `s`.
char32_t code_point(std::string_view s, std::size_t length) {
    const auto byte = [&](std::size_t i) { return char32_t(static_cast<unsigned char>(s[i])); };
    if (length == 1) return byte(0);
    char32_t cp = byte(0) & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i)
        cp = cp << 6 | (byte(i) & 0x3F);
    return cp;
}

bool is_control(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// The noncharacters: U+FDD0..U+FDEF and the last two code points of every plane. XML refuses U+FFFE and
// U+FFFF outright and discourages the others.
bool is_noncharacter(char32_t cp) {
    return (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
}

} // namespace

std::string card_text(std::string_view text) {
    // Strict UTF-8 holds no surrogates, so after the repair only controls and noncharacters are left of what
    // XML does not allow.
    const std::string valid = base::utf8::lossy(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size();) {
        const std::size_t length = base::utf8::sequence_length(valid, i);
        const std::string_view sequence = std::string_view(valid).substr(i, length);
        i += length;
        const char32_t cp = code_point(sequence, length);
        if (cp == ' ' || is_control(cp)) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else if (is_noncharacter(cp)) {
            base::utf8::append(out, U'\uFFFD');
        } else {
            out += sequence;
        }
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

} // namespace tonvik_export::detail
