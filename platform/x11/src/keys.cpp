/*
 * Turns X keysyms and modifier state into the shell's key model: a named key, a physical key code,
 * modifier flags and UTF-8 text. The file-local keysym_char is shared by named_key, which uses it
 * to tell character keys from other keys, and by key_text, which encodes its result, so both agree
 * on which keysyms are characters.
 */
#include "keys.h"

#include "base/utf8.h"

#include <X11/keysym.h>

#include <cstdint>

namespace tonvik_x11 {

namespace {

// The Unicode character a keysym stands for, 0 for none (Latin-1 keysyms are their code points, Unicode
// keysyms carry theirs in the low 24 bits; the keypad's operators, decimal point, digits and equals sign
// are their ASCII character + 0xff80).
std::uint32_t keysym_char(KeySym sym) {
    // Printable ASCII and Latin-1 keysyms equal their code points, for example XK_a 0x61 gives 'a'
    // and 0xe9 gives 'é'; control ranges are left out.
    if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff)) return std::uint32_t(sym);
    // For example 0x010020ac gives U+20AC.
    if ((sym & 0xff000000) == 0x01000000) return std::uint32_t(sym & 0x00ffffff);
    // For example XK_KP_Multiply 0xffaa − 0xff80 = 0x2a '*', XK_KP_9 0xffb9 gives '9' and
    // XK_KP_Equal 0xffbd gives '='.
    if ((sym >= XK_KP_Multiply && sym <= XK_KP_9) || sym == XK_KP_Equal) return std::uint32_t(sym - 0xff80);
    if (sym == XK_KP_Space) return ' ';
    return 0;
}

} // namespace

Modifiers modifiers_of(unsigned state) {
    // Shift, Control, Mod1 and Mod4 bits fill the four Modifiers fields in that order; other bits
    // such as Lock are ignored.
    return {(state & ShiftMask) != 0, (state & ControlMask) != 0, (state & Mod1Mask) != 0,
            (state & Mod4Mask) != 0};
}

NamedKey named_key(KeySym sym) {
    switch (sym) {
    case XK_Return:
    case XK_KP_Enter:
        return NamedKey::Enter;
    case XK_Tab:
    // XK_ISO_Left_Tab is what Shift+Tab usually yields, so it still counts as Tab.
    case XK_ISO_Left_Tab:
        return NamedKey::Tab;
    case XK_Down:
    case XK_KP_Down:
        return NamedKey::ArrowDown;
    case XK_Left:
    case XK_KP_Left:
        return NamedKey::ArrowLeft;
    case XK_Right:
    case XK_KP_Right:
        return NamedKey::ArrowRight;
    case XK_Up:
    case XK_KP_Up:
        return NamedKey::ArrowUp;
    case XK_End:
    case XK_KP_End:
        return NamedKey::End;
    case XK_Home:
    case XK_KP_Home:
        return NamedKey::Home;
    case XK_Next:
    case XK_KP_Next:
        return NamedKey::PageDown;
    case XK_Prior:
    case XK_KP_Prior:
        return NamedKey::PageUp;
    case XK_BackSpace:
        return NamedKey::Backspace;
    case XK_Delete:
    case XK_KP_Delete:
        return NamedKey::Delete;
    case XK_Insert:
    case XK_KP_Insert:
        return NamedKey::Insert;
    case XK_Escape:
        return NamedKey::Escape;
    case XK_Shift_L:
    case XK_Shift_R:
        return NamedKey::Shift;
    case XK_Control_L:
    case XK_Control_R:
        return NamedKey::Control;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_ISO_Level3_Shift:
        return NamedKey::Alt;
    case XK_Super_L:
    case XK_Super_R:
    case XK_Meta_L:
    case XK_Meta_R:
        return NamedKey::Meta;
    default:
        // Any other keysym is a Character exactly when keysym_char finds a code point for it, so
        // key_text is non-empty for these.
        return keysym_char(sym) ? NamedKey::Character : NamedKey::Other;
    }
}

KeyCode key_code(KeySym unshifted) {
    // Only the modifier keys and x, c and v get their own codes; all other keys are Other. The
    // letters match lowercase because the first-level keysym is passed.
    switch (unshifted) {
    case XK_Alt_L:
        return KeyCode::AltLeft;
    case XK_Alt_R:
    case XK_ISO_Level3_Shift:
        return KeyCode::AltRight;
    case XK_Control_L:
        return KeyCode::ControlLeft;
    case XK_Control_R:
        return KeyCode::ControlRight;
    case XK_Super_L:
    case XK_Meta_L:
        return KeyCode::MetaLeft;
    case XK_Super_R:
    case XK_Meta_R:
        return KeyCode::MetaRight;
    case XK_Shift_L:
        return KeyCode::ShiftLeft;
    case XK_Shift_R:
        return KeyCode::ShiftRight;
    case XK_x:
        return KeyCode::KeyX;
    case XK_c:
        return KeyCode::KeyC;
    case XK_v:
        return KeyCode::KeyV;
    default:
        return KeyCode::Other;
    }
}

std::string key_text(KeySym sym) {
    std::string text;
    // A keysym with no character leaves the string empty.
    if (const std::uint32_t c = keysym_char(sym)) base::utf8::append(text, char32_t(c));
    return text;
}

} // namespace tonvik_x11
