// The shell's text conversions between the clipboard's encodings and UTF-8 accept only strict UTF-8.
#include <gtest/gtest.h> // before the X headers, whose macros clash with it

#include "clipboard.h"
#include "keys.h"

#include <X11/keysym.h>

TEST(ShellText, Utf8ToLatin1) {
    const struct {
        std::string utf8, latin1;
    } cases[] = {
        {"abc", "abc"},
        {"caf\xC3\xA9", "caf\xE9"},  // é is Latin-1
        {"\xE2\x82\xAC", "?"},       // € is not
        {"\xF0\x9F\x8E\xB5!", "?!"}, // nor is anything past the BMP
        {"\xC1\x81", "??"},          // overlong "A": two bytes that start nothing valid
        {"\xE0\x80\xC1", "???"},     // overlong, cut short
        {"\xED\xA0\x80z", "???z"},   // a surrogate
        {"\xC3", "?"},               // a sequence cut off at the end
        {"\xFF"
         "a",
         "?a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tonvik_x11::utf8_to_latin1(c.utf8), c.latin1) << c.utf8;
}

TEST(ShellText, Latin1ToUtf8) {
    EXPECT_EQ(tonvik_x11::latin1_to_utf8("caf\xE9 \xFF"), "caf\xC3\xA9 \xC3\xBF");
}

TEST(ShellText, KeyText) {
    EXPECT_EQ(tonvik_x11::key_text(XK_a), "a");
    EXPECT_EQ(tonvik_x11::key_text(XK_eacute), "\xC3\xA9");
    EXPECT_EQ(tonvik_x11::key_text(0x010020AC), "\xE2\x82\xAC"); // a Unicode keysym: €
    EXPECT_EQ(tonvik_x11::key_text(0x0100D800), "\xEF\xBF\xBD"); // a surrogate is no character: U+FFFD
    EXPECT_EQ(tonvik_x11::key_text(XK_Return), "");
}
