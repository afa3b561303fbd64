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
        });
        harness->frames();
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
};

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

} // namespace
