/*
 * Checks the panel grid helpers against worked numbers. It covers the limits applied when columns,
 * row height, panel rows and spans are read from a LayoutState, and the Skyline that drops each
 * panel into the lowest run of columns. It also covers place_panels, which lays out the visible
 * kinds of an order and grows wider than the view when columns would be too narrow, and the drag,
 * title-bar and deferred-change helpers that edit the order and sizes. The placements show a
 * 10-point gap between columns and below each panel, and a body 34 points shorter than its panel.
 */
#include "tonvik_ui/panels/grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace tonvik_ui::panels;
using K = ModuleKind;

// Builds a layout from the given order; every other field keeps LayoutState's defaults.
LayoutState layout_of(std::vector<K> order) {
    LayoutState layout;
    layout.order = std::move(order);
    return layout;
}

// Columns are read as 1 to 8, the row height as 64 to 260, panel rows as 1 to 5 and spans as 1 up
// to the column count, while the stored fields keep whatever was written.
TEST(PanelsGrid, LimitsAreAppliedWhenReadAndNeverWrittenBack) {
    struct Case {
        std::uint8_t columns;
        std::uint8_t cols;
    };
    // 0 columns reads as 1 and 12 reads as 8; values inside the range pass through.
    for (const auto [columns, cols] : {Case{0, 1}, Case{1, 1}, Case{3, 3}, Case{8, 8}, Case{12, 8}}) {
        LayoutState layout;
        layout.columns = columns;
        EXPECT_EQ(grid_columns(layout), cols) << int(columns);
        EXPECT_EQ(layout.columns, columns);
    }
    struct RowCase {
        std::uint16_t stored;
        float used;
    };
    // A stored 20 rises to 64 and a stored 400 falls to 260.
    for (const auto [stored, used] :
         {RowCase{20, 64}, RowCase{64, 64}, RowCase{104, 104}, RowCase{400, 260}}) {
        LayoutState layout;
        layout.row_height = stored;
        EXPECT_EQ(grid_row_height(layout), used) << stored;
    }

    LayoutState layout;
    // Heights of 0, 9 and 3 read as 1, 5 and 3 rows.
    layout.heights = {{K::levels, 0}, {K::scope, 9}, {K::meter, 3}};
    // Spans of 0, 12 and 2 read as 1, the column count, and 2.
    layout.spans = {{K::levels, 0}, {K::scope, 12}, {K::meter, 2}};
    EXPECT_EQ(panel_rows(layout, K::levels), 1);
    EXPECT_EQ(panel_rows(layout, K::scope), 5);
    EXPECT_EQ(panel_rows(layout, K::meter), 3);
    EXPECT_EQ(panel_rows(layout, K::spectrum), 4); // no entry: the kind's default height
    // The goniometer has no entry here either, so 2 is its default height, as 4 is the spectrum's.
    EXPECT_EQ(panel_rows(layout, K::goniometer), 2);
    EXPECT_EQ(panel_span(layout, K::levels, 8), 1);
    EXPECT_EQ(panel_span(layout, K::scope, 8), 8);
    EXPECT_EQ(panel_span(layout, K::scope, 3), 3); // then cut to the column count
    EXPECT_EQ(panel_span(layout, K::meter, 8), 2);
    EXPECT_EQ(panel_span(layout, K::spectrum, 8), 1); // no entry: 1, not the default span
    // The out-of-range 9 and 12 are still stored.
    EXPECT_EQ(layout.heights.at(K::scope), 9);
    EXPECT_EQ(layout.spans.at(K::scope), 12);
}

// A panel of n rows is n row heights plus a 10-point gap between rows: 3 × 104 + 2 × 10 = 332. Its
// body is 34 points less, 332 − 34 = 298, but never under 24, so a 40-point panel gives 24 rather
// than 6.
TEST(PanelsGrid, PanelAndBodyHeights) {
    EXPECT_EQ(panel_height(3, 104), 332);
    EXPECT_EQ(body_height(332), 298);
    EXPECT_EQ(panel_height(1, 64), 64);
    EXPECT_EQ(body_height(64), 30);
    EXPECT_EQ(body_height(40), 24); // raised to the minimum
}

// Skyline(3, 100) keeps the bottom of each of 3 columns of width 100. place puts a panel at the
// first start whose spanned columns have the lowest highest bottom, then raises those columns to
// the panel's bottom plus a 10-point gap.
TEST(PanelsGrid, SkylinePlacesEachPanelWhereItsColumnsAreLowest) {
    Skyline skyline(3, 100);
    const PanelSlot a = skyline.place(K::spectrum, 2, 100);
    // Two columns wide is 2 × 100 + 10 = 210, and the body is 100 − 34 = 66.
    EXPECT_EQ(a, (PanelSlot{0, 0, 210, 100, K::spectrum, 66}));
    EXPECT_EQ(skyline.bottoms(), (std::vector<float>{110, 110, 0}));

    // Column 2 is still at 0, so the one-column panel goes there: x = 2 × (100 + 10) = 220.
    const PanelSlot b = skyline.place(K::levels, 1, 50);
    EXPECT_EQ(b.x, 220);
    EXPECT_EQ(b.x2, 320);
    EXPECT_EQ(b.y, 0);
    EXPECT_EQ(skyline.bottoms(), (std::vector<float>{110, 110, 60}));

    // Start 1 has the same highest bottom (110) as start 0: not more than 0.5 lower, so column 0 stays.
    const PanelSlot c = skyline.place(K::meter, 2, 30);
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(c.y, 110);
    // 30 − 34 is below the 24-point minimum body.
    EXPECT_EQ(c.body_height, 24);
    EXPECT_EQ(skyline.bottoms(), (std::vector<float>{150, 150, 60}));
}

// Column 0's bottom is 50 (40 + 10) and column 1's is second_height + 10. The third panel moves to
// column 1 only when that bottom is more than 0.5 below 50.
TEST(PanelsGrid, ALaterColumnWinsOnlyWhenMoreThanHalfAPointLower) {
    struct Case {
        float second_height; // the second panel's height in column 1; column 0's bottom is 50
        float third_x;
        float third_y;
    };
    for (const auto [second_height, third_x, third_y] : {Case{39.6f, 0, 50}, // 0.4 lower: stays in column 0
                                                         Case{39.5f, 0, 50}, // exactly 0.5 lower: stays
                                                         Case{39.4f, 110, 49.4f}, // 0.6 lower: column 1
                                                         Case{40.0f, 0, 50}}) {   // equal: stays
        Skyline skyline(2, 100);
        skyline.place(K::spectrum, 1, 40);
        skyline.place(K::levels, 1, second_height);
        const PanelSlot third = skyline.place(K::meter, 1, 10);
        EXPECT_EQ(third.x, third_x) << second_height;
        EXPECT_FLOAT_EQ(third.y, third_y) << second_height;
    }
}

// A NaN panel height leaves a NaN bottom in column 0. The next panel therefore starts at the top,
// and its tie with column 1 keeps it in column 0: 20 + 10 = 30.
TEST(PanelsGrid, SkylineIgnoresBottomsThatAreNotNumbers) {
    Skyline skyline(2, 100);
    skyline.place(K::spectrum, 1, std::numeric_limits<float>::quiet_NaN());
    const PanelSlot second = skyline.place(K::levels, 1, 20); // column 0's bottom reads as 0
    EXPECT_EQ(second.x, 0);
    EXPECT_EQ(second.y, 0);
    EXPECT_EQ(skyline.bottoms(), (std::vector<float>{30, 0}));
}

// Columns share the view's width less the gaps but never go under 170 points. When that minimum
// wins, the grid is wider than the view: 8 × 170 + 7 × 10 = 1430 against 500.
TEST(PanelsGrid, WideGridOnANarrowViewScrolls) {
    LayoutState layout = layout_of({K::spectrum});
    layout.columns = 8;
    const GridPlacement grid = place_panels(layout, 500);
    EXPECT_EQ(grid.column_width, 170);
    EXPECT_EQ(grid.width, 1430);

    layout.columns = 2;
    const GridPlacement wide = place_panels(layout, 1000);
    // (1000 − 10) / 2 = 495, so the grid exactly fills the view.
    EXPECT_EQ(wide.column_width, 495);
    EXPECT_EQ(wide.width, 1000);

    // A NaN view width falls back to the 170-point minimum: 2 × 170 + 10 = 350.
    const GridPlacement unknown = place_panels(layout, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(unknown.column_width, 170);
    EXPECT_EQ(unknown.width, 350);
}

// Disabled kinds drop out, kinds missing from enabled count as shown, and a kind listed twice is
// placed twice. With no spans, each panel is one column of (410 − 10) / 2 = 200 points and one row
// of 100.
TEST(PanelsGrid, PlacesTheVisibleKindsOfTheOrder) {
    LayoutState layout = layout_of({K::spectrum, K::levels, K::meter, K::levels});
    layout.columns = 2;
    layout.row_height = 100;
    layout.enabled = {{K::meter, false}, {K::spectrum, true}};
    layout.heights = {{K::spectrum, 1}, {K::levels, 1}};
    layout.spans.clear();
    EXPECT_EQ(visible_kinds(layout), (std::vector<K>{K::spectrum, K::levels, K::levels}));

    const GridPlacement grid = place_panels(layout, 410);
    ASSERT_EQ(grid.slots.size(), 3u);
    EXPECT_EQ(grid.slots[0], (PanelSlot{0, 0, 200, 100, K::spectrum, 66}));
    EXPECT_EQ(grid.slots[1], (PanelSlot{210, 0, 410, 100, K::levels, 66}));
    // Both columns end at 110, so the tie keeps the second levels panel in column 0.
    EXPECT_EQ(grid.slots[2], (PanelSlot{0, 110, 200, 210, K::levels, 66}));
    // The grid's height is the deepest column bottom, gap included: 110 + 100 + 10 = 220.
    EXPECT_EQ(grid.height, 220);

    // An empty order places nothing, yet the grid keeps a height of 120.
    const GridPlacement empty = place_panels(layout_of({}), 410);
    EXPECT_TRUE(empty.slots.empty());
    EXPECT_EQ(empty.height, 120);
}

// The dragged kind is taken out and put back at the target's former index, so moving forward lands
// after the target and moving back lands before it. An absent target, or a drop onto itself,
// leaves the order unchanged and returns false.
TEST(PanelsGrid, DraggingOntoAnotherPanelMovesTheDraggedKind) {
    const std::vector<K> start{K::spectrum, K::levels, K::meter, K::scope};
    struct Case {
        K dragged;
        K target;
        std::vector<K> result;
    };
    for (const auto& [dragged, target, result] :
         {Case{K::levels, K::scope, {K::spectrum, K::meter, K::scope, K::levels}},
          Case{K::scope, K::spectrum, {K::scope, K::spectrum, K::levels, K::meter}},
          Case{K::levels, K::waterfall, start}, // target not in the order
          Case{K::levels, K::levels, start}}) {
        std::vector<K> order = start;
        const bool changed = move_dragged(order, dragged, target);
        EXPECT_EQ(changed, result != start);
        EXPECT_EQ(order, result);
    }
}

// The result is the first slot in list order whose rectangle holds the point and whose kind
// differs from the dragged one; both helpers return pointers into the given vector.
TEST(PanelsGrid, DropTargetIsTheFirstPanelOfAnotherKindUnderThePointer) {
    const std::vector<PanelSlot> slots{
        {0, 0, 100, 100, K::levels, 0}, {50, 0, 150, 100, K::scope, 0}, {50, 0, 150, 100, K::meter, 0}};
    // (100, 100) is the far corner of slot 0.
    EXPECT_EQ(drop_target(slots, K::meter, 100, 100), &slots[0]); // edges included
    EXPECT_EQ(drop_target(slots, K::levels, 60, 50), &slots[1]);  // the dragged kind is skipped
    EXPECT_EQ(drop_target(slots, K::levels, 151, 50), nullptr);
    EXPECT_EQ(dragged_slot(slots, K::scope), &slots[1]);
    EXPECT_EQ(dragged_slot(slots, K::waterfall), nullptr);
}

// Whenever the button is up the result is empty. While it is down, a newly started kind is taken;
// otherwise the current drag carries on.
TEST(PanelsGrid, ADragEndsWheneverTheButtonIsUp) {
    using D = std::optional<K>;
    struct Case {
        D current;
        D started;
        bool stopped;
        bool down;
        D next;
    };
    for (const auto [current, started, stopped, down, next] : {
             Case{{}, K::levels, false, true, K::levels}, // a handle starts a drag
             Case{K::levels, {}, false, true, K::levels}, // held: the drag goes on
             Case{K::levels, {}, true, false, {}},        // the handle saw the release
             Case{K::levels, {}, false, false, {}},       // released where no handle saw it
             Case{K::levels, K::scope, false, false, {}}, // nothing survives a button that is up
             Case{{}, {}, false, false, {}},
         }) {
        EXPECT_EQ(next_dragged_kind(current, started, stopped, down), next);
    }
}

// Each step returns the next value, or nullopt at its limit: spans stop at the column count and at
// 1, rows stop at 5 and at 1.
TEST(PanelsGrid, TitleBarControlsStopAtTheirLimits) {
    EXPECT_EQ(wider(2, 3), 3);
    EXPECT_EQ(wider(3, 3), std::nullopt);
    EXPECT_EQ(narrower(2), 1);
    EXPECT_EQ(narrower(1), std::nullopt);
    EXPECT_EQ(taller(4), 5);
    EXPECT_EQ(taller(5), std::nullopt);
    EXPECT_EQ(shorter(2), 1);
    EXPECT_EQ(shorter(1), std::nullopt);
    EXPECT_EQ(span_label(2), "↔2");
    EXPECT_EQ(rows_label(3), "3r");
}

// PendingLayoutChanges holds one request of each sort, so the second height overwrites the first.
// apply writes the height, the span and the removal, and a removal only clears the kind's enabled
// flag.
TEST(PanelsGrid, PendingChangesApplyAfterTheWalkAndTheLastRequestWins) {
    LayoutState layout = layout_of({K::spectrum, K::levels});
    PendingLayoutChanges pending;
    pending.height = {K::spectrum, 2};
    pending.height = {K::levels, 3};
    pending.span = {K::levels, 2};
    pending.removal = K::spectrum;
    const LayoutState before = layout;
    pending.apply(layout);
    auto heights = before.heights;
    heights[K::levels] = 3;
    EXPECT_EQ(layout.heights, heights);
    EXPECT_EQ(layout.spans.at(K::levels), 2);
    EXPECT_EQ(layout.enabled.at(K::spectrum), false);
    EXPECT_EQ(layout.order, before.order); // a hidden kind stays in the order
    EXPECT_EQ(visible_kinds(layout), std::vector<K>{K::levels});
}

// A panel's title takes the bar up to a gap before its controls, cut with "…" (widths of one point per
// character, so the cases read as they are).
TEST(PanelsGrid, TitlesEndBeforeTheControls) {
    // Counts the bytes that are not UTF-8 continuation bytes, so each code point, "…" included,
    // measures one point.
    const auto chars = [](std::string_view s) {
        float n = 0;
        for (unsigned char c : s)
            n += (c & 0xC0) != 0x80;
        return n;
    };
    // The room runs from the title's start to 8 points before the controls: 100 − 10 − 8 = 82. For
    // 12 − 10 − 8 the result would be negative, so it reads as 0.
    EXPECT_FLOAT_EQ(title_room(10, 100), 82);
    EXPECT_FLOAT_EQ(title_room(10, 12), 0) << "controls reaching the title's start leave nothing";
    const struct {
        K kind;
        float room;
        std::string shown;
    } cases[] = {
        {K::spectrum_bars, 13, "SPECTRUM BARS"},
        {K::spectrum_bars, 12, "SPECTRUM BA\u2026"},
        {K::processing_advisor, 18, "PROCESSING ADVISOR"},
        {K::processing_advisor, 8, "PROCESS\u2026"},
        {K::correlation, 1, "\u2026"},
        {K::correlation, 0, ""},
    };
    // Titles are shown in upper case, whole when they fit. Otherwise a title keeps as many
    // characters as leave space for the ellipsis (11 + 1 in a room of 12), and with no room
    // nothing is shown.
    for (const auto& c : cases)
        EXPECT_EQ(title_text(c.kind, c.room, chars), c.shown) << int(c.kind) << " in " << c.room;
}

} // namespace
