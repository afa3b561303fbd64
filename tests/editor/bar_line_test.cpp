// The bottom bar's items on one line: drawn by the bar's own code in a real window at 1, 1.5 and 2 device
// pixels per point, every control (the source switches, the buttons, the pickers, "Mute") is a frame
// one row high whose painted extent shares the row's vertical centre within a pixel.
// TONVIK_VIEW_CAPTURE=<directory> keeps a PNG of the bar at each scale.

#include "bar_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using namespace bar_test;
using tonvik_editor::EditorData;
using tonvik_plugin::AnalysisSource;

class BarLine : public ::testing::TestWithParam<double> {};

// The first and last device-pixel row (y1 excluded) of column `x` that differ from the window's bottom
// row there, which the bar never paints; {-1, -1} when none does.
std::pair<int, int> painted_rows(tonvik_test::ViewHarness& h, int x, int y0, int y1, int bottom) {
    const tonvik_test::Rgb background = h.pixel(x, bottom);
    const std::vector<tonvik_test::Rgb> column = h.pixels(x, y0, x + 1, y1);
    int first = -1, last = -1;
    for (int i = 0; i < int(column.size()); ++i)
        if (tonvik_test::distance(column[std::size_t(i)], background) > 6) {
            if (first < 0) first = y0 + i;
            last = y0 + i;
        }
    return {first, last};
}

TEST_P(BarLine, EveryControlSharesTheRowsCentre) {
    const double scale = GetParam();
    BarWindow w(true, 940, scale); // every item at its natural width, within the 1920-pixel screen at 2
    const Row bar = row({load_button,
                         {Item::separator, ""},
                         {Item::text, "Input"},
                         {Item::combo, tonvik_editor::input_picker_id},
                         {Item::separator, ""},
                         {Item::text, "Output"},
                         {Item::combo, tonvik_editor::output_picker_id},
                         {Item::toggle, "Mute"},
                         {Item::button, "Apply (restart)"}});
    // "Apply (restart)" shown, and "Mute" on: a switch is painted only while it is selected (the mouse,
    // which would light the others, would also open hover texts over the row).
    ASSERT_TRUE(w.with_data([](EditorData& d) {
        if (!d.audio_prefs) return false;
        d.audio_prefs->monitor_mute = true;
        d.devices_changed = true;
        return true;
    }));
    w.mouse_away();

    const float frame = w.metric("frame height");
    const double row_centre = (double(BarWindow::row_top) + frame / 2) * scale; // device pixels
    const int y0 = int(BarWindow::row_top * scale) - 4, y1 = int((BarWindow::row_top + 2 * frame) * scale);
    const int bottom = int(BarWindow::height * scale) - 1;
    for (const auto source : {AnalysisSource::post_main, AnalysisSource::pre_sidechain}) {
        w.params().absrc.set_normalized(w.params().absrc.normalized_of(std::int32_t(source)));
        const std::string selected = source == AnalysisSource::post_main ? "Post (main)" : "Pre (sidechain)";
        w.harness().frames();
        w.harness().capture("bar_line_" + std::to_string(int(std::lround(scale * 10))) + "_" +
                            std::to_string(int(source)));
        for (std::size_t i = 0; i < bar.size(); ++i) {
            const Item& item = bar[i];
            const bool frame_drawn =
                item.kind == Item::button || item.kind == Item::combo ||
                (item.kind == Item::toggle && (item.label == "Mute" || item.label == selected));
            if (!frame_drawn) continue;
            // A column inside the frame's left padding, where no text is drawn.
            const ImRect rect = w.place(bar, i);
            const int x = int(std::lround((rect.Min.x + w.metric("frame padding x") / 2) * scale));
            const auto [first, last] = painted_rows(w.harness(), x, y0, y1, bottom);
            ASSERT_GE(first, 0) << item.label << " is not painted at scale " << scale;
            const double centre = (first + last + 1) / 2.0;
            EXPECT_NEAR(centre, row_centre, 1.0)
                << item.label << " at scale " << scale << ": rows " << first << " to " << last;
            EXPECT_NEAR(last + 1 - first, frame * scale, 1.0)
                << item.label << " is one frame high at " << scale;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, BarLine, ::testing::Values(1.0, 1.5, 2.0),
                         [](const auto& info) { return std::to_string(int(std::lround(info.param * 10))); });

} // namespace
