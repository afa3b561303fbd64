/*
 * Compares one measurement with a reference target and returns the deltas, a list of issues and a
 * status. Integrated loudness and true peak are checked only when the measured value is finite and
 * the target sets a limit; when neither applies, there is no verdict. The short-term maximum and
 * the loudness range can add issues but never produce a verdict on their own.
 */
#include "tonvik_targets/verdict.h"

#include <cmath>

namespace tonvik_targets::verdict {

namespace {

// Differences within this margin of a limit are not reported (single-precision arithmetic throughout).
constexpr float margin = 0.1f;

bool finite(const std::optional<float>& v) {
    return v && std::isfinite(*v);
}

} // namespace

std::optional<Verdict> evaluate(const model::ReferenceTarget& target, const Measured& measured) {
    const bool check_loudness = finite(measured.integrated) && target.lufs.has_value();
    const bool check_true_peak = finite(measured.true_peak) && target.true_peak_max_dbtp.has_value();
    if (!check_loudness && !check_true_peak) return std::nullopt;

    Verdict verdict;
    if (check_loudness) {
        const float delta = *measured.integrated - *target.lufs;
        verdict.loudness_delta = delta;
        // Center mode passes within tolerance plus margin either way: delta 1.2 with tolerance 1.0
        // exceeds 1.1 and reports TooLoud by 0.2. Other modes only flag loudness above the target
        // by more than the margin.
        if (const auto* center = std::get_if<model::Center>(&target.mode)) {
            const float t = center->tolerance_lu;
            if (delta > margin + t)
                verdict.issues.push_back({IssueKind::TooLoud, delta - t, {}});
            else if (delta < -margin - t)
                verdict.issues.push_back({IssueKind::TooQuiet, -delta - t, {}});
        } else if (delta > margin) {
            verdict.issues.push_back({IssueKind::TooLoud, delta, {}});
        }
    }
    if (check_true_peak) {
        const float d = *measured.true_peak - *target.true_peak_max_dbtp;
        verdict.true_peak_delta = d;
        if (d > margin) verdict.issues.push_back({IssueKind::TruePeakOver, d, {}});
    }
    if (finite(measured.short_term_max) && target.short_term_max_lufs) {
        const float d = *measured.short_term_max - *target.short_term_max_lufs;
        if (d > margin) verdict.issues.push_back({IssueKind::ShortTermOver, d, {}});
    }
    // Neither a finiteness check nor the margin applies here. The issue carries the measured LRA
    // and both bounds.
    if (target.lra_range_lu && measured.lra) {
        const auto [lo, hi] = *target.lra_range_lu;
        const float lra = *measured.lra;
        if (lra < lo || lra > hi)
            verdict.issues.push_back({IssueKind::LraOutOfRange, lra, std::pair{lo, hi}});
    }

    verdict.status = VerdictStatus::Pass;
    // Any too-loud, true-peak or short-term issue makes the status Fail. Other issues give Warn,
    // and an empty list stays Pass.
    for (const auto& issue : verdict.issues) {
        const bool fails = issue.kind == IssueKind::TooLoud || issue.kind == IssueKind::TruePeakOver ||
                           issue.kind == IssueKind::ShortTermOver;
        if (fails) {
            verdict.status = VerdictStatus::Fail;
            break;
        }
        verdict.status = VerdictStatus::Warn;
    }
    return verdict;
}

} // namespace tonvik_targets::verdict
