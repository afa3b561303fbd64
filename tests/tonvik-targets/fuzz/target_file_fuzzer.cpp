/*
 * Feeds arbitrary bytes to the target-file reader and round-trips every document it accepts.
 */
#include "round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto file = tonvik_targets::model::read_target_file(text))
        fuzz::check_round_trip(file.value().presets);
    return 0;
}
