/*
 * Translates a shell key event into a toolkit key. Named keys map directly through the switch. A
 * Character key is looked up by the first byte of its text in a compile-time table that holds only
 * space, digits and lowercase letters. Any other key or character gives nullopt.
 */
#include "window_host/translate.h"

#include <array>

namespace window_host {

namespace {

using K = ToolkitKey;
// Characters from space (32) to 'z' (122), indexed by code point − 32.
constexpr std::array<std::optional<ToolkitKey>, 91> make_character_table() {
    // Slots left empty here, such as punctuation and uppercase letters, translate to nullopt.
    std::array<std::optional<ToolkitKey>, 91> t{};
    t[0] = K::Space;
    for (int d = 0; d < 10; ++d)
        t['0' - 32 + d] = ToolkitKey(int(K::Num0) + d);
    for (int l = 0; l < 26; ++l)
        t['a' - 32 + l] = ToolkitKey(int(K::A) + l);
    return t;
}
constexpr auto character_table = make_character_table();

} // namespace

std::optional<ToolkitKey> translate_virtual_key(tonvik_x11::NamedKey named, std::string_view text) {
    using N = tonvik_x11::NamedKey;
    switch (named) {
    case N::Enter:
        return K::Enter;
    case N::Tab:
        return K::Tab;
    case N::ArrowDown:
        return K::ArrowDown;
    case N::ArrowLeft:
        return K::ArrowLeft;
    case N::ArrowRight:
        return K::ArrowRight;
    case N::ArrowUp:
        return K::ArrowUp;
    case N::End:
        return K::End;
    case N::Home:
        return K::Home;
    case N::PageDown:
        return K::PageDown;
    case N::PageUp:
        return K::PageUp;
    case N::Backspace:
        return K::Backspace;
    case N::Delete:
        return K::Delete;
    case N::Insert:
        return K::Insert;
    case N::Escape:
        return K::Escape;
    case N::Character:
        break;
    default:
        return std::nullopt;
    }
    // A Character key with no text has nothing to look up.
    if (text.empty()) return std::nullopt;
    const auto c = static_cast<unsigned char>(text.front());
    // Only the first byte counts. 'A' (65) reaches empty slot 33, '{' (123) gives 91, past the
    // end, and UTF-8 lead bytes (≥128) fall out too.
    if (c < 32 || std::size_t(c - 32) >= character_table.size()) return std::nullopt;
    return character_table[c - 32];
}

} // namespace window_host
