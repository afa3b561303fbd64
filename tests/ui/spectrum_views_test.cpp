// The spectrum views drawn in a real window: grid lines, bars and the spectrogram at the places their
// geometry fixes, read back as pixels.
#include "test_support/view_harness.h"

#include "tonvik_ui/modules.h"
#include "tonvik_ui/views/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace {

using tonvik_test::Rgb;
using tonvik_test::rgb;
using tonvik_ui::modules::Modules;
namespace theme = tonvik_ui::theme;
namespace views = tonvik_ui::views;
namespace state = tonvik_core::state;

// A view in a 400 × 200 body at (10, 10) of a 420 × 220 window, fed by the test.
class SpectrumViews : public ::testing::Test {
protected:
    void SetUp() override {
        harness = std::make_unique<tonvik_test::ViewHarness>(ImVec2(420, 220));
        modules = std::make_unique<Modules>();
    }
    void TearDown() override { harness.reset(); } // the window stops drawing before what it reads goes
    void show(state::ModuleKind kind) {
        harness->show(body, [this, kind] {
            const views::DrawInputs in{snapshot, history, t, nullptr, modules->sample_rate, nullptr};
            state::WaterfallSettings waterfall;
            modules->draw(kind, in, waterfall, fixed_colormap);
        });
    }
    // One GUI frame's worth of a sine at `frequency`, fed through ingest.
    void feed_sine(float frequency, float amplitude, int calls) {
        std::vector<tonvik_ui::samples::StereoFrame> frames(800);
        for (int c = 0; c < calls; ++c) {
            for (auto& f : frames) {
                const float v = amplitude * std::sin(phase);
                phase += 2 * std::numbers::pi_v<float> * frequency / 48000.0f;
                f = {v, v};
            }
            harness->locked([&] { modules->ingest(frames, snapshot, 48000.0, std::nullopt); });
        }
    }

    const ImRect body{10, 10, 410, 210};
    const theme::Theme t = theme::Theme::preset("aurora");
    std::unique_ptr<tonvik_test::ViewHarness> harness;
    std::unique_ptr<Modules> modules;
    tonvik_dsp::engine::MeterSnapshot snapshot;
    tonvik_ui::samples::SampleHistory history;
    bool fixed_colormap = false;
    float phase = 0;
};

TEST_F(SpectrumViews, SpectrumGridAtItsLevelsAndFrequencies) {
    show(state::ModuleKind::spectrum);
    harness->frames();
    // Plot: left 36, top 12, right 408, bottom 196 (body at 10, 10, 400 × 200).
    const float left = 36, top = 12, right = 408, bottom = 196, w = right - left, h = bottom - top;
    const Rgb bg = rgb(t.plot_bg);
    EXPECT_EQ(harness->pixel(200, 30), bg) << "between grid lines";
    for (int d : {-12, -48, -84}) {
        const int y = int(std::floor(bottom - views::norm_db(float(d)) * h));
        EXPECT_GE(tonvik_test::distance(harness->pixel(300, y), bg), 3) << d << " dB line at y " << y;
    }
    const int x1k = int(std::floor(left + std::log(50.0f) / std::log(1000.0f) * w));
    EXPECT_GE(tonvik_test::distance(harness->pixel(x1k, 40), bg), 3) << "1k line at x " << x1k;
    EXPECT_EQ(harness->pixel(x1k + 4, 40), bg);
}

TEST_F(SpectrumViews, ALoudToneRisesAsABarAtItsFrequency) {
    show(state::ModuleKind::spectrum);
    feed_sine(1000.0f, 0.5f, 30);
    harness->frames();
    const float left = 36, right = 408, bottom = 196, w = right - left;
    const int x = int(std::lround(left + std::log(1000.0f / 20.0f) / std::log(1000.0f) * w));
    const int y = int(bottom) - 40; // well up the plot
    int lit = 0;
    for (int dx = -3; dx <= 3; ++dx)
        lit += tonvik_test::distance(harness->pixel(x + dx, y), rgb(t.plot_bg)) > 10;
    EXPECT_GT(lit, 0) << "the tone's column at x " << x;
    EXPECT_EQ(harness->pixel(int(left) + 20, y), rgb(t.plot_bg)) << "30 Hz stays empty";
    harness->capture("spectrum");
    show(state::ModuleKind::spectrum_bars);
    harness->frames();
    harness->capture("spectrum-bars");
    show(state::ModuleKind::spectrogram);
    feed_sine(3000.0f, 0.5f, 60);
    harness->frames();
    harness->capture("spectrogram");
}

TEST_F(SpectrumViews, BarsFillTheirBandFromTheBottom) {
    show(state::ModuleKind::spectrum_bars);
    harness->locked([&] {
        modules->bands.fill(-200.0f);
        modules->bands[10] = -10.0f; // full height
    });
    harness->frames();
    // The plot sits under the header line; bar 10 spans left + 10 b + 1 .. left + 11 b - 1.
    const float left = 34, right = 408, b = (right - left) / 31;
    const int x = int(left + 10.5f * b);
    EXPECT_GE(tonvik_test::distance(harness->pixel(x, 150), rgb(t.plot_bg)), 40) << "bar 10";
    EXPECT_EQ(harness->pixel(int(left + 12.5f * b), 150), rgb(t.plot_bg)) << "bar 12 is empty";
}

TEST_F(SpectrumViews, SpectrogramClearsToBlackAfterAReset) {
    show(state::ModuleKind::spectrogram);
    harness->locked([&] {
        for (int i = 0; i < 8; ++i) {
            Modules::Column column;
            column.fill(1.0f);
            modules->recent_spectra.push_back(column);
        }
    });
    harness->frames();
    // The newest columns sit at the right edge of the image.
    const Rgb bright = harness->pixel(406, 150);
    EXPECT_GT(bright.r + bright.g + bright.b, 400) << bright;
    EXPECT_EQ(harness->pixel(20, 150), (Rgb{0, 0, 0}));
    std::uint64_t column_before = 0;
    harness->locked([&] {
        column_before = modules->spectro_column;
        modules->reset_history();
    });
    harness->frames();
    EXPECT_EQ(harness->pixel(406, 150), (Rgb{0, 0, 0}));
    harness->locked([&] { EXPECT_EQ(modules->spectro_column, column_before); });
}

// Columns made while the spectrogram was not drawn (a window nobody saw) are all written by the next drawing,
// as many as the texture holds: 300 bright columns fill the right 300 / 512 of the image.
TEST_F(SpectrumViews, SpectrogramWritesEveryColumnQueuedWhileNotDrawn) {
    show(state::ModuleKind::spectrogram);
    harness->frames();
    harness->locked([&] {
        Modules::Column column;
        column.fill(1.0f);
        for (int i = 0; i < 300; ++i)
            modules->recent_spectra.push_back(column);
    });
    harness->frames();
    harness->capture("spectrogram-queued-columns");
    const float column_width = 400.0f / 512.0f, right = 409.0f; // the image's columns and its right edge
    const int edge = int(right - 300 * column_width);
    for (int x : {edge + 4, (edge + int(right)) / 2, int(right) - 4}) {
        const Rgb c = harness->pixel(x, 150);
        EXPECT_GT(c.r + c.g + c.b, 400) << x << " " << c;
    }
    EXPECT_EQ(harness->pixel(edge - 4, 150), (Rgb{0, 0, 0}));
    harness->locked([&] { EXPECT_TRUE(modules->recent_spectra.empty()); });
}

TEST_F(SpectrumViews, PeakSwitchesTheColourMapOfNewColumnsOnly) {
    show(state::ModuleKind::spectrogram);
    auto push = [&](float v) {
        harness->locked([&] {
            Modules::Column column;
            column.fill(v);
            for (int i = 0; i < 4; ++i)
                modules->recent_spectra.push_back(column);
        });
        harness->frames();
    };
    // Columns are 400 / 512 points wide; the newest four fill the last ~3 points of the image.
    push(0.5f);
    const Rgb theme_colour = harness->pixel(409, 150);
    harness->locked([&] { fixed_colormap = true; });
    push(0.5f);
    const Rgb lut_colour = harness->pixel(409, 150);
    EXPECT_GE(tonvik_test::distance(theme_colour, lut_colour), 10) << theme_colour << lut_colour;
    // The older columns moved left by four and kept their colour.
    EXPECT_LE(tonvik_test::distance(harness->pixel(405, 150), theme_colour), 2);
}

} // namespace
