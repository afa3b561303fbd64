// The toolkit's stock widgets drawn in a real window with the theme applied to the style: the waterfall's
// settings row (its sliders, toggles and "Clear") and the kinds of control the bottom bar holds (a button,
// a switch, a picker, a check box) show the theme's colours and none of Dear ImGui's default blue.
#include "test_support/view_harness.h"

#include "tonvik_ui/modules.h"
#include "tonvik_ui/theme.h"
#include "tonvik_ui/ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using tonvik_test::Rgb;
using tonvik_test::rgb;
namespace theme = tonvik_ui::theme;
namespace state = tonvik_core::state;

// A translucent theme colour drawn over the opaque background, as the window blends it.
Rgb over(theme::Color32 c, theme::Color32 bg) {
    const std::uint32_t u = c.to_imgui();
    const float a = float(u >> 24) / 255.0f;
    auto mix = [a](std::uint32_t fg, int back) {
        return int(float(fg & 0xff) * a + float(back) * (1 - a) + 0.5f);
    };
    return {mix(u, bg.r), mix(u >> 8, bg.g), mix(u >> 16, bg.b)};
}

// Dear ImGui's default (dark) colours that are blue, drawn over the background.
std::vector<Rgb> default_blues(theme::Color32 bg) {
    const ImGuiStyle dark;
    std::vector<Rgb> blues;
    for (ImGuiCol c = 0; c < ImGuiCol_COUNT; ++c) {
        const ImVec4 v = dark.Colors[c];
        if (v.w > 0.0f && v.z > v.x + 0.2f)
            blues.push_back(over(theme::Color32::from_unmultiplied(
                                     std::uint8_t(v.x * 255 + 0.5f), std::uint8_t(v.y * 255 + 0.5f),
                                     std::uint8_t(v.z * 255 + 0.5f), std::uint8_t(v.w * 255 + 0.5f)),
                                 bg));
    }
    return blues;
}

// What the window draws, and where its controls landed (window points).
struct Controls {
    theme::Theme t;
    tonvik_ui::modules::Modules modules;
    state::WaterfallSettings settings;
    tonvik_dsp::engine::MeterSnapshot snapshot;
    tonvik_ui::samples::SampleHistory history;
    ImRect settings_row, button, toggle, picker, check;

    void draw() {
        theme::apply_to_style(t, ImGui::GetStyle());
        settings.wall = true; // a toggle shown selected
        const float width = tonvik_ui::ui::available().x;
        const ImVec2 top = ImGui::GetCursorScreenPos();
        tonvik_ui::ui::body_region("##waterfall", ImVec2(width, 80), [&] {
            const tonvik_ui::views::DrawInputs in{snapshot, history, t, nullptr, 48000.0, nullptr};
            bool fixed = false;
            modules.draw(state::ModuleKind::waterfall, in, settings, fixed);
            // The settings row is what lies above the plot area, the view's last item.
            settings_row = ImRect(top, ImVec2(top.x + width, ImGui::GetItemRectMin().y));
        });
        auto rect = [] { return ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); };
        ImGui::Button("Load file\u2026");
        button = rect();
        ImGui::SameLine();
        const ImVec2 text = ImGui::CalcTextSize("Post (main)");
        ImGui::Selectable("Post (main)", true, 0, ImVec2(text.x + 8, text.y + 6));
        toggle = rect();
        ImGui::SameLine();
        ImGui::SetNextItemWidth(110);
        if (ImGui::BeginCombo("##device", "Device")) ImGui::EndCombo();
        picker = rect();
        ImGui::SameLine();
        bool on = true;
        ImGui::Checkbox("##switch", &on);
        check = rect();
    }
};

TEST(ThemeStyleViews, StockControlsShowTheThemeAndNoDefaultBlue) {
    for (const char* name : {"solar", "ember", "mono"}) {
        SCOPED_TRACE(name);
        const theme::Theme t = theme::Theme::preset(name);
        auto controls = std::make_unique<Controls>();
        controls->t = t;
        tonvik_test::ViewHarness harness(ImVec2(460, 200), 1.0, rgb(t.bg));
        harness.show(ImRect(10, 10, 450, 190), [&] { controls->draw(); });
        harness.frames();
        harness.capture(std::string("stock-controls-") + name);

        ImRect row, button, toggle, picker, check;
        harness.locked([&] {
            row = controls->settings_row;
            button = controls->button;
            toggle = controls->toggle;
            picker = controls->picker;
            check = controls->check;
        });
        ASSERT_GT(row.GetHeight(), 8.0f);
        const std::vector<Rgb> blues = default_blues(t.bg);
        auto count = [&](Rgb c, const ImRect& r, int tolerance = 2) {
            return harness.count_near(c, int(r.Min.x), int(r.Min.y), int(r.Max.x), int(r.Max.y), tolerance);
        };
        for (const auto& [what, r] :
             {std::pair{"settings row", row}, std::pair{"button", button}, std::pair{"switch", toggle},
              std::pair{"picker", picker}, std::pair{"check box", check}}) {
            for (const Rgb& blue : blues)
                EXPECT_EQ(count(blue, r, 12), 0) << what << " shows the default blue " << blue;
        }

        // Each control is drawn in its slots: sliders with accent grabs on line-tinted frames, the selected
        // toggle and switch in the accent's tint, the button raised, the picker's arrow raised on its frame,
        // the check mark in the accent.
        const Rgb frame = over(t.line_faint, t.bg);
        const Rgb selected = over(t.accent_soft, t.bg);
        EXPECT_GT(count(rgb(t.accent), row), 3 * 20) << "three slider grabs";
        EXPECT_GT(count(frame, row), 3 * 200) << "three slider frames";
        EXPECT_GT(count(selected, row), 100) << "the selected toggle";
        EXPECT_GT(count(rgb(t.raised), button), int(button.GetArea() / 2));
        EXPECT_GT(count(selected, toggle), int(toggle.GetArea() / 2));
        EXPECT_GT(count(frame, picker), int(picker.GetArea() / 3));
        EXPECT_GT(count(rgb(t.raised), picker), 100) << "the arrow's square";
        EXPECT_GT(count(frame, check), 50);
        EXPECT_GT(count(rgb(t.accent), check), 10) << "the check mark";
    }
}

} // namespace
