#pragma once
// What the engine reports 25 s after a 1 kHz tone (or a file) ended: the followers and RMS hundreds of dB
// under silence, the crest factor with them, a short-term loudness from the K-weighting's last tail; the
// programme's integrated loudness, range, maximum true peak and PLR stay.

#include "tonvik_dsp/engine.h"

namespace tonvik_test {

inline tonvik_dsp::engine::MeterSnapshot decayed_snapshot() {
    tonvik_dsp::engine::MeterSnapshot s;
    s.tp_l = s.peak_l = -1143.7f;
    s.tp_r = s.peak_r = -1151.2f;
    s.rms_l = -772.1f;
    s.rms_r = -779.9f;
    s.rms_mid = -774.6f;
    s.rms_side = -784.2f;
    s.peak_mid = -1146.2f;
    s.peak_side = -1155.8f;
    s.crest = s.peak_l - s.rms_l; // -371.6
    s.short_term = -2124.0f;      // before it reads minus infinity
    s.integrated = -23.1f;
    s.lra = 5.3f;
    s.tp_max_l = s.tp_max = -1.4f;
    s.tp_max_r = -2.0f;
    s.plr = 21.7f; // the maximum true peak less the integrated loudness
    s.clips_r = 3;
    return s;
}

} // namespace tonvik_test
