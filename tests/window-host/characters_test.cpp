// Which characters of a text the font atlas still lacks: decoded as Dear ImGui decodes text for drawing,
// so that what is asked for is what is drawn.
#include "window_host/toolkit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct UnseenCase {
    const char* name;
    std::string text;
    std::vector<ImWchar> unseen; // in the order first met
};

TEST(Characters, UnseenCharactersAreThoseNeitherTheBaseNorEarlierTextsHold) {
    window_host::CharacterSet base;
    const ImWchar latin[] = {0x0020, 0x017F, 0x2026, 0x2026, 0};
    base.insert_ranges(latin);
    const std::vector<UnseenCase> cases = {
        {"ASCII", "Mix 01.wav", {}},
        {"Latin held by the base", "Café Ünïcödé…", {}},
        {"Cyrillic, each once", "Плеер", {0x041F, 0x043B, 0x0435, 0x0440}},
        {"Greek among ASCII", "α-β.flac", {0x03B1, 0x03B2}},
        {"CJK and kana", "東京の夜明け", {0x6771, 0x4EAC, 0x306E, 0x591C, 0x660E, 0x3051}},
        // The toolkit's characters are 16 bits: one beyond them is drawn as U+FFFD, so that is asked for.
        {"beyond the Basic Multilingual Plane", "_\xF0\x9F\x8E\xB5.flac", {0xFFFD}},
        {"a broken sequence", "a\xC3(b", {0xFFFD}},
        {"a cut sequence at the end", "ab\xE6\x9D", {0xFFFD}},
    };
    for (const auto& c : cases) {
        window_host::CharacterSet known;
        std::vector<ImWchar> unseen;
        EXPECT_EQ(window_host::collect_unseen(c.text, base, known, unseen), !c.unseen.empty()) << c.name;
        EXPECT_EQ(unseen, c.unseen) << c.name;
        for (ImWchar ch : c.unseen)
            EXPECT_TRUE(known.contains(ch)) << c.name;
        // Seen once, never asked for again.
        std::vector<ImWchar> again;
        EXPECT_FALSE(window_host::collect_unseen(c.text, base, known, again)) << c.name;
        EXPECT_TRUE(again.empty()) << c.name;
    }
}

TEST(Characters, LaterTextsAddOnlyWhatIsNew) {
    const window_host::CharacterSet base;
    window_host::CharacterSet known;
    std::vector<ImWchar> unseen;
    window_host::collect_unseen("Жар", base, known, unseen);
    window_host::collect_unseen("Жук", base, known, unseen);
    EXPECT_EQ(unseen, (std::vector<ImWchar>{0x0416, 0x0430, 0x0440, 0x0443, 0x043A}));
}

} // namespace
