/*
 * Checks translate_virtual_key against a table of expected results. A named key maps by its name
 * alone, and modifier and Other keys give no key. A Character key maps by its first character to
 * Space, Num0–Num9 or lower-case A–Z. Any other character, upper case, non-ASCII or empty text
 * gives nothing.
 */
#include "window_host/translate.h"

#include <gtest/gtest.h>

namespace {

using tonvik_x11::NamedKey;
using window_host::ToolkitKey;
using window_host::translate_virtual_key;

// The character rows probe the range edges: '/' and '`' lie one below '0' and 'a', '{' one above
// 'z', so a bound that is off by one would map them.
TEST(TranslateVirtualKey, NamedAndCharacterKeys) {
    struct Case {
        NamedKey named;
        // Read only for Character keys: the Enter row with text "a" still expects Enter.
        const char* text;
        // nullopt means the key has no toolkit key at all.
        std::optional<ToolkitKey> expected;
    };
    const Case cases[] = {
        {NamedKey::Enter, "", ToolkitKey::Enter},
        {NamedKey::Tab, "", ToolkitKey::Tab},
        {NamedKey::ArrowDown, "", ToolkitKey::ArrowDown},
        {NamedKey::ArrowLeft, "", ToolkitKey::ArrowLeft},
        {NamedKey::ArrowRight, "", ToolkitKey::ArrowRight},
        {NamedKey::ArrowUp, "", ToolkitKey::ArrowUp},
        {NamedKey::End, "", ToolkitKey::End},
        {NamedKey::Home, "", ToolkitKey::Home},
        {NamedKey::PageDown, "", ToolkitKey::PageDown},
        {NamedKey::PageUp, "", ToolkitKey::PageUp},
        {NamedKey::Backspace, "", ToolkitKey::Backspace},
        {NamedKey::Delete, "", ToolkitKey::Delete},
        {NamedKey::Insert, "", ToolkitKey::Insert},
        {NamedKey::Escape, "", ToolkitKey::Escape},
        {NamedKey::Shift, "", std::nullopt},
        {NamedKey::Control, "", std::nullopt},
        {NamedKey::Alt, "", std::nullopt},
        {NamedKey::Meta, "", std::nullopt},
        {NamedKey::Other, "", std::nullopt},
        {NamedKey::Enter, "a", ToolkitKey::Enter}, // a named key maps by its name, not its text
        {NamedKey::Character, " ", ToolkitKey::Space},
        {NamedKey::Character, "0", ToolkitKey::Num0},
        {NamedKey::Character, "9", ToolkitKey::Num9},
        {NamedKey::Character, "a", ToolkitKey::A},
        {NamedKey::Character, "z", ToolkitKey::Z},
        {NamedKey::Character, "5", ToolkitKey::Num5},
        {NamedKey::Character, "m", ToolkitKey::M},
        {NamedKey::Character, "/", std::nullopt}, // just before the digits
        {NamedKey::Character, "`", std::nullopt}, // just before the letters
        {NamedKey::Character, "Z", std::nullopt},
        {NamedKey::Character, "q", ToolkitKey::Q},
        {NamedKey::Character, "A", std::nullopt}, // upper case has no key
        {NamedKey::Character, "{", std::nullopt}, // past 'z'
        {NamedKey::Character, "-", std::nullopt},
        {NamedKey::Character, "é", std::nullopt},
        {NamedKey::Character, "", std::nullopt},
        {NamedKey::Character, "ab", ToolkitKey::A}, // the first character counts
    };
    // A failing row prints its text, which is empty for every named-key row, so those failures
    // show only the expected and actual keys.
    for (const auto& c : cases)
        EXPECT_EQ(translate_virtual_key(c.named, c.text), c.expected) << c.text;
}

} // namespace
