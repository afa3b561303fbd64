/*
 * Checks the reference-target editor: parsing the number fields, turning names into ids, numbering
 * copies, and saving a draft. A successful save appends an Upsert edit, selects the saved target
 * and closes the draft; a failed one keeps the draft open with an error. It also checks how
 * numbers are written in fields and list rows, and how a list row shares its width between name
 * and numbers.
 */
#include "tonvik_ui/panels/target_editor.h"

#include <gtest/gtest.h>

namespace {

using namespace tonvik_ui::panels;
using tonvik_core::state::TargetRef;
using tonvik_targets::model::Ceiling;
using tonvik_targets::model::Center;

ReferenceTarget builtin_target(std::string id, std::string name, std::optional<float> lufs,
                               std::optional<float> true_peak) {
    ReferenceTarget t;
    t.id = std::move(id);
    t.name = std::move(name);
    t.lufs = lufs;
    t.true_peak_max_dbtp = true_peak;
    t.source = "Spotify for Artists";
    t.builtin = true;
    return t;
}

// std::get throws std::bad_variant_access when the edit is not an Upsert, which fails the test.
const ReferenceTarget& upserted(const TargetEdit& edit) {
    return std::get<TargetEdit::Upsert>(edit.edit).target;
}

// Accepted are surrounding white space, an optional sign, digits with an optional point that has a
// digit on at least one side, and an optional exponent with its own sign and digits. An empty or
// blank field is valid with no value, and anything not finite once read is rejected.
TEST(PanelsTargetEditor, NumberGrammar) {
    struct Case {
        const char* text;
        bool valid;
        std::optional<float> value;
    };
    for (const auto& [text, valid, value] : {
             Case{"-14", true, -14.0f},
             Case{"  -14\t", true, -14.0f},
             Case{"+1.5", true, 1.5f},
             Case{".5", true, 0.5f},
             Case{"5.", true, 5.0f},
             Case{"-0.3", true, -0.3f},
             Case{"1e3", true, 1000.0f},
             Case{"25E-1", true, 2.5f},
             Case{"1e+2", true, 100.0f},
             Case{"1e-50", true, 0.0f}, // below the float range: zero
             Case{"", true, std::nullopt},
             Case{"   ", true, std::nullopt},
             Case{"-14,5", false, std::nullopt},
             Case{".", false, std::nullopt},
             Case{"-", false, std::nullopt},
             Case{"e5", false, std::nullopt},
             Case{"1e", false, std::nullopt},
             Case{"1e+", false, std::nullopt},
             Case{"1.2.3", false, std::nullopt},
             Case{"--1", false, std::nullopt},
             Case{"0x10", false, std::nullopt},
             Case{"1 2", false, std::nullopt},
             Case{"-14 LUFS", false, std::nullopt},
             // Not finite: targets.json would hold null and the value would be gone after a restart.
             Case{"inf", false, std::nullopt},
             Case{"-Infinity", false, std::nullopt},
             Case{"NaN", false, std::nullopt},
             Case{"1e39", false, std::nullopt},
         }) {
        const NumberField field = parse_number_field(text);
        EXPECT_EQ(field.valid, valid) << text;
        EXPECT_EQ(field.value, value) << text;
    }
}

// Names are lower-cased in full Unicode, and each run of characters other than letters and numeric
// characters becomes one hyphen. Hyphens at the ends are dropped, and a name with nothing left
// becomes "target".
TEST(PanelsTargetEditor, IdSlugs) {
    struct Case {
        const char* name;
        const char* id;
    };
    for (const auto [name, id] : {
             Case{"  My  Master!  ", "my-master"},
             Case{"Spotify (copy)", "spotify-copy"},
             Case{"!!!", "target"},
             Case{"--", "target"},
             Case{"", "target"},
             Case{"Ünïcode Ärger", "ünïcode-ärger"},
             Case{"Радио Эфир", "радио-эфир"},
             Case{"ΟΔΟΣ 7", "οδος-7"}, // full lower-casing: final sigma
             Case{"東京 2024", "東京-2024"},
             Case{"Mix ½ ²", "mix-½-²"}, // numeric characters stay
             Case{"a_b.c", "a-b-c"},
         }) {
        EXPECT_EQ(target_id_slug(name), id) << name;
    }
}

// Each copy's name "Spotify (copy)" becomes spotify-copy and, while that id is taken, gets -2, -3
// and so on; a free id is used as it is.
TEST(PanelsTargetEditor, CopiesAreNumbered) {
    std::vector<ReferenceTarget> targets{builtin_target("spotify", "Spotify", -14.0f, -1.0f)};
    std::vector<TargetEdit> edits;
    TargetRef selected;
    for (const char* expected : {"spotify-copy", "spotify-copy-2", "spotify-copy-3"}) {
        std::optional<TargetDraft> draft = copy_target_draft(targets[0]);
        EXPECT_EQ(draft->name, "Spotify (copy)");
        ASSERT_TRUE(save_target_draft(draft, targets, edits, selected));
        const ReferenceTarget saved = upserted(edits.back());
        EXPECT_EQ(saved.id, expected);
        // Adding the saved target to the list is what makes the next copy's id collide.
        targets.push_back(saved); // the store's new list
    }
    EXPECT_EQ(new_target_id("!!!", targets), "target");
    targets.push_back(builtin_target("target", "x", {}, {}));
    // "--" becomes "target", which is now taken, so numbering starts at 2.
    EXPECT_EQ(new_target_id("--", targets), "target-2");
}

// Name and notes are trimmed, the id is made from the name, the numbers come from the draft's
// default texts -14 and -1, and the source is "user". The draft is then closed and the selection
// moves to the new user target.
TEST(PanelsTargetEditor, SavingANewTargetEmitsItAndSelectsIt) {
    std::optional<TargetDraft> draft = new_target_draft();
    draft->name = "  My Master!  ";
    draft->notes = " loud ";
    std::vector<TargetEdit> edits;
    TargetRef selected = TargetRef::built_in("spotify");
    ASSERT_TRUE(save_target_draft(draft, {}, edits, selected));
    EXPECT_FALSE(draft);
    ASSERT_EQ(edits.size(), 1u);
    ReferenceTarget expected;
    expected.id = "my-master";
    expected.name = "My Master!";
    expected.lufs = -14.0f;
    expected.mode = Ceiling{};
    expected.true_peak_max_dbtp = -1.0f;
    expected.notes = "loud";
    expected.source = "user";
    EXPECT_EQ(upserted(edits[0]), expected);
    EXPECT_EQ(selected, TargetRef::user("my-master"));
}

// A failed save returns false, emits nothing, leaves the selection as it was and keeps the draft
// with its message. Bad numbers are reported before a blank name, and texts that are not finite
// count as bad numbers.
TEST(PanelsTargetEditor, ValidationKeepsTheFormOpenWithItsMessage) {
    struct Case {
        const char* name;
        const char* lufs;
        const char* true_peak;
        std::string_view message;
    };
    for (const auto [name, lufs, true_peak, message] : {
             Case{"Loud", "-14,5", "-1", numbers_message},
             Case{"", "-14,5", "-1", numbers_message}, // numbers are checked first
             Case{"   ", "-14", "-1", empty_name_message},
             Case{"Loud", "-14", "inf", numbers_message},
             Case{"Loud", "nan", "", numbers_message},
         }) {
        std::optional<TargetDraft> draft = new_target_draft();
        draft->name = name;
        draft->lufs_text = lufs;
        draft->true_peak_text = true_peak;
        std::vector<TargetEdit> edits;
        TargetRef selected = TargetRef::built_in("spotify");
        EXPECT_FALSE(save_target_draft(draft, {}, edits, selected));
        ASSERT_TRUE(draft);
        EXPECT_EQ(draft->error, message);
        EXPECT_TRUE(edits.empty());
        EXPECT_EQ(selected, TargetRef::built_in("spotify"));
    }
}

// Editing keeps the id, and saving writes only what the form holds: the LRA range and short-term
// maximum are dropped, the source becomes "user" and the target is selected by a user reference.
TEST(PanelsTargetEditor, EditKeepsTheIdAndWritesAPlainUserTarget) {
    ReferenceTarget mine = builtin_target("mine", "Mine", {}, -2.0f);
    mine.builtin = false;
    mine.mode = Center{2.5f};
    mine.lra_range_lu = std::pair{4.0f, 9.0f};
    mine.short_term_max_lufs = -8.0f;
    mine.source = "hand-edited";

    std::optional<TargetDraft> draft = edit_target_draft(mine);
    // An unset LUFS gives an empty text, the true peak -2 is written as "-2", and the centre mode
    // and its tolerance of 2.5 carry over.
    EXPECT_EQ(*draft, (TargetDraft{"mine", "Mine", "", "-2", "", "", 2.5f, TargetDraft::Mode::Center}));
    draft->name = "Renamed";
    std::vector<TargetEdit> edits;
    TargetRef selected;
    const std::vector<ReferenceTarget> targets{mine};
    ASSERT_TRUE(save_target_draft(draft, targets, edits, selected));
    const ReferenceTarget& saved = upserted(edits[0]);
    EXPECT_EQ(saved.id, "mine");
    EXPECT_EQ(saved.name, "Renamed");
    EXPECT_EQ(saved.lufs, std::nullopt); // an empty LUFS field: peaks only
    EXPECT_EQ(saved.mode, (tonvik_targets::model::LoudnessMode{Center{2.5f}}));
    EXPECT_EQ(saved.lra_range_lu, std::nullopt);
    EXPECT_EQ(saved.short_term_max_lufs, std::nullopt);
    EXPECT_EQ(saved.source, "user");
    EXPECT_EQ(selected, TargetRef::user("mine"));

    delete_target(mine, edits);
    EXPECT_EQ(edits.back(), TargetEdit{TargetEdit::Delete{"mine"}});
    EXPECT_EQ(selected, TargetRef::user("mine")); // a delete leaves the selection alone
}

// float_text writes a plain decimal without exponent or trailing zeros and prints negative zero as
// "0"; every text parses back to the exact same float.
TEST(PanelsTargetEditor, NumberFormats) {
    struct Case {
        float value;
        const char* text;
    };
    for (const auto [value, text] :
         {Case{-14.0f, "-14"}, Case{-1.0f, "-1"}, Case{-0.3f, "-0.3"}, Case{-7.5f, "-7.5"}, Case{0.1f, "0.1"},
          Case{-23.0f, "-23"}, Case{1e-7f, "0.0000001"}, Case{-0.0f, "0"}}) {
        EXPECT_EQ(float_text(value), text);
        EXPECT_EQ(parse_number_field(float_text(value)).value, value); // reads back the same
    }
    // List numbers round LUFS to a whole number and the true peak to one decimal, and write "—"
    // for a missing value: -16.4 gives -16 and -1.25 gives -1.2.
    EXPECT_EQ(target_list_numbers(builtin_target("spotify", "Spotify", -14.0f, -1.0f)), "-14 / -1.0");
    EXPECT_EQ(target_list_numbers(builtin_target("cd-master", "CD", {}, -0.3f)), "— / -0.3");
    EXPECT_EQ(target_list_numbers(builtin_target("x", "X", -23.0f, {})), "-23 / —");
    EXPECT_EQ(target_list_numbers(builtin_target("y", "Y", -16.4f, -1.25f)), "-16 / -1.2");
    EXPECT_EQ(target_list_numbers(builtin_target("z", "Z", -0.4f, -0.04f)), "0 / 0.0"); // no negative zero

    // A new draft starts at -14 LUFS and -1 dBTP in ceiling mode with a tolerance of 1.
    const TargetDraft fresh = new_target_draft();
    EXPECT_EQ(fresh, (TargetDraft{"", "", "-14", "-1", "", "", 1.0f, TargetDraft::Mode::Ceiling}));
}

// A list row's name gives way first, so the numbers stay whole before the row's buttons (widths of one point
// per character, so the cases read as they are).
TEST(PanelsTargetEditor, ListRowsFitBeforeTheirButtons) {
    // Counts UTF-8 code points, so "…" measures one point like any other character.
    const auto chars = [](std::string_view s) {
        float n = 0;
        for (unsigned char c : s)
            n += (c & 0xC0) != 0x80;
        return n;
    };
    // A row needs name, gap and numbers. The name is cut first, with "…", to what is left after
    // the numbers and gap, and is dropped when nothing is left; only then are the numbers cut. In
    // a room of 60, 60 − 10 − 2 leaves 48, which is 47 x's and the ellipsis.
    ReferenceTarget t;
    t.lufs = -14.0f;
    t.true_peak_max_dbtp = -1.0f; // "-14 / -1.0", 10 wide
    const struct {
        std::string name;
        float room;
        std::string name_shown, numbers_shown;
    } cases[] = {
        {"Spotify", 40, "Spotify", "-14 / -1.0"},
        {"Spotify", 19, "Spotify", "-14 / -1.0"}, // 7 + 2 + 10
        {"Spotify", 18, "Spoti\u2026", "-14 / -1.0"},
        {std::string(100, 'x'), 60, std::string(47, 'x') + "\u2026", "-14 / -1.0"},
        {"Spotify", 12, "", "-14 / -1.0"}, // no room for the name
        {"Spotify", 6, "", "-14 /\u2026"},
    };
    for (const auto& c : cases) {
        t.name = c.name;
        // The gap between name and numbers is 2, and one measure serves both texts.
        const TargetRowTexts row = target_row_texts(t, c.room, 2, chars, chars);
        EXPECT_EQ(row.name, c.name_shown) << c.name << " in " << c.room;
        EXPECT_EQ(row.numbers, c.numbers_shown) << c.name << " in " << c.room;
        // The gap counts only when a name is shown.
        const float used = (row.name.empty() ? 0 : chars(row.name) + 2) + chars(row.numbers);
        EXPECT_LE(used, c.room) << c.name << " in " << c.room;
    }
}

} // namespace
