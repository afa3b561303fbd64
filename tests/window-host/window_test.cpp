// The editor window in a host's window: placement, paint, renderer resources and paint callbacks.
#include "x_fixture.h"

#include "tonvik_ui/theme.h"
#include "window_host/toolkit.h"

#include <atomic>
#include <fstream>

#include <epoxy/gl.h>
#include <epoxy/glx.h>

#include <sys/stat.h>

namespace test {
namespace {

// Each test gets the fixture's own Xvfb server, an 800 × 600 host parent window, fresh shared
// state and an EditorState of 400 × 300 points; TearDown drops the editor and finishes closing
// before the server goes.
class WindowTest : public XTest {};

TEST_F(WindowTest, ChildWindowPaintsTheFrameInPlaceAndColour) {
    // The background reads back as 0.2, 0.4 and 0.6 of 255, that is 51, 102 and 153, which is the
    // bg value checked below.
    on_build = [](window_host::WindowQueue& q) { q.bg_color = {0.2f, 0.4f, 0.6f, 1.0f}; };
    set_update([](window_host::RootRegion&, window_host::WindowQueue&) {
        // Asked every frame so that every frame paints; without a request frames run but do not
        // paint (see PaintsOnlyWhenDueOrAsked).
        window_host::request_repaint();
        // At scale 1 points are device pixels, so the red square covers x 100 to 199 and y 50 to
        // 149, and (150, 100) is inside it.
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(100, 50), ImVec2(200, 150),
                                                  IM_COL32(255, 0, 0, 255));
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(300, 200), ImVec2(400, 300),
                                                  IM_COL32(0, 255, 0, 128));
    });
    open();
    const Window child = editor.native_id();
    // A zero id would mean no child window was created.
    ASSERT_NE(child, 0u);
    EXPECT_TRUE(editor_state->is_open());
    const auto kids = children(parent);
    // The host's parent holds exactly one child, and it is the editor's window.
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(kids[0], child);
    // 400 × 300 points at scale 1.
    EXPECT_EQ(geometry(child), (std::pair{400, 300}));

    const Rgb bg{51, 102, 153};
    // Polled because painting happens on the GUI thread after open returns, and pixel gives {-1,
    // -1, -1} until the child is viewable.
    ASSERT_TRUE(eventually([&] {
        return pixel(child, 150, 100) == Rgb{255, 0, 0};
    })) << pixel(child, 150, 100);
    EXPECT_EQ(pixel(child, 10, 10), bg);
    EXPECT_EQ(pixel(child, 99, 100), bg);  // just left of the rectangle
    // (150, 151) is one row below the square, whose last row is 149, so this checks that the fill
    // stops at its edge.
    EXPECT_EQ(pixel(child, 150, 151), bg); // just below
    // Half-transparent green over the background: unmultiplied blending.
    const Rgb mixed = pixel(child, 350, 250);
    // Alpha 128 is about 0.502, so r is 0.502 × 0 + 0.498 × 51 ≈ 25, g is 0.502 × 255 + 0.498 ×
    // 102 ≈ 178, and b is 0.498 × 153 ≈ 76; the ±2 tolerance absorbs rounding.
    EXPECT_NEAR(mixed.r, 25, 2);
    EXPECT_NEAR(mixed.g, 178, 2);
    EXPECT_NEAR(mixed.b, 76, 2);
    // Nothing drawn outside the child in the parent.
    EXPECT_EQ(pixel(parent, 600, 500), (Rgb{0, 0, 0}));
}

TEST_F(WindowTest, ScaleFactorPaintsInDevicePixels) {
    // At scale 2 this 200 × 150 point size becomes the 400 × 300 device pixels checked below.
    editor_state->set_size({200, 150});
    set_update([](window_host::RootRegion& root, window_host::WindowQueue&) {
        window_host::request_repaint();
        // The update closure checks that the root region reports two device pixels per point.
        EXPECT_FLOAT_EQ(root.pixels_per_point, 2.0f);
        // Points 50 to 100 become device pixels 100 to 199, so 101 and 199 are white while 99 and
        // 201 lie outside the square.
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(50, 50), ImVec2(100, 100),
                                                  IM_COL32(255, 255, 255, 255));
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
    // Shared between the GUI-thread closure and the test body, which moves step only from inside
    // on_gui so that both run on one thread. Step 1 asks for a sub-image update and becomes 2;
    // step 3 asks for the free and becomes 4.
    struct Shared {
        ImTextureID id{};
        int step = 0;
    };
    auto shared = std::make_shared<Shared>();
    set_update([shared](window_host::RootRegion&, window_host::WindowQueue&) {
        window_host::request_repaint();
        // Only the first frame allocates, because the id stays set afterwards.
        if (!shared->id) {
            shared->id = window_host::allocate_texture();
            // A 4 × 4 RGBA image with no position, that is the whole texture, 64 bytes long.
            window_host::ImageDelta d{shared->id,   4,     4,
                                      std::nullopt, false, std::vector<std::uint8_t>(4 * 4 * 4, 0)};
            // Every 4-byte texel gets R and A set to 255, giving opaque red.
            for (std::size_t i = 0; i < d.pixels.size(); i += 4)
                d.pixels[i] = 255, d.pixels[i + 3] = 255;
            window_host::set_texture(std::move(d));
        }
        if (shared->step == 1) { // the top-left 2 × 2 turn blue
            // A position of {0, 0} with size 2 × 2 replaces only the top-left quarter.
            window_host::ImageDelta d{shared->id, 2, 2, std::pair{0, 0}, false, {}};
            for (int i = 0; i < 4; ++i)
                d.pixels.insert(d.pixels.end(), {0, 0, 255, 255});
            window_host::set_texture(std::move(d));
            shared->step = 2;
        }
        if (shared->step == 3) {
            window_host::free_texture(shared->id);
            shared->step = 4;
        }
        // The UVs run from 0.125 (the centre of texel 0) to 0.875 (the centre of texel 3) over 80
        // points. Pixel (5, 5) therefore lands near the top-left texel, which turns blue, while
        // (70, 70) lands near the bottom-right texel, which stays red.
        if (shared->step < 4)
            ImGui::GetWindowDrawList()->AddImage(shared->id, ImVec2(0, 0), ImVec2(80, 80),
                                                 ImVec2(0.125f, 0.125f), ImVec2(0.875f, 0.875f));
    });
    open();
    const Window child = editor.native_id();
    ASSERT_TRUE(eventually([&] { return pixel(child, 70, 70) == Rgb{255, 0, 0}; })) << pixel(child, 70, 70);
    EXPECT_EQ(pixel(child, 5, 5), (Rgb{255, 0, 0}));
    std::size_t textures_before = 0;
    on_gui([&](window_host::EditorWindow& w, tonvik_x11::Window&) {
        textures_before = w.renderer->texture_count();
    });
    // One texture is the font atlas and the other is the one allocated above.
    EXPECT_EQ(textures_before, 2u); // the font atlas and ours
    // Setting the step from on_gui runs it on the GUI thread, so it cannot race the update
    // closure.
    on_gui([&](window_host::EditorWindow&, tonvik_x11::Window&) { shared->step = 1; });
    ASSERT_TRUE(eventually([&] { return pixel(child, 5, 5) == Rgb{0, 0, 255}; })) << pixel(child, 5, 5);
    EXPECT_EQ(pixel(child, 70, 70), (Rgb{255, 0, 0}));
    on_gui([&](window_host::EditorWindow&, tonvik_x11::Window&) { shared->step = 3; });
    // Polled because the free happens in a later frame's update, not at once.
    ASSERT_TRUE(eventually([&] {
        std::size_t n = 0;
        on_gui([&](window_host::EditorWindow& w, tonvik_x11::Window&) { n = w.renderer->texture_count(); });
        return n == 1;
    }));
}

// Records the order of its calls and keeps the target and info that paint receives, so the test
// can check them from the GUI thread.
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
        // Only the callback's scissor rectangle turns yellow, which lets the pixel checks locate
        // the viewport.
        glClear(GL_COLOR_BUFFER_BIT); // limited to the scissor
    }
};

TEST_F(WindowTest, PaintCallbacksSeeTargetFormatAndPaintTheirRectangle) {
    auto callback = std::make_shared<RecordingCallback>();
    set_update([callback](window_host::RootRegion&, window_host::WindowQueue&) {
        window_host::request_repaint();
        // Cleared every frame, so once a frame has run the vector holds that frame's calls only.
        callback->calls.clear();
        auto* list = ImGui::GetWindowDrawList();
        // The clip rectangle matches the callback's rectangle, (20, 30) to (60, 90).
        list->PushClipRect(ImVec2(20, 30), ImVec2(60, 90));
        window_host::add_paint_callback(list, ImVec2(20, 30), ImVec2(60, 90), callback);
        list->PopClipRect();
        // Drawing after the callback is still ours: the renderer's state comes back.
        list->AddRectFilled(ImVec2(100, 100), ImVec2(120, 120), IM_COL32(0, 255, 255, 255));
    });
    open();
    const Window child = editor.native_id();
    ASSERT_TRUE(eventually([&] { return pixel(child, 40, 60) == Rgb{255, 255, 0}; })) << pixel(child, 40, 60);
    // x 19 and y 91 are just outside the 20 to 59 and 30 to 89 ranges that the callback covers.
    EXPECT_EQ(pixel(child, 19, 60), (Rgb{0, 0, 0}));
    EXPECT_EQ(pixel(child, 40, 91), (Rgb{0, 0, 0}));
    // Cyan drawn after the callback still shows, so the renderer restored its own state after the
    // callback painted.
    EXPECT_EQ(pixel(child, 110, 110), (Rgb{0, 255, 255}));
    on_gui([&](window_host::EditorWindow&, tonvik_x11::Window&) {
        EXPECT_EQ(callback->calls, (std::vector<std::string>{"prepare", "finish", "paint"}));
        EXPECT_EQ(callback->seen.format, unsigned(GL_RGBA8));
        // A single sample, since these options set no msaa_samples.
        EXPECT_EQ(callback->seen.multisample.count, 1u);
        EXPECT_FALSE(callback->seen.multisample.alpha_to_coverage);
        // With a window 300 rows tall, the viewport is x 20, y 300 − 90 = 210, width 60 − 20 = 40
        // and height 90 − 30 = 60.
        EXPECT_EQ(callback->info.viewport[0], 20);
        EXPECT_EQ(callback->info.viewport[1], 300 - 90); // GL rows count from the bottom
        EXPECT_EQ(callback->info.viewport[2], 40);
        EXPECT_EQ(callback->info.viewport[3], 60);
    });
}

TEST_F(WindowTest, FontsAreRasterisedAtThePaintScale) {
    on_build = [](window_host::WindowQueue&) {
        // Asks for a 14-point proportional default and, up front, size 9; the test then reads size
        // 9 from the monospace font.
        window_host::set_fonts(tonvik_ui::theme::font_setup(), "proportional", 14.0f, {9.0f});
    };
    struct Seen {
        float atlas_size = 0, font_size = 0, mono_9 = 0, mono_11 = 0;
    };
    auto seen = std::make_shared<Seen>();
    // The zoom is read by the update closure and changed from on_gui, both on the GUI thread.
    auto zoom = std::make_shared<float>(1.0f);
    set_update([seen, zoom](window_host::RootRegion&, window_host::WindowQueue&) {
        window_host::set_zoom_factor(*zoom);
        seen->atlas_size = ImGui::GetFont()->FontSize;
        seen->font_size = ImGui::GetFontSize();
        seen->mono_9 = window_host::font("monospace", 9.0f)->FontSize;
        seen->mono_11 = window_host::font("monospace", 11.0f)->FontSize; // not asked for up front
        ImGui::TextUnformatted("Load file\xE2\x80\xA6 \xE2\x9C\x8E");
    });
    open(2.0);
    wait_frames(3);
    on_gui([&](window_host::EditorWindow&, tonvik_x11::Window&) {
        // At scale 2 the atlas holds 14 × 2 = 28-pixel glyphs, while ImGui reports the size in
        // points, 14.
        EXPECT_FLOAT_EQ(seen->atlas_size, 28.0f); // device pixels
        EXPECT_FLOAT_EQ(seen->font_size, 14.0f);  // toolkit points
        // 9 × 2 = 18 for the preloaded size, and 11 × 2 = 22 for a size first asked for inside a
        // frame.
        EXPECT_FLOAT_EQ(seen->mono_9, 18.0f);
        EXPECT_FLOAT_EQ(seen->mono_11, 22.0f); // rasterised once asked for, not scaled up from 9
        *zoom = 1.25f;
    });
    wait_frames(3);
    on_gui([&](window_host::EditorWindow& w, tonvik_x11::Window&) {
        // Zoom multiplies with scale: 14 × 2 × 1.25 = 35 and 9 × 2 × 1.25 = 22.5, while the point
        // size stays 14.
        EXPECT_FLOAT_EQ(seen->atlas_size, 35.0f);
        EXPECT_FLOAT_EQ(seen->font_size, 14.0f);
        EXPECT_FLOAT_EQ(seen->mono_9, 22.5f);
        // The one texture left is the atlas, so the rebuild did not add a second one.
        EXPECT_EQ(w.renderer->texture_count(), 1u); // the rebuilt atlas replaced its texture
    });
}

TEST_F(WindowTest, PaintsOnlyWhenDueOrAsked) {
    // With 0 each frame asks for a paint 10 s ahead, and with 1 it asks for one now; the value is
    // flipped from on_gui.
    auto asked = std::make_shared<int>(0); // 0: ask for a paint in 10 s; 1: now
    auto asked_at = std::make_shared<window_host::EditorWindow::Clock::time_point>(); // the last frame's
    set_update([asked, asked_at](window_host::RootRegion&, window_host::WindowQueue&) {
        *asked_at = window_host::EditorWindow::Clock::now();
        if (*asked == 1)
            window_host::request_repaint();
        else
            window_host::request_repaint_after(10.0);
    });
    open();
    wait_frames(3);
    // Frames keep running after this, because wait_frames counts update calls, but the paint count
    // below must not move.
    const int first = painted();
    EXPECT_GE(first, 1); // the first tick always paints
    wait_frames(10);
    EXPECT_EQ(painted(), first);
    on_gui([&](window_host::EditorWindow& w, tonvik_x11::Window&) {
        ASSERT_TRUE(w.paint_due.has_value());
        // Counted from the frame that asked, not from now: the machine may be slow between frames.
        const auto ahead = *w.paint_due - *asked_at;
        // The due time stays more than 9 s past the asking frame's own time, out of the 10 s asked
        // for.
        EXPECT_GT(ahead, std::chrono::seconds(9));
        *asked = 1;
    });
    wait_frames(3);
    // Once each frame asks, at least two of the next three frames paint.
    EXPECT_GE(painted(), first + 2);
}

// A paint scheduled ahead stays scheduled through frames that ask for nothing, and the tick that reaches
// it paints once and clears it.
TEST_F(WindowTest, ScheduledPaintHappensOnceWhenDue) {
    // Long enough for the frames below to run before it is due, also on a loaded machine.
    constexpr double delay = 5.0;
    // The closure clears ask after each frame, so only the one frame after it is set asks for the
    // delayed paint.
    auto ask = std::make_shared<bool>(false);
    auto asked_at = std::make_shared<window_host::EditorWindow::Clock::time_point>();
    set_update([ask, asked_at](window_host::RootRegion&, window_host::WindowQueue&) {
        if (*ask) {
            window_host::request_repaint_after(delay);
            *asked_at = window_host::EditorWindow::Clock::now();
        }
        *ask = false;
    });
    open();
    wait_frames(5);
    int first = 0;
    on_gui([&](window_host::EditorWindow& w, tonvik_x11::Window&) {
        first = w.painted_frames();
        // Nothing has asked yet, so no paint is scheduled.
        EXPECT_FALSE(w.paint_due.has_value());
        *ask = true;
    });
    wait_frames(3);
    on_gui([&](window_host::EditorWindow& w, tonvik_x11::Window&) {
        using Clock = window_host::EditorWindow::Clock;
        // Converts the 5.0 s delay into the clock's own duration for the comparisons.
        const auto delay_time =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(delay));
        // If the three frames outlasted the delay, the due paint could already have happened, and
        // the checks below would mean nothing.
        ASSERT_LT(Clock::now(), *asked_at + delay_time) << "the frames took longer than the delay";
        ASSERT_TRUE(w.paint_due.has_value());
        // Scheduled from the frame that asked, and not moved by the frames since.
        EXPECT_GE(*w.paint_due - *asked_at, delay_time);
        EXPECT_GT(*w.paint_due, Clock::now());
        // No paint has happened yet, only the schedule.
        EXPECT_EQ(w.painted_frames(), first);
    });
    ASSERT_TRUE(eventually([&] { return painted() > first; }));
    wait_frames(5);
    on_gui([&](window_host::EditorWindow& w, tonvik_x11::Window&) {
        // Exactly one paint came from the schedule, and reaching it cleared paint_due.
        EXPECT_EQ(w.painted_frames(), first + 1);
        EXPECT_FALSE(w.paint_due.has_value());
    });
}

// Frames that are not painted still prepare their callbacks (uploads must not be lost); what callbacks keep
// on the renderer goes with it, released while its GL context is current.
TEST_F(WindowTest, UnpaintedFramesPrepareTheirCallbacksAndResourcesGoWithTheRenderer) {
    // Atomics, because the callbacks and the resource release run on the GUI thread while the test
    // body reads the counts.
    struct Counts {
        std::atomic<int> prepared{0}, finished{0}, painted{0}, released{0}, gl_current_at_release{0};
    };
    // Stored on the renderer; when released it counts the release and whether a GLX context was
    // current at that moment.
    struct Kept : window_host::CallbackResource {
        std::shared_ptr<Counts> counts;
        void release_gl() override {
            ++counts->released;
            if (glXGetCurrentContext()) ++counts->gl_current_at_release;
        }
    };
    struct Counting : window_host::PaintCallback {
        std::shared_ptr<Counts> counts;
        void prepare(const window_host::PaintTarget& target) override {
            ++counts->prepared;
            // Inserted only while the renderer holds no Kept, so the many per-frame callbacks
            // leave a single resource behind.
            if (target.resources && !target.resources->get<Kept>()) {
                auto kept = std::make_unique<Kept>();
                kept->counts = counts;
                target.resources->insert(std::move(kept));
            }
        }
        void finish_prepare(const window_host::PaintTarget&) override { ++counts->finished; }
        void paint(const window_host::PaintTarget&, const window_host::PaintInfo&) override {
            ++counts->painted;
        }
    };
    auto counts = std::make_shared<Counts>();
    set_update([counts](window_host::RootRegion&, window_host::WindowQueue&) {
        // A new callback every frame, all sharing one Counts.
        auto callback = std::make_shared<Counting>();
        callback->counts = counts;
        window_host::add_paint_callback(ImGui::GetWindowDrawList(), ImVec2(0, 0), ImVec2(50, 50), callback);
    });
    open();
    wait_frames(3);
    int painted_before = 0, prepared_before = 0;
    on_gui([&](window_host::EditorWindow& w, tonvik_x11::Window&) {
        painted_before = w.painted_frames();
        prepared_before = counts->prepared;
    });
    wait_frames(5);
    on_gui([&](window_host::EditorWindow& w, tonvik_x11::Window&) {
        // No repaint is ever requested, so after the first paints the paint count stays put.
        EXPECT_EQ(w.painted_frames(), painted_before) << "no input, no request: nothing paints";
        // Each of the five unpainted frames still prepared its callback, and every prepare had its
        // finish.
        EXPECT_GE(counts->prepared - prepared_before, 5);
        EXPECT_EQ(counts->prepared.load(), counts->finished.load());
    });
    EXPECT_EQ(counts->released.load(), 0);
    // Closing tears down the renderer, which must release the one Kept exactly once, with its GL
    // context current.
    editor.close();
    EXPECT_TRUE(eventually([&] { return counts->released.load() == 1; }));
    EXPECT_EQ(counts->gl_current_at_release.load(), 1);
}

TEST_F(WindowTest, OpensUrlsWithTheDesktopHandlerAndSetsTheCursor) {
    char dir[] = "/tmp/tonvik-url-XXXXXX";
    // mkdtemp fills in the XXXXXX of the array in place.
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string script = std::string(dir) + "/opener", out = std::string(dir) + "/opened";
    // The script writes its first argument, unquoted by any shell of ours, to the "opened" file.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > " << out << "\n";
    chmod(script.c_str(), 0755);
    setenv("TONVIK_URL_OPENER", script.c_str(), 1);
    auto once = std::make_shared<bool>(true);
    set_update([once](window_host::RootRegion&, window_host::WindowQueue&) {
        // Asked once only; the URL holds a space and shell metacharacters.
        if (*once) window_host::open_url("https://example.org/a b?x=1;rm -rf");
        *once = false;
        ImGui::SetCursorPos(ImVec2(0, 0));
        // The button covers the whole 400 × 300 child, so the pointer hovers it wherever it lands
        // in the child.
        ImGui::Button("##wide", ImVec2(400, 300));
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    });
    open();
    EXPECT_TRUE(eventually([&] {
        std::ifstream in(out);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        // An exact match means the URL reached the script unchanged as a single argument.
        return text == "https://example.org/a b?x=1;rm -rf"; // one argument, no shell
    }));
    // Unset so that later tests in the process do not inherit the opener.
    unsetenv("TONVIK_URL_OPENER");
    // XTest moves the pointer on the test's server, which is the input the hover check in the
    // closure reacts to.
    XTestFakeMotionEvent(host, DefaultScreen(host), 100, 100, CurrentTime);
    XSync(host, False);
    EXPECT_TRUE(eventually([&] {
        tonvik_x11::Cursor c{};
        // The cursor is read on the GUI thread through on_gui.
        on_gui([&](window_host::EditorWindow& w, tonvik_x11::Window&) { c = w.cursor; });
        return c == tonvik_x11::Cursor::Hand;
    }));
}

} // namespace
} // namespace test

namespace test {
namespace {

TEST_F(WindowTest, MultisampledTargetIsRebuiltOncePerSizeChange) {
    auto e = make_editor();
    // The options are built by hand here so that four samples can be set before spawning, which
    // open() cannot do.
    e.gpu.msaa_samples = 4;
    on_build = [](window_host::WindowQueue& q) { q.bg_color = {1, 0, 0, 1}; };
    set_update([](window_host::RootRegion&, window_host::WindowQueue&) {
        window_host::request_repaint();
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(10, 10), ImVec2(30, 30), IM_COL32(0, 0, 255, 255));
    });
    editor = window_host::spawn_editor_window(e, parent);
    const Window child = editor.native_id();
    ASSERT_TRUE(eventually([&] { return pixel(child, 20, 20) == Rgb{0, 0, 255}; })) << pixel(child, 20, 20);
    EXPECT_EQ(pixel(child, 200, 200), (Rgb{255, 0, 0}));
    int before = 0;
    on_gui([&](window_host::EditorWindow& w, tonvik_x11::Window&) {
        EXPECT_TRUE(w.renderer->has_msaa_target());
        // The multisampled target was first sized to the child's 400 × 300.
        EXPECT_EQ(w.renderer->configured_size(), (std::pair<std::uint32_t, std::uint32_t>{400, 300}));
        before = w.renderer->surface_configurations();
    });
    // Exactly one configuration so far, made by the first paint.
    EXPECT_EQ(before, 1); // the first paint configured the target
    // Resized from the host side, as a host would do.
    XResizeWindow(host, child, 352, 237);
    XSync(host, False);
    ASSERT_TRUE(eventually([&] {
        std::pair<std::uint32_t, std::uint32_t> size;
        on_gui(
            [&](window_host::EditorWindow& w, tonvik_x11::Window&) { size = w.renderer->configured_size(); });
        return size == std::pair<std::uint32_t, std::uint32_t>{352, 237};
    }));
    // Five more frames at the new size must not reconfigure again, so the count is exactly one
    // higher.
    wait_frames(5);
    on_gui([&](window_host::EditorWindow& w, tonvik_x11::Window&) {
        EXPECT_EQ(w.renderer->surface_configurations(), before + 1);
    });
    // (351, 236) is the bottom-right pixel of the 352 × 237 child and must show the red
    // background.
    EXPECT_TRUE(eventually([&] { return pixel(child, 351, 236) == Rgb{255, 0, 0}; }));
}

TEST_F(WindowTest, WithoutOpenGl33TheWindowIsNotOpened) {
    setenv("MESA_GL_VERSION_OVERRIDE", "3.0", 1); // a driver that cannot give a 3.3 core context
    // If open succeeds, the driver was already loaded before the override was set, so the test
    // closes the window and skips.
    try {
        open();
        editor.close();
        unsetenv("MESA_GL_VERSION_OVERRIDE");
        // Mesa reads the override when its driver starts: in a process that drew before, it is too late.
        GTEST_SKIP() << "the GL driver started before the override (run this test in its own process)";
    } catch (const tonvik_x11::OpenError& e) {
        // rfind with position 0 returns 0 only when the message begins with this text.
        EXPECT_EQ(std::string(e.what()).rfind("oops! the gpu backend couldn't initialize! \n ", 0), 0u)
            << e.what();
    }
    unsetenv("MESA_GL_VERSION_OVERRIDE");
    // A failed open leaves nothing behind: the state is not open, no GL contexts are live, the GUI
    // threads stop and the parent has no children.
    EXPECT_FALSE(editor_state->is_open());
    EXPECT_EQ(window_host::live_contexts(), 0);
    EXPECT_TRUE(eventually([] { return tonvik_x11::gui_threads_running() == 0; }));
    EXPECT_TRUE(children(parent).empty());
}

} // namespace
} // namespace test
