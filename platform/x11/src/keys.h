#pragma once
// Keys and modifiers: what an X key or pointer event's keysym and state mean to the shell's handlers.

#include "tonvik_x11/shell.h"

#include <X11/Xlib.h>

#include <string>

namespace tonvik_x11 {

Modifiers modifiers_of(unsigned state);
NamedKey named_key(KeySym sym);
// The physical key, from the keysym of the key's first level.
KeyCode key_code(KeySym unshifted);
// The UTF-8 text of a character key; empty when the keysym stands for no character.
std::string key_text(KeySym sym);

} // namespace tonvik_x11
