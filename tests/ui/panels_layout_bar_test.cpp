/*
 * Checks the layout bar's helpers: module chips that toggle a kind's enabled flag, the row-height
 * stepper that works from the limited value, the widths of its control groups, and the trimming of
 * preset names.
 */
#include "tonvik_ui/panels/layout_bar.h"

#include "tonvik_ui/panels/grid.h"

#include <gtest/gtest.h>

namespace {

using namespace tonvik_ui::panels;
using K = ModuleKind;

// A kind with no enabled entry reads as on, and each toggle writes the explicit opposite.
TEST(PanelsLayoutBar, ChipsToggleAndMeasure) {
    LayoutState layout;
    layout.enabled.clear();
    EXPECT_TRUE(chip_on(layout, K::scope));
    toggle_chip(layout, K::scope);
    EXPECT_EQ(layout.enabled.at(K::scope), false);
    toggle_chip(layout, K::scope);
    EXPECT_EQ(layout.enabled.at(K::scope), true);

    EXPECT_FLOAT_EQ(chip_width(K::spectrum_bars, false), 92.2f);
    EXPECT_FLOAT_EQ(chip_width(K::spectrum_bars, true), 101.2f);
}

// Steps of 8 start from the height as limited to 64–260 and stay in that range: 256 stepped up
// gives 260, and a stored 300 reads 260 and steps down to 252.
TEST(PanelsLayoutBar, RowHeightStepsFromTheLimitedValue) {
    struct Case {
        std::uint16_t stored;
        const char* label;
        std::uint16_t down;
        std::uint16_t up;
    };
    for (const auto [stored, label, down, up] :
         {Case{64, "64px", 64, 72}, Case{256, "256px", 248, 260}, Case{20, "64px", 64, 72},
          Case{300, "260px", 252, 260}, Case{104, "104px", 96, 112}}) {
        LayoutState layout;
        layout.row_height = stored;
        EXPECT_EQ(row_height_label(layout), label);
        EXPECT_EQ(row_height_down(layout), down) << stored;
        EXPECT_EQ(row_height_up(layout), up) << stored;
    }
}

TEST(PanelsLayoutBar, GroupWidthsOnOneLine) {
    struct Case {
        float label, spacing, chooser;
    };
    // The label, then eight cells of 17 points, each after the spacing.
    for (const auto [label, spacing, chooser] :
         {Case{20.0f, 8.0f, 220.0f}, Case{0.0f, 0.0f, 136.0f}, Case{18.5f, 4.0f, 186.5f}})
        EXPECT_FLOAT_EQ(column_chooser_width(label, spacing), chooser) << label << " " << spacing;
    // The row-height control adds its four widths and three spacings: 16 + 15 + 24 + 15 + 3 × 8 =
    // 94.
    struct Row {
        float label, minus, value, plus, spacing, width;
    };
    for (const auto [label, minus, value, plus, spacing, width] :
         {Row{16, 15, 24, 15, 8, 94}, Row{16, 15, 24, 15, 0, 70}, Row{14.5f, 12, 30.25f, 12, 4, 80.75f}})
        EXPECT_FLOAT_EQ(row_height_control_width(label, minus, value, plus, spacing), width);
}

// Unicode white space is trimmed at both ends; a name left empty gives nullopt, so nothing is
// committed.
TEST(PanelsLayoutBar, PresetNamesAreTrimmedAndMustNotBeEmpty) {
    EXPECT_EQ(preset_name_to_commit("  Mix view \t"), "Mix view");
    EXPECT_EQ(preset_name_to_commit("\u00a0Live\u3000"), "Live"); // Unicode white space too
    EXPECT_EQ(preset_name_to_commit(""), std::nullopt);
    EXPECT_EQ(preset_name_to_commit(" \n "), std::nullopt);
}

} // namespace
