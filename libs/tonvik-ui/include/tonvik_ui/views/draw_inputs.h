#pragma once
// What every view of the dashboard reads besides the module state, built once per frame.

#include "tonvik_ui/theme.h"

namespace tonvik_dsp::engine {
struct MeterSnapshot;
}
namespace tonvik_targets::model {
struct ReferenceTarget;
}
namespace tonvik_media {
struct FileAnalysis;
}
namespace tonvik_ui::samples {
struct SampleHistory;
}

namespace tonvik_ui::views {

struct DrawInputs {
    const tonvik_dsp::engine::MeterSnapshot& snapshot;              // the newest meter snapshot
    const samples::SampleHistory& history;                          // the last 8192 stereo frames
    const theme::Theme& theme;                                      // the frame's theme
    const tonvik_targets::model::ReferenceTarget* target = nullptr; // the selected target, if it exists
    double sample_rate = 48000.0;                                   // Hz
    const tonvik_media::FileAnalysis* analysis = nullptr;           // the loaded whole-file analysis, if any
};

} // namespace tonvik_ui::views
