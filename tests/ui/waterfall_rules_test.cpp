// The waterfall's rules: camera and projection, instance order, gestures, accent band and label, the
// frame's hand-over of rows, and the uniform block's bytes.
#include "tonvik_ui/modules.h"
#include "tonvik_ui/views/waterfall.h"
#include "tonvik_ui/waterfall_gpu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

namespace {

namespace views = tonvik_ui::views;
namespace gpu = tonvik_ui::waterfall_gpu;
using tonvik_core::state::WaterfallSettings;
using tonvik_ui::modules::Modules;

// Matrices are read column-major: row r, column c sits at index c * 4 + r, the same layout the mvp
// products below index as k * 4 + row.
float at(const views::Mat4& m, int row, int col) {
    return m[col * 4 + row];
}

// Instances 0 to n - 1 in ascending order, the order expected when sorting changes nothing.
std::vector<std::uint32_t> iota(std::uint32_t n) {
    std::vector<std::uint32_t> v(n);
    std::iota(v.begin(), v.end(), 0u);
    return v;
}

TEST(WaterfallCamera, DefaultSettingsLookDownOntoTheGrid) {
    const WaterfallSettings s; // rotate 0, angle 0.5, zoom 2.4
    const auto c = views::waterfall_camera(s, 2.0f);
    // The expected eye sits at distance zoom from the origin with an elevation of 0.77 rad for
    // angle 0.5: y = 2.4 sin 0.77 = 1.671 and z = 2.4 cos 0.77 = 1.723, with x at 0 for rotate 0.
    EXPECT_NEAR(c.eye.x, 0.0f, 1e-6f);
    EXPECT_NEAR(c.eye.y, 2.4f * std::sin(0.77f), 1e-5f);
    EXPECT_NEAR(c.eye.y, 1.671f, 1e-3f);
    EXPECT_NEAR(c.eye.z, 1.723f, 1e-3f);

    // Projection: exactly the constants of a 45° perspective with depth 0..1 between 0.05 and 20.
    EXPECT_FLOAT_EQ(at(c.projection, 0, 0), 2.4142134f / 2.0f);
    // 2.4142134 is 1 / tan 22.5°, divided by the aspect for x. -1.0025063 is 20 / (0.05 - 20) and
    // -0.050125313 is 0.05 * 20 / (0.05 - 20), which map view depth -0.05 to 0 and -20 to 1. The
    // -1 copies -z into w.
    EXPECT_FLOAT_EQ(at(c.projection, 1, 1), 2.4142134f);
    EXPECT_FLOAT_EQ(at(c.projection, 2, 2), -1.0025063f);
    EXPECT_FLOAT_EQ(at(c.projection, 2, 3), -0.050125313f);
    EXPECT_FLOAT_EQ(at(c.projection, 3, 2), -1.0f);
    // Counting non-zero entries checks that every other projection entry is exactly zero.
    int non_zero = 0;
    for (float v : c.projection)
        non_zero += v != 0.0f;
    EXPECT_EQ(non_zero, 5);

    // The view puts the eye at the origin and looks down -z at the target (0, 0.18, 0).
    auto view_of = [&](views::Vec3 p) {
        // Applies the upper three rows of the view matrix to a point with w = 1, giving its
        // position in eye space.
        std::array<float, 3> r{};
        for (int row = 0; row < 3; ++row)
            r[row] = at(c.view, row, 0) * p.x + at(c.view, row, 1) * p.y + at(c.view, row, 2) * p.z +
                     at(c.view, row, 3);
        return r;
    };
    const auto eye = view_of(c.eye);
    for (float v : eye)
        EXPECT_NEAR(v, 0.0f, 1e-5f);
    const auto target = view_of({0.0f, 0.18f, 0.0f});
    EXPECT_NEAR(target[0], 0.0f, 1e-5f);
    EXPECT_NEAR(target[1], 0.0f, 1e-5f);
    EXPECT_LT(target[2], 0.0f);

    // mvp = projection × view: the target lands in the middle of the plot, in front of the eye.
    float clip[4] = {};
    // Multiplies mvp by the target in homogeneous form; after dividing by w it must land at x = y
    // = 0 with a depth strictly between 0 and 1.
    const float p[4] = {0.0f, 0.18f, 0.0f, 1.0f};
    for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 4; ++k)
            clip[row] += c.mvp[k * 4 + row] * p[k];
    EXPECT_NEAR(clip[0] / clip[3], 0.0f, 1e-5f);
    EXPECT_NEAR(clip[1] / clip[3], 0.0f, 1e-5f);
    EXPECT_GT(clip[2] / clip[3], 0.0f);
    EXPECT_LT(clip[2] / clip[3], 1.0f);
}

TEST(WaterfallCamera, RotationAndStoredValuesOutsideTheRanges) {
    WaterfallSettings s;
    s.rotate = 1.0f; // yaw π: behind the grid
    // Rotate 1 mirrors the default eye to z = -1.723 at the same height.
    auto c = views::waterfall_camera(s, 1.0f);
    EXPECT_NEAR(c.eye.x, 0.0f, 1e-5f);
    EXPECT_NEAR(c.eye.y, 1.671f, 1e-3f);
    EXPECT_NEAR(c.eye.z, -1.723f, 1e-3f);

    // Zoom from an edited state file: clamped for the camera, kept in the settings.
    s = {};
    s.zoom = 9.0f;
    // A stored zoom of 9 puts the eye at radius 4.5, the same upper limit the scroll cases clamp
    // to, while the settings object itself still reads 9.
    c = views::waterfall_camera(s, 1.0f);
    const float r = std::hypot(c.eye.x, c.eye.y, c.eye.z);
    EXPECT_NEAR(r, 4.5f, 1e-5f);
    EXPECT_EQ(s.zoom, 9.0f);
    // An angle above 1 would put the camera over the top: used as 1.
    s = {};
    s.angle = 1.5f;
    // The expected height uses an elevation of 1.42 rad, the one for angle 1; the check after it
    // expects an aspect of 0 to project as if it were 0.1.
    EXPECT_NEAR(views::waterfall_camera(s, 1.0f).eye.y, 2.4f * std::sin(1.42f), 1e-5f);
    // A degenerate plot keeps a usable aspect.
    EXPECT_FLOAT_EQ(at(views::waterfall_camera({}, 0.0f).projection, 0, 0), 2.4142134f / 0.1f);
}

TEST(WaterfallInstances, CountsForFillAndLineModes) {
    struct Case {
        std::uint64_t filled;
        bool line_only;
        std::uint32_t n;
    };
    // Fill mode gives filled - 1 instances up to 47, so 1 row gives 0, 48 rows give 47 and 500
    // rows still give 47; line mode differs only for a single row, which it draws as 1 instance.
    for (const Case& c :
         {Case{0, false, 0}, Case{0, true, 0}, Case{1, false, 0}, Case{1, true, 1}, Case{2, false, 1},
          Case{2, true, 1}, Case{48, false, 47}, Case{48, true, 47}, Case{500, false, 47}})
        EXPECT_EQ(views::waterfall_instances(c.filled, c.line_only), c.n) << c.filled << " " << c.line_only;
}

TEST(WaterfallOrder, BackToFrontForBothRotations) {
    WaterfallSettings s;
    // At rotate 0 the strips come out ascending and at rotate 1 descending, so each rotation draws
    // from back to front.
    EXPECT_EQ(views::waterfall_order(views::waterfall_camera(s, 1.5f).eye, 47), iota(47))
        << "the newest strip is the farthest";
    s.rotate = 1.0f;
    auto reversed = iota(47);
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(views::waterfall_order(views::waterfall_camera(s, 1.5f).eye, 47), reversed);
    EXPECT_TRUE(views::waterfall_order({0, 1, 1}, 0).empty());
    // Equal distances keep ascending instances: an eye on the grid's middle plane sees strips d and
    // 46 - d at the same distance only when the floats agree, so use a far eye where all keys are equal.
    const float inf = std::numeric_limits<float>::infinity();
    // With an infinitely high eye every distance key is equal and the ascending input order
    // survives, so ties keep their instance order.
    EXPECT_EQ(views::waterfall_order({0, inf, 0}, 5), iota(5));
}

TEST(WaterfallGestures, DragAndScrollClampToTheirRanges) {
    struct Drag {
        float rotate, angle, dx, dy, want_rotate, want_angle;
    };
    // The cases fit 0.004 per point on both axes: dx 50 adds 0.2 to rotate and dy 25 adds 0.1 to
    // angle. Rotate is clamped to [-1, 1] and angle to [0, 1], so 300 points from 0 stop at 1.0
    // and -100 from 0.1 stops at 0.
    for (const Drag& d : {Drag{0.0f, 0.5f, 300, 0, 1.0f, 0.5f}, Drag{0.0f, 0.5f, 50, 25, 0.2f, 0.6f},
                          Drag{0.0f, 0.1f, 0, -100, 0.0f, 0.0f}, Drag{-0.9f, 0.9f, -100, 100, -1.0f, 1.0f}}) {
        WaterfallSettings s;
        s.rotate = d.rotate;
        s.angle = d.angle;
        views::waterfall_drag(s, d.dx, d.dy);
        EXPECT_FLOAT_EQ(s.rotate, d.want_rotate) << d.dx;
        EXPECT_FLOAT_EQ(s.angle, d.want_angle) << d.dy;
    }
    struct Scroll {
        float zoom, points, want;
    };
    // Scrolling subtracts 0.004 per point from zoom and clamps it to [1.3, 4.5]: 500 points would
    // reach 0.4 and stop at 1.3, and -100 gives 2.8. A zoom of 9 survives a scroll of 0, but a
    // scroll of 10 clamps it to 4.5.
    for (const Scroll& c : {Scroll{2.4f, 500, 1.3f}, Scroll{2.4f, -100, 2.8f}, Scroll{2.4f, -1000, 4.5f},
                            Scroll{9.0f, 0, 9.0f}, Scroll{9.0f, 10, 4.5f}}) {
        WaterfallSettings s;
        s.zoom = c.zoom;
        views::waterfall_scroll(s, c.points);
        EXPECT_FLOAT_EQ(s.zoom, c.want) << c.zoom << " " << c.points;
    }
}

TEST(WaterfallAccent, BandFrequencyAndLabel) {
    struct Case {
        bool wall;
        float projector;
        bool linear;
        std::int32_t band;
        const char* label;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Projector 0.5 lands on band 32, 1 and above on band 63, 0 and below on band 0, and NaN on
    // band 0. Labels below 1000 Hz show whole hertz and from 1000 Hz show kHz with one decimal, as
    // the 999.4 and 1000 checks show.
    for (const Case& c : {Case{true, 0.5f, false, 32, "668 Hz"}, Case{true, 0.5f, true, 32, "10.2 kHz"},
                          Case{true, 1.0f, false, 63, "18.9 kHz"}, Case{true, 0.0f, false, 0, "21 Hz"},
                          Case{true, 2.0f, false, 63, "18.9 kHz"}, Case{true, -0.5f, false, 0, "21 Hz"},
                          Case{true, nan, false, 0, "21 Hz"}}) {
        const std::int32_t a = views::waterfall_accent_band(c.wall, c.projector);
        EXPECT_EQ(a, c.band) << c.projector;
        EXPECT_EQ(views::waterfall_frequency_text(views::waterfall_band_frequency(a, 48000.0, c.linear)),
                  c.label)
            << c.projector << " linear " << c.linear;
    }
    // Without the wall there is no accent band, which is signalled by -1.
    EXPECT_EQ(views::waterfall_accent_band(false, 0.5f), -1);
    EXPECT_NEAR(views::waterfall_band_frequency(32, 48000.0, false), 667.5f, 0.1f);
    EXPECT_EQ(views::waterfall_frequency_text(999.4f), "999 Hz");
    EXPECT_EQ(views::waterfall_frequency_text(1000.0f), "1.0 kHz");
}

TEST(WaterfallAccent, LabelStandsAboveTheWallOnlyWhenInsideThePlot) {
    const ImRect plot(10, 20, 410, 320);
    const auto c = views::waterfall_camera({}, plot.GetWidth() / plot.GetHeight());
    // Band 32 is next to the middle, so its projected label point falls within 3 points of the
    // plot's centre line and above its centre.
    const auto point = views::waterfall_label_point(c.mvp, 32, plot);
    ASSERT_TRUE(point);
    EXPECT_NEAR(point->x, plot.GetCenter().x, 3.0f); // band 32 is next to the middle
    EXPECT_LT(point->y, plot.GetCenter().y);         // above the far edge, high in the plot

    // A narrow plot close up: the outermost band's wall lies beside the plot.
    WaterfallSettings close;
    close.zoom = 1.3f;
    const ImRect narrow(0, 0, 40, 400);
    // At zoom 1.3 with aspect 0.1, band 63 projects outside a plot 40 points wide, so no label
    // point is returned.
    EXPECT_FALSE(views::waterfall_label_point(views::waterfall_camera(close, 0.1f).mvp, 63, narrow));
    // A point behind the eye (w <= 0) has no label.
    views::Mat4 behind{};
    // Only w gets a value, -1, so every point projects behind the eye and the label is refused.
    behind[15] = -1.0f;
    EXPECT_FALSE(views::waterfall_label_point(behind, 32, plot));
}

// The module state as the ingest leaves it after `rows` rows, each queued.
void write_rows(Modules& m, int rows, float value) {
    // Each row is queued with the ring index it was written to and stored in the history as value
    // * 86 - 96 (0.5 becomes -53). Then the head advances modulo 48, filled saturates at 48, and
    // the queue drops its oldest entry once it holds more than 16.
    for (int i = 0; i < rows; ++i) {
        tonvik_ui::modules::WaterfallUpload u{std::uint32_t(m.waterfall_head), {}};
        u.values.fill(value);
        m.waterfall_history[m.waterfall_head].fill(value * 86.0f - 96.0f);
        m.waterfall_head = (m.waterfall_head + 1) % 48;
        m.waterfall_filled = std::min<std::uint64_t>(m.waterfall_filled + 1, 48);
        m.waterfall_uploads.push_back(u);
        if (m.waterfall_uploads.size() > 16) m.waterfall_uploads.erase(m.waterfall_uploads.begin());
    }
}

TEST(WaterfallFrame, ConstructionStateThenNothingUntilTwoRows) {
    const auto theme = tonvik_ui::theme::Theme::preset("aurora");
    Modules m;
    WaterfallSettings s;
    s.wall = true;
    const auto camera = views::waterfall_camera(s, 1.5f);
    // A fresh Modules starts with a pending full upload: the first frame carries it with no
    // instances and clears the flag, and a second call with nothing new returns no frame.
    auto frame = views::waterfall_frame(m, s, theme, camera);
    ASSERT_TRUE(frame) << "the first paint clears the texture";
    EXPECT_TRUE(frame->full_upload);
    EXPECT_TRUE(frame->row_order.empty());
    EXPECT_EQ(frame->wall_segments, 0u);
    EXPECT_FALSE(m.waterfall_full_upload);
    EXPECT_FALSE(views::waterfall_frame(m, s, theme, camera));

    write_rows(m, 1, 0.5f);
    // One queued row gives a frame for its upload but no fill instance, since filling needs two
    // rows.
    frame = views::waterfall_frame(m, s, theme, camera);
    ASSERT_TRUE(frame) << "a queued row goes up";
    EXPECT_TRUE(frame->row_order.empty()) << "one row makes no fill instance";
    EXPECT_FALSE(views::waterfall_frame(m, s, theme, camera));

    write_rows(m, 1, 0.5f);
    // With two rows there is one fill instance and, with the wall on, one wall segment; from then
    // on a frame is returned even when no rows are queued.
    frame = views::waterfall_frame(m, s, theme, camera);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->row_order, iota(1));
    EXPECT_EQ(frame->wall_segments, 1u);
    ASSERT_TRUE(views::waterfall_frame(m, s, theme, camera)) << "from two rows on every frame draws";
}

TEST(WaterfallFrame, LineModeWithOneRowDrawsOnlyWhenARowIsHandedOver) {
    const auto theme = tonvik_ui::theme::Theme::preset("aurora");
    Modules m;
    // Dropping the pending full upload leaves the queued row as the only reason to draw.
    m.waterfall_full_upload = false;
    WaterfallSettings s;
    s.line_only = true;
    const auto camera = views::waterfall_camera(s, 1.5f);
    write_rows(m, 1, 0.5f);
    auto frame = views::waterfall_frame(m, s, theme, camera);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->line_only);
    EXPECT_EQ(frame->row_order, iota(1));
    EXPECT_EQ(frame->wall_segments, 0u) << "no wall without the setting";
    // Line mode with a single row draws only in the frame that hands the row over.
    EXPECT_FALSE(views::waterfall_frame(m, s, theme, camera));
}

TEST(WaterfallFrame, QueuedRowsMoveToTheFrameInOrder) {
    const auto theme = tonvik_ui::theme::Theme::preset("aurora");
    Modules m;
    m.waterfall_head = 46;
    write_rows(m, 3, 0.25f); // ring rows 46, 47, 0
    // The frame is expected to take over this buffer itself, which the pointer comparison below
    // checks.
    const auto* first_row = m.waterfall_uploads.data();
    auto frame = views::waterfall_frame(m, {}, theme, views::waterfall_camera({}, 1.0f));
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->uploads.size(), 3u);
    EXPECT_EQ(frame->uploads.data(), first_row) << "moved, not copied";
    EXPECT_EQ(frame->uploads[0].row, 46u);
    EXPECT_EQ(frame->uploads[1].row, 47u);
    EXPECT_EQ(frame->uploads[2].row, 0u);
    EXPECT_TRUE(m.waterfall_uploads.empty());
    // The module's queue is left empty yet still able to hold 17 rows, one more than write_rows
    // keeps before dropping the oldest.
    EXPECT_GE(m.waterfall_uploads.capacity(), 17u) << "the ingest keeps its room";
    // After three rows starting at 46 the head wraps to 1, which reaches the uniforms as
    // params[2].
    EXPECT_EQ(frame->uniforms.params[2], 1.0f) << "the head";
}

TEST(WaterfallFrame, ClearEmptiesTheHistoryButKeepsTheHead) {
    Modules m;
    m.waterfall_full_upload = false;
    write_rows(m, 5, 0.5f);
    // Clearing drops every row and the queue, fills the history with -infinity and requests a full
    // upload, but the head stays at 5, so new rows continue where the ring left off.
    views::clear_waterfall(m);
    EXPECT_EQ(m.waterfall_head, 5u);
    EXPECT_EQ(m.waterfall_filled, 0u);
    EXPECT_TRUE(m.waterfall_uploads.empty());
    EXPECT_TRUE(m.waterfall_full_upload);
    for (const auto& row : m.waterfall_history)
        for (float v : row)
            EXPECT_EQ(v, -std::numeric_limits<float>::infinity());
}

TEST(WfUniforms, BlockBytes) {
    const auto t = tonvik_ui::theme::Theme::preset("aurora");
    std::array<float, 16> mvp{};
    for (int i = 0; i < 16; ++i)
        mvp[std::size_t(i)] = float(i) + 0.5f;
    // The block is 224 bytes. The mvp fills bytes 0..63, and params 64, 48, head 7 and band 32
    // start at byte 64. The plot background follows at 80 as linear RGB, with the last constructor
    // argument 0.55 as its fourth float. Highlight with 1.0 as its fourth float sits at 96. Seven
    // 16-byte colour stops run from 112 to 224, each holding its position in the fourth float.
    const gpu::WfUniforms u(mvp, 7, 32, t, 0.55f);
    unsigned char bytes[224];
    std::memcpy(bytes, &u, sizeof bytes);
    auto f = [&](std::size_t offset) {
        float v;
        std::memcpy(&v, bytes + offset, 4);
        return v;
    };
    auto lin = [](std::uint8_t c) { return gpu::linear_from_srgb(c); };
    EXPECT_EQ(f(0), 0.5f);
    EXPECT_EQ(f(60), 15.5f);
    EXPECT_EQ(f(64), 64.0f);
    EXPECT_EQ(f(68), 48.0f);
    EXPECT_EQ(f(72), 7.0f);
    EXPECT_EQ(f(76), 32.0f);
    EXPECT_EQ(f(80), lin(t.plot_bg.r));
    EXPECT_EQ(f(88), lin(t.plot_bg.b));
    EXPECT_EQ(f(92), 0.55f);
    EXPECT_EQ(f(96), lin(t.highlight.r));
    EXPECT_EQ(f(108), 1.0f);
    EXPECT_EQ(f(112), lin(t.accent.r));
    EXPECT_EQ(f(120), lin(t.accent.b));
    const float stops[] = {0.0f, 0.1f, 0.28f, 0.46f, 0.64f, 0.82f, 1.0f};
    // Stop 0 holds the accent colour; stops 1 to 6 carry the text_dim green in their second float,
    // and the positions run from 0 through 0.1, 0.28 and so on up to 1.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(f(112 + 16 * std::size_t(i) + 12), stops[i]) << "stop " << i;
    for (int i = 1; i < 7; ++i)
        EXPECT_EQ(f(112 + 16 * std::size_t(i) + 4), lin(t.text_dim.g)) << "stop " << i;
    // An accent band of -1 reaches params[3] unchanged as -1.0.
    EXPECT_EQ(gpu::WfUniforms(mvp, 0, -1, t, 0.55f).params[3], -1.0f);
}

TEST(WfUniforms, SrgbDecoding) {
    EXPECT_EQ(gpu::linear_from_srgb(0), 0.0f);
    EXPECT_FLOAT_EQ(gpu::linear_from_srgb(255), 1.0f);
    // Small codes lie on the linear segment, c / 255 / 12.92, so 10 gives about 0.003; 128 lies on
    // the power segment of the curve.
    EXPECT_FLOAT_EQ(gpu::linear_from_srgb(10), 10.0f / 255.0f / 12.92f); // the linear toe
    EXPECT_NEAR(gpu::linear_from_srgb(128), 0.2158605f, 1e-6f);
}

} // namespace
