/*
 * Checks verdict::evaluate, which compares a measurement (integrated loudness, true peak, loudness
 * range, short-term maximum, in that order) against a ReferenceTarget. It returns an optional
 * verdict holding the ordered issues, a status and per-check deltas. The target helpers build the
 * ceiling or centre targets that a table of cases runs through, each case comparing the whole
 * issue list and the status. Separate tests cover which deltas are set and which inputs give no
 * verdict at all.
 */
#include "tonvik_targets/verdict.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tonvik_targets;
using verdict::IssueKind;
using verdict::VerdictIssue;
using verdict::VerdictStatus;

namespace {

// Non-finite measurements stand for "nothing measured yet"; the cases expect them to be skipped
// rather than judged.
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// The target keeps the default mode, which the cases below treat as a loudness ceiling. An empty
// optional leaves that check off the target entirely.
model::ReferenceTarget ceiling_target(std::optional<float> lufs, std::optional<float> tp) {
    model::ReferenceTarget t;
    t.id = "t";
    t.name = "T";
    t.lufs = lufs;
    t.true_peak_max_dbtp = tp;
    return t;
}

// Centre mode turns the loudness into a band of ±tolerance: too loud fails, while too quiet only
// warns.
model::ReferenceTarget center_target(float lufs, float tolerance, float tp) {
    auto t = ceiling_target(lufs, tp);
    t.mode = model::Center{tolerance};
    return t;
}

// A single table row. `issues` is compared with ==, so both the order and the amounts must match
// exactly.
struct Case {
    const char* what;
    model::ReferenceTarget target;
    verdict::Measured measured;
    std::vector<VerdictIssue> issues;
    VerdictStatus status;
};

} // namespace

// Values are chosen to be exact in binary so the strict comparisons at the 0.1 margin are tested as such.
TEST(Verdict, JudgesLoudnessTruePeakShortTermAndRange) {
    const auto spotify = ceiling_target(-14.0f, -1.0f);
    // Band from -23.5 to -22.5 LUFS, for example -22.375 is 0.125 past -22.5 and gives TooLoud
    // 0.125.
    const auto ebu = center_target(-23.0f, 0.5f, -1.0f);
    auto windowed = spotify;
    // The range window has no margin: 10.0625 is already out, while 10.0 is still in.
    windowed.lra_range_lu = std::pair{5.0f, 10.0f};
    auto short_capped = spotify;
    short_capped.short_term_max_lufs = -10.0f;
    // Limits at zero: a measurement of exactly the margin (plus the tolerance) is a difference of exactly
    // that, which must not count, as the comparisons are strict and the margin is the float 0.1f.
    auto at_zero = ceiling_target(0.0f, 0.0f);
    // With every limit at zero, a measured 0.1f differs by exactly the margin, which the strict
    // comparison must not count.
    at_zero.short_term_max_lufs = 0.0f;
    const auto center_at_zero = center_target(0.0f, 0.5f, 0.0f);

    // clang-format off
    const Case cases[] = {
        {"ceiling: 0.125 over", spotify, {-13.875f, -3.0f, {}, {}}, {{IssueKind::TooLoud, 0.125f, {}}},
         VerdictStatus::Fail},
        {"ceiling: 0.0625 over is inside the margin", spotify, {-13.9375f, -3.0f, {}, {}}, {}, VerdictStatus::Pass},
        {"ceiling: quiet is never an issue", spotify, {-30.0f, -3.0f, {}, {}}, {}, VerdictStatus::Pass},
        {"center: too loud", ebu, {-22.375f, -3.0f, {}, {}}, {{IssueKind::TooLoud, 0.125f, {}}},
         VerdictStatus::Fail},
        {"center: at the tolerance edge", ebu, {-22.5f, -3.0f, {}, {}}, {}, VerdictStatus::Pass},
        {"center: too quiet only warns", ebu, {-23.75f, -3.0f, {}, {}}, {{IssueKind::TooQuiet, 0.25f, {}}},
         VerdictStatus::Warn},
        {"center: quiet edge inside the margin", ebu, {-23.5625f, -3.0f, {}, {}}, {}, VerdictStatus::Pass},
        {"true peak over", spotify, {-20.0f, -0.875f, {}, {}}, {{IssueKind::TruePeakOver, 0.125f, {}}},
         VerdictStatus::Fail},
        {"true peak inside the margin", spotify, {-20.0f, -0.9375f, {}, {}}, {}, VerdictStatus::Pass},
        {"too quiet and too hot fails", ebu, {-23.75f, -0.5f, {}, {}},
         {{IssueKind::TooQuiet, 0.25f, {}}, {IssueKind::TruePeakOver, 0.5f, {}}}, VerdictStatus::Fail},
        {"range below the window warns with the window", windowed, {-20.0f, -3.0f, 0.0f, {}},
         {{IssueKind::LraOutOfRange, 0.0f, std::pair{5.0f, 10.0f}}}, VerdictStatus::Warn},
        {"range at the upper bound is inside", windowed, {-20.0f, -3.0f, 10.0f, {}}, {}, VerdictStatus::Pass},
        {"range just above the window, no margin", windowed, {-20.0f, -3.0f, 10.0625f, {}},
         {{IssueKind::LraOutOfRange, 10.0625f, std::pair{5.0f, 10.0f}}}, VerdictStatus::Warn},
        {"NaN range adds nothing", windowed, {-20.0f, -3.0f, nan_f, {}}, {}, VerdictStatus::Pass},
        {"range without a window is not judged", spotify, {-20.0f, -3.0f, 30.0f, {}}, {}, VerdictStatus::Pass},
        {"short-term over fails", short_capped, {-20.0f, -3.0f, {}, -9.875f},
         {{IssueKind::ShortTermOver, 0.125f, {}}}, VerdictStatus::Fail},
        {"short-term inside the margin", short_capped, {-20.0f, -3.0f, {}, -9.9375f}, {}, VerdictStatus::Pass},
        {"short-term not finite is not judged", short_capped, {-20.0f, -3.0f, {}, inf}, {}, VerdictStatus::Pass},
        {"exactly the margin over is no issue", at_zero, {0.1f, 0.1f, {}, 0.1f}, {}, VerdictStatus::Pass},
        {"center: exactly margin plus tolerance loud", center_at_zero, {0.1f + 0.5f, -3.0f, {}, {}}, {},
         VerdictStatus::Pass},
        {"center: exactly margin plus tolerance quiet", center_at_zero, {-0.1f - 0.5f, -3.0f, {}, {}}, {},
         VerdictStatus::Pass},
        {"issues keep their order", [&] {
             // Every check fails here, which pins their order. Loudness: -20 against -23 ±0.5
             // gives 3 - 0.5 = 2.5. Peak: 0 against -1 gives 1. Short-term: -18 against -20 gives
             // 2. The range 12 is reported as the value itself, along with its window.
             auto t = center_target(-23.0f, 0.5f, -1.0f);
             t.short_term_max_lufs = -20.0f;
             t.lra_range_lu = std::pair{5.0f, 10.0f};
             return t;
         }(),
         {-20.0f, 0.0f, 12.0f, -18.0f},
         {{IssueKind::TooLoud, 2.5f, {}},
          {IssueKind::TruePeakOver, 1.0f, {}},
          {IssueKind::ShortTermOver, 2.0f, {}},
          {IssueKind::LraOutOfRange, 12.0f, std::pair{5.0f, 10.0f}}},
         VerdictStatus::Fail},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Names the failing row in the assertion output, since all rows share one loop.
        SCOPED_TRACE(c.what);
        const auto v = verdict::evaluate(c.target, c.measured);
        // Every row has something to judge, so a missing verdict stops the row before it is
        // dereferenced.
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->issues, c.issues);
        EXPECT_EQ(v->status, c.status);
    }
}

TEST(Verdict, DeltasArePresentExactlyForWhatWasChecked) {
    const auto spotify = ceiling_target(-14.0f, -1.0f);

    // Deltas are measured minus limit: -15 - (-14) = -1 and -0.9375 - (-1) = 0.0625. The peak
    // delta is reported even though it lies inside the margin and raises no issue.
    auto v = verdict::evaluate(spotify, {-15.0f, -0.9375f, {}, {}});
    ASSERT_TRUE(v);
    EXPECT_EQ(v->loudness_delta, -1.0f);
    EXPECT_EQ(v->true_peak_delta, 0.0625f);

    // No gated block yet: only the true peak is judged.
    v = verdict::evaluate(spotify, {-inf, -0.875f, 3.0f, {}});
    // With a loudness of -inf there is no loudness delta, yet the peak is still judged: -0.875 -
    // (-1) = 0.125.
    ASSERT_TRUE(v);
    EXPECT_FALSE(v->loudness_delta);
    EXPECT_EQ(v->true_peak_delta, 0.125f);
    EXPECT_EQ(v->issues, (std::vector<VerdictIssue>{{IssueKind::TruePeakOver, 0.125f, {}}}));

    // A peaks-only target (like "cd-master") is judged on the true peak alone.
    v = verdict::evaluate(ceiling_target({}, -0.3f), {-5.0f, -3.0f, {}, {}});
    ASSERT_TRUE(v);
    EXPECT_FALSE(v->loudness_delta);
    // -3 - (-0.3) = -2.7, under the ceiling, so the status is Pass.
    EXPECT_EQ(v->true_peak_delta, -2.7f);
    EXPECT_EQ(v->status, VerdictStatus::Pass);

    // A missing true-peak ceiling leaves only the loudness.
    v = verdict::evaluate(ceiling_target(-14.0f, {}), {-13.0f, 0.0f, {}, {}});
    ASSERT_TRUE(v);
    EXPECT_FALSE(v->true_peak_delta);
    // -13 - (-14) = 1, which is beyond the margin and so TooLoud.
    EXPECT_EQ(v->issues, (std::vector<VerdictIssue>{{IssueKind::TooLoud, 1.0f, {}}}));
}

// A verdict needs a judgeable loudness or true peak; otherwise evaluate returns an empty optional.
TEST(Verdict, NothingToCheckGivesNoVerdict) {
    auto windowed = ceiling_target({}, {});
    windowed.lra_range_lu = std::pair{5.0f, 10.0f};
    windowed.short_term_max_lufs = -10.0f;
    // The range and short-term data alone never make a verdict.
    EXPECT_FALSE(verdict::evaluate(windowed, {-20.0f, -3.0f, 0.0f, 0.0f}));

    const auto spotify = ceiling_target(-14.0f, -1.0f);
    // Each row leaves no finite value that can be judged: -inf or NaN, all fields empty, or +inf
    // loudness with a -inf peak.
    EXPECT_FALSE(verdict::evaluate(spotify, {-inf, nan_f, 0.0f, {}}));
    EXPECT_FALSE(verdict::evaluate(spotify, {{}, {}, {}, {}}));
    EXPECT_FALSE(verdict::evaluate(spotify, {inf, -inf, {}, {}}));
}
