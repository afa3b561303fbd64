// The resize corner in a real window on a private Xvfb, driven with XTest: a press on the grip shows and
// asks for nothing by itself, also when it comes in the same frame as a jump of the pointer onto the grip;
// once the pointer moves, the window's size at the press grows and shrinks by the pointer's movement, the
// outline shows where the window will end, and that size is asked for on release. A popup or a hover text
// over the grip is drawn over its marks and takes the click there.
#include "test_support/view_harness.h"
#include "test_support/wait.h"

#include <framework/resizable_editor.h>
#include <tonvik_editor/resize_corner.h>
#include <tonvik_plugin_params/params.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

namespace {

using tonvik_test::eventually;

// What the grip's frames share with the test, under the harness's lock.
struct Corner {
    tonvik_editor::Captures captures{std::make_shared<framework::EditorState>(),
                                     std::make_shared<framework::PendingSize>(),
                                     std::make_shared<tonvik_plugin::TonvikParams>()};
    tonvik_editor::CornerDrag drag;
    std::optional<ImVec2> press_frame_delta; // the pointer's movement in the frame that saw the last press
};

// The harness's window is 700 × 500 points; the dashboard's region 500 × 380 points, its grip the square
// (490, 370) .. (510, 390).
const ImVec2 window_size(700, 500);
const ImRect region(10, 10, 510, 390);

TEST(ResizeCornerWindow, APressWithAJumpOntoTheGripResizesNothingThenTheDragMovesTheWindowsCorner) {
    Corner corner; // outlives the window that draws it
    tonvik_test::ViewHarness harness(window_size);
    harness.show(region, [&] {
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left))
            corner.press_frame_delta = ImGui::GetIO().MouseDelta;
        tonvik_editor::resize_corner(region, corner.captures, corner.drag);
    });
    harness.move_to(300, 200);
    harness.frames();

    // The pointer jumps onto the grip, off its centre, and presses in the same frame; then lets go.
    harness.between_frames([&] {
        harness.move_to(495, 375);
        harness.button(1, true);
    });
    harness.frames();
    harness.locked([&] {
        ASSERT_TRUE(corner.press_frame_delta) << "the press did not arrive";
        EXPECT_EQ(corner.press_frame_delta->x, 195.0f) << "the jump and the press came in different frames";
        EXPECT_EQ(corner.press_frame_delta->y, 175.0f) << "the jump and the press came in different frames";
        EXPECT_EQ(corner.drag.active, 1u);
        EXPECT_EQ(corner.drag.moved, 0u);
    });
    // The outline's grey (white at alpha 140 over black) down the columns around x, as many as a vertical
    // edge fills between the rows 100 and 300.
    auto outline_at = [&](int x) { return harness.count_near({140, 140, 140}, x - 2, 100, x + 3, 300, 60); };
    EXPECT_EQ(outline_at(639), 0) << "an outline for a press that did not move";
    harness.button(1, false);
    harness.frames();
    harness.locked([&] {
        EXPECT_EQ(corner.drag.active, 0u);
        EXPECT_EQ(corner.captures.pending->get(), std::nullopt) << "nothing asked for";
        EXPECT_EQ(corner.captures.editor_state->requested_size(), std::nullopt);
    });

    // A drag from the same point, (−60, −40) in steps: the window's 700 × 500 less the movement, its right
    // edge drawn 60 points in from the window's.
    harness.button(1, true);
    harness.frames();
    for (int step = 1; step <= 4; ++step) {
        harness.move_to(495.0f - 15.0f * float(step), 375.0f - 10.0f * float(step));
        harness.frames(1);
    }
    harness.locked([&] {
        EXPECT_EQ(corner.drag.width, 640.0f);
        EXPECT_EQ(corner.drag.height, 460.0f);
    });
    EXPECT_TRUE(eventually([&] { return outline_at(639) > 150; })) << "the outline's right edge";
    EXPECT_EQ(outline_at(600), 0);
    // Then (+60, +40) from the press: beyond the window, the label stays in sight at its corner.
    harness.move_to(555, 415);
    harness.frames();
    auto label = [&] { return harness.count_near({200, 200, 200}, 560, 460, 692, 492, 40); };
    EXPECT_TRUE(eventually([&] { return label() > 20; })) << "the size label in the window's corner";
    harness.button(1, false);
    harness.frames();
    harness.locked([&] {
        EXPECT_EQ(corner.drag.active, 0u);
        EXPECT_EQ(corner.captures.pending->get(), framework::LogicalSize(760, 540));
    });
}

// A popup opened over the grip, as the bottom bar's "…" opens one at the smallest window, and a hover text
// there: each is drawn over the grip's marks, and the popup's button takes the click meant for it.
TEST(ResizeCornerWindow, PopupsAndHoverTextsLieOverTheGrip) {
    struct Cover {
        bool popup = false, tooltip = false, open_now = false;
        int clicks = 0;
    } cover;
    Corner corner;
    tonvik_test::ViewHarness harness(window_size);
    harness.show(region, [&] {
        const ImVec2 at(region.Max.x - 40, region.Max.y - 40); // 50 × 50 points over the grip
        if (std::exchange(cover.open_now, false)) ImGui::OpenPopup("cover");
        ImGui::SetNextWindowPos(at);
        if (ImGui::BeginPopup("cover")) {
            if (ImGui::Button("\u00d7", ImVec2(50, 50))) {
                ++cover.clicks;
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
        tonvik_editor::resize_corner(region, corner.captures, corner.drag);
        if (cover.tooltip) {
            ImGui::SetNextWindowPos(at);
            ImGui::BeginTooltip();
            ImGui::Dummy(ImVec2(50, 50));
            ImGui::EndTooltip();
        }
    });
    // The marks' grey along the grip's diagonal strip.
    auto marks = [&] { return harness.count_near({150, 150, 150}, 494, 374, 507, 387, 20); };
    ASSERT_TRUE(eventually([&] { return marks() > 10; })) << "no grip drawn";

    harness.locked([&] { cover.open_now = true; });
    ASSERT_TRUE(eventually([&] { return marks() == 0; })) << "the grip's marks over the popup";
    harness.capture("grip-under-popup");
    harness.move_to(500, 380);
    harness.button(1, true);
    harness.frames();
    harness.locked([&] { EXPECT_EQ(corner.drag.active, 0u) << "the grip took the popup's press"; });
    harness.button(1, false);
    harness.frames();
    harness.locked([&] {
        EXPECT_EQ(cover.clicks, 1) << "the popup's button missed its click";
        EXPECT_EQ(corner.captures.pending->get(), std::nullopt);
    });

    EXPECT_TRUE(eventually([&] { return marks() > 10; })) << "the grip drawn again once the popup closed";

    harness.move_to(300, 200);
    harness.locked([&] { cover.tooltip = true; });
    EXPECT_TRUE(eventually([&] { return marks() == 0; })) << "the grip's marks over the hover text";
    harness.locked([&] { cover.tooltip = false; });
    EXPECT_TRUE(eventually([&] { return marks() > 10; })) << "the grip drawn again";
}

} // namespace
