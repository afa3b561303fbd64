// The editor window in a host's window: placement, paint, renderer resources and paint callbacks.
#include "x_fixture.h"

#include "window_host/toolkit.h"

#include <epoxy/gl.h>

namespace test {
namespace {

class WindowTest : public XTest {};

TEST_F(WindowTest, ChildWindowPaintsTheFrameInPlaceAndColour) {
    on_build = [](window_host::WindowQueue& q) { q.bg_color = {0.2f, 0.4f, 0.6f, 1.0f}; };
    set_update([](window_host::RootRegion&, window_host::WindowQueue&) {
        window_host::request_repaint();
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(100, 50), ImVec2(200, 150), IM_COL32(255, 0, 0, 255));
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(300, 200), ImVec2(400, 300), IM_COL32(0, 255, 0, 128));
    });
    open();
    const Window child = editor.native_id();
    ASSERT_NE(child, 0u);
    EXPECT_TRUE(editor_state->is_open());
    const auto kids = children(parent);
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(kids[0], child);
    EXPECT_EQ(geometry(child), (std::pair{400, 300}));

    const Rgb bg{51, 102, 153};
    ASSERT_TRUE(eventually([&] { return pixel(child, 150, 100) == Rgb{255, 0, 0}; })) << pixel(child, 150, 100);
    EXPECT_EQ(pixel(child, 10, 10), bg);
    EXPECT_EQ(pixel(child, 99, 100), bg);  // just left of the rectangle
    EXPECT_EQ(pixel(child, 150, 151), bg); // just below
    // Half-transparent green over the background: unmultiplied blending.
    const Rgb mixed = pixel(child, 350, 250);
    EXPECT_NEAR(mixed.r, 25, 2);
    EXPECT_NEAR(mixed.g, 178, 2);
    EXPECT_NEAR(mixed.b, 76, 2);
    // Nothing drawn outside the child in the parent.
    EXPECT_EQ(pixel(parent, 600, 500), (Rgb{0, 0, 0}));
}

TEST_F(WindowTest, ScaleFactorPaintsInDevicePixels) {
    editor_state->set_size({200, 150});
    set_update([](window_host::RootRegion& root, window_host::WindowQueue&) {
        window_host::request_repaint();
        EXPECT_FLOAT_EQ(root.pixels_per_point, 2.0f);
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(50, 50), ImVec2(100, 100), IM_COL32(255, 255, 255, 255));
    });
    open(2.0);
    const Window child = editor.native_id();
    EXPECT_EQ(geometry(child), (std::pair{400, 300}));
    ASSERT_TRUE(eventually([&] { return pixel(child, 101, 101) == Rgb{255, 255, 255}; }));
    EXPECT_EQ(pixel(child, 199, 199), (Rgb{255, 255, 255}));
    EXPECT_EQ(pixel(child, 201, 150), (Rgb{0, 0, 0}));
    EXPECT_EQ(pixel(child, 99, 150), (Rgb{0, 0, 0}));
}

TEST_F(WindowTest, TexturesAreCreatedUpdatedBySubImageAndFreed) {
    struct Shared {
        ImTextureID id{};
        int step = 0;
    };
    auto shared = std::make_shared<Shared>();
    set_update([shared](window_host::RootRegion&, window_host::WindowQueue&) {
        window_host::request_repaint();
        if (!shared->id) {
            shared->id = window_host::allocate_texture();
            window_host::ImageDelta d{shared->id, 4, 4, std::nullopt, false,
                                      std::vector<std::uint8_t>(4 * 4 * 4, 0)};
            for (std::size_t i = 0; i < d.pixels.size(); i += 4) d.pixels[i] = 255, d.pixels[i + 3] = 255;
            window_host::set_texture(std::move(d));
        }
        if (shared->step == 1) { // the top-left 2 × 2 turn blue
            window_host::ImageDelta d{shared->id, 2, 2, std::pair{0, 0}, false, {}};
            for (int i = 0; i < 4; ++i) d.pixels.insert(d.pixels.end(), {0, 0, 255, 255});
            window_host::set_texture(std::move(d));
            shared->step = 2;
        }
        if (shared->step == 3) {
            window_host::free_texture(shared->id);
            shared->step = 4;
        }
        if (shared->step < 4)
            ImGui::GetWindowDrawList()->AddImage(shared->id, ImVec2(0, 0), ImVec2(80, 80), ImVec2(0.125f, 0.125f),
                                                 ImVec2(0.875f, 0.875f));
    });
    open();
    const Window child = editor.native_id();
    ASSERT_TRUE(eventually([&] { return pixel(child, 70, 70) == Rgb{255, 0, 0}; })) << pixel(child, 70, 70);
    EXPECT_EQ(pixel(child, 5, 5), (Rgb{255, 0, 0}));
    std::size_t textures_before = 0;
    on_gui([&](window_host::EditorWindow& w, tonvik_x11::Window&) { textures_before = w.renderer->texture_count(); });
    EXPECT_EQ(textures_before, 2u); // the font atlas and ours
    on_gui([&](window_host::EditorWindow&, tonvik_x11::Window&) { shared->step = 1; });
    ASSERT_TRUE(eventually([&] { return pixel(child, 5, 5) == Rgb{0, 0, 255}; })) << pixel(child, 5, 5);
    EXPECT_EQ(pixel(child, 70, 70), (Rgb{255, 0, 0}));
    on_gui([&](window_host::EditorWindow&, tonvik_x11::Window&) { shared->step = 3; });
    ASSERT_TRUE(eventually([&] {
        std::size_t n = 0;
        on_gui([&](window_host::EditorWindow& w, tonvik_x11::Window&) { n = w.renderer->texture_count(); });
        return n == 1;
    }));
}

struct RecordingCallback : window_host::PaintCallback {
    std::vector<std::string> calls;
    window_host::PaintTarget seen{};
    window_host::PaintInfo info{};
    void prepare(const window_host::PaintTarget&) override { calls.push_back("prepare"); }
    void finish_prepare(const window_host::PaintTarget&) override { calls.push_back("finish"); }
    void paint(const window_host::PaintTarget& target, const window_host::PaintInfo& i) override {
        calls.push_back("paint");
        seen = target;
        info = i;
        glClearColor(1, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT); // limited to the scissor
    }
};

TEST_F(WindowTest, PaintCallbacksSeeTargetFormatAndPaintTheirRectangle) {
    auto callback = std::make_shared<RecordingCallback>();
    set_update([callback](window_host::RootRegion&, window_host::WindowQueue&) {
        window_host::request_repaint();
        callback->calls.clear();
        auto* list = ImGui::GetWindowDrawList();
        list->PushClipRect(ImVec2(20, 30), ImVec2(60, 90));
        window_host::add_paint_callback(list, ImVec2(20, 30), ImVec2(60, 90), callback);
        list->PopClipRect();
        // Drawing after the callback is still ours: the renderer's state comes back.
        list->AddRectFilled(ImVec2(100, 100), ImVec2(120, 120), IM_COL32(0, 255, 255, 255));
    });
    open();
    const Window child = editor.native_id();
    ASSERT_TRUE(eventually([&] { return pixel(child, 40, 60) == Rgb{255, 255, 0}; })) << pixel(child, 40, 60);
    EXPECT_EQ(pixel(child, 19, 60), (Rgb{0, 0, 0}));
    EXPECT_EQ(pixel(child, 40, 91), (Rgb{0, 0, 0}));
    EXPECT_EQ(pixel(child, 110, 110), (Rgb{0, 255, 255}));
    on_gui([&](window_host::EditorWindow&, tonvik_x11::Window&) {
        EXPECT_EQ(callback->calls, (std::vector<std::string>{"prepare", "finish", "paint"}));
        EXPECT_EQ(callback->seen.format, unsigned(GL_RGBA8));
        EXPECT_EQ(callback->seen.multisample.count, 1u);
        EXPECT_FALSE(callback->seen.multisample.alpha_to_coverage);
        EXPECT_EQ(callback->info.viewport[0], 20);
        EXPECT_EQ(callback->info.viewport[1], 300 - 90); // GL rows count from the bottom
        EXPECT_EQ(callback->info.viewport[2], 40);
        EXPECT_EQ(callback->info.viewport[3], 60);
    });
}

} // namespace
} // namespace test
