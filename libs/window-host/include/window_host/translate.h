#pragma once
// Keys of the window shell to keys of the toolkit.

#include "tonvik_x11/shell.h"

#include <optional>
#include <string_view>

namespace window_host {

// The toolkit's keys; their values index Dear ImGui's io.KeysDown (io.KeyMap points its named keys here).
enum class ToolkitKey : int {
    Enter = 1,
    Tab,
    ArrowDown,
    ArrowLeft,
    ArrowRight,
    ArrowUp,
    End,
    Home,
    PageDown,
    PageUp,
    Backspace,
    Delete,
    Insert,
    Escape,
    Space,
    Num0,
    Num1,
    Num2,
    Num3,
    Num4,
    Num5,
    Num6,
    Num7,
    Num8,
    Num9,
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
};

// A named key maps by name; a character key by its first character (space, digits, lower-case letters).
std::optional<ToolkitKey> translate_virtual_key(tonvik_x11::NamedKey named, std::string_view text);

} // namespace window_host
