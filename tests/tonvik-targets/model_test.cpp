/*
 * Tests the target-file model through whole documents. read_target_file takes a version and a
 * presets array, each preset given as a keyed record or a positional array, and refuses the entire
 * document when any record or member is wrong. read_builtin_file still requires presets but skips
 * a version that is not a number. write_target_file emits an indented document with every key
 * present and absent optionals as null, and written files must read back equal.
 */
#include "tonvik_targets/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tonvik_targets::model;

namespace {

// A user file holding one preset written as `target`.
std::string file_with(const std::string& target) {
    // Several comma-separated presets may be passed, as the refusal test does to put a good record
    // before a bad one.
    return R"({"version": 1, "presets": [)" + target + "]}";
}

// The calling test fails with the reader's error text on refusal; a default target is returned
// when reading fails or the count is not one, so later checks fail instead of indexing an empty
// vector.
ReferenceTarget read_one(const std::string& target) {
    auto file = read_target_file(file_with(target));
    EXPECT_TRUE(file) << target << ": " << (file ? "" : file.error().to_string());
    if (!file || file.value().presets.size() != 1) return {};
    return file.value().presets.front();
}

// Every field is set, with quotes and non-ASCII text in the name and a newline, tab, backslash and
// control character in the notes, so the writer's escaping is exercised.
ReferenceTarget full_target() {
    ReferenceTarget t;
    t.id = "my-master";
    t.name = "My master \"loud\" −9 / ±1 — ≥…";
    t.lufs = -9.5f;
    t.mode = Center{1.0f};
    t.true_peak_max_dbtp = -0.3f;
    t.lra_range_lu = std::pair{4.0f, 8.5f};
    t.short_term_max_lufs = -7.0f;
    t.notes = "line one\nline two\ttab \\ back\x01";
    t.source = "user";
    t.retrieved = "2026-07";
    t.builtin = true;
    return t;
}

} // namespace

TEST(TargetModel, ReadsMinimalAndAlternativeForms) {
    const ReferenceTarget minimal = read_one(R"({"id": "x", "name": "X"})");
    // Absent members read as empty optionals and strings, the mode as Ceiling and builtin as
    // false.
    EXPECT_EQ(minimal, (ReferenceTarget{"x", "X", {}, Ceiling{}, {}, {}, {}, "", "", "", false}));

    // Members of the mode may come in any order.
    EXPECT_EQ(read_one(R"({"id": "x", "name": "X", "mode": {"tolerance_lu": 1.0, "kind": "center"}})").mode,
              LoudnessMode{Center{1.0f}});
    // A tolerance given with a ceiling is dropped, since Ceiling holds none.
    EXPECT_EQ(read_one(R"({"id": "x", "name": "X", "mode": {"kind": "ceiling", "tolerance_lu": 3}})").mode,
              LoudnessMode{Ceiling{}});
    // Members the record does not know are skipped, whatever they hold.
    EXPECT_EQ(read_one(R"({"extra": [1, {"a": null}], "id": "x", "more": {"b": [2]}, "name": "X"})"),
              minimal);

    // Integers and exponent forms read as floats, and null reads as an absent optional.
    const ReferenceTarget numbers = read_one(
        R"({"id": "x", "name": "X", "lufs": -14, "true_peak_max_dbtp": null, "lra_range_lu": [5, 10.5],
            "short_term_max_lufs": -1e1, "builtin": true})");
    EXPECT_EQ(numbers.lufs, -14.0f);
    EXPECT_FALSE(numbers.true_peak_max_dbtp);
    EXPECT_EQ(numbers.lra_range_lu, (std::pair{5.0f, 10.5f}));
    EXPECT_EQ(numbers.short_term_max_lufs, -10.0f);
    EXPECT_TRUE(numbers.builtin);

    // Records and the mode as arrays of their values in declared order; trailing optional values left off.
    const ReferenceTarget positional = read_one(R"(["x", "X", -16, ["center", 1.5], -1])");
    EXPECT_EQ(positional.lufs, -16.0f);
    EXPECT_EQ(positional.mode, LoudnessMode{Center{1.5f}});
    EXPECT_EQ(positional.true_peak_max_dbtp, -1.0f);
    // The file itself may be positional too: version, then the presets array.
    EXPECT_TRUE(read_target_file(R"([7, [["x", "X"]]])"));

    // The version is not checked; the built-in document's extra members are skipped.
    const auto v7 = read_target_file(R"({"presets": [], "version": 7})");
    ASSERT_TRUE(v7);
    EXPECT_EQ(v7.value().version, 7u);
    EXPECT_TRUE(read_builtin_file(R"({"version": "whatever", "presets": [{"id": "x", "name": "X"}]})"));
}

TEST(TargetModel, RefusesWholeDocumentOnAnyBadRecord) {
    // Among these are duplicate keys, a center without a usable tolerance, null for a string, a
    // two-element range with a null, and a positional record of twelve values against eleven
    // fields.
    const char* const bad_targets[] = {
        R"({"id": "x", "name": "X", "mode": {"kind": "centre", "tolerance_lu": 1}})",
        R"({"id": "x", "name": "X", "mode": {"kind": "Ceiling"}})",
        R"({"id": "x", "name": "X", "mode": {}})",
        R"({"id": "x", "name": "X", "mode": null})",
        R"({"id": "x", "name": "X", "mode": "ceiling"})",
        R"({"id": "x", "name": "X", "mode": {"kind": "center"}})",
        R"({"id": "x", "name": "X", "mode": {"kind": "center", "tolerance_lu": null}})",
        R"({"id": "x", "name": "X", "mode": {"kind": "ceiling", "kind": "ceiling"}})",
        R"({"id": "x", "name": "X", "notes": null})",
        R"({"id": "x", "name": "X", "source": 5})",
        R"({"id": "x", "name": "X", "lra_range_lu": [1]})",
        R"({"id": "x", "name": "X", "lra_range_lu": [1, 2, 3]})",
        R"({"id": "x", "name": "X", "lra_range_lu": [1, null]})",
        R"({"id": "x", "name": "X", "lufs": "-14"})",
        R"({"id": "x", "name": "X", "builtin": "true"})",
        R"({"id": "x", "name": "X", "name": "Y"})",
        R"({"id": "x", "name": "X", "lufs": -14, "lufs": -14})",
        R"({"name": "X"})",
        R"({"id": "x"})",
        R"({"id": 1, "name": "X"})",
        R"(["x"])",
        R"(["x", "X", null, {"kind": "ceiling"}, null, null, null, "", "", "", false, "extra"])",
        R"("x")",
    };
    for (const char* target : bad_targets) {
        SCOPED_TRACE(target);
        // A good target beside the bad one does not rescue the document.
        EXPECT_FALSE(read_target_file(file_with(std::string(R"({"id": "ok", "name": "OK"}, )") + target)));
        EXPECT_FALSE(read_builtin_file(file_with(target)));
    }

    // A version must be an unsigned 32-bit integer without a fraction, presets must be an array,
    // and nothing but whitespace may follow the document.
    const char* const bad_files[] = {
        R"({"presets": []})",
        R"({"version": 1})",
        R"({"version": -1, "presets": []})",
        R"({"version": 4294967296, "presets": []})",
        R"({"version": 1.0, "presets": []})",
        R"({"version": 1, "presets": {}})",
        R"({"version": 1, "version": 1, "presets": []})",
        R"({"version": 1, "presets": []} x)",
        R"({"version": 1, "presets": [)",
        "",
    };
    for (const char* text : bad_files) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(read_target_file(text));
    }
    EXPECT_FALSE(read_builtin_file(R"({"version": 1})"));
    // 4294967295 is the largest 32-bit value, one below the refused 4294967296, and trailing
    // spaces and a newline are allowed.
    EXPECT_TRUE(read_target_file(R"({"version": 4294967295, "presets": []}  )"
                                 "\n"));
}

TEST(TargetModel, WritesPrettyDocumentWithEveryKey) {
    // A present lufs shows beside the optionals written null.
    ReferenceTarget minimal{"x", "X", -14.0f, Ceiling{}, {}, {}, {}, "", "", "", false};
    const std::string expected = R"({
  "version": 1,
  "presets": [
    {
      "id": "my-master",
      "name": "My master \"loud\" −9 / ±1 — ≥…",
      "lufs": -9.5,
      "mode": {
        "kind": "center",
        "tolerance_lu": 1.0
      },
      "true_peak_max_dbtp": -0.3,
      "lra_range_lu": [
        4.0,
        8.5
      ],
      "short_term_max_lufs": -7.0,
      "notes": "line one\nline two\ttab \\ back\u0001",
      "source": "user",
      "retrieved": "2026-07",
      "builtin": true
    },
    {
      "id": "x",
      "name": "X",
      "lufs": -14.0,
      "mode": {
        "kind": "ceiling"
      },
      "true_peak_max_dbtp": null,
      "lra_range_lu": null,
      "short_term_max_lufs": null,
      "notes": "",
      "source": "",
      "retrieved": "",
      "builtin": false
    }
  ]
})";
    // The writer puts version 1 whatever the TargetFile holds, so the file given 7 still matches;
    // floats always carry a decimal digit, as -14.0 and 1.0 show.
    EXPECT_EQ(write_target_file({7, {full_target(), minimal}}), expected);
    // An empty presets array stays on one line.
    EXPECT_EQ(write_target_file({1, {}}), "{\n  \"version\": 1,\n  \"presets\": []\n}");
}

TEST(TargetModel, WrittenTargetsReadBackEqual) {
    ReferenceTarget odd = full_target();
    // A tiny value, negative zero, the largest finite float and the smallest normal float test
    // that printed numbers read back to the same float; the range's first bound above its second
    // is kept as given.
    odd.lufs = 1.0e-7f;
    odd.true_peak_max_dbtp = -0.0f;
    odd.lra_range_lu = std::pair{3.4028235e38f, 1.17549435e-38f};
    const TargetFile file{1, {full_target(), odd, {"x", "X", {}, Ceiling{}, {}, {}, {}, "", "", "", false}}};
    const auto back = read_target_file(write_target_file(file));
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(back.value(), file);
    // Equality cannot tell -0 from 0, so the sign bit is checked on its own.
    EXPECT_TRUE(std::signbit(*back.value().presets[1].true_peak_max_dbtp));

    // Non-finite numbers are written null: optional ones come back absent...
    ReferenceTarget infinite = full_target();
    infinite.lufs = std::numeric_limits<float>::infinity();
    infinite.true_peak_max_dbtp = std::numeric_limits<float>::quiet_NaN();
    infinite.short_term_max_lufs = -std::numeric_limits<float>::infinity();
    // Infinities and NaN are written null, which reads back as absent for these optional fields.
    const auto absent = read_target_file(write_target_file({1, {infinite}}));
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent.value().presets[0].lufs);
    EXPECT_FALSE(absent.value().presets[0].true_peak_max_dbtp);
    EXPECT_FALSE(absent.value().presets[0].short_term_max_lufs);
    // ...while a tolerance cannot be absent, so the document no longer reads.
    infinite.mode = Center{std::numeric_limits<float>::quiet_NaN()};
    // The NaN tolerance is written null, and a null tolerance is among the refused records, so the
    // whole document fails.
    EXPECT_FALSE(read_target_file(write_target_file({1, {infinite}})));
    // A number beyond the 32-bit range reads as an infinity.
    EXPECT_EQ(read_one(R"({"id": "x", "name": "X", "lufs": 1e39})").lufs,
              std::numeric_limits<float>::infinity());
}
