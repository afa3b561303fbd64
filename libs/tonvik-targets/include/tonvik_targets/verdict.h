// The verdict of a measurement against one reference target: pass, warn or fail, with the issues found.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "tonvik_targets/model.h"

namespace tonvik_targets::verdict {

// The measurement handed in; each value may be missing.
struct Measured {
    std::optional<float> integrated;     // LUFS, integrated loudness
    std::optional<float> true_peak;      // dBTP, maximum true peak
    std::optional<float> lra;            // LU, loudness range
    std::optional<float> short_term_max; // LUFS, highest short-term loudness
};

enum class IssueKind {
    TooLoud,       // amount: LU above the allowed maximum
    TooQuiet,      // amount: LU below lufs - tolerance (centre rule only)
    TruePeakOver,  // amount: dB above the true-peak ceiling
    ShortTermOver, // amount: LU above the short-term ceiling
    LraOutOfRange, // amount: the measured loudness range itself
};

struct VerdictIssue {
    IssueKind kind;
    float amount;
    std::optional<std::pair<float, float>> window; // LU (lo, hi) that was missed; LraOutOfRange only

    bool operator==(const VerdictIssue&) const = default;
};

enum class VerdictStatus { Pass, Fail, Warn };

struct Verdict {
    std::vector<VerdictIssue> issues;    // in the order loudness, true peak, short-term, loudness range
    std::optional<float> loudness_delta; // LU, integrated minus target; present when the loudness was checked
    std::optional<float>
        true_peak_delta; // dB, true peak minus ceiling; present when the true peak was checked
    VerdictStatus status = VerdictStatus::Pass;
};

// Judges `measured` against `target`. No verdict when neither the loudness nor the true peak can be checked.
// GUI thread (pure; any thread may call it).
std::optional<Verdict> evaluate(const model::ReferenceTarget& target, const Measured& measured);

} // namespace tonvik_targets::verdict
