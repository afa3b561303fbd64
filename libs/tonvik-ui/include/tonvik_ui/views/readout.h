#pragma once
// How a measured value reaches the user in every view: levels floored at the reading of silence, the crest
// factor and PLR taken from the floored levels, and number texts without a negative zero.
// Pure functions, any thread.

#include <base/decimals.h>
#include <tonvik_dsp/engine.h>

#include <string>

namespace tonvik_ui::views {

// The reading of silence: the engine's level of a zero magnitude. A level decaying towards zero passes far
// below it first (the snapshot has no lower clamp: hundreds of dB under it seconds after a file ends, and a
// loudness from the K-weighting's last tail); no meter shows such a level, so the views show silence.
inline constexpr float silence_db = -120.0f;

// A level (dB or LUFS) as shown: never below silence_db. A level that is not finite is no reading and is
// kept, so it still reads "—".
float displayed_level(float db);

// The crest factor as shown and judged: the snapshot's while neither the louder peak nor the louder RMS
// lies below silence, else the floored peak minus the floored RMS, so silence reads 0; never below 0, which
// no signal gives but a peak follower falling faster than the RMS does as a signal fades. NaN without a
// peak or an RMS reading.
float shown_crest(const tonvik_dsp::engine::MeterSnapshot& s);

// The snapshot as every view shows it: each level through displayed_level, the crest factor through
// shown_crest, and PLR from the floored maximum true peak (NaN while the integrated loudness is not
// finite). Clip counts, loudness range, correlation and channels are as measured.
tonvik_dsp::engine::MeterSnapshot shown_snapshot(const tonvik_dsp::engine::MeterSnapshot& s);

// Number texts without a negative zero, shared with the overview card.
using base::decimals;
using base::Plus;

// A reading with exactly one decimal ("-14.0"); "—" when it is not finite.
std::string one_decimal(float value);

} // namespace tonvik_ui::views
