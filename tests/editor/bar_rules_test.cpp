// The rules behind the file bar, without a window: the progress bar's fill, the file, position and
// preparing labels and how they are shortened; what the bottom bar gives way in which order; and the
// device panel's mute hover text (its other rules are tested with the
// standalone services, tests/standalone/devices_test.cpp).

#include <tonvik_editor/bottom_bar.h>
#include <tonvik_editor/device_panel.h>
#include <tonvik_editor/file_bar.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tonvik_editor;

TEST(FileBarRules, ProgressFillIsTwoPercentToWholeOf170Points) {
    const struct {
        std::uint32_t progress;
        float width;
    } cases[] = {{0, 3.4f},      {1, 3.4f},      {20, 3.4f},          {500, 85.0f},
                 {1000, 170.0f}, {1001, 170.0f}, {UINT32_MAX, 170.0f}};
    for (auto c : cases)
        EXPECT_FLOAT_EQ(progress_fill_width(c.progress), c.width) << c.progress;
}

TEST(FileBarRules, FileLabelShowsWholeMinutesAndRoundedSeconds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double seconds;
        const char* label;
    } cases[] = {{179.6, "song.wav \u00b7 3:00"}, {59.4, "song.wav \u00b7 0:59"},
                 {59.5, "song.wav \u00b7 1:00"},  {3725.0, "song.wav \u00b7 62:05"},
                 {0.0, "song.wav \u00b7 0:00"},   {nan, "song.wav \u00b7 0:00"}};
    for (auto c : cases)
        EXPECT_EQ(file_label("song.wav", c.seconds), c.label) << c.seconds;
}

TEST(FileBarRules, PositionLabelInTenthsAtTheSharedRate) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        std::uint64_t frames;
        float rate;
        const char* label;
    } cases[] = {
        {2'646'000, 44100.0f, "1:00.0"},
        {233'730, 44100.0f, "0:05.3"},
        {34'560'000, 48000.0f, "12:00.0"},
        {0, 48000.0f, "0:00.0"},
        {2'397, 48000.0f, "0:00.0"},
        {2'400, 48000.0f, "0:00.1"},
        {2'878'799, 48000.0f, "1:00.0"},
        {59'999, 1000.0f, "1:00.0"},
        {65, 0.0f, "1:05.0"},
        {65, nan, "1:05.0"},
        {65, -44100.0f, "1:05.0"},
    };
    for (auto c : cases)
        EXPECT_EQ(position_label(c.frames, c.rate), c.label) << c.frames << " at " << c.rate;
}

TEST(FileBarRules, ALoadedFileIsAtItsPlayersPositionAndAtZeroBeforeItsAudioArrives) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double transport;
        bool loaded;
        std::optional<std::uint64_t> held;
        float rate;
        std::optional<double> position;
    } cases[] = {
        {12.0, true, std::nullopt, 48000.0f, 0.0},   // not decoded: not the back end's clock
        {nan, true, std::nullopt, 48000.0f, 0.0},    // nor without a clock
        {12.0, true, 24000, 48000.0f, 0.5},          // held: the player's position, not the clock
        {12.0, true, 0, 48000.0f, 0.0},              // held and stopped
        {12.0, true, 441000, 44100.0f, 10.0},        // held, ended at its last frame (10 s)
        {12.0, true, 3, 0.0f, 3.0},                  // no rate yet: 1 Hz
        {12.0, false, std::nullopt, 48000.0f, 12.0}, // no file: the transport
        {nan, false, std::nullopt, 48000.0f, std::nullopt},
        {std::numeric_limits<double>::infinity(), false, std::nullopt, 48000.0f, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(playback_position(c.transport, c.loaded, c.held, c.rate), c.position)
            << c.transport << " " << c.loaded << " " << c.held.value_or(99) << " " << c.rate;
}

TEST(FileBarRules, PreparingLabelInWholePercent) {
    EXPECT_EQ(preparing_label(0), "preparing\u2026 0%");
    EXPECT_EQ(preparing_label(333), "preparing\u2026 33%");
    EXPECT_EQ(preparing_label(1000), "preparing\u2026 100%");
}

// Widths in these tables: one point per character (UTF-8 sequence), so "…" counts one.
float characters(std::string_view text) {
    float n = 0;
    for (char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1.0f : 0.0f;
    return n;
}

TEST(BarText, CutWithAnEllipsisAtWholeCharacters) {
    const struct {
        const char* text;
        float width;
        const char* shown;
    } cases[] = {
        {"hello", 5, "hello"},
        {"hello", 4, "hel\u2026"},
        {"hello", 1, "\u2026"},
        {"hello", 0.5f, ""},
        {"", 0, ""},
        {"h\u00e9llo", 3, "h\u00e9\u2026"},
        {"\u00e9\u00e9\u00e9", 2, "\u00e9\u2026"},
        {"100% loud", 5, "100%\u2026"},
        {"Mix ## live", 7, "Mix ##\u2026"},
        {"###x", 4, "###x"},
    };
    for (auto c : cases)
        EXPECT_EQ(tonvik_ui::ui::fit_text(c.text, c.width, characters), c.shown) << c.text << " in " << c.width;
}

TEST(FileBarRules, TheExtensionAShortenedLabelKeeps) {
    const struct {
        const char* name;
        const char* extension;
    } cases[] = {{"song.wav", ".wav"},
                 {"my.song.flac", ".flac"},
                 {".hidden", ""},
                 {"README", ""},
                 {"a.", ""},
                 {"a.verylongext", ""},
                 {"take 1.wav x", ""},
                 {"x.aiff", ".aiff"},
                 {"\u00e9t\u00e9.\u00f6gg", ".\u00f6gg"},
                 {"a.0123456789", ".0123456789"}};
    for (auto c : cases)
        EXPECT_EQ(file_extension(c.name), c.extension) << c.name;
}

TEST(FileBarRules, ALongFileLabelKeepsItsExtensionAndLength) {
    const std::string long_name = std::string(196, 'n') + ".wav";
    const struct {
        std::string name;
        double seconds;
        float width;
        std::string shown;
    } cases[] = {
        {"song.wav", 180, 100, "song.wav \u00b7 3:00"},
        {"song.wav", 180, 15, "song.wav \u00b7 3:00"},
        {"a very long name.flac", 180, 20, "a very \u2026.flac \u00b7 3:00"},
        {"a very long name.flac", 180, 13, "\u2026.flac \u00b7 3:00"},
        {"a very long name.flac", 180, 12, ""},
        {"README", 0, 10, "RE\u2026 \u00b7 0:00"},
        {"Mix ## live.wav", 5, 22, "Mix ## live.wav \u00b7 0:05"},
        {"100% loud.wav", 5, 16, "100%\u2026.wav \u00b7 0:05"},
        {long_name, 180, 40, std::string(28, 'n') + "\u2026.wav \u00b7 3:00"},
    };
    for (const auto& c : cases) {
        const std::string shown = fit_file_label(c.name, c.seconds, c.width, characters);
        EXPECT_EQ(shown, c.shown) << c.name << " in " << c.width;
        EXPECT_LE(characters(shown), c.width);
    }
    EXPECT_EQ(shortest_file_label("a very long name.flac", 180), "\u2026.flac \u00b7 3:00");
    EXPECT_EQ(shortest_file_label("a.b", 180), "a.b \u00b7 3:00") << "shorter than its shortest form";
}

// The order in which the bar gives way, on one set of natural widths at falling window widths.
TEST(BarPlan, TextsGiveWayFirstThenLabelsPickersAndGroups) {
    BarWidths w;
    w.spacing = 4;
    w.source_label = 40;
    w.source = 160;
    w.file = 150;
    w.file_label = 1000;
    w.file_label_min = 60;
    w.status = 300;
    w.device_labels = 70;
    w.devices = 50;
    w.pickers = 2;
    w.version = 80;
    w.link = 5000;
    w.more = 20; // every control at its natural width: 838 points
    const struct {
        float available;
        BarPlan plan;
    } cases[] = {
        // The file label takes what it needs but leaves room for the link's shortest form; the status
        // text takes what it leaves, the link the rest.
        {2000, {true, 140, 0, 1000, 126, 24}},
        {900, {true, 140, 0, 0, 30, 24}}, // no room for the file label's shortest form
        {838, {true, 140, 0, 0, 0, 0}},
        {800, {false, 140, 0, 60, 0, 0}},  // the labels; the shortest file label before the other texts
        {650, {false, 64, 0, 60, 0, 0}},   // the pickers narrow
        {500, {false, 64, 1, 60, 0, 0}},   // the source switch moves into the popup
        {420, {false, 64, 2, 0, 102, 24}}, // and the file bar
        {100, {false, 64, 3, 0, 0, 0}},    // and the device panel
        {50, {false, 64, 3, 0, 0, 0}},     // nothing more can give way
    };
    for (const auto& c : cases) {
        const BarPlan p = plan_bar(w, c.available);
        EXPECT_EQ(p, c.plan) << c.available << ": labels " << p.labels << " picker " << p.picker_width
                             << " overflow " << p.overflow << " file " << p.file_label << " status "
                             << p.status << " link " << p.link;
    }
}

// A status message appearing never moves the controls: the file label before the buttons keeps its width.
TEST(BarPlan, AStatusMessageLeavesTheFileLabelAlone) {
    BarWidths w;
    w.spacing = 4;
    w.source = 160;
    w.file = 150;
    w.file_label_min = 60;
    w.devices = 50;
    w.pickers = 2;
    w.version = 80;
    w.more = 20;
    for (float label : {100.0f, 400.0f, 1000.0f})
        for (float available : {420.0f, 560.0f, 700.0f, 760.0f, 1100.0f, 1500.0f}) {
            w.file_label = label;
            w.status = 0;
            const BarPlan quiet = plan_bar(w, available);
            w.status = 500;
            const BarPlan message = plan_bar(w, available);
            EXPECT_EQ(message.file_label, quiet.file_label) << label << " in " << available;
            EXPECT_EQ(message.overflow, quiet.overflow) << label << " in " << available;
        }
}

// The bar of the application at its default size (1100 points wide, 1084 inside the padding) with a file
// whose label ("3341-01_sine1k_-23dBFS_20s_44k1.wav · 0:20") is 157 points wide, its shortest form
// ("….wav · 0:20") 42: the widths the bar measures there. The label shows whole wherever the bar without
// a status text holds it, loaded or playing; a status text takes only what the label leaves, and is cut
// or left out rather than the label.
TEST(BarPlan, TheFileLabelShowsWholeWhereTheBarHoldsIt) {
    BarWidths w;
    w.spacing = 8;
    w.source_label = 43;
    w.source = 160;
    w.file_label = 157;
    w.file_label_min = 42;
    w.device_labels = 72;
    w.devices = 55;
    w.pickers = 2;
    w.version = 64.25f;
    w.more = 23;
    const float loaded = 125, playing = 209; // the file bar's controls: "Play"…; "Pause", "Stop", position…
    const struct {
        const char* what;
        float file, status, available;
        BarPlan plan;
    } cases[] = {
        {"default size, loaded", loaded, 0, 1084, {true, 140, 0, 157, 0, 0}},
        {"default size, loaded, a status", loaded, 180, 1084, {true, 140, 0, 157, 95.75f, 0}},
        {"default size, playing", playing, 0, 1084, {true, 140, 0, 157, 0, 0}},
        {"default size, playing, a status", playing, 180, 1084, {true, 140, 0, 157, 0, 0}}, // 11.75 left
        {"a short status beside", playing, 10, 1084, {true, 140, 0, 157, 10, 0}},
        {"just wide enough", playing, 0, 899.25f + 165, {true, 140, 0, 157, 0, 0}},
        {"a point less", playing, 0, 899.25f + 164, {true, 140, 0, 156, 0, 0}},
        // Narrow windows give way as before: the labels, the pickers, the source switch, the file bar.
        {"760 wide, playing", playing, 0, 744, {false, 64, 0, 103.75f, 0, 0}},
        {"760 wide, playing, a status", playing, 180, 744, {false, 64, 0, 103.75f, 0, 0}},
        {"600 wide, playing", playing, 180, 584, {false, 64, 1, 80.75f, 0, 0}},
        {"420 wide, playing", playing, 180, 404, {false, 64, 2, 0, 109.75f, 0}},
    };
    for (const auto& c : cases) {
        w.file = c.file;
        w.status = c.status;
        const BarPlan p = plan_bar(w, c.available);
        EXPECT_EQ(p, c.plan) << c.what << ": labels " << p.labels << " picker " << p.picker_width
                             << " overflow " << p.overflow << " file " << p.file_label << " status "
                             << p.status << " link " << p.link;
    }
}

// The plug-in's bar: no file bar, no device panel; the status text takes what the switch leaves.
TEST(BarPlan, ThePlugInsBarCutsOnlyTheStatus) {
    BarWidths w;
    w.spacing = 4;
    w.source_label = 40;
    w.source = 160;
    w.status = 300;
    w.version = 80;
    w.more = 20;
    EXPECT_EQ(plan_bar(w, 420), (BarPlan{true, 140, 0, 0, 136, 0}));
    EXPECT_EQ(plan_bar(w, 600), (BarPlan{true, 140, 0, 0, 300, 0}));
}

// The hover text keeps its two gaps of exactly fourteen spaces.
TEST(DevicePanelRules, MuteHoverTextHasTwoGapsOfFourteenSpaces) {
    const std::string text = mute_hover_text;
    std::vector<std::size_t> gaps;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t end = text.find_first_not_of(' ', i);
        if (text[i] == ' ' && end - i > 1) gaps.push_back(end - i);
        i = text[i] == ' ' ? end : i + 1;
    }
    EXPECT_EQ(gaps, (std::vector<std::size_t>{14, 14}));
    EXPECT_EQ(text.rfind("analyze only \u2014 output silence for the live input ", 0), 0u);
    EXPECT_NE(text.find(" (required when capturing system audio via a loopback device); "),
              std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 28), " file playback stays audible");
}

} // namespace
