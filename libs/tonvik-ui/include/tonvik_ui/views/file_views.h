#pragma once
// The track info and processing advisor views, and the texts behind them. Drawing functions paint into the
// current region (tonvik_ui/ui.h).
// The text rules are pure functions (any thread); `info_rows` and the drawing functions: GUI thread.

#include "tonvik_ui/theme.h"
#include "tonvik_ui/views/draw_inputs.h"
#include "tonvik_ui/views/readout.h"

#include <tonvik_targets/advisor.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tonvik_ui::views {

// One line of the track info list: a label in the proportional font and a value in the monospace font.
struct InfoRow {
    std::string value;
    std::string_view label;
    theme::Color32 color;
};

// Number texts besides readout.h's.
std::string file_length(double seconds);    // "3:25": whole seconds, rounded half away from zero
std::string megabytes(std::uint64_t bytes); // "28.4": bytes / 1,048,576 with one decimal

// The file's line: "FLAC · 3:25 · 28.4 MB · 1163 kbps" (no rate part without a bitrate).
std::string file_line(const tonvik_media::FileAnalysis& file);

// The selected target's name, and its limits "-14.0 LUFS · ≤ -1.0 dBTP" ("—" for a missing part); "—"
// for both without a target.
std::string target_name(const tonvik_targets::model::ReferenceTarget* target);
std::string target_limits(const tonvik_targets::model::ReferenceTarget* target);

// The first list of the track info view: title, artist and file when a file is loaded, then target and
// limits.
std::vector<InfoRow> file_and_target_rows(const tonvik_media::FileAnalysis* file,
                                          const tonvik_targets::model::ReferenceTarget* target,
                                          const theme::Theme& theme);

// The second list: crest / PLR, channels and rate, overs.
std::vector<InfoRow> signal_rows(const tonvik_dsp::engine::MeterSnapshot& snapshot, double sample_rate,
                                 const theme::Theme& theme);

// Whether a true peak is above the target's ceiling (or -1 dBTP) by more than 0.1 dB; NaN never is.
bool true_peak_alert(float true_peak, const tonvik_targets::model::ReferenceTarget* target);

// What the advisor judges against: the target's loudness and ceiling, -12 LUFS and -1 dBTP standing in.
struct AdvisorTargets {
    float loudness;
    float true_peak;
};
AdvisorTargets advisor_targets(const tonvik_targets::model::ReferenceTarget* target);

// The loudness the advisor judges: the integrated loudness once finite, else the short-term one; none
// while neither is (the view then waits for audio).
std::optional<float> advisor_loudness(const tonvik_dsp::engine::MeterSnapshot& snapshot);

std::string_view advice_title(tonvik_targets::advisor::AdviceCode code); // "Good to go", ...
theme::Color32 severity_color(const theme::Theme& theme, std::uint8_t severity);

// The advisor's table rows: label, now, target.
struct AdvisorRow {
    std::string_view label;
    std::string now, target;
};
std::array<AdvisorRow, 3> advisor_rows(float loudness, float true_peak, float crest, AdvisorTargets targets);

// Paints rows of 17 points into a block of the available width: values cut with "…" at the block's edge, and
// rows that the region cuts off below left out.
void info_rows(const theme::Theme& theme, std::span<const InfoRow> rows);

// The views.
void draw_track_info(const DrawInputs& in);
void draw_processing_advisor(const DrawInputs& in);

} // namespace tonvik_ui::views
