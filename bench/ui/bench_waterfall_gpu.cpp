// CPU time of the waterfall's uploads in one frame: the paint callback's prepare (a new row, the uniform
// block and the row order; or a full clear) with a GL context current. Mesa's software GL on a private Xvfb.
#include "test_support/gl_window.h"
#include "tonvik_ui/views/waterfall.h"
#include "tonvik_ui/waterfall_gpu.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <tonvik_x11/shell.h>

#include <cmath>
#include <string>

namespace {

void prepare_per_frame(benchmark::State& state, bool full_upload) {
    std::string error;
    const bool ran = tonvik_test::with_gl_window(
        400, 300,
        [&](tonvik_x11::Window&) {
            window_host::CallbackResources resources;
            const window_host::PaintTarget target{GL_RGBA8, {}, &resources};
            const auto theme = tonvik_ui::theme::Theme::preset("aurora");
            tonvik_core::state::WaterfallSettings settings;
            const auto camera = tonvik_ui::views::waterfall_camera(settings, 4.0f / 3.0f);
            std::uint32_t row = 0;
            auto frame = [&] {
                tonvik_ui::waterfall_gpu::WaterfallCallback callback(
                    tonvik_ui::waterfall_gpu::WfUniforms(camera.mvp, row, 32, theme, 0.55f));
                callback.row_order = tonvik_ui::views::waterfall_order(camera.eye, 47);
                callback.full_upload = full_upload;
                tonvik_ui::modules::WaterfallUpload u{row, {}};
                for (std::size_t k = 0; k < u.values.size(); ++k)
                    u.values[k] = 0.5f + 0.4f * std::sin(0.2f * float(k + row));
                callback.uploads.push_back(u);
                callback.prepare(target);
                row = (row + 1) % 48;
            };
            frame(); // builds the GL objects
            for (auto _ : state)
                frame();
            glFinish();
            resources.clear(true);
        },
        error);
    if (!ran) state.SkipWithError(error.c_str());
}

void BM_WaterfallUploadRow(benchmark::State& state) {
    prepare_per_frame(state, false);
}
BENCHMARK(BM_WaterfallUploadRow)->Unit(benchmark::kMicrosecond);

void BM_WaterfallUploadFullClear(benchmark::State& state) {
    prepare_per_frame(state, true);
}
BENCHMARK(BM_WaterfallUploadFullClear)->Unit(benchmark::kMicrosecond);

} // namespace
