// Names in scripts beyond the embedded fonts, drawn in a real window: a Cyrillic, a CJK and a Greek name
// drawn by a view and shown in a picker read as themselves, not as "?????". Each name is drawn beside
// "?????" in the same place of its row; the two drawings differ once the atlas holds the name's characters
// (the first frames draw "?" until then). A character no installed font has, and one beyond U+FFFF, shows
// the replacement mark.
// TONVIK_VIEW_CAPTURE=<directory> keeps a PNG of the window.
#include "test_support/view_harness.h"
#include "test_support/wait.h"

#include "tonvik_ui/ui.h"

#include <window_host/toolkit.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using tonvik_test::Rgb;
namespace ui = tonvik_ui::ui;
namespace theme = tonvik_ui::theme;

constexpr int window_width = 520, row_height = 34, half = 250;

enum class Route { painted, painted_monospace, picker };
struct NameCase {
    const char* what;
    const char* name; // five characters
    Route route;
};
const std::vector<NameCase> cases = {
    {"Cyrillic, painted", "Плеер", Route::painted},
    {"CJK, painted", "東京の夜明", Route::painted},
    {"CJK, painted monospaced", "東京の夜明", Route::painted_monospace},
    {"Cyrillic in a picker", "Мастер", Route::picker},
    {"CJK in a picker", "東京の夜明", Route::picker},
    {"Greek in a picker", "Ωμέγα", Route::picker},
    {"in no installed font: the replacement mark", "\u0378\u0378\u0378\u0378\u0378", Route::painted},
    // Beyond the toolkit's 16-bit characters: the mark again (from an installed font).
    {"emoji: the replacement mark", "\U0001F3B5\U0001F3B5\U0001F3B5\U0001F3B5\U0001F3B5", Route::picker},
};

// Draws `text` the way `route` does, with its top left corner at `at` (window points).
void draw(Route route, int row, int column, ImVec2 at, const char* text) {
    const theme::Theme t = theme::Theme::preset("aurora");
    if (route == Route::picker) {
        ImGui::PushID(row * 2 + column);
        ImGui::SetCursorScreenPos(at);
        ImGui::SetNextItemWidth(half - 20);
        if (window_host::begin_combo("##picker", text)) ImGui::EndCombo();
        ImGui::PopID();
        return;
    }
    const ui::Painter p(ImRect(at, ImVec2(at.x + half - 10, at.y + row_height)));
    p.text(at, ui::left_top, text, 16.0f, t.text,
           route == Route::painted ? ui::Family::Proportional : ui::Family::Monospace);
}

int differing(const std::vector<Rgb>& pixels, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < half; ++x)
            n += tonvik_test::distance(pixels[std::size_t(y * window_width + x)],
                                       pixels[std::size_t(y * window_width + x + half)]) > 48;
    return n;
}

int inked(const std::vector<Rgb>& pixels, int y0, int y1, int x0) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x0 + half; ++x)
            n += tonvik_test::distance(pixels[std::size_t(y * window_width + x)], Rgb{0, 0, 0}) > 48;
    return n;
}

TEST(ScriptNames, NamesInEveryScriptDrawDifferentlyFromQuestionMarks) {
    const int height = int(cases.size()) * row_height + 20;
    tonvik_test::ViewHarness harness{ImVec2(float(window_width), float(height))};
    harness.show(ImRect(0, 0, float(window_width), float(height)), [] {
        for (int i = 0; i < int(cases.size()); ++i) {
            const float y = 10.0f + float(i * row_height);
            draw(cases[i].route, i, 0, ImVec2(10, y), "?????");
            draw(cases[i].route, i, 1, ImVec2(10 + half, y), cases[i].name);
        }
    });
    std::vector<Rgb> pixels;
    auto all_differ = [&] {
        pixels = harness.pixels(0, 0, window_width, height);
        if (pixels.size() != std::size_t(window_width * height)) return false;
        for (int i = 0; i < int(cases.size()); ++i)
            if (differing(pixels, 10 + i * row_height, 10 + (i + 1) * row_height - 6) < 20) return false;
        return true;
    };
    const bool differ = tonvik_test::eventually(all_differ);
    harness.capture("script_names");
    ASSERT_EQ(pixels.size(), std::size_t(window_width * height));
    for (int i = 0; i < int(cases.size()); ++i) {
        const int y0 = 10 + i * row_height, y1 = y0 + row_height - 6;
        EXPECT_GE(differing(pixels, y0, y1), 20) << cases[i].what << (differ ? "" : " (timed out)");
        EXPECT_GE(inked(pixels, y0, y1, half), 20) << cases[i].what << ": the name is drawn";
    }
}

} // namespace
