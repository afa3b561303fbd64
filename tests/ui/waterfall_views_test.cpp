// The waterfall drawn on the GPU in real windows: the floor, a ridge, the wall, the theme's colours, an empty
// frame, frames painted only on request, two windows at once and a window closed and opened again.
#include "test_support/view_harness.h"
#include "test_support/xvfb.h"

#include "tonvik_ui/modules.h"
#include "tonvik_ui/theme.h"
#include "tonvik_ui/ui.h"
#include "tonvik_ui/views/waterfall.h"
#include "tonvik_ui/waterfall_gpu.h"

#include <window_host/window.h>

#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using tonvik_test::Rgb;
using tonvik_test::rgb;
using tonvik_ui::modules::Modules;
namespace theme = tonvik_ui::theme;
namespace views = tonvik_ui::views;
namespace state = tonvik_core::state;

constexpr int ridge_band = 32;

float band_x(int band) {
    return (float(band) / 63.0f - 0.5f) * 1.7f;
}

// Rows as the ingest leaves them: written into the history and queued for the GPU.
void push_rows(Modules& m, int rows, int ridge = -1, float height = 1.0f) {
    for (int i = 0; i < rows; ++i) {
        tonvik_ui::modules::WaterfallUpload u{std::uint32_t(m.waterfall_head), {}};
        for (int k = 0; k < 64; ++k)
            u.values[std::size_t(k)] = k == ridge ? height : 0.0f;
        for (int k = 0; k < 64; ++k)
            m.waterfall_history[m.waterfall_head][std::size_t(k)] = u.values[std::size_t(k)] * 86.0f - 96.0f;
        m.waterfall_head = (m.waterfall_head + 1) % 48;
        m.waterfall_filled = std::min<std::uint64_t>(m.waterfall_filled + 1, 48);
        m.waterfall_uploads.push_back(u);
        if (m.waterfall_uploads.size() > 16) {
            m.waterfall_uploads.erase(m.waterfall_uploads.begin());
            m.waterfall_rows_dropped = true;
        }
    }
}

// One waterfall panel: its module state, settings and the plot rectangle the view used last.
struct Panel {
    Modules modules;
    state::WaterfallSettings settings;
    theme::Theme t = theme::Theme::preset("aurora");
    tonvik_dsp::engine::MeterSnapshot snapshot;
    tonvik_ui::samples::SampleHistory history;
    ImRect plot{0, 0, 0, 0};
    bool paint_once = false;

    void draw() {
        const views::DrawInputs in{snapshot, history, t, nullptr, modules.sample_rate, nullptr};
        bool fixed = false;
        modules.draw(state::ModuleKind::waterfall, in, settings, fixed);
        plot = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); // the plot area is the last item
        if (std::exchange(paint_once, false)) window_host::request_repaint();
    }
    // Where a world point shows in the window (points), with the camera of the current settings.
    ImVec2 screen(float x, float y, float z) const {
        const auto c = views::waterfall_camera(settings, plot.GetWidth() / plot.GetHeight());
        const float p[4] = {x, y, z, 1};
        float clip[4] = {};
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k)
                clip[row] += c.mvp[k * 4 + row] * p[k];
        return {plot.GetCenter().x + clip[0] / clip[3] * plot.GetWidth() * 0.5f,
                plot.GetCenter().y - clip[1] / clip[3] * plot.GetHeight() * 0.5f};
    }
};

class WaterfallViews : public ::testing::Test {
protected:
    void SetUp() override {
        harness = std::make_unique<tonvik_test::ViewHarness>(ImVec2(420, 340));
        panel = std::make_unique<Panel>();
        harness->show(body, [this] { panel->draw(); });
    }
    void TearDown() override { harness.reset(); } // the window draws the panel until it closes
    void locked(const std::function<void(Panel&)>& f) {
        harness->locked([&] { f(*panel); });
    }
    Rgb at(ImVec2 p) { return harness->pixel(int(p.x), int(p.y)); }
    Rgb world(float x, float y, float z) {
        ImVec2 p;
        locked([&](Panel& q) { p = q.screen(x, y, z); });
        return at(p);
    }
    Rgb plot_bg() const { return rgb(panel->t.plot_bg); }

    const ImRect body{10, 10, 410, 330};
    std::unique_ptr<tonvik_test::ViewHarness> harness;
    std::unique_ptr<Panel> panel;
};

TEST_F(WaterfallViews, FlatFloorAfterAFullUploadThenARidgeAtItsBand) {
    locked([](Panel& p) {
        push_rows(p.modules, 48);
        p.modules.waterfall_uploads.clear(); // only the full upload: every height reads 0
    });
    harness->frames();
    harness->capture("waterfall-floor");
    EXPECT_NE(world(0, 0, 0), plot_bg()) << "the floor covers the grid's middle";
    EXPECT_NE(world(0.6f, 0, 0.6f), plot_bg());
    EXPECT_EQ(world(band_x(ridge_band), 0.3f, -0.85f), plot_bg()) << "nothing stands above the far edge";
    EXPECT_EQ(world(-1.2f, 0, 0), plot_bg()) << "beside the grid";

    locked([](Panel& p) { push_rows(p.modules, 48, ridge_band); });
    harness->frames(4);
    harness->capture("waterfall-ridge");
    EXPECT_NE(world(band_x(ridge_band), 0.3f, -0.85f), plot_bg()) << "the ridge rises at its band";
    EXPECT_EQ(world(band_x(ridge_band) + 0.3f, 0.3f, -0.85f), plot_bg()) << "and nowhere else";
}

// Rows written while the waterfall was not drawn (a window nobody saw) reach the GPU all, not only the
// sixteen its queue keeps: the ridge stands along the whole depth, also at the front.
TEST_F(WaterfallViews, RowsWrittenWhileNotDrawnAllReachTheGpu) {
    locked([](Panel& p) {
        push_rows(p.modules, 48);
        p.modules.waterfall_uploads.clear();
    });
    harness->frames();
    locked([](Panel& p) { push_rows(p.modules, 48, ridge_band); });
    harness->frames();
    harness->capture("waterfall-rows-while-not-drawn");
    // Low on the ridge its face differs from the floor beside it, from the back to the front.
    for (const float z : {-0.6f, 0.0f, 0.6f}) {
        const Rgb ridge = world(band_x(ridge_band), 0.05f, z), floor = world(band_x(ridge_band + 6), 0.0f, z);
        EXPECT_GE(tonvik_test::distance(ridge, floor), 8) << "depth " << z << ": " << ridge << " " << floor;
    }
    locked([](Panel& p) { EXPECT_FALSE(p.modules.waterfall_rows_dropped); });
}

TEST_F(WaterfallViews, NothingIsDrawnWithoutInstances) {
    harness->frames(); // construction state: a full upload, no rows
    std::vector<ImVec2> points;
    locked([&](Panel& p) { points = {p.plot.GetCenter(), p.screen(0, 0, 0), p.screen(0.8f, 0, 0.8f)}; });
    for (ImVec2 p : points)
        EXPECT_EQ(at(p), plot_bg()) << p.x << "," << p.y;
    locked([](Panel& p) {
        p.settings.line_only = true;
        p.settings.wall = true;
        push_rows(p.modules, 1);
    });
    harness->frames();
    locked([](Panel& p) { EXPECT_TRUE(p.modules.waterfall_uploads.empty()) << "the row went to the GPU"; });
}

TEST_F(WaterfallViews, LandscapeShowsTheThemesOwnColours) {
    // One colour for the floor, the ramp, the fog and the accent: the landscape must match the GUI's own
    // fill of the same colour byte for byte (give or take rounding), which linear colours written to this
    // target unconverted would not.
    const theme::Color32 c = theme::Color32::opaque(128, 64, 200);
    locked([&](Panel& p) {
        p.t.plot_bg = p.t.accent = p.t.text_dim = p.t.highlight = c;
        push_rows(p.modules, 48);
        p.modules.waterfall_uploads.clear();
    });
    harness->frames();
    for (const Rgb& seen : {world(0, 0, 0), world(0.5f, 0, -0.5f), world(-0.5f, 0, 0.7f)})
        EXPECT_LE(tonvik_test::distance(seen, rgb(c)), 2) << seen;
}

TEST_F(WaterfallViews, WallTintsItsBandAndNothingElse) {
    locked([](Panel& p) {
        p.settings.rotate = 0.5f; // look at the wall face on, from the side
        push_rows(p.modules, 48, ridge_band, 0.8f);
    });
    harness->frames();
    const Rgb without = world(band_x(ridge_band), 0.2f, 0.0f);
    const Rgb floor = world(band_x(ridge_band), 0.0f, 0.5f);
    const Rgb away = world(band_x(ridge_band) + 0.5f, 0.0f, 0.0f);
    locked([](Panel& p) {
        p.settings.wall = true;
        p.settings.projector = 0.5f; // band 32
    });
    harness->frames();
    harness->capture("waterfall-wall");
    const Rgb with = world(band_x(ridge_band), 0.2f, 0.0f);
    EXPECT_GE(tonvik_test::distance(with, without), 8) << without << " -> " << with;
    EXPECT_LE(tonvik_test::distance(world(band_x(ridge_band) + 0.5f, 0.0f, 0.0f), away), 2) << "off the band";
    EXPECT_NE(world(band_x(ridge_band), 0.0f, 0.5f), floor) << "the tinted band along the floor";
}

TEST_F(WaterfallViews, RowsReachTheGpuAcrossFramesThatAreNotPainted) {
    harness->set_repaint_every_frame(false);
    locked([](Panel& p) {
        push_rows(p.modules, 48);
        p.modules.waterfall_uploads.clear();
        p.paint_once = true;
    });
    harness->frames();
    EXPECT_EQ(world(band_x(ridge_band), 0.3f, -0.85f), plot_bg());

    // The ridge arrives in frames nobody paints; a later paint that hands over no rows must still show it.
    locked([](Panel& p) { push_rows(p.modules, 8, ridge_band); });
    harness->frames(4);
    locked([](Panel& p) { EXPECT_TRUE(p.modules.waterfall_uploads.empty()); });
    EXPECT_EQ(world(band_x(ridge_band), 0.3f, -0.85f), plot_bg()) << "not painted yet";
    locked([](Panel& p) { p.paint_once = true; });
    harness->frames();
    EXPECT_NE(world(band_x(ridge_band), 0.3f, -0.85f), plot_bg());
}

TEST_F(WaterfallViews, DragOrbitsAndTheWheelZooms) {
    harness->frames();
    ImVec2 centre;
    locked([&](Panel& p) { centre = p.plot.GetCenter(); });
    harness->move_to(centre.x, centre.y);
    harness->frames();
    harness->wheel(1); // one line up: closer
    harness->frames();
    locked([](Panel& p) {
        EXPECT_NEAR(p.settings.zoom, 2.4f - 0.004f * 5.0f * tonvik_ui::ui::body_text, 1e-4f);
        EXPECT_EQ(p.settings.rotate, 0.0f);
    });
    harness->button(1, true);
    harness->frames();
    for (int step = 1; step <= 5; ++step) { // 50 points right, 25 down, over several frames
        harness->move_to(centre.x + 10.0f * float(step), centre.y + 5.0f * float(step));
        harness->frames(1);
    }
    harness->button(1, false);
    harness->frames();
    locked([](Panel& p) {
        EXPECT_NEAR(p.settings.rotate, 0.2f, 1e-4f);
        EXPECT_NEAR(p.settings.angle, 0.6f, 1e-4f);
    });
}

// A press that arrives in the same frame as a jump of the pointer onto the plot (a tablet tap, a remote
// desktop, a fast hand) is a click, not a drag of the whole jump: only the movement after the press orbits.
TEST_F(WaterfallViews, APressThatComesWithAJumpTurnsNothingThenTheDragAfterItOrbits) {
    locked([](Panel& p) {
        p.settings.rotate = 1.0f;
        p.settings.angle = 0.0f;
    });
    // The pointer's movement in the frame that saw the press: shows that the move and the press came in one.
    auto press_frame_delta = std::make_shared<std::optional<ImVec2>>();
    harness->show(body, [this, press_frame_delta] {
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) *press_frame_delta = ImGui::GetIO().MouseDelta;
        panel->draw();
    });
    harness->frames();
    ImVec2 on_plot;
    locked([&](Panel& p) {
        on_plot = ImVec2(std::round(p.plot.GetCenter().x) - 60.0f, std::round(p.plot.GetCenter().y) + 40.0f);
    });
    harness->move_to(on_plot.x + 150.0f, on_plot.y - 100.0f);
    harness->frames();

    harness->between_frames([&] {
        harness->move_to(on_plot.x, on_plot.y);
        harness->button(1, true);
    });
    harness->frames();
    locked([&](Panel& p) {
        ASSERT_TRUE(*press_frame_delta) << "the press did not arrive";
        EXPECT_EQ((*press_frame_delta)->x, -150.0f) << "the jump and the press came in different frames";
        EXPECT_EQ((*press_frame_delta)->y, 100.0f) << "the jump and the press came in different frames";
        EXPECT_EQ(p.settings.rotate, 1.0f);
        EXPECT_EQ(p.settings.angle, 0.0f);
    });

    for (int step = 1; step <= 5; ++step) { // then 50 points left and 25 down with the button held
        harness->move_to(on_plot.x - 10.0f * float(step), on_plot.y + 5.0f * float(step));
        harness->frames(1);
    }
    harness->button(1, false);
    harness->frames();
    locked([](Panel& p) {
        EXPECT_NEAR(p.settings.rotate, 0.8f, 1e-4f);
        EXPECT_NEAR(p.settings.angle, 0.1f, 1e-4f);
    });
}

// Runs a check inside the window's paint, where the GL context is current.
struct LayoutProbe : window_host::PaintCallback {
    std::mutex mutex;
    std::optional<std::string> problems;
    void paint(const window_host::PaintTarget&, const window_host::PaintInfo&) override {
        std::lock_guard lock(mutex);
        if (!problems) problems = tonvik_ui::waterfall_gpu::check_shader_layout();
    }
};

TEST_F(WaterfallViews, ShaderBlocksMatchTheRecords) {
    auto probe = std::make_shared<LayoutProbe>();
    harness->show(body, [probe] {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        window_host::add_paint_callback(ImGui::GetWindowDrawList(), at, ImVec2(at.x + 10, at.y + 10), probe);
    });
    harness->frames();
    std::lock_guard lock(probe->mutex);
    ASSERT_TRUE(probe->problems);
    EXPECT_EQ(*probe->problems, "");
}

// Two editor windows on one X server, each with its own waterfall.
class WaterfallWindows : public ::testing::Test {
protected:
    struct Shared : window_host::UserState {
        Panel panel;
        int frames = 0;
    };
    void SetUp() override {
        tonvik_test::keep_gl_driver_loaded();
        host = XOpenDisplay(server.display().c_str());
        ASSERT_TRUE(host);
    }
    void TearDown() override {
        for (auto& e : editors)
            e.reset();
        window_host::finish_closing(); // the GUI thread's connection goes before the server
        if (host) XCloseDisplay(host);
    }
    void open(int i) {
        if (!parents[i]) {
            // Side by side: pixels of a covered window cannot be read back.
            parents[i] = XCreateSimpleWindow(host, DefaultRootWindow(host), 440 * i, 0, 420, 340, 0, 0, 0);
            XMapWindow(host, parents[i]);
            XSync(host, False);
        }
        window_host::EditorWindowOptions e;
        e.state = std::make_shared<framework::EditorState>(framework::LogicalSize{420, 340});
        e.scale_factor = 1.0;
        e.build = [](ImGuiContext&, window_host::WindowQueue&, window_host::UserState&) {
            window_host::set_fonts(tonvik_ui::theme::font_setup(), "proportional", tonvik_ui::ui::body_text,
                                   tonvik_ui::ui::font_sizes());
        };
        e.update = [](window_host::RootRegion&, window_host::WindowQueue&, window_host::UserState& s) {
            auto& shared = static_cast<Shared&>(s);
            std::lock_guard lock(shared.mutex);
            window_host::request_repaint();
            ImGui::SetCursorScreenPos(ImVec2(10, 10));
            tonvik_ui::ui::body_region("##body", ImVec2(400, 320), [&] { shared.panel.draw(); });
            ++shared.frames;
        };
        e.user_state = shared[i];
        editors[i] =
            std::make_unique<window_host::EditorHandle>(window_host::spawn_editor_window(e, parents[i]));
    }
    void frames(int n = 4) {
        for (int i = 0; i < 2; ++i) {
            if (!editors[i]) continue; // closed: it draws no more
            auto& s = shared[i];
            auto count = [&] {
                std::lock_guard lock(s->mutex);
                return s->frames;
            };
            const int target = count() + n;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (count() < target && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    Rgb world(int i, float x, float y, float z) {
        ImVec2 p;
        {
            std::lock_guard lock(shared[i]->mutex);
            p = shared[i]->panel.screen(x, y, z);
        }
        XImage* image =
            XGetImage(host, editors[i]->native_id(), int(p.x), int(p.y), 1, 1, AllPlanes, ZPixmap);
        if (!image) return {-1, -1, -1};
        const unsigned long v = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return {int(v >> 16 & 0xff), int(v >> 8 & 0xff), int(v & 0xff)};
    }
    void with(int i, const std::function<void(Panel&)>& f) {
        std::lock_guard lock(shared[i]->mutex);
        f(shared[i]->panel);
    }

    tonvik_test::Xvfb server;
    Display* host = nullptr;
    std::array<unsigned long, 2> parents{};
    std::array<std::shared_ptr<Shared>, 2> shared{std::make_shared<Shared>(), std::make_shared<Shared>()};
    std::array<std::unique_ptr<window_host::EditorHandle>, 2> editors;
};

TEST_F(WaterfallWindows, TwoWindowsAtOnceThenCloseAndReopen) {
    with(0, [](Panel& p) { push_rows(p.modules, 48, ridge_band); });
    with(1, [](Panel& p) { push_rows(p.modules, 48, 10); });
    open(0);
    open(1);
    frames();
    const Rgb bg = rgb(shared[0]->panel.t.plot_bg);
    ASSERT_EQ(world(0, 0, 0.5f, -0.85f), bg) << "the plot is on screen";
    ASSERT_EQ(world(1, 0, 0.5f, -0.85f), bg);
    // Each window shows its own landscape: a ridge at band 32 in one, at band 10 in the other.
    EXPECT_NE(world(0, band_x(ridge_band), 0.3f, -0.85f), bg);
    EXPECT_EQ(world(0, band_x(10), 0.3f, -0.85f), bg);
    EXPECT_NE(world(1, band_x(10), 0.3f, -0.85f), bg);
    EXPECT_EQ(world(1, band_x(ridge_band), 0.3f, -0.85f), bg);

    // Closed and opened again with the same module state: new GL objects, the same history.
    editors[0].reset();
    frames();
    EXPECT_NE(world(1, band_x(10), 0.3f, -0.85f), bg) << "the other window draws on";
    open(0);
    frames();
    EXPECT_NE(world(0, band_x(ridge_band), 0.3f, -0.85f), bg) << "the history is back after reopening";
    EXPECT_EQ(world(0, band_x(10), 0.3f, -0.85f), bg);
    with(0, [](Panel& p) { push_rows(p.modules, 48, 10); });
    frames();
    EXPECT_NE(world(0, band_x(10), 0.3f, -0.85f), bg) << "and new rows arrive";
}

} // namespace
