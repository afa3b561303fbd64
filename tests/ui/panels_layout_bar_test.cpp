#include "tonvik_ui/panels/layout_bar.h"

#include "tonvik_ui/panels/grid.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using namespace tonvik_ui::panels;
using K = ModuleKind;
namespace fs = std::filesystem;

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
    struct Row {
        float label, minus, value, plus, spacing, width;
    };
    for (const auto [label, minus, value, plus, spacing, width] :
         {Row{16, 15, 24, 15, 8, 94}, Row{16, 15, 24, 15, 0, 70}, Row{14.5f, 12, 30.25f, 12, 4, 80.75f}})
        EXPECT_FLOAT_EQ(row_height_control_width(label, minus, value, plus, spacing), width);
}

TEST(PanelsLayoutBar, PresetNamesAreTrimmedAndMustNotBeEmpty) {
    EXPECT_EQ(preset_name_to_commit("  Mix view \t"), "Mix view");
    EXPECT_EQ(preset_name_to_commit("\u00a0Live\u3000"), "Live"); // Unicode white space too
    EXPECT_EQ(preset_name_to_commit(""), std::nullopt);
    EXPECT_EQ(preset_name_to_commit(" \n "), std::nullopt);
}

// Two editors sharing one configuration directory.
class PanelsPresets : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tonvik-panels-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        const char* old = std::getenv("XDG_CONFIG_HOME");
        if (old) saved_ = old;
        setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
    void TearDown() override {
        if (saved_) {
            setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        fs::remove_all(dir_);
    }
    static std::vector<std::string> names(const std::vector<LayoutPreset>& presets) {
        std::vector<std::string> out;
        for (const auto& p : presets)
            out.push_back(p.name);
        return out;
    }
    std::string file_text() const {
        std::ifstream in(dir_ / "com.Quorbell.Tonvik" / "layouts.json");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path dir_;
    std::optional<std::string> saved_;
};

TEST_F(PanelsPresets, ASecondEditorKeepsWhatTheFirstSaved) {
    LayoutState wide;
    wide.columns = 6;
    const LayoutState compact = LayoutState::compact();

    std::vector<LayoutPreset> first = tonvik_core::config::load_layout_presets();
    std::vector<LayoutPreset> second = tonvik_core::config::load_layout_presets();
    ASSERT_TRUE(first.empty());

    first = save_preset_change(first, PresetSave{"Mix", wide});
    second = save_preset_change(second, PresetSave{"Master", compact}); // had never seen "Mix"
    EXPECT_EQ(names(second), (std::vector<std::string>{"Mix", "Master"}));
    EXPECT_EQ(tonvik_core::config::load_layout_presets(), second);

    // Saving a name again replaces the preset of that name and moves it to the end.
    first = save_preset_change(first, PresetSave{"Mix", compact});
    EXPECT_EQ(names(first), (std::vector<std::string>{"Master", "Mix"}));
    EXPECT_EQ(first.back().layout, compact);

    // The second editor deletes the "Mix" it saw (the old one): the preset of that name goes.
    second = save_preset_change(second, PresetDelete{{"Mix", wide}});
    EXPECT_EQ(names(second), std::vector<std::string>{"Master"});
    EXPECT_EQ(tonvik_core::config::load_layout_presets(), second);

    // Deleting the only preset leaves an empty list in the file.
    first = save_preset_change(first, PresetDelete{{"Master", compact}});
    EXPECT_TRUE(first.empty());
    EXPECT_NE(file_text().find("\"presets\": []"), std::string::npos) << file_text();
}

TEST(PanelsPresetList, DeleteTakesTheExactPresetFirst) {
    LayoutState wide;
    wide.columns = 6;
    std::vector<LayoutPreset> presets{{"A", LayoutState()}, {"A", wide}, {"B", wide}};
    apply_preset_change(presets, PresetDelete{{"A", wide}});
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_EQ(presets[0], (LayoutPreset{"A", LayoutState()}));
    apply_preset_change(presets, PresetDelete{{"C", wide}}); // gone already: nothing happens
    EXPECT_EQ(presets.size(), 2u);
}

} // namespace
