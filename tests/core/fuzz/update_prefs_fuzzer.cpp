/*
 * Fuzzes the update preferences reader with fuzz::round_trip; the finiteness check always passes,
 * so every accepted record must round-trip exactly in both layouts.
 */
#include "round_trip.h"
#include "tonvik_core/config.h"

using namespace tonvik_core;
namespace json = base::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::round_trip(
        data, size, [](std::string_view text) { return json::read(text, config::read_update_prefs); },
        [](json::Writer& out, const config::UpdatePrefs& p) { config::write(out, p); },
        [](const config::UpdatePrefs&) { return true; });
    return 0;
}
