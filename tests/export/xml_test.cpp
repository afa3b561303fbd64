// The card is a document every XML reader opens, whatever its tags and names hold: characters XML does not
// allow (and the noncharacters it discourages) are replaced, checked with libxml2 and librsvg.

#include "cards.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <librsvg/rsvg.h>
#include <libxml/parser.h>
#include <libxml/xmlstring.h>

#include <cairo.h>

#include <random>

using namespace export_test;
using testing::HasSubstr;
using tonvik_export::overview_svg;

namespace {

// Appends `cp` in UTF-8's bit pattern even where it is no character (a surrogate gives the three bytes a
// careless encoder writes for it).
void append_raw(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | cp >> 6);
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | cp >> 12);
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | cp >> 18);
        out += char(0x80 | (cp >> 12 & 0x3F));
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// A text of up to 24 random code points across all planes, weighted towards the ones XML refuses or
// discourages and the markup characters; now and then a stray byte that is not UTF-8.
std::string random_text(std::mt19937& random) {
    auto pick = [&](char32_t lo, char32_t hi) {
        return std::uniform_int_distribution<char32_t>(lo, hi)(random);
    };
    std::string text;
    const int length = std::uniform_int_distribution<int>(0, 24)(random);
    for (int i = 0; i < length; ++i) {
        switch (pick(0, 9)) {
        case 0:
        case 1:
            append_raw(text, pick(0, 0x7F)); // ASCII: controls, "<", "&", ">", quotes
            break;
        case 2:
            append_raw(text, pick(0x80, 0x9F)); // C1 controls
            break;
        case 3:
            append_raw(text, pick(0xD800, 0xDFFF)); // surrogates
            break;
        case 4: { // noncharacters: U+FDD0..U+FDEF, U+FFFE and U+FFFF of any plane
            const char32_t plane = pick(0, 16) << 16;
            append_raw(text, pick(0, 1) ? pick(0xFDD0, 0xFDEF) : plane | 0xFFFE | pick(0, 1));
            break;
        }
        case 5:
            text += char(pick(0x80, 0xFF)); // a byte that starts or continues nothing here
            break;
        case 6:
        case 7:
            append_raw(text, pick(0xA0, 0xFFFF)); // the basic plane
            break;
        default:
            append_raw(text, pick(0x10000, 0x10FFFF)); // the other planes
        }
    }
    return text;
}

// Whether `cp` is a character XML 1.0 allows and does not discourage (no control but tab, line feed and
// carriage return, no surrogate, no noncharacter).
bool allowed_and_not_discouraged(int cp) {
    const bool control = cp < 0x20 ? !(cp == 0x9 || cp == 0xA || cp == 0xD) : cp >= 0x7F && cp <= 0x9F;
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    const bool noncharacter = (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
    return cp > 0 && cp <= 0x10FFFF && !control && !surrogate && !noncharacter;
}

// Empty when libxml2 reads `svg` as a well-formed document with an svg root, else its error.
std::string xml_reader_error(const std::string& svg) {
    xmlDocPtr doc = xmlReadMemory(svg.data(), int(svg.size()), "card.svg", "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) {
        const xmlError* error = xmlGetLastError();
        return error && error->message ? error->message : "not read";
    }
    const xmlNode* root = xmlDocGetRootElement(doc);
    const bool svg_root = root && xmlStrEqual(root->name, BAD_CAST "svg");
    xmlFreeDoc(doc);
    return svg_root ? "" : "no svg root";
}

// Empty when librsvg reads `svg` and draws it, else its error.
std::string librsvg_error(const std::string& svg) {
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    std::string message;
    if (!handle) {
        message = error ? error->message : "not read";
    } else {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 215, 150);
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, 0.25, 0.25);
        const RsvgRectangle viewport{0, 0, 860, 600};
        if (!rsvg_handle_render_document(handle, cr, &viewport, &error))
            message = error ? error->message : "not drawn";
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        g_object_unref(handle);
    }
    if (error) g_error_free(error);
    return message;
}

// The first character of `svg` that XML does not allow or discourages, as "U+XXXX at <offset>"; empty when
// there is none.
std::string first_unwanted_character(const std::string& svg) {
    for (std::size_t at = 0; at < svg.size();) {
        int length = int(svg.size() - at);
        const int cp = xmlGetUTF8Char(reinterpret_cast<const xmlChar*>(svg.data() + at), &length);
        if (cp < 0 || length <= 0) return "invalid UTF-8 at " + std::to_string(at);
        if (!allowed_and_not_discouraged(cp)) {
            char text[48];
            std::snprintf(text, sizeof text, "U+%04X at %zu", unsigned(cp), at);
            return text;
        }
        at += std::size_t(length);
    }
    return "";
}

} // namespace

// What the free texts become, shown in the title.
TEST(CardXml, CharactersXmlDoesNotAllowAreReplaced) {
    const std::string fffd = "\uFFFD";
    const struct {
        std::string title;
        std::string shown;
    } cases[] = {
        {"Bad \xEF\xBF\xBF tag", "Bad " + fffd + " tag"},                // U+FFFF
        {"\xEF\xBF\xBE", fffd},                                          // U+FFFE
        {"a\xEF\xB7\x90z", "a" + fffd + "z"},                            // U+FDD0
        {"a\xF4\x8F\xBF\xBEz\xF0\x9F\xBF\xBF", "a" + fffd + "z" + fffd}, // U+10FFFE, U+1FFFF
        {"a\xED\xA0\x80z", "a" + fffd + fffd + fffd + "z"},              // a surrogate's bytes: not UTF-8
        {"a\xC2\x85"
         "b\xC2\x9F"
         "c\x7F"
         "d",
         "a b c d"}, // C1 controls and DEL: spaces
        {"\x01tab\tform\x0C"
         "feed\x1F",
         "tab form feed"},                                         // C0 controls: spaces
        {"\xEF\xBF\xBD \xEF\xB7\xAF\xEF\xB7\xB0 \xF0\x9F\x8E\xA7", // U+FFFD, U+FDEF, U+FDF0, U+1F3A7
         fffd + " " + fffd + "\uFDF0 \U0001F3A7"},
    };
    for (const auto& c : cases) {
        Card card = cards()[0];
        card.analysis.title = c.title;
        const std::string svg = overview_svg(card.analysis, card.style);
        EXPECT_THAT(svg, HasSubstr("font-weight=\"700\">" + c.shown + "</text>")) << c.shown;
    }
}

// At least 2,000 random texts from a fixed seed, in turn as title, as file name (no title), as artist and as
// target name: every card is read by libxml2 and librsvg, and holds no character XML refuses or discourages.
TEST(CardXml, AnyTextGivesADocumentEveryReaderOpens) {
    std::mt19937 random(41);
    const std::vector<Card> base = cards();
    int texts = 0;
    for (int i = 0; texts < 2000; ++i) {
        Card card = base[std::size_t(i) % base.size()];
        if (i % 2 == 0) {
            card.analysis.title = random_text(random);
        } else {
            card.analysis.title.reset();
            card.analysis.file_name = random_text(random);
        }
        card.analysis.artist = random_text(random);
        card.style.target_name = random_text(random);
        if (!card.style.target_lufs) card.style.target_lufs = -14.0f; // the name is drawn with a verdict
        texts += 3;

        const std::string svg = overview_svg(card.analysis, card.style);
        const std::string context = "card " + std::to_string(i) + ": " + svg;
        ASSERT_EQ(xml_reader_error(svg), "") << context;
        ASSERT_EQ(librsvg_error(svg), "") << context;
        ASSERT_EQ(first_unwanted_character(svg), "") << context;
    }
}
