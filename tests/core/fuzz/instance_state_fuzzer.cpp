/*
 * Feeds fuzz input to the instance-state reader through fuzz::round_trip, which requires anything
 * read to write and read back to the same state and text.
 */
#include "round_trip.h"
#include "tonvik_core/state.h"

#include <cmath>

using namespace tonvik_core::state;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::round_trip(
        data, size, [](std::string_view text) { return instance_state_from_json(text); },
        [](base::json::Writer& out, const InstanceState& s) { write(out, s); },
        [](const InstanceState& s) {
            const WaterfallSettings& w = s.waterfall;
            // These are the state's five floats; if any is non-finite it is written as null, so
            // round_trip then requires the reread to fail instead of matching.
            for (float f : {w.rotate, w.angle, w.projector, w.zoom, s.ui_zoom})
                if (!std::isfinite(f)) return false;
            return true;
        });
    return 0;
}
