// The rules behind the file bar, without a window: the progress bar's fill, the file, position and
// preparing labels; and the device panel's mute hover text (its other rules are tested with the
// standalone services, tests/standalone/devices_test.cpp).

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

TEST(FileBarRules, PreparingLabelInWholePercent) {
    EXPECT_EQ(preparing_label(0), "preparing\u2026 0%");
    EXPECT_EQ(preparing_label(333), "preparing\u2026 33%");
    EXPECT_EQ(preparing_label(1000), "preparing\u2026 100%");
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
