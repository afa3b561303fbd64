#include "base/utf8.h"

#include <gtest/gtest.h>

namespace {

namespace utf8 = base::utf8;
const std::string fffd = "\xEF\xBF\xBD";

TEST(Utf8, ValidityAndRepair) {
    struct Case {
        std::string bytes;
        bool valid;
        std::string repaired; // each maximal invalid subpart becomes one U+FFFD
    };
    // clang-format off: the table keeps its columns
    const Case cases[] = {
        {"", true, ""},
        {"plain ascii", true, "plain ascii"},
        {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\xA7", true, "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\xA7"},
        {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"}, // U+10FFFF, the last code point
        {"a\xFF"
         "b",
         false, "a" + fffd + "b"},                              // never a lead byte
        {"\xC0\xAF", false, fffd + fffd},                       // overlong '/'
        {"\xE0\x80\x80", false, fffd + fffd + fffd},            // overlong NUL
        {"\xED\xA0\x80", false, fffd + fffd + fffd},            // encoded surrogate
        {"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd}, // past U+10FFFF
        {"\xF0\x9F\x8E", false, fffd},                          // truncated at the end
        {"\xF0\x9F\x8E"
         "x",
         false, fffd + "x"}, // truncated before a character
        {"\xE2\x80"
         "\xE2\x80\x94",
         false, fffd + "\xE2\x80\x94"}, // truncated before a sequence
        {"\x80", false, fffd},          // stray continuation byte
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(utf8::is_valid(c.bytes), c.valid) << c.repaired;
        EXPECT_EQ(utf8::lossy(c.bytes), c.repaired);
        EXPECT_TRUE(utf8::is_valid(utf8::lossy(c.bytes)));
    }
}

TEST(Utf8, AppendEncodesAndReplacesWhatIsNoCodePoint) {
    std::string out;
    for (char32_t cp : {U'A', U'\u00E9', U'\u2014', U'\U0001F3A7', char32_t(0xD800), char32_t(0x110000)})
        utf8::append(out, cp);
    EXPECT_EQ(out, "A\xC3\xA9\xE2\x80\x94\xF0\x9F\x8E\xA7" + fffd + fffd);
}

} // namespace
