#pragma once
// What every reader's fuzzer checks for one input: the reader never crashes, and whatever it accepts
// writes out (pretty and compact) and reads back to the same record and the same text. A record holding
// an infinity (from a number beyond the float range) is written with null there, which does not read back.

#include "base/json.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

// `read` gives a json::Result<T>; `write` writes T into a json::Writer; `finite` says whether every float of
// T is.
template <class Read, class Write, class Finite>
void round_trip(const std::uint8_t* data, std::size_t size, Read read, Write write, Finite finite) {
    namespace json = base::json;
    auto first = read(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!first) return;
    for (json::Layout layout : {json::Layout::pretty, json::Layout::compact}) {
        json::Writer out(layout);
        write(out, first.value());
        std::string text = out.text();
        auto second = read(text);
        if (!finite(first.value())) {
            if (second) std::abort(); // null in a float member must not read
            continue;
        }
        if (!second || !(second.value() == first.value())) std::abort();
        json::Writer again(layout);
        write(again, second.value());
        if (again.text() != text) std::abort();
    }
}

} // namespace fuzz
