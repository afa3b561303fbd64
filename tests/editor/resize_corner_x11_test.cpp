// The resize corner in a real window on a private Xvfb, driven with XTest: a press on the grip shows and
// asks for nothing by itself, also when it comes in the same frame as a jump of the pointer onto the grip
// (off the grip's centre, where the pointer's position would give another size); once the pointer moves,
// the outline shows the size, which follows the pointer and is asked for on release.
#include "test_support/view_harness.h"

#include <framework/resizable_editor.h>
#include <tonvik_editor/resize_corner.h>
#include <tonvik_plugin_params/params.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// What the grip's frames share with the test, under the harness's lock.
struct Corner {
    tonvik_editor::Captures captures{std::make_shared<framework::EditorState>(),
                                     std::make_shared<framework::PendingSize>(),
                                     std::make_shared<tonvik_plugin::TonvikParams>()};
    tonvik_editor::CornerDrag drag;
    std::optional<ImVec2> press_frame_delta; // the pointer's movement in the frame that saw the last press
};

TEST(ResizeCornerWindow, APressWithAJumpOntoTheGripResizesNothingThenTheDragDoes) {
    Corner corner; // outlives the window that draws it
    tonvik_test::ViewHarness harness(ImVec2(700, 500));
    const ImRect region(10, 10, 510, 390); // 500 × 380 points; the grip is (490, 370) .. (510, 390)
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
    // No outline while the pressed pointer has not moved: its top edge would run along y = 10.
    auto outline = [&] { return harness.count_near({140, 140, 140}, 60, 8, 400, 13, 40); };
    EXPECT_EQ(outline(), 0) << "an outline for a press that did not move";
    harness.button(1, false);
    harness.frames();
    harness.locked([&] {
        EXPECT_EQ(corner.drag.active, 0u);
        EXPECT_EQ(corner.captures.pending->get(), std::nullopt) << "nothing asked for";
        EXPECT_EQ(corner.captures.editor_state->requested_size(), std::nullopt);
    });

    // A drag from the same point: the size follows the pointer, 10 points beyond it.
    harness.button(1, true);
    harness.frames();
    for (int step = 1; step <= 5; ++step) {
        harness.move_to(495.0f + 12.0f * float(step), 375.0f + 10.0f * float(step));
        harness.frames(1);
    }
    harness.locked([&] {
        EXPECT_EQ(corner.drag.width, 555.0f - 10.0f + 10.0f);
        EXPECT_EQ(corner.drag.height, 425.0f - 10.0f + 10.0f);
    });
    EXPECT_GT(outline(), 100) << "the outline of the dragged size";
    harness.button(1, false);
    harness.frames();
    harness.locked([&] {
        EXPECT_EQ(corner.drag.active, 0u);
        EXPECT_EQ(corner.captures.pending->get(), framework::LogicalSize(555, 425));
    });
}

} // namespace
