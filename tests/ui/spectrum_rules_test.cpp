// Level and frequency scales, note names and the texts the spectrum views print, as tables of cases.
#include "tonvik_ui/views/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace tonvik_ui::views;
constexpr float inf = std::numeric_limits<float>::infinity();

TEST(SpectrumRules, LevelsMapToTheHeightBetweenMinus96AndMinus10) {
    EXPECT_EQ(norm_db(-96.0f), 0.0f);
    EXPECT_EQ(norm_db(-200.0f), 0.0f);
    EXPECT_EQ(norm_db(-inf), 0.0f);
    EXPECT_EQ(norm_db(-10.0f), 1.0f);
    EXPECT_EQ(norm_db(6.0f), 1.0f);
    EXPECT_FLOAT_EQ(norm_db(-53.0f), 0.5f);
}

TEST(SpectrumRules, FrequencyScale) {
    const FrequencyScale s48(48000.0, 2048);
    EXPECT_FLOAT_EQ(s48.bin_width, 48000.0f / 4096.0f);
    EXPECT_EQ(s48.top, 20000.0f);
    EXPECT_EQ(s48.bin(1000.0f), 85u); // 1000 Hz in bins of 11.71875 Hz
    EXPECT_EQ(s48.bin(-5.0f), 0u);
    EXPECT_EQ(s48.bin(std::nanf("")), 0u);
    EXPECT_EQ(s48.bin(1e9f), 2047u);
    EXPECT_FLOAT_EQ(s48.at(0.0f), 20.0f);
    EXPECT_NEAR(s48.at(1.0f), 20000.0f, 0.1f);
    const FrequencyScale s16(16000.0, 2048);
    EXPECT_EQ(s16.top, 8000.0f);
}

TEST(SpectrumRules, NoteNames) {
    const std::pair<float, const char*> cases[] = {{440.0f, "A4"},      {996.09375f, "B5"}, {261.63f, "C4"},
                                                   {16.0f, "C0"},       {15.9f, "—"},       {27.5f, "A0"},
                                                   {std::nanf(""), "—"}};
    for (const auto& [f, name] : cases)
        EXPECT_EQ(note_name(f), name) << f;
}

TEST(SpectrumRules, HighestReadout) {
    const float bw = 48000.0f / 4096.0f;
    std::vector<float> db(2048, -inf);
    EXPECT_EQ(highest_text(db, bw), "Highest: —");
    db[85] = -6.04f; // a loud 1 kHz tone lands in bin 85
    EXPECT_EQ(highest_text(db, bw), "Highest: -6.0 dB @ 996.1 Hz (B5)");
    db[86] = -6.04f; // equal values: the higher bin
    EXPECT_EQ(highest_text(db, bw), "Highest: -6.0 dB @ 1007.8 Hz (B5)");
    db[86] = -0.04f; // just under full scale: no "-0.0"
    EXPECT_EQ(highest_text(db, bw), "Highest: 0.0 dB @ 1007.8 Hz (B5)");
    db.assign(2048, -inf);
    db[1] = 0.0f; // bins 0 and 1 are never considered
    db[2] = -80.0f;
    EXPECT_EQ(highest_text(db, bw), "Highest: —");
    db[2] = -50.0f; // bin 2 at a low rate lies below 16 Hz
    EXPECT_EQ(highest_text(db, 8000.0f / 4096.0f), "Highest: -50.0 dB @ 3.9 Hz (—)");
    EXPECT_EQ(highest_text(std::vector<float>{0, 0}, bw), "Highest: —");
}

TEST(SpectrumRules, BandLabels) {
    EXPECT_EQ(band_label(25.4f), "25");
    EXPECT_EQ(band_label(999.4f), "999");
    EXPECT_EQ(band_label(1000.0f), "1.0k");
    EXPECT_EQ(band_label(1234.0f), "1.2k");
    EXPECT_EQ(band_label(16900.0f), "16.9k");
}

// Which bars are labelled, with labels as wide as in the view (8-point text, about 4.5 points a character).
TEST(SpectrumRules, BandLabelsThinOutOnNarrowPanels) {
    std::vector<float> widths;
    for (int j = 0; j < 31; ++j)
        widths.push_back(j < 14 ? 9.0f : 18.0f); // "22" … "790", then "1.2k" … "17.9k"
    const struct Case {
        float area_width;
        std::vector<std::size_t> shown;
    } cases[] = {
        // Wide: every other bar is labelled, and the last label (18 wide, under bar 30) fits inside.
        {1100, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30}},
        // 338 points wide, bars about 10 apart: the 18-point labels need every third bar; the last one
        // would run out of the area.
        {338, {0, 3, 6, 9, 12, 15, 18, 21, 24, 27}},
        // 158 points wide, bars about 4 apart: every fifth.
        {158, {0, 5, 10, 15, 20, 25}},
    };
    for (const Case& c : cases) {
        const ImRect area(0, 0, c.area_width, 70);
        const float left = 24, pitch = (c.area_width - 2 - left) / 31;
        EXPECT_EQ(band_labels_shown(left, pitch, widths, area), c.shown) << c.area_width;
    }
}

} // namespace
