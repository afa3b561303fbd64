// The dashboard drawn in a real 1100 × 740 window and driven with real pointer and key input: the panel grid
// (drag and drop, span and height controls, removal), the header, the layout bar with its presets and the
// reference-target editor window.
#include "test_support/view_harness.h"

#include "tonvik_ui/modules.h"
#include "tonvik_ui/panels/grid.h"
#include "tonvik_ui/panels/render.h"

#include <tonvik_targets/model.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace {

namespace fs = std::filesystem;
namespace state = tonvik_core::state;
namespace panels = tonvik_ui::panels;
namespace theme = tonvik_ui::theme;
using state::ModuleKind;
using tonvik_test::Rgb;

Rgb rgb(theme::Color32 c) {
    return {c.r, c.g, c.b};
}

std::vector<tonvik_targets::model::ReferenceTarget> builtin_targets() {
    auto file = tonvik_targets::model::read_builtin_file(tonvik_targets::model::builtin_targets_json());
    auto presets = file.value().presets;
    for (auto& t : presets)
        t.builtin = true;
    return presets;
}

// The dashboard filling a 1100 × 740 window, its configuration directory a temporary one.
class DashboardRender : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tonvik-dashboard-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_config = old;
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        targets = builtin_targets();
        modules = std::make_unique<tonvik_ui::modules::Modules>();
        harness = std::make_unique<tonvik_test::ViewHarness>(ImVec2(1100, 740));
    }
    void TearDown() override {
        harness.reset();
        if (saved_config) {
            setenv("XDG_CONFIG_HOME", saved_config->c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        fs::remove_all(dir);
    }

    // Draws the dashboard from the next frame on; every frame's requests are collected in `out`.
    void show() {
        harness->show(ImRect(0, 0, 1100, 740), [this] {
            const panels::DashboardInputs inputs{snapshot, history, targets, 48000.0, nullptr};
            panels::RenderOutput frame = panels::render(st, *modules, inputs);
            out.edits.insert(out.edits.end(), frame.edits.begin(), frame.edits.end());
            if (frame.window_size) out.window_size = frame.window_size;
            out.reset = out.reset || frame.reset;
            if (frame.window_size) ++window_size_frames;
            measure();
        });
        harness->frames();
    }
    // Widths of the widgets the tests aim at, measured with the window's own fonts and style.
    void measure() {
        const ImGuiStyle& style = ImGui::GetStyle();
        spacing = style.ItemSpacing.x;
        for (const char* text : {"\u00d7", "+", "\u2212", "\u21942", "\u21941", "\u21943", "1r", "2r", "3r"})
            widths[text] = ImGui::CalcTextSize(text).x;
        padding = style.FramePadding.x;
    }
    // The centre of a title bar control of `card`, counted from the right: 0 "×", 1 "+" (wider), 3 "−"
    // (narrower), 4 "+" (taller), 6 "−" (shorter); the labels 2 and 5 show `span` and `rows`.
    ImVec2 control(const ImRect& card, int index, int span, int rows) {
        const std::string texts[] = {"\u00d7", "+", "\u2194" + std::to_string(span),
                                     "\u2212", "+", std::to_string(rows) + "r",
                                     "\u2212"};
        float right = card.Max.x - 6;
        float centre = 0;
        harness->locked([&] {
            for (int i = 0; i <= index; ++i) {
                const bool is_label = i == 2 || i == 5;
                const float w = widths[texts[i]] + (is_label ? 0 : 2 * padding);
                centre = right - w / 2;
                right -= w + spacing / 2;
            }
        });
        return {centre, card.Min.y + 6 + 9};
    }
    void drag(ImVec2 from, ImVec2 to, bool release = true) {
        harness->move_to(from.x, from.y);
        harness->frames(2);
        harness->button(1, true);
        harness->frames(2);
        for (int i = 1; i <= 4; ++i) {
            harness->move_to(from.x + (to.x - from.x) * float(i) / 4,
                             from.y + (to.y - from.y) * float(i) / 4);
            harness->frames(2);
        }
        if (release) {
            harness->button(1, false);
            harness->frames(2);
        }
    }
    template <class F> auto with_state(F f) {
        decltype(f()) r;
        harness->locked([&] { r = f(); });
        return r;
    }
    void set_layout(const state::LayoutState& layout) {
        harness->locked([&] { st.layout = layout; });
        harness->frames();
    }

    // The top of the panel grid: the first rows at x 200 that show a card's colour for 20 points.
    int grid_top() {
        const Rgb panel = rgb(theme::Theme::preset(with_state([&] { return st.theme; })).panel);
        for (int y = 0; y < 700; ++y) {
            bool run = true;
            for (int dy = 0; dy < 20 && run; dy += 2)
                run = harness->pixel(200, y + dy) == panel;
            if (run) return y - 1; // the card's one-point edge is above
        }
        ADD_FAILURE() << "no card found";
        return 0;
    }
    // The card rectangles of the current layout in window points (no vertical scroll bar in these layouts).
    std::vector<std::pair<ModuleKind, ImRect>> cards() {
        const auto placement = with_state([&] { return panels::place_panels(st.layout, 1100.0f); });
        const float top = float(grid_top());
        std::vector<std::pair<ModuleKind, ImRect>> out_cards;
        for (const auto& s : placement.slots)
            out_cards.push_back({s.kind, ImRect(s.x, top + s.y, s.x2, top + s.y2)});
        return out_cards;
    }
    ImRect card(ModuleKind kind) {
        for (const auto& [k, r] : cards())
            if (k == kind) return r;
        ADD_FAILURE() << "no card of kind " << int(kind);
        return {};
    }
    void click(float x, float y) {
        harness->move_to(x, y);
        harness->frames(2);
        harness->button(1, true);
        harness->frames(2);
        harness->button(1, false);
        harness->frames(2);
    }

    // Four small panels in three columns, one row of 64 points each.
    static state::LayoutState four_panels() {
        state::LayoutState layout;
        layout.columns = 3;
        layout.row_height = 64;
        layout.order = {ModuleKind::spectrum, ModuleKind::levels, ModuleKind::meter, ModuleKind::scope};
        layout.heights.clear();
        layout.spans.clear();
        for (ModuleKind k : layout.order)
            layout.heights[k] = 1;
        return layout;
    }

    fs::path dir;
    std::optional<std::string> saved_config;
    std::vector<tonvik_targets::model::ReferenceTarget> targets;
    std::unique_ptr<tonvik_ui::modules::Modules> modules;
    std::unique_ptr<tonvik_test::ViewHarness> harness;
    tonvik_dsp::engine::MeterSnapshot snapshot;
    tonvik_ui::samples::SampleHistory history;
    state::InstanceState st;
    panels::RenderOutput out;
    int window_size_frames = 0;
    std::map<std::string, float> widths;
    float spacing = 0, padding = 0;
};

TEST_F(DashboardRender, TheDefaultDashboardAtMediumSize) {
    show();
    harness->frames(5);
    const theme::Theme t = theme::Theme::preset("aurora");
    EXPECT_EQ(harness->pixel(1095, 5), rgb(t.bg)) << "background up to the window's edge";
    harness->capture("dashboard");
}

TEST_F(DashboardRender, CardsStandWhereThePlacementPutsThem) {
    show();
    set_layout(four_panels());
    const theme::Theme t = theme::Theme::preset("aurora");
    const auto all = cards();
    ASSERT_EQ(all.size(), 4u);
    for (const auto& [kind, r] : all) {
        // The card's fill just inside its left edge, under the title; the gap to its left is background.
        EXPECT_EQ(harness->pixel(int(r.Min.x) + 3, int(r.GetCenter().y)), rgb(t.panel)) << int(kind);
        if (r.Min.x > 0) {
            EXPECT_EQ(harness->pixel(int(r.Min.x) - 5, int(r.GetCenter().y)), rgb(t.bg));
        }
        // The body is the module's plot, inside the card's margins (the spectrum has its scale there).
        if (kind != ModuleKind::spectrum) {
            EXPECT_EQ(harness->pixel(int(r.GetCenter().x), int(r.Max.y) - 10), rgb(t.plot_bg)) << int(kind);
        }
    }
    // Below the last row: background.
    EXPECT_EQ(harness->pixel(550, int(all[3].second.Max.y) + 6), rgb(t.bg));
    harness->capture("dashboard-grid");
}

TEST_F(DashboardRender, DraggingATitleOntoAnotherPanelReordersWhileTheButtonIsHeld) {
    show();
    set_layout(four_panels());
    const ImRect levels = card(ModuleKind::levels), scope = card(ModuleKind::scope);
    // Grab the title of "Levels" and hold it over "Scope".
    drag(ImVec2(levels.Min.x + 16, levels.Min.y + 15), scope.GetCenter(), false);
    using K = ModuleKind;
    EXPECT_EQ(with_state([&] { return st.layout.order; }),
              (std::vector<K>{K::spectrum, K::meter, K::scope, K::levels}));
    // The dragged panel (now where the pointer is) is dimmed.
    const theme::Theme t = theme::Theme::preset("aurora");
    const ImRect moved = card(K::levels);
    EXPECT_LT(harness->pixel(int(moved.Min.x) + 3, int(moved.GetCenter().y)).g, rgb(t.panel).g);
    harness->capture("dashboard-drag");
    harness->button(1, false);
    harness->frames(2);
    // Once released, moving over another panel changes nothing.
    harness->move_to(card(K::spectrum).GetCenter().x, card(K::spectrum).GetCenter().y);
    harness->frames(3);
    EXPECT_EQ(with_state([&] { return st.layout.order; }),
              (std::vector<K>{K::spectrum, K::meter, K::scope, K::levels}));
    EXPECT_EQ(harness->pixel(int(moved.Min.x) + 3, int(moved.GetCenter().y)), rgb(t.panel))
        << "no longer dimmed";
    // Dragging "Scope" onto "Spectrum" puts it first.
    drag(ImVec2(card(K::scope).Min.x + 14, card(K::scope).Min.y + 15), card(K::spectrum).GetCenter());
    EXPECT_EQ(with_state([&] { return st.layout.order; }),
              (std::vector<K>{K::scope, K::spectrum, K::meter, K::levels}));
}

TEST_F(DashboardRender, TitleControlsWidenNarrowHeightenAndRemove) {
    using K = ModuleKind;
    show();
    set_layout(four_panels());
    const theme::Theme t = theme::Theme::preset("aurora");
    const ImRect spectrum = card(K::spectrum);
    const int gap_x = int(spectrum.Max.x) + 5, mid_y = int(spectrum.Min.y) + 4; // above the title
    EXPECT_EQ(harness->pixel(gap_x, mid_y), rgb(t.bg));

    auto clicked = [&](K kind, int index) {
        const auto [span, rows] = with_state([&] {
            return std::pair<int, int>(panels::panel_span(st.layout, kind, 3),
                                       panels::panel_rows(st.layout, kind));
        });
        const ImVec2 at = control(card(kind), index, span, rows);
        click(at.x, at.y);
    };
    clicked(K::spectrum, 1); // wider
    EXPECT_EQ(with_state([&] { return st.layout.spans; }), (std::map<K, std::uint8_t>{{K::spectrum, 2}}));
    EXPECT_EQ(harness->pixel(gap_x, mid_y), rgb(t.panel)) << "the card now covers the gap";
    clicked(K::spectrum, 3); // narrower
    EXPECT_EQ(with_state([&] { return st.layout.spans; }), (std::map<K, std::uint8_t>{{K::spectrum, 1}}));
    clicked(K::spectrum, 6); // shorter: already one row
    clicked(K::spectrum, 4); // taller
    EXPECT_EQ(with_state([&] { return st.layout.heights.at(K::spectrum); }), 2);
    EXPECT_EQ(card(K::spectrum).GetHeight(), 2 * 64 + 10);

    const ImRect meter = card(K::meter);
    clicked(K::meter, 0); // ×
    EXPECT_EQ(with_state([&] { return st.layout.enabled; }), (std::map<K, bool>{{K::meter, false}}));
    EXPECT_EQ(with_state([&] { return st.layout.order.size(); }), 4u) << "the kind stays in the order";
    const auto shown = cards();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].first, K::scope) << "the scope takes the meter's place";
    EXPECT_EQ(shown[2].second.Min.x, meter.Min.x);
}

} // namespace
