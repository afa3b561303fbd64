#pragma once
// The CLIPBOARD selection, and the text conversions between its encodings and our UTF-8.

#include "tonvik_x11/shell.h"

#include <X11/Xlib.h>

#include <string>
#include <string_view>

namespace tonvik_x11 {

// STRING is Latin-1; our text is UTF-8.
std::string latin1_to_utf8(std::string_view latin1);
// Characters outside Latin-1 and bytes that are not strict UTF-8 (overlong forms, surrogates) become '?'.
std::string utf8_to_latin1(std::string_view utf8);

// The CLIPBOARD selection, owned through one hidden window per connection. Text read from another owner is
// strict UTF-8: UTF8_STRING repaired (U+FFFD), STRING converted from Latin-1.
class X11Clipboard final : public Clipboard {
public:
    explicit X11Clipboard(Display* display);
    ~X11Clipboard() override;
    std::string read_text() override;
    void write_text(const std::string& text) override;
    bool handles(::Window w) const { return w == window_; }
    void on_request(const XSelectionRequestEvent& request);
    void on_clear() { text_.clear(); }

private:
    std::string read_as(Atom target);

    Display* display_;
    ::Window window_;
    Atom clipboard_, utf8_, targets_, text_atom_, property_, incr_;
    std::string text_; // what we offer while we own the selection
};

} // namespace tonvik_x11
