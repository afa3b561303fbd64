// The overview export: colours and target of the card, where the files go, the status texts, and
// that a failed write leaves no partial file.

#include "services_support.h"

#include <tonvik_plugin/standalone/export.h>
#include <tonvik_ui/panels/dashboard.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace services_test;
using namespace tonvik_plugin::standalone;
using tonvik_core::state::TargetRef;
using tonvik_ui::panels::selected_target;
using tonvik_ui::theme::Color32;
using tonvik_ui::theme::Theme;

// Builds a fixed ten-second stereo analysis for the given path: 100 overview points 0.1 s apart
// (0.0 to 9.9 s), whose second value cycles from -14 to -8 in steps of one via i % 7, so the card
// has a shape to draw.
tonvik_media::FileAnalysis analysis_of(const fs::path& path) {
    tonvik_media::FileAnalysis a;
    a.file_name = path.filename().string();
    a.path = path.string();
    a.codec = "PCM";
    for (int i = 0; i < 100; ++i)
        a.overview.push_back({i * 0.1, -14.0f + static_cast<float>(i % 7), -1.0f, -17.0f});
    a.duration_s = 10.0;
    a.integrated = -14.2;
    a.lra = 5.1;
    a.tp_l = a.tp_r = a.tp_max = -1.0f;
    a.sample_peak = -1.2f;
    a.rms = -17.0f;
    a.crest = 15.8f;
    a.plr = 13.2f;
    a.sample_rate = 48000;
    a.channels = 2;
    return a;
}

// Sorts the names because directory iteration order is unspecified. This lets the tests compare
// whole listings. It does not descend into subdirectories.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The theme's translucent slots are premultiplied: composited once, slot + bg × (1 − alpha).
TEST(Export, ColoursAreUpperCaseHexAndTranslucentSlotsAreCompositedOverTheBackground) {
    // Each channel becomes two upper-case hex digits, so 16 gives "10" and 171 gives "AB".
    EXPECT_EQ(hex_colour(Color32{255, 0, 16, 255}), "#FF0010");
    EXPECT_EQ(hex_colour(Color32{1, 171, 205, 7}), "#01ABCD"); // alpha is not written
    // An opaque dark grey. The expected values truncate rather than round, so 34.98 gives 34,
    // which is 0x22.
    const Color32 bg{10, 10, 10, 255};
    const struct {
        Color32 slot;
        const char* composited;
    } cases[] = {
        {{26, 26, 26, 26}, "#222222"},   // white at alpha 26: 26 + 10 × 229/255 = 34.98 -> 34
        {{15, 16, 18, 26}, "#17181A"},   // 15 + 8.98, 16 + 8.98, 18 + 8.98
        {{200, 100, 0, 255}, "#C86400"}, // opaque: the slot itself
        {{0, 0, 0, 0}, "#0A0A0A"},       // transparent: the background
        {{0, 0, 0, 128}, "#040404"},     // black at half alpha darkens: 10 × 127/255 = 4.98 -> 4
    };
    // The channels are cast to int so a failure message prints them as numbers.
    for (const auto& c : cases)
        EXPECT_EQ(hex_colour(composite_over(c.slot, bg)), c.composited)
            << int(c.slot.r) << "," << int(c.slot.g) << "," << int(c.slot.b) << "," << int(c.slot.a);
}

// WCAG's contrast ratio of two opaque "#RRGGBB" colours.
double contrast(const std::string& one, const std::string& other) {
    // Relative luminance: the two-digit channels at offsets 1, 3 and 5 (after the '#') are
    // linearised and then weighted. White gives 1 and black gives 0.
    auto luminance = [](const std::string& hex) {
        auto linear = [&](int at) {
            const double c = std::stoi(hex.substr(std::size_t(at), 2), nullptr, 16) / 255.0;
            return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(1) + 0.7152 * linear(3) + 0.0722 * linear(5);
    };
    const double a = luminance(one), b = luminance(other);
    // Larger over smaller, so the ratio is at least 1 and the argument order does not matter.
    // White on black gives 1.05 / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The card's grid and target ring are seen on its background in every theme.
TEST(Export, GridAndTargetRingStandOutFromTheBackgroundInEveryTheme) {
    // The assert checks that the returned theme carries the requested name, so a name that yields
    // some other theme stops the test rather than checking the wrong colours.
    for (const char* name : {"aurora", "graphite", "midnight", "solar", "slate", "ember", "mono"}) {
        const Theme theme = Theme::preset(name);
        ASSERT_EQ(theme.name, name);
        const tonvik_export::ExportStyle style = export_style(theme, nullptr);
        // The target is nullptr here, since only the colours are checked. The grid needs a ratio
        // of at least 1.1 and the ring at least 2.5.
        EXPECT_GE(contrast(style.grid, style.bg), 1.1) << name << ": " << style.grid << " on " << style.bg;
        EXPECT_GE(contrast(style.target_ring, style.bg), 2.5)
            << name << ": " << style.target_ring << " on " << style.bg;
    }
}

TEST(Export, StyleTakesTheThemesSlotsAndTheTarget) {
    const Theme theme = Theme::preset("aurora");
    // Two targets share the id "mine", so the lookup must pick one of them. The assert below
    // expects the first, targets[1].
    std::vector<tonvik_targets::model::ReferenceTarget> targets(3);
    targets[0].id = "spotify";
    targets[1].id = "mine";
    targets[1].name = "My master";
    targets[1].lufs = -9.5f;
    targets[1].true_peak_max_dbtp = -0.3f;
    targets[2].id = "mine";
    targets[2].name = "second with the same id";

    const auto* target = selected_target(targets, TargetRef::user("mine"));
    ASSERT_EQ(target, &targets[1]);
    const tonvik_export::ExportStyle style = export_style(theme, target);
    EXPECT_EQ(style.bg, hex_colour(theme.bg));
    EXPECT_EQ(style.panel, hex_colour(theme.panel));
    // The grid and the ring come from translucent slots, so they are composited over the
    // background. The other slots are written as they are.
    EXPECT_EQ(style.grid, hex_colour(composite_over(theme.line_faint, theme.bg)));
    EXPECT_EQ(style.text, hex_colour(theme.text));
    EXPECT_EQ(style.text_dim, hex_colour(theme.text_dim));
    EXPECT_EQ(style.accent, hex_colour(theme.accent));
    EXPECT_EQ(style.accent_alt, hex_colour(theme.accent_alt));
    EXPECT_EQ(style.target_ring, hex_colour(composite_over(theme.text_dim_strong, theme.bg)));
    EXPECT_EQ(style.alert, hex_colour(theme.alert));
    EXPECT_EQ(style.target_name, "My master");
    EXPECT_EQ(style.target_lufs, -9.5f);
    EXPECT_EQ(style.tp_ceiling, -0.3f);

    // A deleted user target: no name, no loudness, no ceiling.
    EXPECT_EQ(selected_target(targets, TargetRef::user("Mine")), nullptr);
    const tonvik_export::ExportStyle none =
        export_style(theme, selected_target(targets, TargetRef::user("deleted")));
    EXPECT_EQ(none.target_name, "");
    EXPECT_EQ(none.target_lufs, std::nullopt);
    EXPECT_EQ(none.tp_ceiling, std::nullopt);
}

TEST(Export, OutputPathReplacesTheLastComponentsExtension) {
    struct Case {
        const char* audio;
        ExportKind kind;
        const char* out;
    };
    // Only the final component's last extension is replaced: "a.b.flac" keeps "a.b". The dot in
    // "/my.music" is left alone. A leading dot, as in ".hidden", is not treated as an extension. A
    // relative path stays relative.
    for (const Case& c : {Case{"/music/song.wav", ExportKind::svg, "/music/song.tonvik.svg"},
                          Case{"/music/take", ExportKind::png, "/music/take.tonvik.png"},
                          Case{"/music/a.b.flac", ExportKind::svg, "/music/a.b.tonvik.svg"},
                          Case{"/my.music/take", ExportKind::svg, "/my.music/take.tonvik.svg"},
                          Case{"/music/.hidden", ExportKind::png, "/music/.hidden.tonvik.png"},
                          Case{"song.aiff", ExportKind::png, "song.tonvik.png"}}) {
        EXPECT_EQ(export_path(c.audio, c.kind), fs::path(c.out)) << c.audio;
    }
}

TEST(Export, WritesSvgAndPngBesideTheFile) {
    TempDir dir;
    const fs::path audio = dir / "song.wav";
    write_text(audio, "audio");
    const tonvik_export::ExportStyle style = export_style(Theme::preset("aurora"), nullptr);

    // A successful export reports its status for 5 s; the read-only case below expects 6.0 s for a
    // failure.
    const ExportStatus svg = export_overview(analysis_of(audio), audio, ExportKind::svg, style);
    EXPECT_TRUE(svg.ok);
    EXPECT_EQ(svg.text, "saved song.tonvik.svg");
    EXPECT_EQ(svg.seconds, 5.0f);
    EXPECT_TRUE(read_text(dir / "song.tonvik.svg").starts_with("<svg"));

    const ExportStatus png = export_overview(analysis_of(audio), audio, ExportKind::png, style);
    EXPECT_EQ(png.text, "saved song.tonvik.png");
    EXPECT_EQ(png.seconds, 5.0f);
    // The standard eight-byte PNG signature.
    EXPECT_TRUE(read_text(dir / "song.tonvik.png").starts_with("\x89PNG\r\n\x1a\n"));

    // Exporting again replaces the file; nothing else is left in the directory.
    write_text(dir / "song.tonvik.svg", "old");
    EXPECT_TRUE(export_overview(analysis_of(audio), audio, ExportKind::svg, style).ok);
    EXPECT_TRUE(read_text(dir / "song.tonvik.svg").starts_with("<svg"));
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"song.tonvik.png", "song.tonvik.svg", "song.wav"}));
}

// The analysis's text path has the byte that is not UTF-8 replaced; the card goes beside the real file.
TEST(Export, FileWhoseNameIsNotUtf8GetsItsCardBesideIt) {
    TempDir dir;
    // A lone 0xE9 byte is not valid UTF-8. The status text shows it as U+FFFD (EF BF BD), while
    // the file is created under the raw byte name.
    const fs::path audio = dir / "caf\xE9.wav";
    write_text(audio, "audio");
    const ExportStatus status = export_overview(analysis_of(audio), audio, ExportKind::svg,
                                                export_style(Theme::preset("aurora"), nullptr));
    EXPECT_EQ(status.text, "saved caf\xEF\xBF\xBD.tonvik.svg");
    EXPECT_TRUE(fs::exists(dir / "caf\xE9.tonvik.svg"));
}

// A read-only folder: the card's file and the system's reason, for 6 s, and no file. Run in a child process
// that is not root, since root writes anyway.
TEST(Export, ReadOnlyFolderFailsNamingTheFile) {
    TempDir dir;
    const fs::path audio = dir / "song.wav";
    write_text(audio, "audio");
    // Read and search permission only, for every class of user, so no file can be created in the
    // folder.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const tonvik_export::ExportStyle style = export_style(Theme::preset("aurora"), nullptr);
    for (ExportKind kind : {ExportKind::svg, ExportKind::png}) {
        // Each export runs in a child process. As root, the child first drops to group and user
        // 65534, exiting with 3 if that fails. It prints the status text and seconds for the regex
        // to match, and exits with 0 only if the export reported failure.
        EXPECT_EXIT(
            {
                if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
                const ExportStatus s = export_overview(analysis_of(audio), audio, kind, style);
                fprintf(stderr, "[%s] %.1f\n", s.text.c_str(), s.seconds);
                _exit(s.ok ? 1 : 0);
            },
            testing::ExitedWithCode(0),
            "\\[export failed: " + (dir / export_path(audio, kind).filename()).native() +
                ": Permission denied\\] 6.0");
    }
    // After both attempts the parent sees only the audio file, so neither failed write left
    // anything behind.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"song.wav"});
}

// In a folder others may write (sticky, as /tmp), another user planted the card's name as a link to a file of
// the user's: the export fails naming the link, and the file it leads to stays as it was.
TEST(Export, ALinkAnotherUserPlantedIsNotFollowed) {
    // Both the planting user and the exporting user must be set by this process, which only root
    // can do.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    TempDir dir;
    // World-writable with the sticky bit, so the other user can create the link here.
    fs::permissions(dir.path(), fs::perms(01777));
    const fs::path audio = dir / "mix.wav";
    write_text(audio, "audio");
    const fs::path notes = dir / "notes.txt";
    write_text(notes, "notes");
    const fs::path card = export_path(audio, ExportKind::svg);
    // The child becomes user 65534 and creates a link at the card's path that points to the notes
    // file. It exits with 2 if the id change fails and with 1 if the link cannot be made.
    const pid_t planter = fork();
    ASSERT_GE(planter, 0);
    if (planter == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        _exit(symlink(notes.c_str(), card.c_str()) == 0 ? 0 : 1);
    }
    int status = 0;
    // Reaps the child and requires exit status 0, so the link is known to exist before the export.
    ASSERT_EQ(waitpid(planter, &status, 0), planter);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the link could not be planted";

    // The export runs as root, a different owner from the link's.
    const ExportStatus s = export_overview(analysis_of(audio), audio, ExportKind::svg,
                                           export_style(Theme::preset("aurora"), nullptr));
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.text,
              "export failed: " + card.native() + " is another user's link in a shared folder, not followed");
    // The target's content is unchanged and the link is still a link, so the export neither wrote
    // through it nor replaced it.
    EXPECT_EQ(read_text(notes), "notes");
    EXPECT_TRUE(fs::is_symlink(card));
}

} // namespace
