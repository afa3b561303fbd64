// The rules behind the file bar, without a window: the progress bar's fill, the file, position and
// preparing labels and how they are shortened; what the bottom bar gives way in which order; and the hover
// texts of the file bar's controls and of the device panel's "Mute" in each state (the panel's other rules
// are tested with the standalone services, tests/standalone/devices_test.cpp).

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

// Shortened in the middle: the start and the end of the name around "…", the extension and the length whole.
TEST(FileBarRules, ALongFileLabelIsShortenedInTheMiddle) {
    const std::string long_name = std::string(98, 'a') + std::string(98, 'z') + ".wav";
    const struct {
        std::string name;
        double seconds;
        float width;
        std::string shown;
    } cases[] = {
        {"song.wav", 180, 100, "song.wav \u00b7 3:00"},
        {"song.wav", 180, 15, "song.wav \u00b7 3:00"},
        {"a very long name.flac", 180, 20, "a ve\u2026ame.flac \u00b7 3:00"},
        {"a very long name.flac", 180, 13, "\u2026.flac \u00b7 3:00"},
        {"a very long name.flac", 180, 12, ""},
        {"session 2024-05-01 take 3.wav", 180, 24, "sessio\u2026take 3.wav \u00b7 3:00"},
        {"README", 0, 10, "R\u2026E \u00b7 0:00"},
        {"Mix ## live.wav", 5, 22, "Mix ## live.wav \u00b7 0:05"},
        {"100% loud.wav", 5, 16, "10\u2026ud.wav \u00b7 0:05"},
        {"\u00e9t\u00e9 \u00e0 la plage.flac", 0, 18, "\u00e9t\u00e9\u2026ge.flac \u00b7 0:00"},
        {long_name, 180, 40, std::string(14, 'a') + "\u2026" + std::string(14, 'z') + ".wav \u00b7 3:00"},
    };
    for (const auto& c : cases) {
        const std::string shown = fit_file_label(c.name, c.seconds, c.width, characters);
        EXPECT_EQ(shown, c.shown) << c.name << " in " << c.width;
        EXPECT_LE(characters(shown), c.width);
    }
    EXPECT_EQ(shortest_file_label("a very long name.flac", 180), "\u2026.flac \u00b7 3:00");
    EXPECT_EQ(shortest_file_label("a.b", 180), "a.b \u00b7 3:00") << "shorter than its shortest form";
}

// The order in which the bar gives way, on one set of natural widths at falling window widths: a long file
// name takes the room of the labels and the pickers' width before it is shortened; a status message takes
// what the name leaves after the buttons, or, when that is more, the name's own room down to its shortest
// form, drawn between the name and the buttons.
TEST(BarPlan, LabelsGiveWayToTheFileNameWhichGivesWayToAMessage) {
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
        // The name whole; the message in its room, the name shortened for it; the link takes the rest.
        {2000, {true, 140, 0, 1000, 300, 154, true}},
        // The name shortened for the room of the labels and pickers, then for the message.
        {900, {false, 64, 0, 292, 228, 24, true}},
        {838, {false, 64, 0, 230, 166, 24, true}},
        {800, {false, 64, 0, 192, 128, 24, true}},
        {650, {false, 64, 0, 60, 0, 0}},   // its shortest form; no room for a message
        {500, {false, 64, 1, 60, 0, 0}},   // the source switch moves into the popup
        {420, {false, 64, 2, 0, 102, 24}}, // and the file bar
        {100, {false, 64, 3, 0, 0, 0}},    // and the device panel
        {50, {false, 64, 3, 0, 0, 0}},     // nothing more can give way
    };
    for (const auto& c : cases) {
        const BarPlan p = plan_bar(w, c.available);
        EXPECT_EQ(p, c.plan) << c.available << ": labels " << p.labels << " picker " << p.picker_width
                             << " overflow " << p.overflow << " file " << p.file_label << " status "
                             << p.status << " link " << p.link << " beside " << p.status_beside_label;
    }
    w.status = 0; // without a message the name takes the room
    EXPECT_EQ(plan_bar(w, 2000), (BarPlan{true, 140, 0, 1000, 0, 154}));
    EXPECT_EQ(plan_bar(w, 900), (BarPlan{false, 64, 0, 292, 0, 24}));
}

// A message moves no control: the level and the file label's room are those without it. It is cut or left
// out only when neither what the label leaves after the buttons nor the label's own room down to its
// shortest form holds it.
TEST(BarPlan, AMessageMovesNothingAndIsCutOnlyOnceTheNameCanGiveNoMore) {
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
        for (float status : {30.0f, 200.0f, 500.0f})
            for (float available : {420.0f, 560.0f, 700.0f, 760.0f, 850.0f, 1084.0f, 1500.0f}) {
                SCOPED_TRACE(std::to_string(label) + " and " + std::to_string(status) + " in " +
                             std::to_string(available));
                w.file_label = label;
                w.status = 0;
                const BarPlan quiet = plan_bar(w, available);
                w.status = status;
                const BarPlan message = plan_bar(w, available);
                EXPECT_EQ(message.overflow, quiet.overflow);
                EXPECT_EQ(message.labels, quiet.labels);
                EXPECT_EQ(message.picker_width, quiet.picker_width);
                EXPECT_EQ(message.file_label, quiet.file_label) << "the buttons stay where they are";
                if (message.status < status && quiet.file_label > 0) {
                    EXPECT_GE(message.status, quiet.file_label - w.file_label_min - w.spacing)
                        << "the name gave way first";
                }
            }
}

// The bar of the application at its default size (1100 points wide, 1084 inside the padding) with a file
// whose label ("3341-01_sine1k_-23dBFS_20s_44k1.wav · 0:20") is 157 points wide, its shortest form
// ("….wav · 0:20") 42: the widths the bar measures there. The label's room is whole wherever the bar holds
// it, loaded or playing, and a status text changes no control's place: it takes what the label leaves after
// the buttons, or the label's room down to its shortest form when that is more.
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
        {"default size, loaded, a status", loaded, 180, 1084, {true, 140, 0, 157, 107, 0, true}},
        {"default size, playing", playing, 0, 1084, {true, 140, 0, 157, 0, 0}},
        {"default size, playing, a status", playing, 180, 1084, {true, 140, 0, 157, 107, 0, true}},
        {"a short status beside", playing, 10, 1084, {true, 140, 0, 157, 10, 0}},
        {"just wide enough", playing, 0, 899.25f + 165, {true, 140, 0, 157, 0, 0}},
        {"a point less: the labels go first", playing, 0, 899.25f + 164, {false, 140, 0, 157, 0, 0}},
        // A window 866 points wide: "Analyze", "Input" and "Output" give way to the name, and the pickers
        // narrow, loaded or playing.
        {"866 wide, loaded", loaded, 0, 850, {false, 64, 0, 157, 0, 0}},
        {"866 wide, playing, a status", playing, 180, 850, {false, 64, 0, 157, 107, 0, true}},
        // Narrower windows give way as before: the pickers, the source switch, the file bar.
        {"760 wide, playing", playing, 0, 744, {false, 64, 0, 103.75f, 0, 0}},
        {"760 wide, playing, a status", playing, 180, 744, {false, 64, 0, 103.75f, 53.75f, 0, true}},
        {"600 wide, playing", playing, 180, 584, {false, 64, 1, 80.75f, 30.75f, 0, true}},
        {"420 wide, playing", playing, 180, 404, {false, 64, 2, 0, 109.75f, 0}},
        // A 250-byte name (a label far wider than the bar) and "export failed: File name too long".
        {"a 250-byte name at the default size", loaded, 170, 1084, {false, 64, 0, 527.75f, 170, 0, true}},
        {"a 250-byte name 866 wide", loaded, 170, 850, {false, 64, 0, 293.75f, 170, 0, true}},
    };
    for (const auto& c : cases) {
        w.file = c.file;
        w.status = c.status;
        w.file_label = std::string_view(c.what).starts_with("a 250") ? 1400.0f : 157.0f;
        const BarPlan p = plan_bar(w, c.available);
        EXPECT_EQ(p, c.plan) << c.what << ": labels " << p.labels << " picker " << p.picker_width
                             << " overflow " << p.overflow << " file " << p.file_label << " status "
                             << p.status << " link " << p.link << " beside " << p.status_beside_label;
    }
    // A label of 330 points (a 73-character name) at the default size: whole, once the labels are gone.
    w.file = loaded;
    w.status = 0;
    w.file_label = 330;
    EXPECT_EQ(plan_bar(w, 1084), (BarPlan{false, 140, 0, 330, 0, 0}));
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

// A press counts on a button the pointer came onto after the button took its place, or that had stood
// there 0.3 s: frame by frame, the button's place and whether the pointer is over it, and the answer for a
// press in the last frame.
TEST(BarButtons, APressCountsOnlyOnAButtonThePointerCameToOrThatStoodLongEnough) {
    struct Frame {
        float x;
        int frame;
        bool over;
    };
    const struct {
        const char* what;
        std::vector<Frame> frames; // 0.1 s apart
        bool counts;
    } cases[] = {
        {"appears under the resting pointer", {{10, 1, true}}, false},
        {"stands under it 0.2 s", {{10, 1, true}, {10, 2, true}, {10, 3, true}}, false},
        {"stands under it 0.3 s", {{10, 1, true}, {10, 2, true}, {10, 3, true}, {10, 4, true}}, true},
        {"the pointer comes onto it", {{10, 1, false}, {10, 2, true}}, true},
        {"the pointer leaves and comes back", {{10, 1, true}, {10, 2, false}, {10, 3, true}}, true},
        {"moves under the pointer", {{10, 1, false}, {10, 2, true}, {40, 3, true}}, false},
        {"drawn again after a frame without it", {{10, 1, false}, {10, 2, true}, {10, 4, true}}, false},
        {"moves, then the pointer comes onto it", {{10, 1, true}, {40, 2, false}, {40, 3, true}}, true},
    };
    for (const auto& c : cases) {
        Placement placement;
        bool counts = false;
        for (const Frame& f : c.frames)
            counts = place_button(placement, f.x, 300, f.frame, 0.1f, f.over);
        EXPECT_EQ(counts, c.counts) << c.what;
    }
}

// Each control's hover text says what a click does in the state it is drawn in.
TEST(BarHoverTexts, SayWhatAClickDoesNow) {
    using C = FileControl;
    const PlayerState idle{}, preparing{false, false, true}, playing{true, true, false},
        paused{false, true, false};
    const struct {
        C control;
        PlayerState state;
        const char* label;
        const char* hover;
    } cases[] = {
        {C::load, idle, "Load file\u2026",
         "choose an audio file and analyze it whole; Overview and Track Info then show the file"},
        {C::cancel_analysis, idle, "\u00d7##tonvik-cancel-analysis", "stop the analysis"},
        {C::play, idle, "Play",
         "prepare the file and play it from its start, through the analyzer and the output"},
        {C::play, preparing, "Play",
         "the file plays from its start once it is prepared; a click starts preparing it again"},
        {C::play, playing, "Pause", "pause playback; Play goes on from here"},
        {C::play, paused, "Play", "play on from the position shown, through the analyzer and the output"},
        {C::stop, playing, "Stop",
         "stop playback and go back to the start; the output carries the live input again"},
        {C::svg, idle, "SVG", "save the overview card as SVG beside the audio file"},
        {C::png, playing, "PNG", "save the overview card as PNG (2\u00d7) beside the audio file"},
        {C::close, playing, "\u00d7##tonvik-close-file", "close the file and go back to the live input"},
    };
    for (const auto& c : cases) {
        const ControlText text = file_control(c.control, c.state);
        EXPECT_STREQ(text.label, c.label) << int(c.control);
        EXPECT_STREQ(text.hover, c.hover) << c.label;
    }

    // "Mute" is needed only when the output goes to the monitored sink, not for every loopback capture.
    EXPECT_STREQ(mute_hover(false),
                 "silence the live input at the output and analyze only (a playing file is still heard); "
                 "needed when Tonvik plays to the sink whose monitor it records, which would feed back");
    EXPECT_STREQ(mute_hover(true), "the live input is silent at the output (it is still measured; a playing "
                                   "file is heard); click to pass it through again");
}

} // namespace
