/*
 * Checks the built-in targets document in two ways. The first test reads it through
 * read_builtin_file and compares each parsed preset, by position, with a table of expected ids,
 * names, loudness, mode, true-peak ceiling, notes and source, and checks the fields every preset
 * shares. The second parses the same text as a plain JSON tree and checks the document's top-level
 * members and each preset's key order, which the typed reader alone would not show.
 */
#include "tonvik_targets/model.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tonvik_targets::model;
namespace json = base::json;

TEST(BuiltinTargets, DocumentHoldsTheSeventeenTargetsInOrder) {
    const auto file = read_builtin_file(builtin_targets_json());
    // On failure the parse error is printed and the test stops, since nothing below can run
    // without the presets.
    ASSERT_TRUE(file) << file.error().to_string();
    const auto& presets = file.value().presets;

    // The source is given only where it is fixed; the others are links of our choosing.
    struct Row {
        const char* id;
        const char* name;
        // Empty for a preset that sets no loudness target; the cd-master row is the only such
        // case.
        std::optional<float> lufs;
        // The rows use Ceiling{} or Center{tolerance}; each Center value matches the ± figure in
        // that row's notes, for example 0.5 for the broadcast row.
        LoudnessMode mode;
        float true_peak;
        const char* notes;
        const char* source;
    };
    // clang-format off
    const Row rows[] = {
        {"spotify", "Spotify", -14.0f, Ceiling{}, -1.0f,
         "Default normalization \u221214 LUFS; loud mode \u221211, quiet \u221219. Spotify advises \u22122 dBTP for masters louder than \u221214 LUFS.",
         nullptr},
        {"apple-music", "Apple Music", -16.0f, Ceiling{}, -1.0f,
         "Sound Check targets \u221216 LUFS; Apple Digital Masters guidance asks for \u22651 dB true-peak headroom.",
         nullptr},
        {"youtube", "YouTube", -14.0f, Ceiling{}, -1.0f,
         "Turn-down-only normalization around \u221214 LUFS.",
         nullptr},
        {"amazon-music", "Amazon Music", -14.0f, Ceiling{}, -2.0f,
         "\u221214 LUFS normalization with a stricter \u22122 dBTP ceiling recommendation.",
         nullptr},
        {"tidal", "Tidal", -14.0f, Ceiling{}, -1.0f,
         "Album normalization at \u221214 LUFS.",
         nullptr},
        {"deezer", "Deezer", -15.0f, Ceiling{}, -1.0f,
         "Normalizes to \u221215 LUFS.",
         nullptr},
        {"hbt-vol6-7", "Harbor Tapes vol 6\u20137", -14.0f, Ceiling{}, -1.0f,
         "Quorbell compilation master target for Harbor Tapes volumes 6\u20137.",
         "Quorbell house standard"},
        {"hbt-vol8", "Harbor Tapes vol 8", -10.0f, Ceiling{}, -1.0f,
         "Quorbell compilation master target for Harbor Tapes volume 8.",
         "Quorbell house standard"},
        {"ebu-r128", "EBU R 128 (broadcast)", -23.0f, Center{0.5f}, -1.0f,
         "Programme loudness \u221223 LUFS \u00b10.5 LU (\u00b11.0 LU for live), max \u22121 dBTP.",
         nullptr},
        {"atsc-a85", "ATSC A/85 (US TV)", -24.0f, Center{2.0f}, -2.0f,
         "\u221224 LKFS \u00b12 dB anchor-based loudness, \u22122 dBTP.",
         nullptr},
        {"netflix", "Netflix", -27.0f, Center{2.0f}, -2.0f,
         "Spec is \u221227 LUFS \u00b12 LU DIALOGUE-gated (Dolby Dialogue Intelligence); Tonvik's program-gated BS.1770 integrated is an approximation \u2014 do not treat as compliance.",
         nullptr},
        {"aes-td1008-music", "AES TD1008 streaming (music)", -16.0f, Ceiling{}, -1.0f,
         "AES streaming recommendation: \u221216 LUFS for track-normalized music (\u221218 for news/talk).",
         nullptr},
        {"apple-podcasts", "Apple Podcasts", -16.0f, Center{1.0f}, -1.0f,
         "\u221216 LUFS \u00b11 LU for stereo programs.",
         nullptr},
        {"spotify-podcasts", "Spotify Podcasts", -14.0f, Ceiling{}, -1.0f,
         "Platform normalizes podcasts to \u221214 LUFS.",
         nullptr},
        {"club-dj", "Club / DJ master", -7.0f, Center{1.0f}, -0.5f,
         "No formal spec; common practice \u22126\u2026\u22128 LUFS for club-system playback.",
         "common practice (no formal spec)"},
        {"cd-master", "CD master (peak guard)", std::nullopt, Ceiling{}, -0.3f,
         "Red Book has no loudness spec; this is a true-peak-only guard.",
         "common mastering practice"},
        {"raw-default", "Raw default (\u221212 / \u22121)", -12.0f, Ceiling{}, -1.0f,
         "The web processing-advisor fallback targets (loudTarget \u221212 / tpTarget \u22121).",
         nullptr},
    };
    // clang-format on
    ASSERT_EQ(presets.size(), std::size(rows));
    // The size check above guarantees that rows[i] exists for every preset.
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const auto& t = presets[i];
        SCOPED_TRACE(rows[i].id);
        EXPECT_EQ(t.id, rows[i].id);
        EXPECT_EQ(t.name, rows[i].name);
        // Optional comparison: a row with std::nullopt passes only if the preset also has no
        // loudness.
        EXPECT_EQ(t.lufs, rows[i].lufs);
        EXPECT_EQ(t.mode, rows[i].mode);
        EXPECT_EQ(t.true_peak_max_dbtp, rows[i].true_peak);
        // No built-in preset sets a loudness range or a short-term maximum.
        EXPECT_FALSE(t.lra_range_lu);
        EXPECT_FALSE(t.short_term_max_lufs);
        EXPECT_EQ(t.notes, rows[i].notes);
        // A row with a null source requires only that the preset's source is non-empty.
        if (rows[i].source)
            EXPECT_EQ(t.source, rows[i].source);
        else
            EXPECT_FALSE(t.source.empty());
        // Every preset carries the same retrieved stamp.
        EXPECT_EQ(t.retrieved, "2026-07");
        // Ids may hold only lowercase ASCII letters, digits and hyphens; an empty id would also
        // pass this check.
        EXPECT_TRUE(std::all_of(t.id.begin(), t.id.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        }));
    }
}

// Each preset carries exactly the keys id, name, lufs (unless it has none), mode, true_peak_max_dbtp, notes,
// source and retrieved, in that order; "builtin" is never in the document.
TEST(BuiltinTargets, PresetKeysFollowTheDocumentLayout) {
    const auto tree = json::parse(builtin_targets_json());
    ASSERT_TRUE(tree);
    const auto& top = tree.value().as_object("document");
    // Exactly two top-level members, version and then presets, in that order.
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].key, "version");
    EXPECT_EQ(top[0].value.as_u32(), 1u);
    EXPECT_EQ(top[1].key, "presets");
    for (const auto& preset : top[1].value.as_array("presets")) {
        std::vector<std::string> keys;
        for (const auto& m : preset.as_object("preset"))
            keys.push_back(m.key);
        std::vector<std::string> expected = {"id",    "name",   "lufs",     "mode", "true_peak_max_dbtp",
                                             "notes", "source", "retrieved"};
        // The preset is recognised by its first member's value, which the key check requires to be
        // id; only cd-master drops lufs, the key at index 2.
        if (preset.as_object("preset")[0].value.as_string() == "cd-master")
            expected.erase(expected.begin() + 2);
        // Comparing whole vectors catches a missing, extra or reordered key.
        EXPECT_EQ(keys, expected);
    }
}
