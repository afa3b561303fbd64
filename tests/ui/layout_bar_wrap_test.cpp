// The layout bar's groups wrap as one: the dashboard drawn at 760 and 1600 points wide, read back by pixels.
// "GRID" and its eight cells share one line, and so do "ROW", "−", the row height and "+".
#include "test_support/view_harness.h"

#include "tonvik_ui/modules.h"
#include "tonvik_ui/panels/layout_bar.h"
#include "tonvik_ui/panels/render.h"
#include "tonvik_ui/ui.h"

#include <tonvik_targets/model.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace panels = tonvik_ui::panels;
namespace theme = tonvik_ui::theme;
namespace state = tonvik_core::state;
using tonvik_test::Rgb;
using tonvik_test::rgb;

// The sizes the bar is laid out with, as the window measured them, and where the panel grid begins.
struct Measures {
    float spacing = 0;
    float grid_label = 0, row_label = 0, value_label = 0, minus = 0, plus = 0;
    float grid_top = 0;
    Rgb button{0, 0, 0};
};

struct Dashboard {
    state::InstanceState st;
    tonvik_ui::modules::Modules modules;
    tonvik_dsp::engine::MeterSnapshot snapshot;
    tonvik_ui::samples::SampleHistory history;
    std::vector<tonvik_targets::model::ReferenceTarget> targets;
    Measures m;

    void draw() {
        const theme::Theme t = theme::Theme::preset(st.theme);
        theme::apply_to_style(t, ImGui::GetStyle());
        const panels::DashboardInputs inputs{snapshot, history, targets, 48000.0, nullptr, {}};
        (void)panels::render(st, modules, inputs);

        const ImGuiStyle& style = ImGui::GetStyle();
        auto label = [](const std::string& text, float size) {
            return window_host::text_size(tonvik_ui::ui::font(tonvik_ui::ui::Family::Proportional, size),
                                          size, text)
                .x;
        };
        m.spacing = style.ItemSpacing.x;
        m.grid_label = label("GRID", 8.5f);
        m.row_label = label("ROW", 8.5f);
        m.value_label = label(panels::row_height_label(st.layout), 9.0f);
        m.minus = ImGui::CalcTextSize("\u2212").x + 2 * style.FramePadding.x;
        m.plus = ImGui::CalcTextSize("+").x + 2 * style.FramePadding.x;
        const ImU32 button = ImGui::GetColorU32(ImGuiCol_Button);
        m.button = {int(button & 0xff), int(button >> 8 & 0xff), int(button >> 16 & 0xff)};
        // The grid's scroll area is a child window named "<parent>/tonvik-panel-grid_<id>".
        for (ImGuiWindow* w : GImGui->Windows) {
            const char* last = std::strrchr(w->Name, '/');
            if (w->Active && last && std::strncmp(last + 1, "tonvik-panel-grid_", 18) == 0)
                m.grid_top = w->Pos.y;
        }
    }
};

// One window of the given width: the rows above the panel grid, read with a given layout.
class Bar {
public:
    explicit Bar(float width)
        : width_(int(width))
        , harness_(ImVec2(width, 1000), 1.0, rgb(theme::Theme::preset("aurora").bg)) {
        harness_.show(ImRect(16, 12, width - 16, 960), [this] { dashboard_.draw(); });
        harness_.frames();
    }
    Measures measures() {
        Measures m;
        harness_.locked([&] { m = dashboard_.m; });
        return m;
    }
    // The pixels above the grid, row by row, with the layout changed by `change`.
    std::vector<Rgb> read(const std::function<void(state::LayoutState&)>& change) {
        harness_.locked([&] { change(dashboard_.st.layout); });
        harness_.frames();
        return harness_.pixels(0, 0, width_, int(measures().grid_top));
    }
    int width() const { return width_; }
    void capture(const std::string& name) { harness_.capture(name); }

private:
    int width_;
    Dashboard dashboard_;
    tonvik_test::ViewHarness harness_;
};

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1; // inclusive
    void add(int x, int y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    bool empty() const { return x1 < 0; }
};

// How many pixels of the rectangle (x0, y0 included, x1, y1 not) lie within `tolerance` of `c`.
int count(const std::vector<Rgb>& pixels, int width, Rgb c, int x0, int y0, int x1, int y1, int tolerance) {
    int n = 0;
    const int height = int(pixels.size()) / width;
    for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, width); ++x)
            n += tonvik_test::distance(pixels[std::size_t(y * width + x)], c) <= tolerance;
    return n;
}

// The dashboard reads the layout presets: from a configuration directory of the test's own.
class LayoutBarWrap : public ::testing::TestWithParam<float> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tonvik-layout-bar-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_ = old;
        setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
    void TearDown() override {
        if (saved_) {
            setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        std::filesystem::remove_all(dir_);
    }

private:
    std::filesystem::path dir_;
    std::optional<std::string> saved_;
};

TEST_P(LayoutBarWrap, GridAndRowEachStayOnOneLine) {
    Bar bar(GetParam());
    const theme::Theme t = theme::Theme::preset("aurora");
    const Rgb raised = rgb(t.raised), faint = rgb(t.text_faint);
    const int w = bar.width();
    bar.capture("layout-bar-" + std::to_string(w));

    // Each cell is where the raised fill of the selected column shows, and in no other reading.
    std::vector<std::vector<Rgb>> by_columns;
    for (int n = 1; n <= 8; ++n)
        by_columns.push_back(bar.read([n](state::LayoutState& l) { l.columns = std::uint8_t(n); }));
    const Measures m = bar.measures();
    ASSERT_GT(m.grid_top, 60.0f);
    std::vector<Box> cells(8);
    for (std::size_t i = 0; i < by_columns[0].size(); ++i) {
        for (std::size_t n = 0; n < 8; ++n) {
            bool only_here = by_columns[n][i] == raised;
            for (std::size_t k = 0; k < 8 && only_here; ++k)
                only_here = k == n || by_columns[k][i] != raised;
            if (only_here) cells[n].add(int(i) % w, int(i) / w);
        }
    }
    for (int n = 0; n < 8; ++n) {
        SCOPED_TRACE("cell " + std::to_string(n + 1));
        ASSERT_FALSE(cells[std::size_t(n)].empty());
        const Box& c = cells[std::size_t(n)];
        EXPECT_NEAR(c.x1 - c.x0 + 1, 17, 1);
        EXPECT_NEAR(c.y1 - c.y0 + 1, 17, 1);
        EXPECT_EQ(c.y0, cells[0].y0) << "on the line of the first cell";
        EXPECT_NEAR(c.x0 - cells[0].x0, n * (17 + m.spacing), 1.0);
    }
    // "GRID" just before the first cell, on its line.
    const Box& first = cells[0];
    const int grid_right = first.x0 - int(m.spacing);
    EXPECT_GT(count(by_columns[0], w, faint, grid_right - int(m.grid_label) - 1, first.y0, grid_right + 1,
                    first.y1 + 1, 60),
              10)
        << "GRID is not left of its first cell";

    // The row height's value is where two readings with different heights differ first (its first digit;
    // what follows on its line may move with its width).
    const auto h104 = bar.read([](state::LayoutState& l) {
        l.columns = 3;
        l.row_height = 104;
    });
    const Measures m104 = bar.measures();
    const auto h200 = bar.read([](state::LayoutState& l) { l.row_height = 200; });
    int first_row = -1;
    for (std::size_t i = 0; i < h104.size() && i < h200.size() && first_row < 0; ++i)
        if (h104[i] != h200[i]) first_row = int(i) / w;
    ASSERT_GE(first_row, 0) << "the value did not change";
    Box value;
    for (int y = first_row; y < first_row + 14; ++y)
        for (int x = 0; x < w; ++x)
            if (h104[std::size_t(y * w + x)] != h200[std::size_t(y * w + x)]) value.add(x, y);
    // The buttons around it are a full line tall; the value's glyphs lie within that line.
    const int top = value.y0, bottom = value.y1 + 1, rows = bottom - top;
    const int minus_right = value.x0 - int(m104.spacing);
    const int minus_left = minus_right - int(m104.minus);
    EXPECT_GT(count(h104, w, m104.button, minus_left + 1, top, minus_right - 1, bottom, 2),
              (minus_right - minus_left - 2) * rows / 2)
        << "\u2212 is not left of the value, on its line";
    const int plus_left = value.x0 + int(m104.value_label + m104.spacing) + 1;
    EXPECT_GT(count(h104, w, m104.button, plus_left + 1, top, plus_left + int(m104.plus) - 2, bottom, 2),
              (int(m104.plus) - 3) * rows / 2)
        << "+ is not right of the value, on its line";
    const int row_right = minus_left - int(m104.spacing);
    EXPECT_GT(
        count(h104, w, faint, row_right - int(m104.row_label) - 1, top - 2, row_right + 1, bottom + 2, 60), 5)
        << "ROW is not left of \u2212, on its line";
}

// 760 points split "GRID 1 2" from "3 … 8" and 1600 "GRID 1 … 7" from "8" when the bar wrapped item by item.
INSTANTIATE_TEST_SUITE_P(Widths, LayoutBarWrap, ::testing::Values(760.0f, 1600.0f));
} // namespace
