#pragma once
// Fitting the card's free texts (title, artist, info line, the verdict's target name) into their places,
// measured with the fonts librsvg will draw them in.

#include <string>
#include <string_view>

namespace tonvik_export::detail {

// A text style of the card, as its SVG attributes give it.
struct CardFont {
    const char* family;        // the font-family list
    double size;               // font-size, user units
    int weight = 400;          // font-weight
    double letter_spacing = 0; // user units
};

// The width, in user units, librsvg lays `text` out in: Pango over fontconfig's installed fonts, at 72 units
// per inch, glyph positions and metrics unhinted (so the same at every scale). any thread
double text_width(std::string_view text, const CardFont& font);

// `text` as the card draws it: every control character (C0, DEL and C1) a space, runs of spaces one space,
// no space at either end (SVG's own white-space rule, applied before measuring so that what is measured is
// what is drawn); invalid UTF-8 and every noncharacter (U+FDD0..U+FDEF, U+FFFE and U+FFFF of each plane)
// replaced by U+FFFD. What is left is made only of characters XML 1.0 allows, so any text gives a
// document every XML reader opens.
std::string card_text(std::string_view text);

} // namespace tonvik_export::detail
