/*
 * Fuzzes the layout preset file reader with fuzz::round_trip: every accepted file must write out,
 * pretty and compact, and read back to an equal record and identical text.
 */
#include "round_trip.h"
#include "tonvik_core/config.h"

using namespace tonvik_core;
namespace json = base::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::round_trip(
        data, size, [](std::string_view text) { return json::read(text, config::read_layout_preset_file); },
        [](json::Writer& out, const config::LayoutPresetFile& f) { config::write(out, f); },
        [](const config::LayoutPresetFile&) { return true; }); // a layout holds no floats
    return 0;
}
