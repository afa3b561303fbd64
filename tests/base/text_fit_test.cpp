// Texts cut to their room with "…", at the end and in the middle, as tables. Widths count one per
// character ("…" is one) or one per byte, where a split UTF-8 sequence would fit and must not be made.
#include "base/text_fit.h"

#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using base::text::Cut;
using base::text::fit;

double characters(std::string_view s) {
    double n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

double bytes(std::string_view s) {
    return double(s.size());
}

TEST(TextFit, CutsWithAnEllipsisAtWholeCharacters) {
    enum Per { character, byte };
    const struct {
        std::string text;
        double room;
        Cut where;
        std::string after;
        Per per;
        std::string shown;
    } cases[] = {
        // The end cut.
        {"SPECTRUM BARS", 13, Cut::end, "", character, "SPECTRUM BARS"},
        {"SPECTRUM BARS", 12.9, Cut::end, "", character, "SPECTRUM BA\u2026"},
        {"SPECTRUM BARS", 5, Cut::end, "", character, "SPEC\u2026"},
        {"SPECTRUM BARS", 10, Cut::end, "", character, "SPECTRUM\u2026"}, // not "SPECTRUM …"
        {"SPECTRUM BARS", 1, Cut::end, "", character, "\u2026"},
        {"SPECTRUM BARS", 0.5, Cut::end, "", character, ""},
        {"", 0, Cut::end, "", character, ""},
        {"a   b", 3, Cut::end, "", character, "a\u2026"}, // a run of spaces before the cut goes too
        {"\u00dcn\u00efcode \u00c4rger", 4, Cut::end, "", character, "\u00dcn\u00ef\u2026"},
        {"100% loud", 5, Cut::end, "", character, "100%\u2026"},
        {"Mix ## live", 7, Cut::end, "", character, "Mix ##\u2026"},
        // Whole sequences only: with widths in bytes, half of "é" (2 bytes) or of "🎵" (4) would fit.
        {"\u00e9\u00e9\u00e9", 4, Cut::end, "", byte, "\u2026"},
        {"\u00e9\u00e9\u00e9", 5, Cut::end, "", byte, "\u00e9\u2026"},
        {"\u6771\u4eac\u306e\u591c", 8, Cut::end, "", byte, "\u6771\u2026"},
        {"\U0001F3B5\U0001F3B5\U0001F3B5", 6, Cut::end, "", byte, "\u2026"},
        {"\U0001F3B5\U0001F3B5\U0001F3B5", 7, Cut::end, "", byte, "\U0001F3B5\u2026"},
        // A byte that begins no sequence counts as one character.
        {"a\xFF"
         "bcd",
         3, Cut::end, "", character, "a\xFF\u2026"},
        // The middle cut keeps the start and the end, the start one longer when they cannot be even.
        {"a very long name", 16, Cut::middle, "", character, "a very long name"},
        {"a very long name", 9, Cut::middle, "", character, "a ve\u2026name"},
        {"a very long name", 8, Cut::middle, "", character, "a ve\u2026ame"},
        {"session 2024 take 3", 14, Cut::middle, "", character, "session\u2026take 3"}, // "… take" trimmed
        {"a very long name", 1, Cut::middle, "", character, "\u2026"},
        {"\u00e9\u00e9\u00e9\u00e9\u00e9", 6, Cut::middle, "", byte, "\u00e9\u2026"},
        {"\u00e9\u00e9\u00e9\u00e9\u00e9", 7, Cut::middle, "", byte, "\u00e9\u2026\u00e9"},
        // What follows the text is kept whole, and counts.
        {"a very long name", 14, Cut::middle, ".flac", character, "a ve\u2026name.flac"},
        {"a very long name", 6, Cut::middle, ".flac", character, "\u2026.flac"},
        {"a very long name", 5, Cut::middle, ".flac", character, ""},
        {"take", 11, Cut::end, " \u00b7 3:00", character, "take \u00b7 3:00"},
        {"take", 10, Cut::end, " \u00b7 3:00", character, "ta\u2026 \u00b7 3:00"},
    };
    for (const auto& c : cases) {
        const base::text::Width width = c.per == character ? characters : bytes;
        const std::string shown = fit(c.text, c.room, width, c.where, c.after);
        EXPECT_EQ(shown, c.shown) << c.text << " in " << c.room
                                  << (c.where == Cut::middle ? " (middle)" : "");
        EXPECT_LE(width(shown), c.room) << c.text;
        if (base::utf8::is_valid(c.text)) {
            EXPECT_TRUE(base::utf8::is_valid(shown)) << c.text;
        }
    }
}

// Each width is asked for a handful of times, not once per character: the search halves.
TEST(TextFit, MeasuresALongTextAFewTimes) {
    const std::string text(100000, 'x');
    int asked = 0;
    const std::string shown = fit(text, 50, [&](std::string_view s) {
        ++asked;
        return characters(s);
    });
    EXPECT_EQ(shown, std::string(49, 'x') + "\u2026");
    EXPECT_LE(asked, 20);
}

} // namespace
